// The one write path that replaces a user's file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "Helper/zv_safewrite.h"
#include "small_disk.h"
#include "temp_dir.h"
#include "write_calls.h"
#include "write_limit.h"

namespace {

// The names in the folder other than the given ones.
std::vector<std::string> others(const std::string& dir, const std::vector<std::string>& known) {
    std::vector<std::string> out;
    for (const std::string& n : zvtest::folderNames(dir))
        if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
    return out;
}

// The new file has the final mode (and owner) from its creation on, before
// a byte is written: nobody else can open a file that will be private. It
// has no name in the folder while it is written, or, where it must have one
// from the start, a short one.
TEST(FileReplacement, NewFileHasTheFinalModeFromTheStart) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named from the start" : "unnamed");
        zvtest::TempDir dir;
        const std::string old = dir.file("private.pdf");
        ASSERT_TRUE(zvtest::writeFile(old, "secret"));
        ASSERT_EQ(chmod(old.c_str(), 0600), 0);
        const mode_t mask = umask(0);  // a wide umask must not widen anything
        {
            zvutil::FileReplacement out;
            if (named) out.nameFromTheStart();
            ASSERT_TRUE(out.begin(old.c_str()));
            EXPECT_TRUE(out.replacing());
            const std::vector<std::string> tmp = others(dir.path(), {"private.pdf"});
            struct stat st;
            ASSERT_EQ(fstat(out.fd(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_size, 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            if (named) {
                ASSERT_EQ(tmp.size(), 1u);
                EXPECT_LE(tmp[0].size(), 10u);  // short, whatever the target's name
                EXPECT_EQ(zvtest::lstatOf(dir.file(tmp[0])).st_mode & 07777, 0600u);
            } else {
                EXPECT_TRUE(tmp.empty());
            }
            // Not committed: it goes, the old file stays.
        }
        umask(mask);
        EXPECT_EQ(zvtest::folderNames(dir.path()), std::vector<std::string>{"private.pdf"});
        EXPECT_EQ(zvtest::readFile(old), "secret");

        // A new file is made with 0666 less the umask.
        umask(077);
        zvutil::FileReplacement out;
        if (named) out.nameFromTheStart();
        ASSERT_TRUE(out.begin(dir.file("fresh").c_str()));
        EXPECT_FALSE(out.replacing());
        struct stat st;
        ASSERT_EQ(fstat(out.fd(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        umask(mask);
        ASSERT_TRUE(out.write("abc", 3));
        ASSERT_TRUE(out.commit());
        EXPECT_EQ(zvtest::readFile(dir.file("fresh")), "abc");
        EXPECT_EQ(zvtest::lstatOf(dir.file("fresh")).st_mode & 07777, 0600u);
        EXPECT_EQ(zvtest::folderNames(dir.path()), (std::vector<std::string>{"fresh", "private.pdf"}));
    }
}

// The superuser replacing another user's file (writable for others) keeps
// its owner and group: with root as owner, the user could not read it.
TEST(FileReplacement, OwnerIsGivenBeforeTheFirstByte) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser";
    zvtest::TempDir dir;
    const std::string old = dir.file("theirs");
    ASSERT_TRUE(zvtest::writeFile(old, "theirs"));
    ASSERT_EQ(chown(old.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(old.c_str(), 0642), 0);
    zvutil::FileReplacement out;
    ASSERT_TRUE(out.begin(old.c_str()));
    struct stat st;
    ASSERT_EQ(fstat(out.fd(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0642u);
    ASSERT_TRUE(out.write("mine", 4));
    ASSERT_TRUE(out.commit());
    const struct stat now = zvtest::lstatOf(old);
    EXPECT_EQ(now.st_uid, 65534u);
    EXPECT_EQ(now.st_gid, 65534u);
    EXPECT_EQ(zvtest::readFile(old), "mine");
}

// A write that fails makes commit fail and leaves the old file.
TEST(FileReplacement, FailedWriteIsNeverCommitted) {
    zvtest::TempDir dir;
    const std::string old = dir.file("old");
    ASSERT_TRUE(zvtest::writeFile(old, "old contents"));
    const std::string big(10000, 'x');
    const long r = zvtest::underFileSizeLimit(5000, [&] {
        zvutil::FileReplacement out;
        if (!out.begin(old.c_str())) return -1L;
        const bool wrote = out.write(big.data(), big.size());
        const bool later = out.write("y", 1);  // a failure sticks
        return (wrote ? 1L : 0L) + (later ? 2L : 0L) + (out.commit() ? 4L : 0L);
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(zvtest::readFile(old), "old contents");
    EXPECT_EQ(zvtest::folderNames(dir.path()), std::vector<std::string>{"old"});
}

// Writes of several megabytes, in one call or in odd-sized ones, arrive
// byte for byte; a limit reached in a later part still fails the whole.
TEST(FileReplacement, LargeWritesArriveWholeOrNotAtAll) {
    zvtest::TempDir dir;
    const std::string target = dir.file("big.bin");
    std::string bytes(3 * 1024 * 1024 + 12345, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (const size_t step : {bytes.size(), size_t(1000003), size_t(262144), size_t(262145)}) {
        SCOPED_TRACE(step);
        zvutil::FileReplacement out;
        ASSERT_TRUE(out.begin(target.c_str()));
        for (size_t at = 0; at < bytes.size(); at += step) {
            ASSERT_TRUE(out.write(bytes.data() + at, std::min(step, bytes.size() - at)));
        }
        ASSERT_TRUE(out.commit());
        EXPECT_TRUE(zvtest::readFile(target) == bytes);
    }
    const long r = zvtest::underFileSizeLimit(2 * 1024 * 1024 + 7, [&] {
        zvutil::FileReplacement out;
        if (!out.begin(target.c_str())) return -1L;
        const bool wrote = out.write("new", 3) && out.write(bytes.data(), bytes.size());
        return (wrote ? 1L : 0L) + (out.commit() ? 2L : 0L);
    });
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(zvtest::readFile(target) == bytes);
    EXPECT_EQ(zvtest::folderNames(dir.path()), std::vector<std::string>{"big.bin"});
}

// A path that cannot name a file (below a regular file) is refused, and the
// file it runs through stays as it was.
TEST(FileReplacement, PathBelowAFileIsRefused) {
    zvtest::TempDir dir;
    const std::string file = dir.file("a.jpg");
    ASSERT_TRUE(zvtest::writeFile(file, "x"));
    zvutil::FileReplacement out;
    EXPECT_FALSE(out.begin((file + "/x.jpg").c_str()));
    EXPECT_EQ(out.error(), ENOTDIR);
    EXPECT_FALSE(zvutil::replaceFile((file + "/x.jpg").c_str(), "y", 1));
    EXPECT_EQ(zvtest::readFile(file), "x");
    EXPECT_EQ(zvtest::folderNames(dir.path()), std::vector<std::string>{"a.jpg"});
}

// Moving a finished file onto a target follows the same rules.
TEST(FileReplacement, ReplaceWithAnotherFile) {
    zvtest::TempDir dir;
    const std::string target = dir.file("a.jpg"), copy = dir.file("a-1.jpg");
    ASSERT_TRUE(zvtest::writeFile(target, "old"));
    ASSERT_TRUE(zvtest::writeFile(copy, "new"));
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    EXPECT_FALSE(zvutil::replaceFileWith(target.c_str(), copy.c_str()));
    EXPECT_EQ(zvtest::readFile(target), "old");
    EXPECT_EQ(zvtest::readFile(copy), "new");
    EXPECT_EQ(zvtest::lstatOf(target).st_mode & 07777, 0444u);
    ASSERT_EQ(chmod(target.c_str(), 0620), 0);
    EXPECT_TRUE(zvutil::replaceFileWith(target.c_str(), copy.c_str()));
    EXPECT_EQ(zvtest::readFile(target), "new");
    EXPECT_EQ(zvtest::lstatOf(target).st_mode & 07777, 0620u);
    EXPECT_EQ(zvtest::folderNames(dir.path()), std::vector<std::string>{"a.jpg"});
    // A source that is no regular file is not taken.
    ASSERT_EQ(mkfifo(copy.c_str(), 0644), 0);
    EXPECT_FALSE(zvutil::replaceFileWith(target.c_str(), copy.c_str()));
    EXPECT_EQ(zvtest::readFile(target), "new");
}

// A failed save names its reason in errno, for the file written from memory
// and for the one copied from another file alike: the reason of the write,
// flush or rename that failed, or of the check that refused the target.
TEST(FileReplacement, AFailedSaveLeavesItsReasonInErrno) {
    zvtest::TempDir dir;
    const std::string src = dir.file("capture.tmp"), bytes(100000, 'n');
    ASSERT_TRUE(zvtest::writeFile(src, bytes));
    const auto fromMemory = [&](const std::string& target) {
        errno = 0;
        return zvutil::replaceFile(target.c_str(), bytes.data(), bytes.size()) ? 0L : long(errno);
    };
    const auto fromFile = [&](const std::string& target) {
        errno = 0;
        return zvutil::replaceFileWith(target.c_str(), src.c_str()) ? 0L : long(errno);
    };
    for (const zvtest::WriteFault f : zvtest::kWriteFaults) {
        SCOPED_TRACE(zvtest::describe(f));
        zvtest::WriteFaultScope fault(f);
        EXPECT_EQ(fromMemory(dir.file("a.jpg")), zvtest::errorOf(f));
        EXPECT_EQ(fromFile(dir.file("b.jpg")), zvtest::errorOf(f));
    }
    // A file that may not grow so far, as on a full disk.
    EXPECT_EQ(zvtest::underFileSizeLimit(4096, [&] { return fromMemory(dir.file("a.jpg")); }), EFBIG);
    EXPECT_EQ(zvtest::underFileSizeLimit(4096, [&] { return fromFile(dir.file("b.jpg")); }), EFBIG);
    EXPECT_EQ(fromMemory(dir.file("capture.tmp/x.jpg")), ENOTDIR);
    EXPECT_EQ(fromFile(dir.file("missing/b.jpg")), ENOENT);
    errno = 0;
    EXPECT_FALSE(zvutil::replaceFileWith(dir.file("b.jpg").c_str(), dir.file("no such source").c_str()));
    EXPECT_EQ(errno, ENOENT);
    // Nothing was left, and the source is still there.
    EXPECT_EQ(zvtest::folderNames(dir.path()), std::vector<std::string>{"capture.tmp"});
    EXPECT_EQ(zvtest::readFile(src), bytes);
}

// A disk that fills up part way: the save fails, the old file stays byte
// for byte and nothing else is left, whether the new file had a name or not.
TEST(FileReplacement, FullDiskFailsAndKeepsTheOldFile) {
    zvtest::TempDir dir;
    zvtest::SmallDisk disk(dir.path(), 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named from the start" : "unnamed");
        const std::string old = disk.file("page.jpg"), fresh = disk.file("new.jpg");
        const std::string before(20000, 'o'), big(200000, 'n');
        ASSERT_TRUE(zvtest::writeFile(old, before));
        auto save = [named](const std::string& path, const std::string& bytes) {
            zvutil::FileReplacement out;
            if (named) out.nameFromTheStart();
            return out.begin(path.c_str()) && out.write(bytes.data(), bytes.size()) && out.commit();
        };
        EXPECT_FALSE(save(old, big));
        EXPECT_EQ(zvtest::readFile(old), before);
        EXPECT_FALSE(save(fresh, big));
        EXPECT_EQ(zvtest::folderNames(disk.path()), std::vector<std::string>{"page.jpg"});
        // What fits is still saved.
        EXPECT_TRUE(save(old, "small"));
        EXPECT_EQ(zvtest::readFile(old), "small");
    }
}

}  // namespace

namespace {

// Only the permission bits are carried onto the new file.
TEST(FileReplacement, SetuidSetgidAndStickyAreNotCarried) {
    const struct {
        mode_t old, expected;
    } cases[] = {{06755, 0755}, {04700, 0700}, {02640, 0640}, {01644, 0644}, {07777, 0777}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.old);
        zvtest::TempDir dir;
        const std::string f = dir.file("tool.jpg");
        ASSERT_TRUE(zvtest::writeFile(f, "old"));
        ASSERT_EQ(chmod(f.c_str(), c.old), 0);
        ASSERT_EQ(zvtest::lstatOf(f).st_mode & 07777, c.old);
        ASSERT_TRUE(zvutil::replaceFile(f.c_str(), "new", 3));
        EXPECT_EQ(zvtest::lstatOf(f).st_mode & 07777, c.expected);
        EXPECT_EQ(zvtest::readFile(f), "new");
    }
}

int failFolderFsync(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

int failClose(int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
}

// Once the new file has the target's name, a failed close or folder flush
// still fails the save: the new content is then in place but may not be on
// disk. replaceFileWith keeps its source then.
TEST(FileReplacement, FailureAfterTheRenameIsReportedAsAFailure) {
    const struct {
        const char* what;
        bool folderFsync;
    } cases[] = {{"the folder flush fails", true}, {"the final close fails", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zvtest::TempDir dir;
        const std::string f = dir.file("page.jpg"), src = dir.file("capture.tmp");
        ASSERT_TRUE(zvtest::writeFile(f, "old"));
        ASSERT_TRUE(zvtest::writeFile(src, "from the source"));
        zvtest::WriteCallsSwap swap;
        if (c.folderFsync) swap.calls().fsync = failFolderFsync;
        else swap.calls().close = failClose;

        zvutil::FileReplacement out;
        ASSERT_TRUE(out.begin(f.c_str()));
        ASSERT_TRUE(out.write("new", 3));
        errno = 0;
        EXPECT_FALSE(out.commit());
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(out.error(), EIO);
        EXPECT_TRUE(out.failedAfterRename());
        EXPECT_EQ(zvtest::readFile(f), "new");
        EXPECT_EQ(out.fd(), -1);

        EXPECT_FALSE(zvutil::replaceFileWith(f.c_str(), src.c_str()));
        EXPECT_EQ(zvtest::readFile(f), "from the source");
        EXPECT_EQ(zvtest::readFile(src), "from the source");
        EXPECT_EQ(zvtest::folderNames(dir.path()), (std::vector<std::string>{"capture.tmp", "page.jpg"}));

        // A failure before the rename is not one after it.
        swap.calls().fsync = [](int) {
            errno = EIO;
            return -1;
        };
        ASSERT_TRUE(out.begin(f.c_str()));
        ASSERT_TRUE(out.write("newer", 5));
        EXPECT_FALSE(out.commit());
        EXPECT_FALSE(out.failedAfterRename());
        EXPECT_EQ(zvtest::readFile(f), "from the source");
        EXPECT_EQ(zvtest::folderNames(dir.path()), (std::vector<std::string>{"capture.tmp", "page.jpg"}));
    }
}

}  // namespace
