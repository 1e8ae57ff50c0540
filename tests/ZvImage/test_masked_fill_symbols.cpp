// The masked fills are exported by the image library under their own names
// and signatures.
#include <gtest/gtest.h>

#include "exported_symbols.h"
#include "ExtendedServices/imgColorEnhanceW.h"

using zvtest::Exported;
using zvtest::exported;

TEST(MaskedFillSymbols, EveryFunctionIsInTheLibrarysDynamicTable) {
    using M = cv::Mat;
    // Each row names one function twice, as a typed pointer and as readable text, so a changed
    // signature has to be changed in both places.
    const Exported all[] = {
        exported<M(M, M, int)>(CimgColorEnhanceW::gimpFingerHiddingW,
                               "CimgColorEnhanceW::gimpFingerHiddingW(cv::Mat, cv::Mat, int)"),
        exported<M(M, M, int, bool)>(CimgColorEnhanceW::gimpBlankFillWithMaskW,
                                     "CimgColorEnhanceW::gimpBlankFillWithMaskW(cv::Mat, cv::Mat, int, bool)"),
        exported<M(M, M, M, int)>(CimgColorEnhanceW::gimpBlankFillWithMaskW1,
                                  "CimgColorEnhanceW::gimpBlankFillWithMaskW1(cv::Mat, cv::Mat, cv::Mat, int)"),
        exported<M(M, M, int)>(CimgColorEnhanceW::edgeFillMaskW, "CimgColorEnhanceW::edgeFillMaskW(cv::Mat, cv::Mat, int)"),
        exported<M(M, M, int)>(CimgColorEnhanceW::edgeMirrorFillMaskW,
                               "CimgColorEnhanceW::edgeMirrorFillMaskW(cv::Mat, cv::Mat, int)"),
    };
    // An empty string means the function was found as expected; other text is printed as the
    // failure. EXPECT rather than ASSERT lets the loop go on, so one run reports every function
    // that fails.
    for (const Exported& e : all) EXPECT_EQ(zvtest::checkExported(e, "libZvImage.so"), "");
}
