// Identity-card sides: a face in the right half, or the card-back cascade.
#include <cstdio>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Classification/PictureClassification.h"
#include "Classification/RegionGrowing.h"
#include <opencv2/objdetect.hpp>

#include "Face/CascadeStore.h"

namespace zv {
namespace classif {

namespace {
// Decides which side of an identity card a picture shows. A picture of card proportions is turned
// to landscape, scaled to a fixed length and searched by two cascades, first as it stands and then
// upside down. The hit counts go to standard error on request; the environment is read once per
// process, so setting the variable later has no effect.
bool debugOn()
{
    static const bool on = std::getenv("ZV_IMAGE_DEBUG") != nullptr;
    return on;
}
}  // namespace

void debugLine(const char* label, long value)
{
    if (debugOn()) std::fprintf(stderr, "%s%ld\n", label, value);
}

void debugTime(int64_t startTicks)
{
    if (debugOn())
        std::fprintf(stderr, "execution time = %gs\n",
                     static_cast<double>(cv::getTickCount() - startTicks) / cv::getTickFrequency());
}

}  // namespace classif
}  // namespace zv

std::string CPictureClassification::GetAppPath()
{
    return zv::appFolder();
}

int CPictureClassification::IDcard_detect(cv::Mat picture)
{
    if (picture.empty() || picture.depth() != CV_8U || (picture.channels() != 1 && picture.channels() != 3)) return 0;
    const double aspect = static_cast<double>(std::max(picture.cols, picture.rows)) / std::min(picture.cols, picture.rows);
    if (aspect > 1.65 || aspect < 1.45) return 0;
    cv::Mat work;
    if (picture.cols < picture.rows) {
        cv::transpose(picture, work);
        cv::flip(work, work, 1);
    } else {
        work = picture;
    }
    // With the long side at 840, the minimum sizes 150 and 300 below are fixed shares of it, about
    // 18 and 36 percent.
    const float s = 840.0f / static_cast<float>(std::max(work.cols, work.rows));
    cv::resize(work, work, cv::Size(), s, s, cv::INTER_LINEAR);
    const std::string folder = GetAppPath();
    cv::Mat grey = CAdapter::GrayStyle(work);
    zv::Cascade* face = zv::CascadeStore::get(folder, "haarcascade_frontalface_alt2.xml");
    zv::Cascade* back = zv::CascadeStore::get(folder, "haarcascade_ID_neg.xml");
    if (!face || !back) return 0;

    for (int attempt = 0; attempt < 2; ++attempt) {
        const int W = grey.cols, H = grey.rows;
        std::vector<cv::Rect> faces, backs;
        face->detectMultiScale(grey(cv::Rect(W / 2, 0, W / 2, H)), faces, 1.1, 2, cv::CASCADE_SCALE_IMAGE,
                               cv::Size(150, 150));
        zv::classif::debugLine("faces=:", static_cast<long>(faces.size()));
        // x counts from the middle of the picture: with W 840 it must exceed 84, which is column
        // 504 of the whole. Two or more faces fall through to the back test.
        if (faces.size() == 1 && faces[0].x > 0.1 * W && faces[0].y < 0.67 * H && faces[0].y > 0.2 * H) return 1;
        back->detectMultiScale(grey, backs, 1.1, 2, cv::CASCADE_SCALE_IMAGE, cv::Size(300, 300));
        zv::classif::debugLine("negs=:", static_cast<long>(backs.size()));
        if (backs.size() == 1) return 2;
        // Code -1 flips both axes, a half turn, so the second attempt covers a card held upside
        // down.
        cv::flip(grey, grey, -1);
    }
    return 0;
}
