#pragma once
// Pieces shared by the still and book chains of CKImageHelper: an owning
// image handle, the processing steps both chains run, and file naming.
#include <cstddef>
#include <string>

#include "KImageHelper.h"

namespace zvsdk {

// Owns one image of the bound library and releases it through the table.
class ImageRef {
public:
    ImageRef(const CZvImageHelper& lib, KImage* image = nullptr) : lib_(lib), image_(image) {}
    ~ImageRef() { reset(); }
    ImageRef(const ImageRef&) = delete;
    ImageRef& operator=(const ImageRef&) = delete;

    KImage* get() const { return image_; }
    explicit operator bool() const { return image_ != nullptr; }
    // Releases the image held and takes the new one.
    void reset(KImage* image = nullptr) {
        if (image_ && image_ != image) lib_.fyktReleaseImage(&image_);
        image_ = image;
    }
    // A step's new picture replaces the held one; a step that produced none
    // leaves the held picture in place. True when replaced.
    bool replace(KImage* image) {
        if (!image) return false;
        reset(image);
        return true;
    }
    KImage* release() {
        KImage* p = image_;
        image_ = nullptr;
        return p;
    }

private:
    const CZvImageHelper& lib_;
    KImage* image_;
};

// True when the library is bound and size holds width x height B, G, R
// pixels of a picture the library can take.
bool usablePicture(const CZvImageHelper& lib, long width, long height, long size);

// Quarter turns 1, 2, 3 as clockwise degrees; 0 for anything else.
float rotationAngle(int nRotate);

// Angle rule of a detected outline: below -45 the angle gets 90 added; at
// exactly 0 the corners are limited to x <= maxX and y <= maxY.
void normaliseOutline(float& angle, KPoint* corners, int maxX, int maxY);

// Border fill, denoise and deskew as the parameters ask, in that order.
void fillDenoiseDeskew(const CZvImageHelper& lib, const ImageParam& p, ImageRef& img);

// Saves image to path through the library. A failed save is logged here,
// once: "saving <what><path> failed: <reason>", the reason being the one the
// library gave as errno. firstError, when given and still 0, takes that
// reason (0 stays when the library gave none).
bool savePicture(const CZvImageHelper& lib, const std::string& path, KImage* image, int xDPI, int yDPI,
                 int quality, bool flag, const char* what, int* firstError = nullptr);

// Parts of a requested file path.
struct PathParts {
    std::string folder;  // up to and including the last '/', may be empty
    std::string stem;    // file name without its extension
    std::string ext;     // text after the file name's last '.', without it
};
// False for an empty file name or one without an extension.
bool splitPath(const std::string& path, PathParts* parts);

// Name of the n-th region (n from 0) of a numbered capture. When the file
// name reads "<prefix>_<text>.<ext>" the name is "<prefix>_<atoi(text)+n>",
// otherwise "<stem>_<n+1>"; the folder and extension stay.
std::string numberedName(const PathParts& parts, int n);

// The name a new file is saved under: name itself when no file of that name
// exists or cover is set (the save then replaces it); otherwise the first
// free "<stem>-<k>.<ext>". Empty when no free name fits maxLength.
std::string freeFileName(const std::string& name, bool cover, std::size_t maxLength);

// Lower-case file types the image library can write.
bool isWritableType(const std::string& ext);
bool isJpegType(const std::string& ext);

// Appends text to the terminated contents of buf[cap]; false (buf
// unchanged) when it does not fit.
bool appendBounded(char* buf, std::size_t cap, const std::string& text);
// The terminated text in buf[cap]; false when buf holds no terminator.
bool readBounded(const char* buf, std::size_t cap, std::string* text);

}  // namespace zvsdk
