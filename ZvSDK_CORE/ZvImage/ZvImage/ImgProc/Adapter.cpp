/*
 * Turns image handles into OpenCV matrices and back along two paths. The pooled path shares pixels
 * through CKImageDataPool, with dataIndex linking record and entry. The own-buffer path copies row
 * by row into h->data, since matrix rows and record rows can have different padding. Both paths
 * register the record with the pool, and Release depends on that registration.
 */
#include "Adapter.h"

#include <cstring>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "KImageDataPool.h"

namespace {
// A record describing m: size, channels and padded row length.
std::unique_ptr<KImage> describe(const cv::Mat& m) {
    std::unique_ptr<KImage> rec(new KImage());
    rec->width = m.cols;
    rec->height = m.rows;
    rec->channel = m.channels();
    rec->widthStep = CAdapter::paddedStep(m.cols, m.channels());
    return rec;
}
}  // namespace

cv::Mat CAdapter::kimg2Mat(KImage* h) { return CKImageDataPool::AccessRecord(h); }

// The unique_ptr frees the record if registering throws; release() then hands ownership to the
// caller, who gives it back through Release.
KImage* CAdapter::Mat2kimg(cv::Mat m) {
    if (m.empty()) return nullptr;
    std::unique_ptr<KImage> rec = describe(m);
    rec->dataIndex = static_cast<long>(CKImageDataPool::AddWithRecord(m, rec.get()));
    return rec.release();
}

cv::Mat CAdapter::CreateMat(int width, int height, int channel) {
    return cv::Mat(height, width, channel == 1 ? CV_8UC1 : CV_8UC3);
}

// The clone keeps the result from sharing pixels with m when no conversion is needed.
cv::Mat CAdapter::GrayStyle(cv::Mat m) {
    cv::Mat out;
    if (m.channels() == 3)
        cv::cvtColor(m, out, cv::COLOR_BGR2GRAY);
    else
        out = m.clone();
    return out;
}

cv::Mat CAdapter::Ipl2Mat(IplImage* p) {
    if (!p) return cv::Mat();
    // The first true requests a deep copy, so the matrix outlives p.
    return cv::cvarrToMat(p, true, true, 0);
}

KImage* CAdapter::Mat2kimgLoc(cv::Mat m) {
    if (m.empty()) return nullptr;
    std::unique_ptr<KImage> rec = describe(m);
    const size_t rowBytes = m.cols * m.elemSize();
    // The larger value covers elements wider than one byte, whose rows exceed the padded step; the
    // trailing () below zeroes the padding.
    const size_t step = std::max<size_t>(rec->widthStep, rowBytes);
    rec->data = new char[step * m.rows]();
    for (int r = 0; r < m.rows; ++r) std::memcpy(rec->data + r * step, m.ptr(r), rowBytes);
    CKImageDataPool::AddRecord(rec.get());
    return rec.release();
}

cv::Mat CAdapter::kimg2MatLoc(KImage* h) {
    if (!h || !h->data || h->width <= 0 || h->height <= 0) return cv::Mat();
    cv::Mat m = CreateMat(h->width, h->height, h->channel);
    const size_t step = paddedStep(m.cols, m.channels());
    for (int r = 0; r < m.rows; ++r) std::memcpy(m.ptr(r), h->data + r * step, m.cols * m.elemSize());
    return m;
}

// The new buffer is filled before the old one is deleted, so a failed allocation leaves h->data
// intact.
void CAdapter::kimgGetData2Place(KImage* h) {
    cv::Mat m = kimg2Mat(h);
    if (m.empty()) return;
    const size_t rowBytes = m.cols * m.elemSize();
    const size_t step = std::max<size_t>(h->widthStep, rowBytes);
    char* buf = new char[step * m.rows]();
    for (int r = 0; r < m.rows; ++r) std::memcpy(buf + r * step, m.ptr(r), rowBytes);
    delete[] h->data;
    h->data = buf;
}

// Writes into the existing buffer without reallocating, hence the exact match of size and
// channels.
bool CAdapter::CopyMat2kimg(cv::Mat m, KImage* h) {
    if (m.empty() || !h || !h->data) return false;
    if (m.rows != h->height || m.cols != h->width || m.channels() != h->channel) return false;
    const size_t rowBytes = m.cols * m.elemSize();
    if (rowBytes > static_cast<size_t>(h->widthStep)) return false;
    for (int r = 0; r < m.rows; ++r) std::memcpy(h->data + r * h->widthStep, m.ptr(r), rowBytes);
    return true;
}

bool CAdapter::Release(KImage* h) {
    // Unregistering comes first and acts as the test for a known handle, so a second Release of
    // the same pointer never reaches the delete.
    if (!h || !CKImageDataPool::RemoveRecord(h)) return false;
    if (h->dataIndex != -1) CKImageDataPool::Delete(static_cast<uint64_t>(h->dataIndex));
    delete h;
    return true;
}
