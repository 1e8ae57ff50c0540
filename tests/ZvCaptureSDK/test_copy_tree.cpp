// Copies of files and trees: the modes they get, the links in a source tree
// they go through, and the folders at a target they write into.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FileHelper.h"
#include "shared_folder.h"
#include "temp_dir.h"
#include "write_limit.h"

namespace {

using zvtest::folderNames;
using zvtest::lstatOf;
using zvtest::readFile;
using zvtest::writeFile;

// Sets the umask for one case and gives the old one back.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

mode_t modeOf(const std::string& path) { return lstatOf(path).st_mode & 07777; }

bool writeFileWithMode(const std::string& path, const std::string& bytes, mode_t mode) {
    return writeFile(path, bytes) && chmod(path.c_str(), mode) == 0;
}

// Whether the other user can open path for reading (or, with forWriting,
// rename it within its folder).
bool otherUserCan(const std::string& path, bool forWriting = false) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (!zvtest::becomeUser(zvtest::kOtherUser)) _exit(2);
        if (forWriting) _exit(rename(path.c_str(), (path + ".moved").c_str()) == 0 ? 0 : 1);
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder of the other user's, with the given mode.
bool plantFolder(const std::string& path, mode_t mode) {
    return mkdir(path.c_str(), 0700) == 0 && chown(path.c_str(), zvtest::kOtherUser, zvtest::kOtherUser) == 0 &&
           chmod(path.c_str(), mode) == 0;
}

// A copy is open to no more users than its source: a new file gets the
// source's permission bits less the umask (never setuid, setgid or sticky),
// a replaced one keeps only those of its own bits that the source has too.
TEST(CopyModes, FilesAreNoMoreOpenThanTheirSource) {
    const ScopedUmask mask(022);
    struct Case {
        mode_t source;
        int target;  // mode of the file replaced, -1 for a new one
        mode_t expected;
    };
    const Case cases[] = {
        {0600, -1, 0600},   {0640, -1, 0640},   {0644, -1, 0644},   {0666, -1, 0644},
        {0755, -1, 0755},   {04755, -1, 0755},  {0400, -1, 0400},   {0600, 0644, 0600},
        {0604, 0640, 0600}, {0644, 0600, 0600}, {0666, 0664, 0664}, {02750, 0775, 0750},
    };
    zvtest::TempDir dir;
    int i = 0;
    for (const Case& c : cases) {
        const std::string src = dir.file("src" + std::to_string(i)), dst = dir.file("dst" + std::to_string(i));
        ++i;
        ASSERT_TRUE(writeFileWithMode(src, "source bytes", c.source));
        if (c.target >= 0) {
            ASSERT_TRUE(writeFileWithMode(dst, "old", static_cast<mode_t>(c.target)));
        }
        EXPECT_EQ(copyFile(src, dst), 1) << std::oct << c.source;
        EXPECT_EQ(readFile(dst), "source bytes");
        EXPECT_EQ(modeOf(dst), c.expected) << "source " << std::oct << c.source << ", target " << c.target;
        // copyFileOrDir of a single file makes the same copy.
        const std::string again = dst + ".again";
        if (c.target >= 0) {
            ASSERT_TRUE(writeFileWithMode(again, "old", static_cast<mode_t>(c.target)));
        }
        EXPECT_EQ(copyFileOrDir(src, again), 1);
        EXPECT_EQ(modeOf(again), c.expected) << "source " << std::oct << c.source << ", target " << c.target;
    }
}

// New folders get the source folder's bits less the umask; a source folder
// without write permission is still filled, and gets its bits at the end.
TEST(CopyModes, FoldersGetTheirSourcesBits) {
    const ScopedUmask mask(022);
    zvtest::TempDir dir;
    const std::string src = dir.file("src");
    ASSERT_EQ(mkdir(src.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((src + "/private").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((src + "/shared").c_str(), 0777), 0);
    ASSERT_EQ(chmod((src + "/shared").c_str(), 0777), 0);
    ASSERT_TRUE(writeFileWithMode(src + "/shared/a.txt", "a", 0644));
    ASSERT_EQ(mkdir((src + "/readonly").c_str(), 0700), 0);
    ASSERT_TRUE(writeFileWithMode(src + "/readonly/kept.txt", "kept", 0444));
    ASSERT_EQ(chmod((src + "/readonly").c_str(), 0555), 0);
    ASSERT_TRUE(writeFileWithMode(src + "/private/key", "key", 0600));
    ASSERT_EQ(chmod(src.c_str(), 0750), 0);

    const std::string dst = dir.file("dst");
    EXPECT_EQ(copyFileOrDir(src, dst), 1);
    EXPECT_EQ(modeOf(dst), 0750u);
    EXPECT_EQ(modeOf(dst + "/private"), 0700u);
    EXPECT_EQ(modeOf(dst + "/shared"), 0755u);
    EXPECT_EQ(modeOf(dst + "/readonly"), 0555u);
    EXPECT_EQ(readFile(dst + "/readonly/kept.txt"), "kept");
    EXPECT_EQ(modeOf(dst + "/readonly/kept.txt"), 0444u);
    EXPECT_EQ(modeOf(dst + "/private/key"), 0600u);
    EXPECT_EQ(readFile(dst + "/private/key"), "key");
    // A folder already at the target keeps its mode.
    ASSERT_EQ(chmod((dst + "/shared").c_str(), 0700), 0);
    EXPECT_EQ(copyFileOrDir(src + "/shared", dst + "/shared"), 1);
    EXPECT_EQ(modeOf(dst + "/shared"), 0700u);
    EXPECT_EQ(readFile(dst + "/shared/a.txt"), "a");
    for (const std::string& d : {src + "/readonly", dst + "/readonly"}) chmod(d.c_str(), 0755);
}

// The caller's own links in a source tree are copied through: the copy has
// the files and folders they name. A link back up the tree is left out
// (logged) and the copy of the rest is reported as incomplete.
TEST(CopyTree, FollowsTheCallersOwnLinks) {
    zvtest::TempDir dir;
    const std::string outside = dir.file("outside"), src = dir.file("src");
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(outside + "/in.txt", "inside"));
    ASSERT_TRUE(writeFile(dir.file("note.txt"), "note"));
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    ASSERT_EQ(symlink("../note.txt", (src + "/note").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (src + "/folder").c_str()), 0);
    ASSERT_EQ(symlink("folder/in.txt", (src + "/chain").c_str()), 0);

    const std::string dst = dir.file("dst");
    EXPECT_EQ(copyFileOrDir(src, dst), 1);
    EXPECT_EQ(folderNames(dst), (std::vector<std::string>{"chain", "folder", "note"}));
    EXPECT_TRUE(S_ISREG(lstatOf(dst + "/note").st_mode));
    EXPECT_EQ(readFile(dst + "/note"), "note");
    EXPECT_TRUE(S_ISDIR(lstatOf(dst + "/folder").st_mode));
    EXPECT_EQ(readFile(dst + "/folder/in.txt"), "inside");
    EXPECT_EQ(readFile(dst + "/chain"), "inside");
    // The source link itself, and a single file reached through one.
    EXPECT_EQ(copyFileOrDir(src + "/folder", dir.file("viaLink")), 1);
    EXPECT_EQ(readFile(dir.file("viaLink/in.txt")), "inside");
    EXPECT_EQ(copyFile(src + "/chain", dir.file("one.txt")), 1);
    EXPECT_EQ(readFile(dir.file("one.txt")), "inside");

    // Links back up the tree: to the folder they are in, and to the tree.
    ASSERT_EQ(symlink(".", (outside + "/self").c_str()), 0);
    ASSERT_EQ(symlink("../src/", (outside + "/back").c_str()), 0);
    const std::string loop = dir.file("loop");
    EXPECT_EQ(copyFileOrDir(src, loop), -1);
    EXPECT_EQ(folderNames(loop), (std::vector<std::string>{"chain", "folder", "note"}));
    EXPECT_EQ(folderNames(loop + "/folder"), std::vector<std::string>{"in.txt"});
    EXPECT_EQ(readFile(loop + "/folder/in.txt"), "inside");
    EXPECT_EQ(readFile(loop + "/note"), "note");
}

// A copy into the tree it copies does not copy itself again.
TEST(CopyTree, StopsAtItsOwnCopy) {
    zvtest::TempDir dir;
    const std::string tree = dir.file("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(tree + "/a.txt", "a"));
    ASSERT_TRUE(writeFile(tree + "/sub/b.txt", "b"));
    const std::string copy = tree + "/sub/copy";
    EXPECT_EQ(copyFileOrDir(tree, copy), -1);
    EXPECT_EQ(folderNames(copy), (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_EQ(folderNames(copy + "/sub"), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(readFile(copy + "/sub/b.txt"), "b");
    // Onto itself, every file is kept as it is.
    EXPECT_EQ(copyFileOrDir(tree + "/sub", tree + "/sub"), 1);
    EXPECT_EQ(readFile(tree + "/sub/b.txt"), "b");
}

// Another user's folder in a shared folder, holding its own file, its links
// to the superuser's private file and folder, and a link of the
// superuser's: the copy has the other user's file and what the superuser's
// link names, never what the other user's links name.
TEST(CopyTree, LeavesOutLinksAnotherUserPlanted) {
    if (geteuid() != 0) GTEST_SKIP() << "other users' files need the superuser";
    const ScopedUmask mask(022);
    zvtest::SharedFolder shared;
    ASSERT_FALSE(shared.path().empty());
    zvtest::TempDir root;
    const std::string secretDir = root.file("private"), secret = secretDir + "/secret.txt";
    ASSERT_EQ(mkdir(secretDir.c_str(), 0700), 0);
    ASSERT_TRUE(writeFileWithMode(secret, "secret", 0600));
    ASSERT_TRUE(writeFileWithMode(root.file("public.txt"), "public", 0644));

    const std::string src = shared.file("src");
    ASSERT_TRUE(plantFolder(src, 0755));
    ASSERT_TRUE(zvtest::SharedFolder::plantFile(src + "/theirs.txt", "theirs"));
    ASSERT_TRUE(zvtest::SharedFolder::plantLink(src + "/b.txt", secret));
    ASSERT_TRUE(zvtest::SharedFolder::plantLink(src + "/sub", secretDir));
    ASSERT_TRUE(zvtest::SharedFolder::plantLink(src + "/up", ".."));
    ASSERT_EQ(symlink(root.file("public.txt").c_str(), (src + "/mine.txt").c_str()), 0);

    const std::string dst = shared.file("dst");
    EXPECT_EQ(copyFileOrDir(src, dst), -1);
    EXPECT_EQ(folderNames(dst), (std::vector<std::string>{"mine.txt", "theirs.txt"}));
    EXPECT_EQ(readFile(dst + "/theirs.txt"), "theirs");
    EXPECT_EQ(readFile(dst + "/mine.txt"), "public");
    EXPECT_EQ(lstatOf(dst).st_uid, 0u);
    EXPECT_EQ(modeOf(dst), 0755u);

    // Their links as the source itself, to a file or to a folder.
    ASSERT_TRUE(zvtest::SharedFolder::plantLink(shared.file("to-secret"), secret));
    ASSERT_TRUE(zvtest::SharedFolder::plantLink(shared.file("to-private"), secretDir));
    EXPECT_EQ(copyFile(shared.file("to-secret"), shared.file("c1")), -1);
    EXPECT_EQ(copyFileOrDir(shared.file("to-secret"), shared.file("c2")), -1);
    EXPECT_EQ(copyFileOrDir(shared.file("to-private"), shared.file("c3")), -1);
    EXPECT_EQ(copyFileOrDir(src + "/sub", shared.file("c4")), -1);
    for (const char* name : {"c1", "c2", "c3", "c4"}) EXPECT_EQ(lstatOf(shared.file(name)).st_mode, 0u) << name;
    EXPECT_EQ(readFile(secret), "secret");
    EXPECT_EQ(modeOf(secret), 0600u);
}

// A tree copy into a folder the other user planted in a shared folder (or
// beneath one) is refused and writes nothing there; a copy of the
// superuser's private file leaves nothing the other user can read.
TEST(CopyTree, WritesIntoNoFolderAnotherUserPlanted) {
    if (geteuid() != 0) GTEST_SKIP() << "other users' files need the superuser";
    const ScopedUmask mask(022);
    zvtest::SharedFolder shared;
    ASSERT_FALSE(shared.path().empty());
    zvtest::TempDir root;
    const std::string src = root.file("src");
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    ASSERT_TRUE(writeFileWithMode(src + "/secret.txt", "secret", 0600));
    ASSERT_EQ(mkdir((src + "/deeper").c_str(), 0755), 0);
    ASSERT_TRUE(writeFileWithMode(src + "/deeper/open.txt", "open", 0644));

    const std::string backup = shared.file("backup");
    ASSERT_TRUE(plantFolder(backup, 0777));
    ASSERT_TRUE(plantFolder(backup + "/inner", 0777));
    for (const std::string& target : {backup, backup + "/inner", backup + "/new", backup + "/inner/new"}) {
        EXPECT_LT(copyFileOrDir(src, target), 0) << target;
    }
    EXPECT_EQ(folderNames(backup), std::vector<std::string>{"inner"});
    EXPECT_TRUE(folderNames(backup + "/inner").empty());
    // A single new file there is saved as every new file is, but no more
    // open than its source.
    EXPECT_EQ(copyFile(src + "/secret.txt", backup + "/secret.txt"), 1);
    EXPECT_EQ(modeOf(backup + "/secret.txt"), 0600u);
    EXPECT_FALSE(otherUserCan(backup + "/secret.txt"));

    // The superuser's own folder there is used; the other user can neither
    // read the copy nor, being kept out of the folder, move it.
    const std::string mine = shared.file("mine");
    ASSERT_EQ(mkdir(mine.c_str(), 0777), 0);
    ASSERT_EQ(chmod(mine.c_str(), 0755), 0);
    EXPECT_EQ(copyFileOrDir(src, mine), 1);
    EXPECT_EQ(readFile(mine + "/secret.txt"), "secret");
    EXPECT_EQ(modeOf(mine + "/secret.txt"), 0600u);
    EXPECT_FALSE(otherUserCan(mine + "/secret.txt"));
    EXPECT_FALSE(otherUserCan(mine + "/secret.txt", true));
    EXPECT_EQ(modeOf(mine + "/deeper"), 0755u);
    EXPECT_TRUE(otherUserCan(mine + "/deeper/open.txt"));  // what the source lets others read stays readable

    EXPECT_EQ(copyFile(src + "/secret.txt", shared.file("one.txt")), 1);
    EXPECT_EQ(modeOf(shared.file("one.txt")), 0600u);
    EXPECT_FALSE(otherUserCan(shared.file("one.txt")));
}

}  // namespace
