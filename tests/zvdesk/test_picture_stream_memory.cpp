// A PNG or GIF file whose framing leaps far past what its check keeps (a
// chunk whose length runs past the file's end, bytes after a GIF's frame
// that start no block: the framing then runs to the file's end): the check
// reads up to there once, as a stream, and holds a window or two of what
// it passes over, never all of it.
#include <gtest/gtest.h>

#include <string>

#include "PictureMeasure.h"
#include "PictureStream.h"
#include "child_limits.h"
#include "picture_claims.h"
#include "sparse_pictures.h"
#include "temp_dir.h"

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

TEST(PictureStreamMemory, AWalkToTheFilesEndHoldsAWindowOfWhatItPasses) {
    zvtest::Bytes gif = zvtest::gifOfPixels(1000, 1000);
    gif.pop_back();  // the trailer: zeros follow, which start no block
    const struct {
        const char* name;
        zvtest::SparseFile file;
    } cases[] = {
        {"cut.png", zvtest::pngWithUnknownChunk(256 * kMiB, 1024 * kMiB)},
        {"runs-on.gif", zvtest::withHoles(gif, 256 * kMiB)},
    };
    zvtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writeSparse(path, c.file));
        const zvtest::MeasuredChild child = zvtest::runMeasured(
            [&]() {
                const zvpic::ReadTally before = zvpic::readTally();
                zvpic::PictureStream stream;
                const zvpic::PictureCheck check = stream.open(path.c_str());
                int faults = 0;
                if (check.verdict != zvpic::Verdict::Measured || !stream.streamed()) faults |= 1;
                if (stream.size() != c.file.length) faults |= 2;
                // Read once: the header's reads and the walk's.
                if (zvpic::readTally().bytes - before.bytes > c.file.length + kMiB) faults |= 4;
                return faults;
            },
            size_t(2) << 30, 58);
        ASSERT_TRUE(child.result.exited) << child.result.describe();
        EXPECT_EQ(child.result.code, 0);
        ASSERT_NE(child.peakGrowthBytes, SIZE_MAX);
        EXPECT_LT(child.peakGrowthBytes, 32 * kMiB) << (child.peakGrowthBytes >> 20) << " MB";
    }
}

}  // namespace
