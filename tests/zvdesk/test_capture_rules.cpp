/*
 * Checks the pure rules behind a capture with plain values and no window: how box texts and
 * indexes become codes, how a picture gets its name and the next number, and how screen positions
 * become picture pixels. The name rules build on one another: a target path is made from a format,
 * freed from collisions by a suffix, and read back to find the next number. The geometry cases do
 * the same for the preview, from the frame's place on the screen to the crop rectangle in capture
 * pixels. Only the free-name case touches the disk, in a temporary folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "capturerules.h"
#include "temp_dir.h"

namespace {

using namespace zvcapture;

TEST(CaptureRules, ChoiceCodes)
{
    // The last row is a text outside the list: it must fall back to 0, the code of "不裁切", and not
    // fail.
    const struct {
        const char* text;
        int crop;
    } crops[] = {{"不裁切", 0}, {"单图裁切", 1}, {"多图裁切", 2}, {"拍书", 3}, {"手动裁切", 4}, {"分页裁切", 5}, {"其他", 0}};
    for (const auto& c : crops)
        EXPECT_EQ(cropIndexOfText(QString::fromUtf8(c.text)), c.crop) << c.text;
    EXPECT_EQ(foreignIndexOfText(QStringLiteral("去除手指")), 1);
    EXPECT_EQ(foreignIndexOfText(QStringLiteral("去除装订孔")), 2);
    EXPECT_EQ(foreignIndexOfText(QStringLiteral("无")), 0);
    // Index 0 stays 0 and the others are 20 plus the index, so index 3 gives 23.
    const int adjust[] = {0, 21, 22, 23, 24, 25, 26};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(imageAdjustOfIndex(i), adjust[i]);
    // The fill codes skip 1: indexes 1 and 2 become 2 and 3, so the index can't be passed on as it
    // is.
    EXPECT_EQ(fillTypeOfIndex(0), 0);
    EXPECT_EQ(fillTypeOfIndex(1), 2);
    EXPECT_EQ(fillTypeOfIndex(2), 3);
}

TEST(CaptureRules, QuarterTurnsOfTheCounter)
{
    // The sign of the counter is dropped before the remainder by 4 is taken: -1 gives 1 and -3
    // gives 3, where a mathematical modulo would give 3 and 1.
    const int counters[] = {4, 5, -1, 6, 7, -3, 0, 3, 8};
    const int turns[] = {0, 1, 1, 2, 3, 3, 0, 3, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(quarterTurns(counters[i]), turns[i]) << counters[i];
}

TEST(CaptureRules, Resolution)
{
    long w = -1, h = -1;
    parseResolution(QStringLiteral("2592x1944"), w, h);
    EXPECT_EQ(w, 2592);
    EXPECT_EQ(h, 1944);
    // Both numbers still hold the sizes parsed before, so the zeros show that a bad text
    // overwrites them and leaves no stale size behind.
    parseResolution(QStringLiteral("2592"), w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    parseResolution(QStringLiteral("axb"), w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST(CaptureRules, TargetNames)
{
    SETPARAM s{};
    // The counter "0" means that no number has been used yet, so the start number 7 is taken; a
    // later counter such as "12" is used as it stands.
    s.nameFormat = {"_", "Img", 7};
    s.nameformatType = 1;
    QString p;
    ASSERT_TRUE(targetPath(s, "/data", "0", "jpg", QDateTime::currentDateTime(), p));
    EXPECT_EQ(p, "/data/Img_7.jpg");  // the start number right after opening
    ASSERT_TRUE(targetPath(s, "/data", "12", "tiff", QDateTime::currentDateTime(), p));
    EXPECT_EQ(p, "/data/Img_12.tiff");
    s.nameformatType = 0;
    // A fixed time makes the name predictable: type 0 ignores prefix and counter and writes year
    // to second without separators. Type 2 is unknown and must be refused.
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
    ASSERT_TRUE(targetPath(s, "/data", "12", "pdf", t, p));
    EXPECT_EQ(p, "/data/20260304050607.pdf");
    s.nameformatType = 2;
    EXPECT_FALSE(targetPath(s, "/data", "12", "pdf", t, p));
}

TEST(CaptureRules, NextNumberAfterTheLastName)
{
    // The number is read after the underscore, and a collision suffix such as "(2)" or "-12" is
    // not part of it: prefix_7-12 gives 8. After 10000 the count starts again at 1, and a name
    // without a number after an underscore gives 1 too.
    const struct {
        const char* path;
        int next;
    } cases[] = {
        {"/d/prefix_10000.jpg", 1},   {"/d/prefix_9999.tiff", 10000}, {"/d/prefix_7(2).png", 8},
        {"/d/a_6.jpg", 7},            {"/d/prefix_7-1.jpg", 8},       {"/d/prefix_7-12.tiff", 8},
        {"/d/20260304050607.jpg", 1}, {"/d/prefix-right_7.jpg", 8},   {"/d/other.jpg", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nextNumber(QString::fromUtf8(c.path)), c.next) << c.path;
}

TEST(CaptureRules, BookPageNames)
{
    EXPECT_EQ(bookPageName("/d/prefix_7.jpg", "-left"), "/d/prefix-left_7.jpg");
    EXPECT_EQ(bookPageName("/d/prefix_7.jpg", "-right"), "/d/prefix-right_7.jpg");
    EXPECT_EQ(bookPageName("/d/20260304050607.jpg", "-left"), "/d/20260304050607-left.jpg");
    // An underscore of the folder is not the name's.
    EXPECT_EQ(bookPageName("/my_d/T.png", "-right"), "/my_d/T-right.png");
}

TEST(CaptureRules, FreeNamesFollowTheCollisionRule)
{
    zvtest::TempDir tmp;
    const QString dir = QString::fromStdString(tmp.path());
    EXPECT_EQ(freeName(dir + "/a.pdf"), dir + "/a.pdf");
    // The temporary QFile creates an empty file and closes it at the end of the statement; that
    // the name exists is enough for the next call to move on.
    QFile(dir + "/a.pdf").open(QIODevice::WriteOnly);
    EXPECT_EQ(freeName(dir + "/a.pdf"), dir + "/a-1.pdf");
    QFile(dir + "/a-1.pdf").open(QIODevice::WriteOnly);
    EXPECT_EQ(freeName(dir + "/a.pdf"), dir + "/a-2.pdf");
    QFile(dir + "/b.tiff").open(QIODevice::WriteOnly);
    EXPECT_EQ(freeName(dir + "/b.tiff"), dir + "/b-1.tiff");
    // Only a dot in the file name counts as the start of an extension, so the one in the folder
    // x.y stays untouched.
    EXPECT_EQ(withExtension("/x.y/a_1.pdf", "jpg"), "/x.y/a_1.jpg");
    EXPECT_EQ(withExtension("/x.y/a", "jpg"), "/x.y/a.jpg");
}

TEST(CaptureRules, LetterboxOfTheDefaultWindow)
{
    const QRect desk(0, 0, 1600, 1200);
    // The width decides here: 560 less 16 is 544, and 544 * 1200 / 1600 is 408. Zoom -999 shows
    // the whole frame, as 0 does.
    PreviewGeometry g = previewGeometry(QSize(1600, 1200), QSize(560, 420), false, desk, -999);
    EXPECT_EQ(g.target, QRect(24, 63, 544, 408));
    EXPECT_EQ(g.source, QRect(0, 0, 1600, 1200));
    // Zooming leaves the target alone and cuts the source: 49 columns go on the left and 1600 - 49
    // - 1501 = 50 on the right.
    g = previewGeometry(QSize(1600, 1200), QSize(560, 420), false, desk, 50);
    EXPECT_EQ(g.target, QRect(24, 63, 544, 408));
    EXPECT_EQ(g.source, QRect(49, 36, 1501, 1126));
    // Zoom 0 shows the whole frame.
    EXPECT_EQ(previewGeometry(QSize(1600, 1200), QSize(560, 420), false, desk, 0).source, QRect(0, 0, 1600, 1200));
}

TEST(CaptureRules, WideAndPortraitFrames)
{
    const QRect desk(0, 0, 1920, 1080);
    // Wider than 1.7: fitted to the width even when maximised.
    PreviewGeometry g = previewGeometry(QSize(1920, 1080), QSize(1200, 800), true, desk, -999);
    // 1920 / 1080 is about 1.78, so the width rules: 1200 - 16 = 1184, and 1184 * 1080 / 1920 =
    // 666.
    EXPECT_EQ(g.target.width(), 1184);
    EXPECT_EQ(g.target.height(), 666);
    // 4:3 when maximised: fitted to the height.
    g = previewGeometry(QSize(1600, 1200), QSize(1200, 800), true, desk, -999);
    EXPECT_EQ(g.target.height(), 800);
    // 800 * 1600 / 1200 is 1066.67, cut down to whole pixels.
    EXPECT_EQ(g.target.width(), 1066);
    // Portrait: fitted to the height of the area.
    g = previewGeometry(QSize(1200, 1600), QSize(560, 420), false, desk, -999);
    EXPECT_EQ(g.target.height(), 420);
    EXPECT_EQ(g.target.width(), 315);
    EXPECT_TRUE(previewGeometry(QSize(0, 0), QSize(560, 420), false, desk, -999).target.isNull());
}

TEST(CaptureRules, ManualRectangleInCapturePixels)
{
    const QRect shown(24, 63, 400, 300);
    // 1600 x 1200 shown on 400 x 300: 4 pixels per screen pixel.
    QVector<int> a = manualCropArray(QPoint(34, 73), QPoint(224, 213), shown, 1600, 1200, 0);
    // The array holds the capture size, then left, top, right and bottom: (34 - 24) * 4 = 40 and
    // (224 - 24) * 4 = 800.
    EXPECT_EQ(a, (QVector<int>{1600, 1200, 40, 40, 800, 600}));
    // Dragged up and left: the same rectangle.
    EXPECT_EQ(manualCropArray(QPoint(224, 213), QPoint(34, 73), shown, 1600, 1200, 0), a);
    // A quarter turn exchanges the scales.
    const QRect turned(100, 57, 300, 400);
    a = manualCropArray(QPoint(100, 57), QPoint(250, 257), turned, 1600, 1200, 1);
    EXPECT_EQ(a, (QVector<int>{1600, 1200, 0, 0, 600, 800}));
    // Two rectangles, left half and right half, follow the size. With three quarter turns the page
    // is 1200 wide, so the split lies at 600, while the leading size stays the unturned 1600 x
    // 1200.
    EXPECT_EQ(pagingCropArray(1600, 1200, 0), (QVector<int>{1600, 1200, 0, 0, 800, 1200, 800, 0, 1600, 1200}));
    EXPECT_EQ(pagingCropArray(1600, 1200, 3), (QVector<int>{1600, 1200, 0, 0, 600, 1600, 600, 0, 1200, 1600}));
}

}  // namespace
