// Binding of the image library by the capture SDK.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Helper/ZvImageHelper.h"
#include "KImageHelper.h"
#include "SdkPath.h"
#include "temp_dir.h"

namespace {

std::string stagedImageLibrary() { return zvtest::stageDir() + "/ZvImage/libZvImage.so"; }

// Gives the place of a name in the binding list, or the list's length when it isn't there, so
// comparing the result with n tests for absence.
std::size_t indexOf(const char* name) {
    std::size_t n = 0;
    const char* const* names = CZvImageHelper::boundNames(&n);
    for (std::size_t i = 0; i < n; ++i)
        if (std::strcmp(names[i], name) == 0) return i;
    return n;
}

TEST(ImageBinding, NamesInBindingOrder) {
    std::size_t n = 0;
    const char* const* names = CZvImageHelper::boundNames(&n);
    // Stops the test on a wrong count, since names[94] is read next and is the last entry only
    // when there are 95.
    ASSERT_EQ(n, 95u);
    EXPECT_STREQ(names[0], "yktGetVersion");
    EXPECT_STREQ(names[94], "yktCreate");
    // Pins the two names as neighbours. It also fails if yktRmoveDust is missing: the left side
    // would be 95, and the right side could reach that only from place 94, which yktCreate holds.
    EXPECT_EQ(indexOf("yktRmoveDust"), indexOf("yktCompare1") + 1);
    EXPECT_EQ(indexOf("yktPSEffectEx"), n);
    EXPECT_EQ(indexOf("yktTextEnhancement"), n);
}

TEST(ImageBinding, StagedLibraryBindsAllButTextEnhancement) {
    CZvImageHelper h;
    ASSERT_EQ(h.loadZvImage(stagedImageLibrary().c_str()), 0);
    ASSERT_NE(h.handle, nullptr);
    EXPECT_NE(h.fyktGetVersion, nullptr);
    EXPECT_NE(h.fyktCompare1, nullptr);
    EXPECT_NE(h.fyktRmoveDust, nullptr);
    EXPECT_NE(h.fyktCreate, nullptr);
    // The name isn't in the binding list, so its pointer stays null although the load reports 0. A
    // caller has to test this pointer before using it.
    EXPECT_EQ(h.fyktTextEnhancement, nullptr);
    EXPECT_EQ(h.fyktGetVersion(), "V3.0.0.0");

    // The bound entries work: make a picture and read its pixels back.
    KImage* img = h.fyktCreate(4, 3, 3, KColor(10, 20, 30));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 4);
    unsigned char* px = h.fyktGetImageData(img);
    ASSERT_NE(px, nullptr);
    // The colour went in as red 10, green 20, blue 30 and is stored blue first, so byte 0 is 30
    // and byte 2 is 10.
    EXPECT_EQ(px[0], 30);  // B, G, R
    EXPECT_EQ(px[2], 10);
    // The release takes the pointer's address and clears it. It must come before the unload,
    // because the function called here lives in the library.
    h.fyktReleaseImage(&img);
    EXPECT_EQ(img, nullptr);

    EXPECT_EQ(h.unLoadZvImage(), 0);
    EXPECT_EQ(h.handle, nullptr);
    // Unloading again with no handle is harmless and still gives 0.
    EXPECT_EQ(h.unLoadZvImage(), 0);
}

TEST(ImageBinding, TwoHelpersShareOneLoadedCopy) {
    CZvImageHelper a, b;
    ASSERT_EQ(a.loadZvImage(stagedImageLibrary().c_str()), 0);
    ASSERT_EQ(b.loadZvImage(stagedImageLibrary().c_str()), 0);
    EXPECT_NE(a.handle, nullptr);
    EXPECT_NE(b.handle, nullptr);
    // Equal addresses show that both helpers use the same mapping. The loader counts the opens, so
    // after a lets go, b's pointers must still work.
    EXPECT_EQ(a.fyktCutR, b.fyktCutR);
    a.unLoadZvImage();
    EXPECT_EQ(b.fyktGetVersion(), "V3.0.0.0");
    b.unLoadZvImage();
}

