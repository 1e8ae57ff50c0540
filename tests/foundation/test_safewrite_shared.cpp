// Replacing files in folders that other users may write: what another user
// planted there is never followed or replaced, and a swap at any step fails
// the save instead of writing somewhere else.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Helper/zv_safewrite.h"
#include "shared_folder.h"
#include "temp_dir.h"
#include "write_calls.h"
#include "write_limit.h"

namespace {

using zvtest::kOtherUser;
using zvtest::SharedFolder;

#define NEEDS_ROOT() \
    if (geteuid() != 0) GTEST_SKIP() << "other users' files need the superuser"

// Runs body in a child with the given user and group ids; its result.
int asUser(uid_t uid, const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(zvtest::becomeUser(uid) ? body() : 90);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool save(const std::string& path) { return zvutil::replaceFile(path.c_str(), "new", 3); }

// What another user, or the caller, left in a folder of some mode and
// owner, and whether a save may take it (follow the link, replace the file).
struct Planted {
    const char* what;
    mode_t folderMode;
    uid_t folderOwner, owner;
    bool taken;
};

TEST(SharedFolders, LinksAreFollowedOnlyWhereNobodyElseCouldHavePlantedThem) {
    NEEDS_ROOT();
    const Planted cases[] = {
        {"sticky folder for all, another user's link", 01777, 0, kOtherUser, false},
        {"folder for all, another user's link", 0777, 0, kOtherUser, false},
        {"folder its group may write, another user's link", 0775, 0, kOtherUser, false},
        {"sticky folder for all, the caller's link", 01777, 0, 0, true},
        {"another user's shared folder, its owner's link", 01777, kOtherUser, kOtherUser, true},
        {"another user's shared folder, a third user's link", 01777, kOtherUser, 1001, false},
        {"folder only its owner may write, another user's link", 0755, 0, kOtherUser, true},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.what);
        SharedFolder shared(c.folderMode, c.folderOwner);
        ASSERT_FALSE(shared.path().empty());
        const std::string link = shared.file("capture.jpg");
        ASSERT_TRUE(SharedFolder::plantLink(link, shared.rootFile(), c.owner));
        EXPECT_EQ(save(link), c.taken);
        EXPECT_TRUE(S_ISLNK(zvtest::lstatOf(link).st_mode));
        EXPECT_EQ(zvtest::readFile(shared.rootFile()), c.taken ? "new" : SharedFolder::rootBytes());
        EXPECT_EQ(zvtest::folderNames(shared.path()), std::vector<std::string>{"capture.jpg"});
    }
}

// Every link on the way is held to the rule, not only the last one.
TEST(SharedFolders, LinksOnTheWayAreCheckedToo) {
    NEEDS_ROOT();
    SharedFolder shared;
    zvtest::TempDir mine;  // private, the superuser's
    ASSERT_TRUE(zvtest::writeFile(mine.file("kept.jpg"), "kept"));
    ASSERT_TRUE(SharedFolder::plantLink(shared.file("sub"), mine.path()));
    EXPECT_FALSE(save(shared.file("sub/new.jpg")));
    EXPECT_FALSE(save(shared.file("sub/kept.jpg")));
    EXPECT_EQ(zvtest::folderNames(mine.path()), std::vector<std::string>{"kept.jpg"});
    EXPECT_EQ(zvtest::readFile(mine.file("kept.jpg")), "kept");

    // The caller's own link that leads to another user's link.
    SharedFolder other;
    ASSERT_TRUE(SharedFolder::plantLink(other.file("x.jpg"), shared.rootFile()));
    ASSERT_EQ(symlink(other.file("x.jpg").c_str(), shared.file("mine.jpg").c_str()), 0);
    EXPECT_FALSE(save(shared.file("mine.jpg")));
    EXPECT_EQ(zvtest::readFile(shared.rootFile()), SharedFolder::rootBytes());

    // Allowed links on the way still lead there, relative or absolute.
    ASSERT_EQ(symlink(mine.path().c_str(), shared.file("abs").c_str()), 0);
    ASSERT_EQ(symlink("abs/./kept.jpg", shared.file("rel.jpg").c_str()), 0);
    EXPECT_TRUE(save(shared.file("rel.jpg")));
    EXPECT_EQ(zvtest::readFile(mine.file("kept.jpg")), "new");
    EXPECT_TRUE(S_ISLNK(zvtest::lstatOf(shared.file("rel.jpg")).st_mode));
    EXPECT_TRUE(save(shared.file("abs/fresh.jpg")));
    EXPECT_EQ(zvtest::readFile(mine.file("fresh.jpg")), "new");
}

TEST(SharedFolders, OtherUsersFilesAreReplacedOnlyInFoldersTheyCannotPlantIn) {
    NEEDS_ROOT();
    const Planted cases[] = {
        {"sticky folder for all, another user's file", 01777, 0, kOtherUser, false},
        {"folder for all, another user's file", 0777, 0, kOtherUser, false},
        {"sticky folder for all, the caller's file", 01777, 0, 0, true},
        {"another user's shared folder, its owner's file", 01777, kOtherUser, kOtherUser, true},
        {"folder only its owner may write, another user's file", 0755, 0, kOtherUser, true},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.what);
        SharedFolder shared(c.folderMode, c.folderOwner);
        ASSERT_FALSE(shared.path().empty());
        const std::string page = shared.file("page.jpg");
        ASSERT_TRUE(SharedFolder::plantFile(page, "old", c.owner));
        EXPECT_EQ(save(page), c.taken);
        const struct stat st = zvtest::lstatOf(page);
        EXPECT_EQ(st.st_uid, c.owner);  // a replaced file keeps its owner
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        EXPECT_EQ(zvtest::readFile(page), c.taken ? "new" : "old");
        EXPECT_EQ(zvtest::folderNames(shared.path()), std::vector<std::string>{"page.jpg"});
    }
}

