// Weak stand-ins for every bound name; record_image_lib.cpp overrides the
// entries the capture SDK calls with working, logging ones.
#include "Helper/ZvImageNames.h"

#define ZV_REC_WEAK(N) extern "C" __attribute__((weak, visibility("default"))) void ykt##N() {}
ZV_IMAGE_BOUND_NAMES(ZV_REC_WEAK)
