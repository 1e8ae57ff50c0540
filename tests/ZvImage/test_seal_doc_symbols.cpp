// The stamped-page filters are exported under their own signatures.
#include <gtest/gtest.h>

#include "exported_symbols.h"
#include "ExtendedServices/imgColorEnhanceW.h"

// Names each of the four filters by address together with its full signature as a template
// argument, and pairs it with the readable form of the same signature. The loop then asks
// checkExported about libZvImage.so, where an empty string means success and other text shows up
// in the failure message. A changed signature must be changed in both places.
TEST(SealDocSymbols, TheFourFiltersAreInTheLibrarysDynamicTable) {
    using M = cv::Mat;
    const zvtest::Exported all[] = {
        zvtest::exported<M(M&, M&, M&, bool)>(CimgColorEnhanceW::gimpSealDocEnhanceW,
                                              "CimgColorEnhanceW::gimpSealDocEnhanceW(cv::Mat&, cv::Mat&, cv::Mat&, bool)"),
        zvtest::exported<M(M&, bool)>(CimgColorEnhanceW::gimpSealDocEnhanceSigW1,
                                      "CimgColorEnhanceW::gimpSealDocEnhanceSigW1(cv::Mat&, bool)"),
        zvtest::exported<M(M&, bool)>(CimgColorEnhanceW::gimpSealDocEnhanceSigW2,
                                      "CimgColorEnhanceW::gimpSealDocEnhanceSigW2(cv::Mat&, bool)"),
        zvtest::exported<M(M&, bool)>(CimgColorEnhanceW::gimpSealDocEnhanceSigW3,
                                      "CimgColorEnhanceW::gimpSealDocEnhanceSigW3(cv::Mat&, bool)"),
    };
    for (const zvtest::Exported& e : all) EXPECT_EQ(zvtest::checkExported(e, "libZvImage.so"), "");
}
