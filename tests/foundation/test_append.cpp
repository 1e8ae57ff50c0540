// Opening a file for appending: the same walk and rules as a replacement,
// with a missing file made exclusively.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Helper/zv_safewrite.h"
#include "shared_folder.h"
#include "temp_dir.h"
#include "write_limit.h"

namespace {

using zvtest::kOtherUser;
using zvtest::SharedFolder;

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper, and the test would run on.
#define NEEDS_ROOT() \
    if (geteuid() != 0) GTEST_SKIP() << "other users' files need the superuser"

// Appends bytes through openForAppend; the errno of the open, 0 when done.
int append(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    // Cleared first so that a failed open cannot report an old error. A failure that sets no errno
    // gives -1 and a failed write -2, neither of which can be mistaken for an errno value.
    errno = 0;
    const int fd = zvutil::openForAppend(path.c_str(), mode);
    if (fd < 0) return errno ? errno : -1;
    const bool ok = zvutil::writeAll(fd, bytes.data(), bytes.size());
    ::close(fd);
    return ok ? 0 : -2;
}

// Sets the process-wide umask and puts the old one back when the scope ends, also when a failed
// assertion leaves the test early.
class UmaskScope {
public:
    explicit UmaskScope(mode_t m) : old_(umask(m)) {}
    ~UmaskScope() { umask(old_); }

private:
    mode_t old_;
};

TEST(OpenForAppend, OwnFileIsAppendedWithTheAskedFlags) {
    zvtest::TempDir dir;
    const std::string log = dir.file("day.log");
    ASSERT_TRUE(zvtest::writeFile(log, "first\n"));
    // Starts as true, so the check below proves that the call wrote false for a private folder.
    bool shared = true;
    const int fd = zvutil::openForAppend(log.c_str(), 0600, &shared);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(shared);
    const int flags = fcntl(fd, F_GETFL);
    // The access mode is a small number and not a set of flags, so it is masked out and compared,
    // where the others are tested as bits.
    EXPECT_EQ(flags & O_ACCMODE, O_WRONLY);
    EXPECT_TRUE(flags & O_APPEND);
    EXPECT_FALSE(flags & O_NONBLOCK);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // Moves to the start on purpose: only O_APPEND then puts the text at the end. Without it the 7
    // bytes of "second\n" would overwrite the 6 of "first\n".
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    ASSERT_TRUE(zvutil::writeAll(fd, "second\n", 7));
    ::close(fd);
    EXPECT_EQ(zvtest::readFile(log), "first\nsecond\n");

    // A file with a second name in a private folder is the caller's own.
    ASSERT_EQ(link(log.c_str(), dir.file("also.log").c_str()), 0);
    EXPECT_EQ(append(dir.file("also.log"), ""), 0);
    ASSERT_EQ(unlink(dir.file("also.log").c_str()), 0);

    // Through the caller's own link, which stays a link.
    ASSERT_EQ(symlink("day.log", dir.file("today.log").c_str()), 0);
    EXPECT_EQ(append(dir.file("today.log"), "third\n"), 0);
    EXPECT_EQ(zvtest::readFile(log), "first\nsecond\nthird\n");
    EXPECT_TRUE(S_ISLNK(zvtest::lstatOf(dir.file("today.log")).st_mode));
}

TEST(OpenForAppend, MissingFileIsMadeWithTheModeLessTheUmask) {
    // The result is mode & ~mask: 0666 under 022 gives 0644, 0644 under 077 gives 0600, and 0600
    // has no bits that 022 could take away.
    const struct {
        mode_t mode, mask, expected;
    } cases[] = {{0600, 022, 0600}, {0666, 022, 0644}, {0644, 077, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new folder for each case, so the file is missing each time and its mode comes from
        // being made, not from an earlier round.
        zvtest::TempDir dir;
        const std::string log = dir.file("new.log");
        {
            UmaskScope mask(c.mask);
            EXPECT_EQ(append(log, "x", c.mode), 0);
        }
        const struct stat st = zvtest::lstatOf(log);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(zvtest::readFile(log), "x");
    }
}

TEST(OpenForAppend, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    zvtest::TempDir dir;
    // Nobody reads this fifo, so a plain blocking open for writing would hang the test instead of
    // failing.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo", dir.file("to-fifo").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", dir.file("to-device").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink("folder", dir.file("to-folder").c_str()), 0);
    ASSERT_EQ(symlink("missing", dir.file("dangling").c_str()), 0);
    // A link is judged by what it leads to, so to-fifo fails like fifo. The dangling link gives
    // ENOENT: its target is not made, although a missing file named directly would be.
    const struct {
        const char* name;
        int err;
    } cases[] = {{"fifo", EINVAL},        {"to-fifo", EINVAL},  {"to-device", EINVAL}, {"folder", EISDIR},
                 {"to-folder", EISDIR},   {"dangling", ENOENT}, {"folder/", EISDIR},   {"", EINVAL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty name stays an empty path; joined to the folder it would test the folder
        // itself.
        const std::string path = *c.name ? dir.file(c.name) : std::string();
        EXPECT_EQ(append(path, "x"), c.err);
    }
    // Neither the append through the dangling link nor the one to the folder may have left a file
    // behind.
    EXPECT_FALSE(S_ISREG(zvtest::lstatOf(dir.file("missing")).st_mode));
    EXPECT_EQ(zvtest::folderNames(dir.file("folder")), std::vector<std::string>{});
}

TEST(OpenForAppend, PlantedLinksAndFilesAreRefused) {
    NEEDS_ROOT();
    SharedFolder shared;
    ASSERT_FALSE(shared.path().empty());
    ASSERT_TRUE(SharedFolder::plantLink(shared.file("link.log"), shared.rootFile()));
    ASSERT_TRUE(SharedFolder::plantFile(shared.file("file.log"), "theirs"));
    // Another user's folder in the shared one, with its owner's link in it.
    const std::string scans = shared.file("scans");
    ASSERT_EQ(mkdir(scans.c_str(), 0755), 0);
    ASSERT_EQ(chown(scans.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_TRUE(SharedFolder::plantLink(scans + "/page.log", shared.rootFile()));
    ASSERT_TRUE(SharedFolder::plantFile(scans + "/file.log", "theirs"));

    // The four paths cover a link and a file, each both directly in the shared folder and inside
    // the other user's own folder.
    for (const std::string& path : {shared.file("link.log"), shared.file("file.log"), scans + "/page.log",
                                    scans + "/file.log"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(append(path, "mine"), EACCES);
    }
    // The error code alone would not show that nothing was written before the refusal, so the
    // contents are compared too.
    EXPECT_EQ(zvtest::readFile(shared.rootFile()), SharedFolder::rootBytes());
    EXPECT_EQ(zvtest::readFile(shared.file("file.log")), "theirs");
    EXPECT_EQ(zvtest::readFile(scans + "/file.log"), "theirs");

    // A second name of the superuser's file, made there.
    ASSERT_EQ(link(shared.rootFile().c_str(), shared.file("hard.log").c_str()), 0);
    // The file behind this name belongs to the caller, so ownership alone would let it pass. A
    // second name is refused here, in a folder others can write to, while the same thing in a
    // private folder is accepted.
    EXPECT_EQ(append(shared.file("hard.log"), "mine"), EACCES);
    EXPECT_EQ(zvtest::readFile(shared.rootFile()), SharedFolder::rootBytes());

    // The caller's own file there is appended, and a missing one made.
    ASSERT_TRUE(zvtest::writeFile(shared.file("mine.log"), "a"));
    EXPECT_EQ(append(shared.file("mine.log"), "b"), 0);
    EXPECT_EQ(zvtest::readFile(shared.file("mine.log")), "ab");
    EXPECT_EQ(append(scans + "/new.log", "c", 0600), 0);
    // The new file belongs to the caller even though the folder around it is another user's.
    EXPECT_EQ(zvtest::lstatOf(scans + "/new.log").st_uid, 0u);

    // Both lie where others may write: in the shared folder and beneath the
    // folder another user planted there.
    for (const std::string& path : {shared.file("mine.log"), scans + "/new.log"}) {
        bool inShared = false;
        const int fd = zvutil::openForAppend(path.c_str(), 0600, &inShared);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
        EXPECT_TRUE(inShared) << path;
    }
}

// The folder opened is the one the path names, also through "." and ".."
// and with slashes at the end; missing parents are made on the way.
TEST(MakeFolders, OpensTheFolderThePathNames) {
    zvtest::TempDir dir;
    // The cases share one folder and run in order, so later ones walk through what earlier ones
    // made. For a/new/.. the folder new is made first and the walk then steps back to a; the check
    // after the loop confirms that new exists.
    const struct {
        std::string path;
        std::string names;
    } cases[] = {
        {dir.file("a/b/c"), dir.file("a/b/c")},
        {dir.file("a/b/c/"), dir.file("a/b/c")},
        {dir.file("a/./d//e"), dir.file("a/d/e")},
        {dir.file("a/new/.."), dir.file("a")},
        {dir.file("a/b/c/."), dir.file("a/b/c")},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int fd = zvutil::makeFolders(c.path.c_str(), 0755);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        struct stat opened {}, named {};
        ASSERT_EQ(fstat(fd, &opened), 0);
        ::close(fd);
        ASSERT_EQ(stat(c.names.c_str(), &named), 0);
        // Compares the opened folder with the one found by name as file system objects, so
        // differently spelled paths can still match.
        EXPECT_TRUE(zvutil::sameFile(opened, named));
    }
    EXPECT_TRUE(S_ISDIR(zvtest::lstatOf(dir.file("a/new")).st_mode));

    ASSERT_TRUE(zvtest::writeFile(dir.file("file"), "x"));
    // A regular file is refused both in the middle of the path and as its last part.
    EXPECT_EQ(zvutil::makeFolders(dir.file("file/c").c_str(), 0755), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(zvutil::makeFolders(dir.file("file").c_str(), 0755), -1);
    EXPECT_EQ(errno, ENOTDIR);
}

}  // namespace
