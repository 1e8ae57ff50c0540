// The extended filters' functions are exported by the image library under
// their own names and signatures.
#include <gtest/gtest.h>

#include <string>

#include "exported_symbols.h"
#include "ExtendedServices/imgColorEnhanceW.h"

using zvtest::Exported;
using zvtest::exported;

// Each row pairs a function taken through the public header with the readable name expected for it
// in the library. The name spells out the parameter types, so changing a parameter, even from
// value to reference, gives a different symbol and breaks programs already linked against the old
// one. A function that has no row here is not checked, so a new export needs its own row.
TEST(ExtSymbols, EveryFunctionIsInTheLibrarysDynamicTable) {
    using M = cv::Mat;
    using P = cv::Point_<float>;
    using R = cv::Rect_<int>;
    // The template argument gives the full signature, and the return type appears there only,
    // because the symbol name of an ordinary function doesn't contain it. Names must be written as
    // the demangler prints them: cv::Point_<float> rather than cv::Point2f, and std::string as the
    // libstdc++ basic_string with all its arguments. The docWhitBalance members differ: 1 to 10
    // take five parameters, 11 takes the picture alone, and 12 takes picture and mask.
    const Exported all[] = {
        exported<void(std::string, M)>(imwriteW, "imwriteW(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >, cv::Mat)"),
        exported<int(M)>(triangleThreshold, "triangleThreshold(cv::Mat)"),
        exported<P(M, P)>(getWarpAffineNewPoint, "getWarpAffineNewPoint(cv::Mat, cv::Point_<float>)"),
        exported<M(M, M)>(stretchBwW, "stretchBwW(cv::Mat, cv::Mat)"),
        exported<M(M, M, float, float)>(histStretchMaskW, "histStretchMaskW(cv::Mat, cv::Mat, float, float)"),
        exported<M(M, float, float)>(histStretchW, "histStretchW(cv::Mat, float, float)"),
        exported<M(M)>(minSrc2Gray, "minSrc2Gray(cv::Mat)"),
        exported<float(M, M)>(colorCheckW, "colorCheckW(cv::Mat, cv::Mat)"),
        exported<float(M)>(colorCheckW1, "colorCheckW1(cv::Mat)"),
        exported<M(M, M, int)>(blurWithMask, "blurWithMask(cv::Mat, cv::Mat, int)"),
        exported<std::vector<P>(M, int)>(getImg4WhitePoints, "getImg4WhitePoints(cv::Mat, int)"),
        exported<M(M, M&)>(im2bw, "im2bw(cv::Mat, cv::Mat&)"),
        exported<bool(R, R)>(areaSortDesc, "areaSortDesc(cv::Rect_<int>, cv::Rect_<int>)"),
        exported<bool(R, R)>(areaSortAes, "areaSortAes(cv::Rect_<int>, cv::Rect_<int>)"),
        exported<bool(P, P)>(pointYSortDesc, "pointYSortDesc(cv::Point_<float>, cv::Point_<float>)"),
        exported<bool(P, P)>(pointYSortAes, "pointYSortAes(cv::Point_<float>, cv::Point_<float>)"),
        exported<M(M, int)>(mybwlabel, "mybwlabel(cv::Mat, int)"),
        exported<M(M, int, int)>(maxminSrc2Mask, "maxminSrc2Mask(cv::Mat, int, int)"),
        exported<M(M)>(disSrc2Gray, "disSrc2Gray(cv::Mat)"),
        exported<M(M, M, M, int)>(imgThree2one, "imgThree2one(cv::Mat, cv::Mat, cv::Mat, int)"),
        exported<M(M, int, int)>(imgStretch, "imgStretch(cv::Mat, int, int)"),
        exported<M(M, int, int)>(textEhance01, "textEhance01(cv::Mat, int, int)"),
        exported<M(M, int, int)>(textEhance02, "textEhance02(cv::Mat, int, int)"),
        exported<M(M, int, int, M, M)>(docWhitBalance1, "docWhitBalance1(cv::Mat, int, int, cv::Mat, cv::Mat)"),
        exported<M(M, int, int, M, M)>(docWhitBalance2, "docWhitBalance2(cv::Mat, int, int, cv::Mat, cv::Mat)"),
        exported<M(M, int, int, M, M)>(docWhitBalance3, "docWhitBalance3(cv::Mat, int, int, cv::Mat, cv::Mat)"),
        exported<M(M, int, int, M, M)>(docWhitBalance4, "docWhitBalance4(cv::Mat, int, int, cv::Mat, cv::Mat)"),
        exported<M(M, int, int, M, M)>(docWhitBalance5, "docWhitBalance5(cv::Mat, int, int, cv::Mat, cv::Mat)"),
        exported<M(M, int, int, M, M)>(docWhitBalance6, "docWhitBalance6(cv::Mat, int, int, cv::Mat, cv::Mat)"),
        exported<M(M, int, int, M, M)>(docWhitBalance7, "docWhitBalance7(cv::Mat, int, int, cv::Mat, cv::Mat)"),
        exported<M(M, int, int, M, M)>(docWhitBalance8, "docWhitBalance8(cv::Mat, int, int, cv::Mat, cv::Mat)"),
        exported<M(M, int, int, M, M)>(docWhitBalance9, "docWhitBalance9(cv::Mat, int, int, cv::Mat, cv::Mat)"),
        exported<M(M, int, int, M, M)>(docWhitBalance10, "docWhitBalance10(cv::Mat, int, int, cv::Mat, cv::Mat)"),
        exported<M(M)>(docWhitBalance11, "docWhitBalance11(cv::Mat)"),
        exported<M(M, M)>(docWhitBalance12, "docWhitBalance12(cv::Mat, cv::Mat)"),
        exported<M(M, M, int)>(baBalance, "baBalance(cv::Mat, cv::Mat, int)"),
        exported<M(M, M, int)>(baBalance1, "baBalance1(cv::Mat, cv::Mat, int)"),
        exported<M(M, M)>(baBalance2, "baBalance2(cv::Mat, cv::Mat)"),
        exported<M(M, M)>(baBalance3, "baBalance3(cv::Mat, cv::Mat)"),
        exported<M(M, M)>(baBalance4, "baBalance4(cv::Mat, cv::Mat)"),
        exported<M(M&, bool&)>(CimgColorEnhanceW::gimpBAbalanceW, "CimgColorEnhanceW::gimpBAbalanceW(cv::Mat&, bool&)"),
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every
    // symbol that fails. The lookup names the shared library, because a function that merely links
    // into this test could come from elsewhere.
    for (const Exported& e : all) EXPECT_EQ(zvtest::checkExported(e, "libZvImage.so"), "");
}
