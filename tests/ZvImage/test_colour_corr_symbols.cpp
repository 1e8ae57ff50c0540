// The colour correction filters and tone curves are exported by the image
// library under their own names and signatures.
#include <gtest/gtest.h>

#include "ExtendedServices/imgColorEnhanceW.h"
#include "exported_symbols.h"

using zvtest::Exported;
using zvtest::exported;

// The entries under C are static members, whose addresses are plain function pointers, so they fit
// in one table with free functions such as getpMap.
TEST(ColourCorrSymbols, EveryFunctionIsInTheLibrarysDynamicTable) {
    using M = cv::Mat;
    using C = CimgColorEnhanceW;
    // Each row states a signature twice, as a function type and as text, so a changed parameter
    // has to be edited in both.
    const Exported all[] = {
        exported<M(M&)>(C::gimpColorInvertW, "CimgColorEnhanceW::gimpColorInvertW(cv::Mat&)"),
        exported<M(M&)>(C::gimpHazeRemoveW, "CimgColorEnhanceW::gimpHazeRemoveW(cv::Mat&)"),
        exported<M(M&)>(C::gimpAutoLevelW, "CimgColorEnhanceW::gimpAutoLevelW(cv::Mat&)"),
        exported<M(M&)>(C::gimpWhiteBalanceW, "CimgColorEnhanceW::gimpWhiteBalanceW(cv::Mat&)"),
        exported<M(M&)>(C::gimpDocWhiteBalanceW, "CimgColorEnhanceW::gimpDocWhiteBalanceW(cv::Mat&)"),
        exported<int(M, M*, float, float, float)>(getpMap, "getpMap(cv::Mat, cv::Mat*, float, float, float)"),
        exported<void(M&, M&)>(GammaTransform, "GammaTransform(cv::Mat&, cv::Mat&)"),
        exported<void(M&)>(equalHist, "equalHist(cv::Mat&)"),
        exported<void(M&, int, int)>(logTrans, "logTrans(cv::Mat&, int, int)"),
        exported<void(M&, double, int)>(gammaTrans, "gammaTrans(cv::Mat&, double, int)"),
    };
    // checkExported answers with an empty string when the entry passes, otherwise its text lands
    // in the failure message. EXPECT keeps the loop going, so one run reports each bad entry.
    for (const Exported& e : all) EXPECT_EQ(zvtest::checkExported(e, "libZvImage.so"), "") << e.signature;
}