// The hidden name swapped for another user's link before the rename: the
// save fails, and neither the target nor the file the link names changes.
TEST(SharedFolders, SwappedHiddenNameFailsTheSave) {
    NEEDS_ROOT();
    SharedFolder shared(0777);
    const std::string page = shared.file("page.jpg");
    ASSERT_TRUE(zvtest::writeFile(page, "old"));
    zvutil::FileReplacement out;
    out.nameFromTheStart();
    ASSERT_TRUE(out.begin(page.c_str()));
    std::vector<std::string> names = zvtest::folderNames(shared.path());
    ASSERT_EQ(names.size(), 2u);
    const std::string hidden = shared.file(names[0] == "page.jpg" ? names[1] : names[0]);
    ASSERT_EQ(unlink(hidden.c_str()), 0);
    ASSERT_TRUE(SharedFolder::plantLink(hidden, shared.rootFile()));
    ASSERT_TRUE(out.write("picture", 7));
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(out.error(), EAGAIN);
    EXPECT_EQ(zvtest::readFile(page), "old");
    EXPECT_FALSE(S_ISLNK(zvtest::lstatOf(page).st_mode));
    EXPECT_EQ(zvtest::readFile(shared.rootFile()), SharedFolder::rootBytes());
    EXPECT_TRUE(S_ISLNK(zvtest::lstatOf(hidden).st_mode));  // not ours: left alone
}

