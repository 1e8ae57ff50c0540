/*
 * Builds a folder that several users may write, plants entries in it that belong to another user,
 * and runs a save function against them. The constructor lays out the folder and a private file
 * beside it; the plant functions make an entry as the superuser and then give it away. The check
 * relies on its order: it tries the refused targets first, comparing the private file with its
 * known bytes, and overwrites that file through the superuser's own link at the very end.
 */
#include "shared_folder.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "write_limit.h"

namespace zvtest {

// Groups and group id go first: once the user id is dropped, the process has no right left to
// change them. Setting the real, effective and saved ids together leaves no way back.
bool becomeUser(uid_t uid) {
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}

// The folder is made 0700 and opened by chmod last, so the umask cannot trim the mode. A failed
// step leaves path() empty, which callers must test before using file().
SharedFolder::SharedFolder(mode_t mode, uid_t owner)
    : path_(base_.file("shared")), rootFile_(base_.file("root-only")) {
    // Other users reach the shared folder; the superuser's file stays private.
    if (chmod(base_.path().c_str(), 0755) != 0 || mkdir(path_.c_str(), 0700) != 0 ||
        chown(path_.c_str(), owner, owner) != 0 || chmod(path_.c_str(), mode) != 0)
        path_.clear();
    if (!writeFile(rootFile_, rootBytes()) || chmod(rootFile_.c_str(), 0640) != 0) rootFile_.clear();
}

// lchown acts on the link itself; chown would follow it and give the target away.
bool SharedFolder::plantLink(const std::string& path, const std::string& target, uid_t owner) {
    return symlink(target.c_str(), path.c_str()) == 0 && lchown(path.c_str(), owner, owner) == 0;
}

bool SharedFolder::plantFile(const std::string& path, const std::string& bytes, uid_t owner) {
    return writeFile(path, bytes) && chown(path.c_str(), owner, owner) == 0 && chmod(path.c_str(), 0666) == 0;
}

namespace {

// A folder of the other user's, mode 0755.
bool plantFolder(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0 && chown(path.c_str(), kOtherUser, kOtherUser) == 0;
}

}  // namespace

void checkForeignTargetsRefused(const std::function<bool(const std::string&)>& save, const std::string& ext) {
    SharedFolder shared;
    ASSERT_FALSE(shared.path().empty());
    ASSERT_FALSE(shared.rootFile().empty());
    const std::string link = shared.file("capture" + ext), planted = shared.file("page" + ext);
    ASSERT_TRUE(SharedFolder::plantLink(link, shared.rootFile()));
    ASSERT_TRUE(SharedFolder::plantFile(planted, ""));

    EXPECT_FALSE(save(link)) << "followed another user's link";
    EXPECT_TRUE(S_ISLNK(lstatOf(link).st_mode));
    EXPECT_EQ(readFile(shared.rootFile()), SharedFolder::rootBytes());
    const struct stat root = lstatOf(shared.rootFile());
    EXPECT_EQ(root.st_uid, 0u);
    EXPECT_EQ(root.st_mode & 07777, 0640u);

    EXPECT_FALSE(save(planted)) << "replaced another user's file";
    const struct stat st = lstatOf(planted);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, kOtherUser);
    // Planted empty, so a byte written into it shows as a size.
    EXPECT_EQ(st.st_size, 0);
    // The exact list also catches a temporary file left behind by a refused save.
    EXPECT_EQ(folderNames(shared.path()), (std::vector<std::string>{"capture" + ext, "page" + ext}));

    // A folder another user made there (with a folder of its own inside),
    // reached directly, through the superuser's own link to it, or through a
    // link of the superuser's own: another user's links and files in it are
    // neither followed nor replaced.
    const std::string scans = shared.file("scans"), nested = scans + "/deeper";
    ASSERT_TRUE(plantFolder(scans));
    ASSERT_TRUE(plantFolder(nested));
    ASSERT_TRUE(SharedFolder::plantLink(scans + "/page" + ext, shared.rootFile()));
    ASSERT_TRUE(SharedFolder::plantLink(nested + "/page" + ext, shared.rootFile()));
    ASSERT_TRUE(SharedFolder::plantFile(scans + "/theirs" + ext, ""));
    // up leads back to the shared folder, so up/capture reaches the first planted link by way of
    // another foreign one.
    ASSERT_TRUE(SharedFolder::plantLink(scans + "/up", ".."));
    // Made with plain symlink, so this link and the next stay the superuser's; their relative
    // targets resolve from the folder each link lies in.
    ASSERT_EQ(symlink("scans", shared.file("to-scans").c_str()), 0);
    ASSERT_EQ(symlink("deeper", (scans + "/mine").c_str()), 0);
    for (const std::string& path :
         {scans + "/page" + ext, nested + "/page" + ext, shared.file("to-scans/page" + ext),
          shared.file("to-scans/deeper/page" + ext), scans + "/mine/page" + ext, scans + "/theirs" + ext,
          scans + "/up/capture" + ext}) {
        EXPECT_FALSE(save(path)) << "wrote through what another user planted in its folder: " << path;
    }
    EXPECT_EQ(readFile(shared.rootFile()), SharedFolder::rootBytes());
    EXPECT_EQ(lstatOf(scans + "/theirs" + ext).st_size, 0);
    EXPECT_EQ(folderNames(scans), (std::vector<std::string>{"deeper", "mine", "page" + ext, "theirs" + ext, "up"}));
    EXPECT_EQ(folderNames(nested), (std::vector<std::string>{"page" + ext}));
    // The superuser's own file there, reached through its own link, is replaced.
    ASSERT_TRUE(writeFile(nested + "/own" + ext, "old"));
    EXPECT_TRUE(save(scans + "/mine/own" + ext));
    EXPECT_NE(readFile(nested + "/own" + ext), "old");
    EXPECT_EQ(lstatOf(nested + "/own" + ext).st_uid, 0u);
    ASSERT_EQ(unlink(shared.file("to-scans").c_str()), 0);
    std::error_code ec;
    // remove_all deletes links without following them, so up does not take the shared folder
    // along.
    std::filesystem::remove_all(scans, ec);
    ASSERT_FALSE(ec);

    // The superuser's own link there is written through; it stays a link.
    const std::string own = shared.file("own" + ext);
    ASSERT_EQ(symlink(shared.rootFile().c_str(), own.c_str()), 0);
    EXPECT_TRUE(save(own));
    EXPECT_TRUE(S_ISLNK(lstatOf(own).st_mode));
    EXPECT_NE(readFile(shared.rootFile()), SharedFolder::rootBytes());
    EXPECT_EQ(lstatOf(shared.rootFile()).st_mode & 07777, 0640u);
}

}  // namespace zvtest
