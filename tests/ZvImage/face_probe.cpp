// Runs the face search of the image library on a picture file, from
// wherever this program was copied to (the cascades are looked up beside
// the running executable). Prints "faces N", then one line of corners and
// angle per face. Usage: face_probe <picture> [calls]; face_probe --idcard
// <picture> prints "idcard N" from the identity-card test; face_probe
// --classify-text <picture> prints "code N result B" of the content code.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Classification/PictureClassification.h"
#include "Helper/zv_codecs.h"
#include "ZvImage/ZvImageApi.h"

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    if (std::string(argv[1]) == "--idcard") {
        if (argc < 3) return 2;
        const cv::Mat card = zvutil::codecs::imread(argv[2], cv::IMREAD_UNCHANGED);
        if (card.empty()) return 3;
        std::printf("idcard %d\n", CPictureClassification::IDcard_detect(card));
        return 0;
    }
    if (std::string(argv[1]) == "--classify-text") {
        if (argc < 3) return 2;
        const cv::Mat page = zvutil::codecs::imread(argv[2], cv::IMREAD_UNCHANGED);
        if (page.empty()) return 3;
        int code = -1;
        const bool result = CPictureClassification::Classification_text(page, code);
        std::printf("code %d result %d\n", code, result ? 1 : 0);
        return 0;
    }
    cv::Mat m = zvutil::codecs::imread(argv[1], cv::IMREAD_UNCHANGED);
    if (m.empty()) return 3;
    const int calls = argc > 2 ? std::atoi(argv[2]) : 1;
    KImage* h = yktCreateImageFromArray(m.cols, m.rows, m.channels(), reinterpret_cast<char*>(m.data), false);
    if (!h) return 4;
    KRectRArray r;
    for (int i = 0; i < calls; ++i) r = yktFace_detection(h);
    yktReleaseImage(&h);
    std::printf("faces %d\n", r.m_nCount);
    for (int i = 0; i < r.m_nCount; ++i) {
        for (const KPoint& p : r.m_rectR[i].m_pt) std::printf("%d %d ", p.x, p.y);
        std::printf("%g\n", static_cast<double>(r.m_rectR[i].m_fAngle));
    }
    return 0;
}
