// Identity-card sides with hand-written cascades beside a copied probe.
#include "Classification/PictureClassification.h"
#include "Helper/zv_codecs.h"
#include "repair_scenes.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

// The photo side: a fixture face in the right half of a light card.
cv::Mat photoSide(cv::Size size = {856, 540})
{
    cv::Mat card(size, CV_8UC3, cv::Scalar::all(216));
    const int side = static_cast<int>(size.height * 0.37);
    zvtest::drawFixtureFace(card, static_cast<int>(size.width * 0.84), static_cast<int>(size.height * 0.3), side, 0);
    return card;
}

// The other side: a dark band across the card.
cv::Mat backSide(cv::Size size = {856, 540})
{
    cv::Mat card(size, CV_8UC3, cv::Scalar::all(216));
    cv::rectangle(card, cv::Rect(0, size.height * 2 / 5, size.width, size.height / 4), cv::Scalar::all(40), cv::FILLED);
    return card;
}

class IdCard : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zvtest::writeFile(dir.file("haarcascade_frontalface_alt2.xml"), zvtest::edgeFaceCascadeXml()));
        ASSERT_TRUE(zvtest::writeFile(dir.file("haarcascade_ID_neg.xml"), zvtest::cardBackCascadeXml()));
    }
    // Runs the probe in `mode` on `picture` and reads the number after
    // `key` in its output: -1 when it did not run.
    int probe(const char* mode, const cv::Mat& picture, const std::string& key)
    {
        const std::string png = dir.file("picture.png");
        EXPECT_TRUE(zvutil::codecs::imwrite(png, picture));
        int status = -1;
        const std::string out = zvtest::runCopiedProgram(ZV_FACE_PROBE, dir.path(), {mode, png}, &status);
        EXPECT_EQ(status, 0) << out;
        const size_t at = out.find(key);
        return at == std::string::npos ? -1 : std::stoi(out.substr(at + key.size()));
    }
    int detect(const cv::Mat& card) { return probe("--idcard", card, "idcard "); }
    // Content code of a page.
    int contentCode(const cv::Mat& page) { return probe("--classify-text", page, "code "); }
    zvtest::TempDir dir;
};

TEST_F(IdCard, SidesTurnsAndProportions)
{
    cv::Mat upsideDown, portrait;
    cv::rotate(photoSide(), upsideDown, cv::ROTATE_180);
    cv::rotate(photoSide(), portrait, cv::ROTATE_90_COUNTERCLOCKWISE);
    struct Case {
        const char* what;
        cv::Mat card;
        int result;
    } cases[] = {
        {"photo side", photoSide(), 1},
        {"other side", backSide(), 2},
        {"photo side upside down: second attempt", upsideDown, 1},
        {"portrait, turned first", portrait, 1},
        {"aspect 1.45", photoSide({840, 579}), 1},
        {"aspect 1.647", photoSide({840, 510}), 1},
        {"aspect 1.44", photoSide({840, 583}), 0},
        {"aspect 1.66", photoSide({840, 506}), 0},
        {"plain card", cv::Mat(540, 856, CV_8UC3, cv::Scalar::all(216)), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(detect(c.card), c.result) << c.what;
}

TEST_F(IdCard, CardsInTheContentCode)
{
    // A card without colour is a plain page; with a red mark it is a card.
    EXPECT_EQ(contentCode(backSide()), 5);
    cv::Mat marked = backSide();
    cv::circle(marked, {150, 110}, 45, cv::Scalar(40, 40, 215), cv::FILLED);
    EXPECT_EQ(contentCode(marked), 7);
    // Without the card-back cascade the same card is a page with a red mark.
    std::remove(dir.file("haarcascade_ID_neg.xml").c_str());
    EXPECT_EQ(contentCode(marked), 6);
}

TEST_F(IdCard, EitherCascadeMissingGivesNone)
{
    std::remove(dir.file("haarcascade_ID_neg.xml").c_str());
    EXPECT_EQ(detect(photoSide()), 0);
    // In this program's own folder there is no card-back cascade either.
    EXPECT_EQ(CPictureClassification::IDcard_detect(photoSide()), 0);
    EXPECT_EQ(CPictureClassification::IDcard_detect(cv::Mat()), 0);
}

}  // namespace
