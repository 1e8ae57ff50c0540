// Version and image-object entries.
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "KImageDataPool.h"
#include "ZvEntryGuard.h"
#include "ZvImage/ZvImageApi.h"

using zvimg::zvGuard;
using zvimg::zvGuardVoid;

// The body only builds a short string, so the catch matters when allocating it fails: the caller
// then gets an empty string instead of an exception crossing the library boundary.
std::string yktGetVersion() {
    try {
        return "V3.0.0.0";
    } catch (...) {
        return std::string();
    }
}

KImage* yktCreate(int width, int height, int channel, KColor colour) {
    return zvGuard<KImage*>(nullptr, [&]() -> KImage* {
        if (width <= 0 || height <= 0) return nullptr;
        cv::Mat m = CAdapter::CreateMat(width, height, channel);
        // The scalar follows the B, G, R channel order. A one-channel picture takes only the first
        // value, so red 200, green 100, blue 50 fills a grey picture with 50.
        m.setTo(cv::Scalar(colour.m_nB, colour.m_nG, colour.m_nR, 0));
        return CAdapter::Mat2kimg(m);
    });
}

KImage* yktClone(KImage* image) {
    return zvGuard<KImage*>(nullptr, [&]() -> KImage* {
        cv::Mat m = CAdapter::kimg2Mat(image);
        if (m.empty()) return nullptr;
        return CAdapter::Mat2kimg(m.clone());
    });
}

bool yktCopyToRect(KImage* target, KImage* source, KPoint topLeft) {
    return zvGuard(false, [&]() {
        cv::Mat dst = CAdapter::kimg2Mat(target);
        cv::Mat src = CAdapter::kimg2Mat(source);
        if (dst.empty() || src.empty()) return false;
        // copyTo reallocates its destination when the types differ, which would detach the region
        // from the target and leave the target unchanged.
        if (src.type() != dst.type()) return false;
        // The sums are made in 64 bits: with x at 2147483647 and a source 100 wide, an int sum
        // would overflow instead of being refused. Nothing is clipped; a source that sticks out by
        // one pixel fails.
        const long long x = topLeft.x, y = topLeft.y;
        if (x < 0 || y < 0 || x + src.cols > dst.cols || y + src.rows > dst.rows) return false;
        // Source and target may share one buffer: copy from a snapshot.
        if (src.u == dst.u) src = src.clone();
        cv::Mat roi = dst(cv::Rect(static_cast<int>(x), static_cast<int>(y), src.cols, src.rows));
        src.copyTo(roi);
        return true;
    });
}

int yktGetWidthStep(KImage* image) {
    return zvGuard(0, [&]() {
        cv::Mat m = CAdapter::kimg2Mat(image);
        return m.empty() ? 0 : static_cast<int>(m.step[0]);
    });
}

KImage* yktCreateImageFromArray(int width, int height, int channel, char* data, bool flip) {
    return zvGuard<KImage*>(nullptr, [&]() -> KImage* {
        if (!data || width <= 0 || height <= 0) return nullptr;
        cv::Mat m = CAdapter::CreateMat(width, height, channel);
        // The caller's rows are packed, one byte per channel: 5 pixels of 3 channels take 15
        // bytes, and data must hold that times height.
        const size_t rowBytes = static_cast<size_t>(width) * m.channels();
        if (flip) {
            // Row i lands on row height - 1 - i, so with 3 rows the input rows 0, 1, 2 become 2,
            // 1, 0.
            for (int i = 0; i < height; ++i)
                std::memcpy(m.ptr(height - 1 - i), data + static_cast<size_t>(i) * rowBytes, rowBytes);
        } else {
            std::memcpy(m.data, data, rowBytes * height);
        }
        return CAdapter::Mat2kimg(m);
    });
}

void yktReleaseImage(KImage** image) {
    zvGuardVoid([&]() {
        if (!image || !*image) return;
        CAdapter::Release(*image);
        *image = nullptr;
    });
}

void yktReleaseImage1(KImage* image) {
    // The caller's own pointer is not cleared here as yktReleaseImage does, so it must not be used
    // afterwards.
    zvGuardVoid([&]() { CAdapter::Release(image); });
}

KImage* yktRGB24Style(KImage* image) {
    return zvGuard<KImage*>(nullptr, [&]() -> KImage* {
        cv::Mat m = CAdapter::kimg2Mat(image);
        if (m.empty()) return nullptr;
        cv::Mat out;
        cv::cvtColor(m, out, m.channels() == 1 ? cv::COLOR_GRAY2RGB : cv::COLOR_BGR2RGB);
        return CAdapter::Mat2kimg(out);
    });
}

unsigned char* yktGetImageData(KImage* image) {
    return zvGuard<unsigned char*>(nullptr, [&]() -> unsigned char* {
        cv::Mat m = CAdapter::kimg2Mat(image);
        // The pointer goes into the handle's own pixels, so it must not outlive the handle's
        // buffer. Rows are yktGetWidthStep bytes apart.
        return m.empty() ? nullptr : m.data;
    });
}

int yktGetKImageMemType(KImage* image) {
    return zvGuard(0, [&]() {
        // Only records the library made (and has not released) are read.
        if (!image || !CKImageDataPool::HasRecord(image)) return 0;
        // A null handle, an unknown record and a record with a pool index all answer 0.
        return (image->dataIndex == -1 && image->data) ? 1 : 0;
    });
}
