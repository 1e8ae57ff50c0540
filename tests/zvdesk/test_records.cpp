/*
 * Pins how the plain record types behave as values: which copies own their text, which share it,
 * and what survives a move or a QVariant.
 */
#include <gtest/gtest.h>

#include <QVariant>

#include "records.h"

TEST(Records, DevParamCopyIsIndependent)
{
    auto* src = new DEVPARAM;
    src->nType = 0;
    src->nCurrentIndex = 3;
    src->cameraParam.cameraName = "Cam";
    src->cameraParam.cameraRelease = QStringList{"1920x1080", "640x480"};
    DEVPARAM copy;
    copy = *src;
    // The source is changed, then freed, before the checks, so a copy still tied to it would show
    // here.
    src->cameraParam.cameraName = "Changed";
    src->cameraParam.cameraRelease.clear();
    delete src;
    EXPECT_EQ(copy.cameraParam.cameraName, "Cam");
    EXPECT_EQ(copy.cameraParam.cameraRelease, (QStringList{"1920x1080", "640x480"}));
    EXPECT_EQ(copy.nCurrentIndex, 3);
}

TEST(Records, CamImageSetRoundTripKeepsTexts)
{
    CAMIMAGESET a;
    a.fileformat = "jpg";
    a.takemodleformat = QStringLiteral("手动");
    a.resolution = "3264x2448";
    CAMIMAGESET inWindow(a);
    CAMIMAGESET back;
    back = inWindow;
    EXPECT_EQ(back.takemodleformat, QStringLiteral("手动"));
    EXPECT_EQ(back.resolution, "3264x2448");
    CAMMODEL m{"E206", "2E5A", "camera", "Model"};
    CAMMODEL moved(std::move(m));
    EXPECT_EQ(moved.devName, "Model");
}

TEST(Records, WaterParamCopySharesTextStorage)
{
    char text[256] = "WaterMark";
    WATERPARAM w{};
    w.szWaterContent = text;
    WATERPARAM copy = w;
    // On char pointers EXPECT_EQ compares addresses, not text: both records point into the one
    // buffer, which must outlive them.
    EXPECT_EQ(copy.szWaterContent, text);
}

TEST(Records, PicItemDataInVariant)
{
    PicItemData d{"/a/b.jpg", "b.jpg"};
    const QVariant v = QVariant::fromValue(d);
    // On a type mismatch value() gives a default-built record, so the name also proves the stored
    // type.
    EXPECT_EQ(v.value<PicItemData>().picName, "b.jpg");
    // Fixes the enumerators' numbers; inserting one ahead of them would shift these.
    EXPECT_EQ(int(MIN_MAX_BUTTON), 1);
    EXPECT_EQ(int(ShowDetailList), 3);
}
