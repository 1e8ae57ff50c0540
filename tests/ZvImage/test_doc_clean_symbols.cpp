// The document-cleaning filters are exported under their own signatures.
#include <gtest/gtest.h>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "exported_symbols.h"

using zvtest::Exported;
using zvtest::exported;

TEST(DocCleanSymbols, EveryFunctionIsInTheLibrarysDynamicTable) {
    using M = cv::Mat;
    using C = CimgColorEnhanceW;
    // Each signature is written twice, as a template argument and as text, so a changed parameter
    // must be updated in both. cv::Mat and cv::Mat& give different C++ symbol names, so the
    // difference matters to programs already linked to the library.
    const Exported all[] = {
        exported<M(M&, int)>(C::gimpTextEnhanceW, "CimgColorEnhanceW::gimpTextEnhanceW(cv::Mat&, int)"),
        exported<M(M, int, int)>(C::gimpBgFgBwW0, "CimgColorEnhanceW::gimpBgFgBwW0(cv::Mat, int, int)"),
        exported<M(M, int, int)>(C::gimpBgFgBwW1, "CimgColorEnhanceW::gimpBgFgBwW1(cv::Mat, int, int)"),
        exported<M(M&)>(C::gimpBgRemoveW, "CimgColorEnhanceW::gimpBgRemoveW(cv::Mat&)"),
        exported<M(M&, int)>(C::gimpBlueRedRemoveW, "CimgColorEnhanceW::gimpBlueRedRemoveW(cv::Mat&, int)"),
        exported<M(M&)>(C::gimpAdaptiveThresholdW, "CimgColorEnhanceW::gimpAdaptiveThresholdW(cv::Mat&)"),
        exported<M(M&, int)>(C::gimpNoiseRemoveW, "CimgColorEnhanceW::gimpNoiseRemoveW(cv::Mat&, int)"),
        exported<M(M&)>(C::bwDocEnhanceW, "CimgColorEnhanceW::bwDocEnhanceW(cv::Mat&)"),
        exported<bool(M, M&)>(getNoiseRemoveMat, "getNoiseRemoveMat(cv::Mat, cv::Mat&)"),
        exported<bool(M, M&)>(getMinGray, "getMinGray(cv::Mat, cv::Mat&)"),
    };
    // An empty string means that the check passed; otherwise the text appears in the failure.
    // EXPECT_EQ does not stop the loop, so one run reports all failing entries.
    for (const Exported& e : all) EXPECT_EQ(zvtest::checkExported(e, "libZvImage.so"), "");
}
