#pragma once
// The capture SDK's image-library binding, bound once to the staged library
// (ZV_BENCH_IMAGE_LIB); null when it cannot be bound.
#include "KImageHelper.h"

inline CKImageHelper* boundImageHelper() {
    static CKImageHelper* h = [] {
        auto* k = new CKImageHelper();
        if (k->m_imageHelper.loadZvImage(ZV_BENCH_IMAGE_LIB) != 0) {
            delete k;
            return static_cast<CKImageHelper*>(nullptr);
        }
        return k;
    }();
    return h;
}
