// The codec library's size settings, made safe when this library is loaded.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Helper/zv_codec_limits.h"
#include "Helper/zv_readfile.h"

namespace zvutil {
namespace codecs {

// Checks size settings in the environment as the library loads: values that do not parse are
// unset, and a missing, unparsable or too large pixel limit becomes kMaxPicturePixels. The parser
// changes its output only on success. The outcome is kept in one bool for later callers.
bool parsePixelLimit(const char* text, unsigned long long& limit) {
    if (!text || !std::isdigit(static_cast<unsigned char>(*text))) return false;
    unsigned long long n = 0;
    const char* p = text;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        // Tested before multiplying, since unsigned overflow wraps silently: with 64 bits,
        // 1844674407370955161 may take a final 5 but not a 6.
        if (n > (ULLONG_MAX - digit) / 10) return false;  // out of range
        n = n * 10 + digit;
    }
    const std::string suffix(p);
    if (suffix.empty()) {
        limit = n;
    } else if (suffix == "KB" || suffix == "Kb" || suffix == "kb") {
        limit = n * 1024u;
    } else if (suffix == "MB" || suffix == "Mb" || suffix == "mb") {
        limit = n * 1024u * 1024u;
    } else {
        return false;
    }
    return true;
}

bool limitDecoders() {
    bool ok = true;
    unsigned long long value = 0;
    for (const char* name : kSizeSettings) {
        const char* text = std::getenv(name);
        // A failed unsetenv is only recorded, so the remaining names are still handled.
        if (text && !parsePixelLimit(text, value) && unsetenv(name) != 0) ok = false;
    }
    if (parsePixelLimit(std::getenv(kPixelLimitVariable), value) &&
        value <= static_cast<unsigned long long>(kMaxPicturePixels))
        return ok;
    char text[32];
    std::snprintf(text, sizeof text, "%lld", kMaxPicturePixels);
    // setenv comes first so that an earlier failure cannot skip it.
    return setenv(kPixelLimitVariable, text, 1) == 0 && ok;
}

namespace {

// Done while this library is loaded.
const bool kDecodersLimited = limitDecoders();

}  // namespace

// Gives false until this file's static initialisation has run.
bool decodersLimitedAtLoad() { return kDecodersLimited; }

}  // namespace codecs
}  // namespace zvutil