// Another user's process swaps every new name it sees for a link to the
// superuser's file. Whatever it manages, a save that reports success has
// put its own file under the target, and the superuser's file never changes.
TEST(SharedFolders, RacingSwapperNeverWinsASave) {
    NEEDS_ROOT();
    SharedFolder shared(0777);
    const std::string page = shared.file("page.jpg"), victim = shared.rootFile();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t swapper = fork();
    if (swapper == 0) {
        close(ready[0]);
        if (!zvtest::becomeUser(kOtherUser)) _exit(90);
        const int in = inotify_init1(0);
        if (in < 0 || inotify_add_watch(in, shared.path().c_str(), IN_CREATE | IN_MOVED_TO) < 0) _exit(91);
        if (write(ready[1], "x", 1) != 1) _exit(92);
        alignas(struct inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = read(in, buf, sizeof buf);
            if (n <= 0) _exit(93);
            for (char* p = buf; p < buf + n;) {
                const auto* ev = reinterpret_cast<const struct inotify_event*>(p);
                if (ev->len && std::strncmp(ev->name, ".zv", 3) == 0) {
                    const std::string name = shared.file(ev->name);
                    if (unlink(name.c_str()) == 0) (void)!symlink(victim.c_str(), name.c_str());
                }
                p += sizeof(struct inotify_event) + ev->len;
            }
        }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    int succeeded = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const std::string bytes = "picture " + std::to_string(round);
        zvutil::FileReplacement out;
        if (round % 2) out.nameFromTheStart();
        const bool ok = out.begin(page.c_str()) && out.write(bytes.data(), bytes.size()) && out.commit();
        EXPECT_EQ(zvtest::readFile(victim), SharedFolder::rootBytes());
        if (ok) {
            ++succeeded;
            EXPECT_TRUE(S_ISREG(zvtest::lstatOf(page).st_mode));
            EXPECT_EQ(zvtest::readFile(page), bytes);
        }
        // Whatever the swapper left under the target is not followed next time.
        if (S_ISLNK(zvtest::lstatOf(page).st_mode)) {
            ASSERT_EQ(unlink(page.c_str()), 0);
        }
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_EQ(zvtest::readFile(victim), SharedFolder::rootBytes());
    RecordProperty("succeeded", succeeded);
}

// The same rules for a user without the superuser's rights: a link another
// user planted is refused, the user's own saves work.
TEST(SharedFolders, OrdinaryUsers) {
    NEEDS_ROOT();
    SharedFolder shared;
    zvtest::TempDir home;
    ASSERT_EQ(chown(home.path().c_str(), 1001, 1001), 0);
    const std::string own = home.file("own.jpg"), src = home.file("own-1.jpg");
    ASSERT_TRUE(zvtest::writeFile(own, "private"));
    ASSERT_EQ(chown(own.c_str(), 1001, 1001), 0);
    ASSERT_EQ(chmod(own.c_str(), 0600), 0);
    ASSERT_TRUE(SharedFolder::plantLink(shared.file("b.jpg"), own, 1002));
    EXPECT_EQ(asUser(1001,
                     [&] {
                         if (!zvtest::writeFile(src, "capture")) return 10;
                         if (zvutil::replaceFileWith(shared.file("b.jpg").c_str(), src.c_str())) return 11;
                         if (zvtest::readFile(src) != "capture") return 12;
                         // Its own saves, new and replacing, still work, also
                         // through its own link in the shared folder.
                         if (!save(home.file("fresh.jpg")) || !save(own)) return 13;
                         if (zvtest::readFile(own) != "new") return 14;
                         if (symlink(own.c_str(), shared.file("mine.jpg").c_str()) != 0) return 15;
                         if (!zvutil::replaceFileWith(shared.file("mine.jpg").c_str(), src.c_str())) return 16;
                         return zvtest::readFile(own) == "capture" && access(src.c_str(), F_OK) != 0 ? 0 : 17;
                     }),
              0);
    EXPECT_EQ(zvtest::lstatOf(own).st_mode & 07777, 0600u);
    EXPECT_EQ(zvtest::lstatOf(home.file("fresh.jpg")).st_uid, 1001u);
}

// A target that must be a file read before: another file under its name
// now, or by the rename, is not replaced.
TEST(FileReplacement, ExpectedTargetMustStillBeThere) {
    zvtest::TempDir dir;
    const std::string a = dir.file("a.jpg"), b = dir.file("b.jpg");
    ASSERT_TRUE(zvtest::writeFile(a, "A"));
    ASSERT_TRUE(zvtest::writeFile(b, "B"));
    const struct stat readA = zvtest::lstatOf(a);
    {
        zvutil::FileReplacement out;
        EXPECT_FALSE(out.begin(b.c_str(), readA));
        EXPECT_EQ(out.error(), EAGAIN);
        EXPECT_FALSE(out.begin(dir.file("none.jpg").c_str(), readA));
    }
    zvutil::FileReplacement out;
    ASSERT_TRUE(out.begin(a.c_str(), readA));
    ASSERT_EQ(rename(b.c_str(), a.c_str()), 0);  // B now has A's name
    ASSERT_TRUE(out.write("turned A", 8));
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(zvtest::readFile(a), "B");
    EXPECT_EQ(zvtest::folderNames(dir.path()), std::vector<std::string>{"a.jpg"});
}

// Moving a file onto itself, by any of its names, keeps it.
TEST(FileReplacement, ReplacingAFileWithItselfKeepsIt) {
    zvtest::TempDir dir;
    const std::string src = dir.file("b-1.jpg");
    ASSERT_TRUE(zvtest::writeFile(src, "capture"));
    ASSERT_EQ(symlink("b-1.jpg", dir.file("b.jpg").c_str()), 0);
    ASSERT_EQ(link(src.c_str(), dir.file("hard.jpg").c_str()), 0);
    for (const char* target : {"b-1.jpg", "b.jpg", "hard.jpg"}) {
        SCOPED_TRACE(target);
        EXPECT_TRUE(zvutil::replaceFileWith(dir.file(target).c_str(), src.c_str()));
        EXPECT_EQ(zvtest::readFile(src), "capture");
    }
    EXPECT_EQ(zvtest::folderNames(dir.path()), (std::vector<std::string>{"b-1.jpg", "b.jpg", "hard.jpg"}));
}

// An ACL entry as the kernel keeps it.
struct AclEntry {
    uint16_t tag, perm;
    uint32_t id;
};
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = UINT32_MAX;

std::string aclBytes(const std::vector<AclEntry>& entries) {
    const uint32_t version = 2;
    std::string acl(reinterpret_cast<const char*>(&version), 4);
    acl.append(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(AclEntry));
    return acl;
}

const char* const kAccess = "system.posix_acl_access";
const char* const kDefault = "system.posix_acl_default";

// The ACL of that name on path; empty when it has none.
std::string aclOf(const std::string& path, const char* name) {
    std::string now(256, '\0');
    const ssize_t n = getxattr(path.c_str(), name, &now[0], now.size());
    now.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return now;
}

// user::rw-, user:1002:rw-, group::r--, mask::rw-, other::---
const std::string kFileAcl = aclBytes(
    {{kUserObj, 6, kNoId}, {kUser, 6, 1002}, {kGroupObj, 4, kNoId}, {kMask, 6, kNoId}, {kOther, 0, kNoId}});

#define SET_ACL_OR_SKIP(path, name, acl)                                                         \
    if (setxattr((path).c_str(), name, (acl).data(), (acl).size(), 0) != 0) GTEST_SKIP() << "no ACLs here: " \
                                                                                         << std::strerror(errno)

// The access ACL goes with the file, and so the group keeps its own rights.
TEST(FileReplacement, AccessAclIsKept) {
    zvtest::TempDir dir;
    const std::string f = dir.file("shared.jpg");
    ASSERT_TRUE(zvtest::writeFile(f, "old"));
    ASSERT_EQ(chmod(f.c_str(), 0640), 0);
    SET_ACL_OR_SKIP(f, kAccess, kFileAcl);
    ASSERT_EQ(zvtest::lstatOf(f).st_mode & 0777, 0660u);  // the group bits are the mask
    ASSERT_TRUE(save(f));
    EXPECT_EQ(aclOf(f, kAccess), kFileAcl);
    EXPECT_EQ(zvtest::lstatOf(f).st_mode & 0777, 0660u);
    EXPECT_EQ(zvtest::readFile(f), "new");
}

// A file without an access ACL gains none from the folder's default ACL
// when it is replaced; a new file gets the folder's default as usual.
TEST(FileReplacement, NoAccessAclIsGainedFromTheFolder) {
    zvtest::TempDir dir;
    const std::string f = dir.file("page.jpg");
    ASSERT_TRUE(zvtest::writeFile(f, "old"));
    ASSERT_EQ(chmod(f.c_str(), 0660), 0);
    // user::rwx, user:65534:rw-, group::r-x, mask::rwx, other::r-x
    const std::string folderDefault = aclBytes({{kUserObj, 7, kNoId},
                                                {kUser, 6, kOtherUser},
                                                {kGroupObj, 5, kNoId},
                                                {kMask, 7, kNoId},
                                                {kOther, 5, kNoId}});
    SET_ACL_OR_SKIP(dir.path(), kDefault, folderDefault);
    ASSERT_TRUE(aclOf(f, kAccess).empty());

    ASSERT_TRUE(save(f));
    EXPECT_TRUE(aclOf(f, kAccess).empty());
    EXPECT_EQ(zvtest::lstatOf(f).st_mode & 07777, 0660u);
    EXPECT_EQ(zvtest::readFile(f), "new");

    // A file that does not exist yet takes the folder's default.
    const std::string fresh = dir.file("fresh.jpg");
    ASSERT_TRUE(save(fresh));
    EXPECT_FALSE(aclOf(fresh, kAccess).empty());
}

int failWithEio() {
    errno = EIO;
    return -1;
}

// Reading, setting or removing the access ACL fails: the save fails and
// the old file stays as it was, with nothing else left in the folder.
TEST(FileReplacement, AclFailuresKeepTheOldFile) {
    const struct {
        const char* what;
        bool oldHasAcl;
        void (*swap)(zvutil::WriteCalls&);
    } cases[] = {
        {"reading by the handle fails", false,
         [](zvutil::WriteCalls& c) { c.getxattr = [](const char*, const char*, void*, size_t) -> ssize_t { return failWithEio(); }; }},
        {"reading on a descriptor fails, without /proc", false,
         [](zvutil::WriteCalls& c) {
             c.getxattr = [](const char*, const char*, void*, size_t) -> ssize_t {
                 errno = ENOENT;
                 return -1;
             };
             c.fgetxattr = [](int, const char*, void*, size_t) -> ssize_t { return failWithEio(); };
         }},
        {"setting it fails", true,
         [](zvutil::WriteCalls& c) { c.fsetxattr = [](int, const char*, const void*, size_t, int) { return failWithEio(); }; }},
        {"removing the inherited one fails", false,
         [](zvutil::WriteCalls& c) { c.fremovexattr = [](int, const char*) { return failWithEio(); }; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zvtest::TempDir dir;
        const std::string f = dir.file("page.jpg");
        ASSERT_TRUE(zvtest::writeFile(f, "old"));
        ASSERT_EQ(chmod(f.c_str(), 0640), 0);
        if (c.oldHasAcl) SET_ACL_OR_SKIP(f, kAccess, kFileAcl);
        const std::string before = aclOf(f, kAccess);
        {
            zvtest::WriteCallsSwap swap;
            c.swap(swap.calls());
            errno = 0;
            EXPECT_FALSE(save(f));
            EXPECT_EQ(errno, EIO);
        }
        EXPECT_EQ(zvtest::readFile(f), "old");
        EXPECT_EQ(aclOf(f, kAccess), before);
        EXPECT_EQ(zvtest::folderNames(dir.path()), std::vector<std::string>{"page.jpg"});
    }
}

}  // namespace
