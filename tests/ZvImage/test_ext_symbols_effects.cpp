// Book edge members and the picture effects are exported under their own
// names and signatures.
#include <gtest/gtest.h>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "Effects/filterEffectW.h"
#include "exported_symbols.h"

using zvtest::Exported;
using zvtest::exported;

// Shares its suite name with the other symbol test, which GoogleTest allows as long as the test
// names differ; one filter on ExtSymbols runs both.
TEST(ExtSymbols, BookEdgesAndEffects) {
    using M = cv::Mat;
    using E = CfilterEffectW;
    using Lines = std::vector<std::vector<cv::Point_<float>>>;
    // The members are static, so their names convert to plain function pointers without an object,
    // and the class name is part of the symbol. The nested vector returned by bookEdgeDetW appears
    // only in the template argument, since symbol names of ordinary functions leave out the return
    // type. Parameter order matters as well: unlinearUnsharpMaskW takes its float between two
    // ints, and moving it would change the symbol.
    const Exported all[] = {
        exported<Lines(M, int)>(CimgColorEnhanceW::bookEdgeDetW, "CimgColorEnhanceW::bookEdgeDetW(cv::Mat, int)"),
        exported<M(M, int)>(CimgColorEnhanceW::bookEdgeDetLabW, "CimgColorEnhanceW::bookEdgeDetLabW(cv::Mat, int)"),
        exported<M(M)>(E::linearBlurW, "CfilterEffectW::linearBlurW(cv::Mat)"),
        exported<M(M)>(E::linearSoftenW, "CfilterEffectW::linearSoftenW(cv::Mat)"),
        exported<M(M)>(E::linearGaussBlur3x3W, "CfilterEffectW::linearGaussBlur3x3W(cv::Mat)"),
        exported<M(M)>(E::linearGaussBlur5x5W, "CfilterEffectW::linearGaussBlur5x5W(cv::Mat)"),
        exported<M(M)>(E::linearSharpenW, "CfilterEffectW::linearSharpenW(cv::Mat)"),
        exported<M(M)>(E::linearEdgeW, "CfilterEffectW::linearEdgeW(cv::Mat)"),
        exported<M(M)>(E::linearEmbossW, "CfilterEffectW::linearEmbossW(cv::Mat)"),
        exported<M(M, int)>(E::unlinearNoiceW, "CfilterEffectW::unlinearNoiceW(cv::Mat, int)"),
        exported<M(M)>(E::unlinearMedianW, "CfilterEffectW::unlinearMedianW(cv::Mat)"),
        exported<M(M, int, int)>(E::unlinearSelectBlurW, "CfilterEffectW::unlinearSelectBlurW(cv::Mat, int, int)"),
        exported<M(M, int, float, int)>(E::unlinearUnsharpMaskW,
                                        "CfilterEffectW::unlinearUnsharpMaskW(cv::Mat, int, float, int)"),
        exported<M(M, int)>(E::unlinearErodeW, "CfilterEffectW::unlinearErodeW(cv::Mat, int)"),
        exported<M(M, int)>(E::unlinearDilateW, "CfilterEffectW::unlinearDilateW(cv::Mat, int)"),
        exported<M(M)>(E::unlinearContourW, "CfilterEffectW::unlinearContourW(cv::Mat)"),
        exported<M(M, int)>(E::unlinearEdgeW, "CfilterEffectW::unlinearEdgeW(cv::Mat, int)"),
        exported<M(M, int)>(E::unlinearJitterW, "CfilterEffectW::unlinearJitterW(cv::Mat, int)"),
        exported<M(M, int)>(E::unlinearTxtBlurW, "CfilterEffectW::unlinearTxtBlurW(cv::Mat, int)"),
    };
    // A failed row doesn't end the loop, so all mismatches show up in a single run.
    for (const Exported& e : all) EXPECT_EQ(zvtest::checkExported(e, "libZvImage.so"), "");
}
