// Libraries opened on first use (Helper/zv_ondemand.h), on the system's
// zlib: a table of its calls, a library that is missing at first, and an
// entry no library has.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "Helper/zv_ondemand.h"
#include "temp_dir.h"

namespace {

struct Zlib {
    const char* (*version)();
    uLong (*crc32)(uLong, const Bytef*, uInt);
};
const char* const kZlibNames[] = {"zlibVersion", "crc32"};

// Where the system's zlib lies.
std::string systemZlib() {
    for (const char* dir : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib"}) {
        const std::string p = std::string(dir) + "/libz.so.1";
        if (std::filesystem::exists(p)) return p;
    }
    return {};
}

TEST(OnDemandLibraries, TheFirstCallOpensTheLibraryAndFillsTheTable) {
    const char* const libs[] = {"libz.so.1"};
    zvutil::OnDemandTable<Zlib> zlib(libs, kZlibNames);
    EXPECT_EQ(zlib.opened(), nullptr);
    const Zlib* z = zlib.get();
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zlib.opened(), z);
    EXPECT_EQ(zlib.get(), z);
    EXPECT_EQ(std::string(z->version()).substr(0, 2), "1.");
    const Bytef abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(z->crc32(0, abc, 3), 0x352441c2u);
}

// A library that cannot be opened gives no table and one line saying why,
// however often it is asked for; once it is there, the next call opens it.
TEST(OnDemandLibraries, AMissingLibraryIsTriedAgainAtEachCall) {
    const std::string real = systemZlib();
    ASSERT_FALSE(real.empty());
    zvtest::TempDir dir;
    const std::string path = dir.file("libz-later.so.1");
    const char* const libs[] = {path.c_str()};
    zvutil::OnDemandTable<Zlib> zlib(libs, kZlibNames);
    testing::internal::CaptureStdout();
    EXPECT_EQ(zlib.get(), nullptr);
    EXPECT_EQ(zlib.get(), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[ERROR]"), out.rfind("[ERROR]")) << out;
    EXPECT_NE(out.find("libz-later.so.1"), std::string::npos) << out;
    EXPECT_EQ(zlib.opened(), nullptr);

    std::filesystem::copy_file(real, path);
    testing::internal::CaptureStdout();
    const Zlib* z = zlib.get();
    out = testing::internal::GetCapturedStdout();
    ASSERT_NE(z, nullptr);
    EXPECT_NE(out.find("libz-later.so.1 opened"), std::string::npos) << out;
    EXPECT_EQ(std::string(z->version()).substr(0, 2), "1.");
}

// An entry none of the libraries has: no table, and the line names it.
TEST(OnDemandLibraries, AMissingEntryGivesNoTable) {
    struct Two {
        const char* (*version)();
        void (*missing)();
    };
    const char* const libs[] = {"libz.so.1"};
    const char* const names[] = {"zlibVersion", "zv_no_such_call"};
    zvutil::OnDemandTable<Two> t(libs, names);
    testing::internal::CaptureStdout();
    EXPECT_EQ(t.get(), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("zv_no_such_call"), std::string::npos) << out;
    EXPECT_EQ(t.opened(), nullptr);
}

}  // namespace
