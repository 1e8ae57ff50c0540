// Frame comparison of automatic capture. The recording library calls two
// pictures the same scene when their pixels are equal.
#include <memory>
#include <string>
#include <vector>

#include "chain_fixture.h"

namespace {

using zvchain::countOf;
using zvchain::frame;
using zvchain::hasLine;

// Filled by onState, which has no test object to write to. SetUp empties it, so each expected
// sequence starts from nothing.
std::vector<long> g_calls;
bool onState(long state) {
    g_calls.push_back(state);
    return true;
}

class AutoCompare : public zvchain::RecordFixture {
protected:
    void SetUp() override {
        zvchain::RecordFixture::SetUp();
        g_calls.clear();
    }
    // Feeds pictures named by letters: equal letters are equal pictures.
    void feed(const std::string& scenes, int w = 32, int h = 24) {
        for (char c : scenes) {
            // The letter's character code fills the picture, so two pictures of one size are equal
            // exactly when their letters are.
            std::vector<unsigned char> px = frame(w, h, static_cast<unsigned char>(c));
            EXPECT_EQ(helper.CompareImgae(px.data(), w, h, static_cast<int>(px.size())), 1);
        }
    }
};

TEST_F(AutoCompare, StillAfterAChangeGivesOneCapture) {
    helper.setAutoCaptureCallback(onState, 0);  // threshold 3
    feed("AB");
    EXPECT_EQ(g_calls, (std::vector<long>{0}));
    // The first A only becomes the reference and B reports 0. These two pictures make two equal
    // comparisons, one short of the threshold; the next B is the third and reports 1.
    feed("BB");
    EXPECT_EQ(g_calls, (std::vector<long>{0}));
    feed("B");
    EXPECT_EQ(g_calls, (std::vector<long>{0, 1}));
    feed("BBBB");  // stays still: nothing more
    EXPECT_EQ(g_calls, (std::vector<long>{0, 1}));
    feed("CCCC");  // next document
    EXPECT_EQ(g_calls, (std::vector<long>{0, 1, 0, 1}));
}

TEST_F(AutoCompare, ThresholdFromTheParameter) {
    helper.setAutoCaptureCallback(onState, 5);
    feed("AB" "BBBB");
    EXPECT_EQ(g_calls, (std::vector<long>{0}));
    feed("B");
    EXPECT_EQ(g_calls, (std::vector<long>{0, 1}));
}

TEST_F(AutoCompare, ASceneThatNeverChangesGivesNothing) {
    helper.setAutoCaptureCallback(onState, 0);
    // Seven pictures make six equal comparisons, twice the default threshold, yet no 1 is
    // reported: stillness counts only after a change.
    feed("AAAAAAA");
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(AutoCompare, AChangeRestartsTheCount) {
    helper.setAutoCaptureCallback(onState, 3);
    // B reports 0 and is followed by two still pictures. C reports 0 again, and the three that
    // follow it reach the threshold and report 1.
    feed("A" "B" "BB" "C" "CCC");
    EXPECT_EQ(g_calls, (std::vector<long>{0, 0, 1}));
}

TEST_F(AutoCompare, MovingHandGivesAStreamOfChanges) {
    helper.setAutoCaptureCallback(onState, 3);
    feed("ABCDE");
    EXPECT_EQ(g_calls, (std::vector<long>{0, 0, 0, 0}));
}

TEST_F(AutoCompare, ComparesAReducedCopy) {
    helper.setAutoCaptureCallback(onState, 3);
    // 4208 is over the 1000 limit, so the factor 0.125 applies: 4208 / 8 = 526 wide and 8 / 8 = 1
    // high.
    feed("AA", 4208, 8);
    const std::string l = log();
    EXPECT_TRUE(hasLine(l, "yktResize(4208x8x3,0,0,0.125,0)")) << l;
    EXPECT_TRUE(hasLine(l, "yktCompare1(526x1x3,526x1x3,180,null,0)")) << l;
    rec.reset();
    feed("A", 1000, 4);  // at most 1000 wide: compared as it is
    EXPECT_EQ(countOf(log(), "yktResize"), 0);
}

TEST_F(AutoCompare, WithoutCallbackNothingIsCompared) {
    std::vector<unsigned char> px = frame(8, 8);
    EXPECT_EQ(helper.CompareImgae(px.data(), 8, 8, 192), 0);
    helper.setAutoCaptureCallback(onState, 3);
    EXPECT_EQ(helper.CompareImgae(nullptr, 8, 8, 192), 0);
    // An 8 x 8 picture needs 8 * 8 * 3 = 192 bytes, so a size of 100 is refused.
    EXPECT_EQ(helper.CompareImgae(px.data(), 8, 8, 100), 0);
    rec.fail("yktCreateImageFromArray");
    EXPECT_EQ(helper.CompareImgae(px.data(), 8, 8, 192), 0);
    EXPECT_EQ(countOf(log(), "yktCompare1"), 0);
}

TEST_F(AutoCompare, RemovingTheCallbackDropsTheReference) {
    helper.setAutoCaptureCallback(onState, 3);
    feed("AB");
    EXPECT_NE(helper.m_ImageLastCompare, nullptr);
    helper.setAutoCaptureCallback(nullptr, 0);
    EXPECT_EQ(helper.m_ImageLastCompare, nullptr);
    EXPECT_EQ(rec.live(), 0);
    EXPECT_EQ(helper.autoCaptureParam, 3);
    EXPECT_EQ(helper.m_autoCaptureParam, 0);
    // A restart begins with a new reference; the change seen before still
    // counts.
    helper.setAutoCaptureCallback(onState, 2);
    g_calls.clear();
    // The first B becomes the new reference and the other two make two equal comparisons, which
    // meets the threshold of 2. No 0 comes first.
    feed("BBB");
    EXPECT_EQ(g_calls, (std::vector<long>{1}));
}

TEST(AutoCompareLife, TheHelperReleasesItsReference) {
    // This second helper keeps the library loaded, so rec can still ask for the live count after
    // the tested helper is destroyed.
    CZvImageHelper keep;
    ASSERT_EQ(keep.loadZvImage(ZV_RECORD_IMAGE_LIB), 0);
    zvrec::Control rec;
    ASSERT_TRUE(rec.bind(keep.handle));
    rec.reset();
    auto helper = std::make_unique<CKImageHelper>();
    ASSERT_EQ(helper->m_imageHelper.loadZvImage(ZV_RECORD_IMAGE_LIB), 0);
    // Copied now because the member dies with the helper, while dlclose needs the handle
    // afterwards.
    void* handle = helper->m_imageHelper.handle;
    helper->setAutoCaptureCallback(onState, 3);
    std::vector<unsigned char> px = frame(8, 8);
    EXPECT_EQ(helper->CompareImgae(px.data(), 8, 8, 192), 1);
    EXPECT_EQ(rec.live(), 1);
    helper.reset();
    EXPECT_EQ(rec.live(), 0);
    dlclose(handle);
    keep.unLoadZvImage();
}

}  // namespace
