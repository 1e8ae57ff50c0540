// Face search for the face crop of the preview.
#include "Face/FaceDetection.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include <opencv2/objdetect.hpp>

#include "Face/CascadeStore.h"
#include "ZvServices.h"

// Looks for upright faces in a grey copy of the picture, then keeps only the candidates in which
// the eye cascade finds one or two eyes. Both cascades come from the per-thread store, and if
// either is missing the result is empty, just as for a picture without faces. The zvsvc wrapper
// copies the fixed-size result into a vector of quads.
std::string CFace_Detection::GetAppPath()
{
    return zv::appFolder();
}

KRectRArray CFace_Detection::face_detection(cv::Mat image)
{
    KRectRArray result;
    if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3)) return result;
    const std::string folder = GetAppPath();
    cv::Mat grey;
    if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else
        grey = image.clone();
    zv::Cascade* faceCascade = zv::CascadeStore::get(folder, "haarcascade_frontalface_alt2.xml");
    zv::Cascade* eyeCascade = zv::CascadeStore::get(folder, "haarcascade_eye.xml");
    if (!faceCascade || !eyeCascade) return result;

    std::vector<cv::Rect> faces;
    faceCascade->detectMultiScale(grey, faces, 1.1, 2, cv::CASCADE_SCALE_IMAGE, cv::Size(80, 80));
    // Runs from the back, so erasing entry i shifts only entries that were already examined.
    for (size_t i = faces.size(); i-- > 0;) {
        // Eye size limits follow the face width: a face 210 wide gives 31 to 74 pixels, while one
        // 80 wide gives 12, raised to 20, and so 20 to 48.
        const int e = std::max(20, static_cast<int>(faces[i].width * 0.15));
        const int eMax = static_cast<int>(e * 2.4);
        std::vector<cv::Rect> eyes;
        eyeCascade->detectMultiScale(grey(faces[i]), eyes, 1.1, 2, cv::CASCADE_SCALE_IMAGE, cv::Size(e, e),
                                     cv::Size(eMax, eMax));
        if (eyes.size() != 1 && eyes.size() != 2) faces.erase(faces.begin() + static_cast<long>(i));
    }
    // Faces after the first 100 are dropped, which keeps the writes to m_rectR within that count.
    const int n = static_cast<int>(std::min<size_t>(faces.size(), 100));
    for (int j = 0; j < n; ++j) {
        const cv::Rect& f = faces[j];
        KRectR& r = result.m_rectR[j];
        r.m_pt[0] = KPoint(f.x, f.y);
        r.m_pt[1] = KPoint(f.x + f.width, f.y);
        r.m_pt[2] = KPoint(f.x + f.width, f.y + f.height);
        r.m_pt[3] = KPoint(f.x, f.y + f.height);
        r.m_fAngle = 0.0f;
    }
    result.m_nCount = n;
    return result;
}

namespace zvsvc {

std::vector<Quad> faceDetection(const cv::Mat& m)
{
    const KRectRArray found = CFace_Detection::face_detection(m);
    std::vector<Quad> out(static_cast<size_t>(found.m_nCount));
    for (int i = 0; i < found.m_nCount; ++i)
        for (int k = 0; k < 4; ++k) out[i].pts[k] = cv::Point(found.m_rectR[i].m_pt[k].x, found.m_rectR[i].m_pt[k].y);
    return out;
}

}  // namespace zvsvc
