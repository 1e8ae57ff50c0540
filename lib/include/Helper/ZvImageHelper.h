#pragma once
// Run-time binding of the image library for the capture SDK: the library
// handle and one function pointer per bound entry, fykt<Name> of type
// funykt<Name>, with the entry's own signature.
#include <cstddef>

#include "Helper/ZvImageNames.h"
#include "ZvImage/ZvImageApi.h"

#define ZV_IMAGE_SLOT_TYPE(N) typedef decltype(&ykt##N) funykt##N;
ZV_IMAGE_BOUND_NAMES(ZV_IMAGE_SLOT_TYPE)
#undef ZV_IMAGE_SLOT_TYPE
// Text enhancement has a slot but the library exports no such entry.
typedef KImage* (*funyktTextEnhancement)(KImage* image, float strength, bool blackWhite);

class CZvImageHelper {
public:
    CZvImageHelper() = default;
    CZvImageHelper(const CZvImageHelper&) = delete;
    CZvImageHelper& operator=(const CZvImageHelper&) = delete;

    // Opens the library at path and binds every name in order.
    // 0 all bound; -1 no such file; 7 the library cannot be opened;
    // 5 a name is missing (the slots from it on stay unbound).
    int loadZvImage(const char* path);
    // Closes the handle when set; always 0.
    int unLoadZvImage();

    // The bound names in binding order.
    static const char* const* boundNames(std::size_t* count);

    void* handle = nullptr;

#define ZV_IMAGE_SLOT(N) funykt##N fykt##N = nullptr;
    ZV_IMAGE_NAMES_A(ZV_IMAGE_SLOT)
    funyktTextEnhancement fyktTextEnhancement = nullptr;
    ZV_IMAGE_NAMES_B(ZV_IMAGE_SLOT)
#undef ZV_IMAGE_SLOT
};
