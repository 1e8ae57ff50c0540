// Stands in for an image library that exports only the load entry.
#include "ZvImage/KImage.h"

extern "C" __attribute__((visibility("default"))) KImage* yktLoadImage(char*, long, long) {
    return nullptr;
}
