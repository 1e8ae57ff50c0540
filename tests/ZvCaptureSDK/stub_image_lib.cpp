// Stands in for an image library: exports every name the SDK binds, but the
// build renames yktCutR (a macro applied after the name is pasted), so that
// one name is missing.
#include "Helper/ZvImageNames.h"

#define ZV_STUB_ENTRY(N) extern "C" __attribute__((visibility("default"))) void ykt##N() {}
ZV_IMAGE_BOUND_NAMES(ZV_STUB_ENTRY)
