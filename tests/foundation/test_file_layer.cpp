// The file layer as every program that links it gets it: the codec
// library's pixel limit is in the environment before the program's own
// code runs, without loading the codec library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Helper/zv_codec_limits.h"
#include "scoped_env.h"

namespace {

// The limit as this program's own static initialisers found it: they run
// after those of every library it links, before main and its threads.
const std::unique_ptr<std::string> kLimitAtStart = [] {
    const char* v = std::getenv(zvutil::codecs::kPixelLimitVariable);
    return std::unique_ptr<std::string>(v ? new std::string(v) : nullptr);
}();

constexpr const char* kChildMarker = "ZVTEST_FILE_LAYER_CHILD";

int checkStart(const char* want) {
    if (!kLimitAtStart || *kLimitAtStart != want) return 10;
    if (!zvutil::codecs::decodersLimitedAtLoad()) return 11;
    void* codecs = dlopen(ZV_IMGCODECS_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (codecs) dlclose(codecs);
    return codecs ? 12 : 0;
}

// Started without a limit, with a larger or a malformed one, the program
// finds the file layer's own from its start on; a smaller one is kept.
// Each in a child started afresh with that environment.
TEST(FileLayer, TheCodecPixelLimitIsSetBeforeTheProgramRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh
    const bool child = std::getenv(kChildMarker) != nullptr;
    const struct {
        const char* start;  // nullptr: unset
        const char* after;
    } cases[] = {{nullptr, "100000000"}, {"200000000", "100000000"}, {"lots", "100000000"}, {"5000", "5000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start ? c.start : "(unset)");
        // Set for the child only; the child keeps the environment it started with.
        std::unique_ptr<zvtest::ScopedEnv> marker, limit;
        if (!child) {
            marker = std::make_unique<zvtest::ScopedEnv>(kChildMarker, "1");
            limit = std::make_unique<zvtest::ScopedEnv>(zvutil::codecs::kPixelLimitVariable, c.start);
        }
        EXPECT_EXIT(std::exit(checkStart(c.after)), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
