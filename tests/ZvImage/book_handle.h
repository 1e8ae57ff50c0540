#pragma once
// An image handle owned by a book test: released when it goes out of scope.
#include <opencv2/core.hpp>

#include "Adapter.h"
#include "ZvImage/ZvImageApi.h"

namespace booktest {

struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    // A handle on a copy of m; NULL for an empty m.
    explicit Handle(const cv::Mat& m) : p(m.empty() ? nullptr : CAdapter::Mat2kimg(m.clone())) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { yktReleaseImage(&p); }
    cv::Mat mat() const { return CAdapter::kimg2Mat(p); }
};

}  // namespace booktest