TEST(ImageBinding, MissingFileGivesMinusOne) {
    zvtest::TempDir dir;
    CZvImageHelper h;
    EXPECT_EQ(h.loadZvImage(dir.file("libZvImage.so").c_str()), -1);
    EXPECT_EQ(h.handle, nullptr);
    // A null path gets the same answer as a missing file; a file that exists but can't be loaded
    // gives 7 instead, as the next test shows.
    EXPECT_EQ(h.loadZvImage(nullptr), -1);
}

TEST(ImageBinding, UnloadableFileGivesSeven) {
    zvtest::TempDir dir;
    std::string path = dir.file("libZvImage.so");
    ASSERT_TRUE(zvtest::writeFile(path, "not a shared library"));
    CZvImageHelper h;
    EXPECT_EQ(h.loadZvImage(path.c_str()), 7);
    EXPECT_EQ(h.handle, nullptr);
    EXPECT_EQ(h.fyktGetVersion, nullptr);
}

TEST(ImageBinding, MissingNameStopsAtIt) {
    CZvImageHelper h;
    testing::internal::CaptureStdout();
    // This library lacks yktCutR. Names are bound in list order and the first one missing ends the
    // load with 5, so pointers before it are set and those after it stay null.
    int rc = h.loadZvImage(ZV_STUB_IMAGE_LIB);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 5);
    EXPECT_NE(out.find("****************fyktCutR==NULL"), std::string::npos) << out;
    EXPECT_NE(h.handle, nullptr);  // stays open
    EXPECT_NE(h.fyktGetVersion, nullptr);
    EXPECT_NE(h.fyktCut, nullptr);  // the name before it
    EXPECT_EQ(h.fyktCutR, nullptr);
    EXPECT_EQ(h.fyktCutR2, nullptr);  // and every name after it
    EXPECT_EQ(h.fyktGetImageData, nullptr);
    EXPECT_EQ(h.fyktCreate, nullptr);
    // A load that ended with 5 keeps its handle, so the caller still has to unload; after -1 or 7
    // the handle is null.
    h.unLoadZvImage();
}

TEST(ImageBinding, LibraryPathBelowSdkFolder) {
    // The file name is cut off at the last slash and the library's relative path is put in its
    // place. Without a slash there is no folder to start from and the result is empty, while a
    // library directly below the root keeps the root.
    EXPECT_EQ(CKImageHelper::imageLibraryPath("/opt/app/libZvCaptureSDK.so"),
              "/opt/app/ZvImage/libZvImage.so");
    EXPECT_EQ(CKImageHelper::imageLibraryPath("libZvCaptureSDK.so"), "");
    EXPECT_EQ(CKImageHelper::imageLibraryPath("/libZvCaptureSDK.so"), "/ZvImage/libZvImage.so");
}

TEST(ImageBinding, InitImageModelLoadsFromStagedTree) {
    std::string self = zvsdk::ownLibraryPath();
    // initImageModel is given no path, so this first makes sure that the SDK under test is the
    // staged one and that its image library is the staged one too.
    EXPECT_EQ(self, zvtest::stageDir() + "/libZvCaptureSDK.so");
    CKImageHelper k;
    testing::internal::CaptureStdout();
    long rc = k.initImageModel();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("init image model ,version :V3.0.0.0"), std::string::npos) << out;
    EXPECT_NE(k.m_imageHelper.fyktCreate, nullptr);
    EXPECT_EQ(k.uinitImageModel(), 0);
    // uinitImageModel gives 0 but leaves the library open, so the test closes it through the
    // helper itself.
    EXPECT_NE(k.m_imageHelper.handle, nullptr);
    k.m_imageHelper.unLoadZvImage();
}

}  // namespace
