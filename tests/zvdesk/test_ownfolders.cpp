#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "child_limits.h"
#include "ownfolders.h"
#include "scoped_env.h"
#include "shared_folder.h"
#include "temp_dir.h"

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Making a folder and its parents: through links and folders only where
// nobody else could have put them, and with the exact mode when asked.
TEST(OwnFolders, MakeFoldersHoldsToTheSharedFolderRule)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    struct Row {
        const char* what;
        // Prepares the shared folder; returns the path to make, below it.
        std::function<std::string(const zvtest::SharedFolder&, const std::string& elsewhere)> prepare;
        bool made;
        const char* madeAt; // where the new folder then is, below elsewhere ("" for below the shared folder)
    } rows[] = {
        {"plain parents", [](const zvtest::SharedFolder& f, const std::string&) { return f.file("a/b/c"); },
         true, nullptr},
        {"a link of the user's own",
         [](const zvtest::SharedFolder& f, const std::string& e) {
             zvtest::SharedFolder::plantLink(f.file("mine"), e, geteuid());
             return f.file("mine/c");
         },
         true, "c"},
        {"a link of another user",
         [](const zvtest::SharedFolder& f, const std::string& e) {
             zvtest::SharedFolder::plantLink(f.file("theirs"), e);
             return f.file("theirs/c");
         },
         false, nullptr},
        {"a folder of another user",
         [](const zvtest::SharedFolder& f, const std::string&) {
             mkdir(f.file("theirs").c_str(), 0777);
             chown(f.file("theirs").c_str(), zvtest::kOtherUser, zvtest::kOtherUser);
             return f.file("theirs/c");
         },
         false, nullptr},
        {"a file on the way",
         [](const zvtest::SharedFolder& f, const std::string&) {
             zvtest::writeFile(f.file("file"), "x");
             return f.file("file/c");
         },
         false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        zvtest::SharedFolder shared;
        ASSERT_FALSE(shared.path().empty());
        zvtest::TempDir elsewhere;
        const std::string path = row.prepare(shared, elsewhere.path());
        const zvfiles::Folder f = zvfiles::makeFolders(QString::fromStdString(path), 0777);
        EXPECT_EQ(f.ok(), row.made) << f.error().toStdString();
        if (row.made) {
            struct stat st{}, opened{};
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            ASSERT_EQ(fstat(f.fd(), &opened), 0);
            EXPECT_EQ(st.st_ino, opened.st_ino) << "the folder opened is the one made";
            if (row.madeAt) {
                struct stat there{};
                ASSERT_EQ(stat(elsewhere.file(row.madeAt).c_str(), &there), 0);
                EXPECT_EQ(there.st_ino, st.st_ino);
            }
        } else {
            EXPECT_FALSE(f.error().isEmpty());
            EXPECT_TRUE(f.error().contains(QString::fromStdString(path))) << f.error().toStdString();
            EXPECT_NE(access(elsewhere.file("c").c_str(), F_OK), 0) << "nothing made through the link";
        }
    }
}

// The user's own folders: under XDG_STATE_HOME when it is an absolute path,
// else under the home folder; made 0700 whatever the umask, and refused when
// others may enter them.
TEST(OwnFolders, OwnFoldersAreTheUsersAlone)
{
    zvtest::TempDir dir;
    zvtest::ScopedEnv stateHome("XDG_STATE_HOME", dir.file("state").c_str());
    zvtest::ScopedEnv home("HOME", dir.file("home").c_str());

    EXPECT_EQ(zvfiles::ownFolderPath("log"), QString::fromStdString(dir.file("state/zvdesk/log")));
    stateHome.set("relative/state");
    EXPECT_EQ(zvfiles::ownFolderPath("log"), QString::fromStdString(dir.file("home/.local/state/zvdesk/log")));
    stateHome.set(nullptr);
    EXPECT_EQ(zvfiles::ownFolderRoot(), QString::fromStdString(dir.file("home/.local/state/zvdesk")));

    const mode_t old = umask(0277);
    {
        const zvfiles::Folder f = zvfiles::openOwnFolder("log");
        EXPECT_TRUE(f.ok()) << f.error().toStdString();
    }
    umask(old);
    for (const char* made : {"home/.local", "home/.local/state", "home/.local/state/zvdesk",
                             "home/.local/state/zvdesk/log"})
        EXPECT_EQ(modeOf(dir.file(made)), 0700u) << made;
    // One that others may enter is not used, and left as it is.
    ASSERT_EQ(chmod(dir.file("home/.local/state/zvdesk/log").c_str(), 0755), 0);
    {
        const zvfiles::Folder f = zvfiles::openOwnFolder("log");
        EXPECT_FALSE(f.ok());
        EXPECT_TRUE(f.error().contains("mode 0755")) << f.error().toStdString();
    }
    EXPECT_EQ(modeOf(dir.file("home/.local/state/zvdesk/log")), 0755u);
}

// A folder is another user's when that user owns it, unless it is one of
// the superuser's that others may write too; a link another user could
// have put on the way, or a folder another user made in a shared one, make
// it so too. Looked at by an unprivileged user.
TEST(OwnFolders, AnotherUsersFolderIsForeign)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const uid_t user = zvtest::kOtherUser, third = zvtest::kOtherUser - 1;
    zvtest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const auto folder = [&](const std::string& name, mode_t mode, uid_t owner) {
        const std::string p = dir.file(name);
        return mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), owner, owner) == 0 && chmod(p.c_str(), mode) == 0;
    };
    ASSERT_TRUE(folder("roots", 0755, 0));
    ASSERT_TRUE(folder("drop", 01777, 0));
    ASSERT_TRUE(folder("team", 02775, 0));
    ASSERT_TRUE(folder("mine", 0755, user));
    ASSERT_TRUE(folder("thirds", 0755, third));
    ASSERT_TRUE(folder("drop/made", 0755, third));
    ASSERT_TRUE(folder("drop/made/inside", 0755, user));
    ASSERT_TRUE(zvtest::writeFile(dir.file("roots-file"), "x"));
    ASSERT_TRUE(zvtest::SharedFolder::plantLink(dir.file("mine/to-roots"), dir.file("roots"), user));
    ASSERT_TRUE(zvtest::SharedFolder::plantLink(dir.file("mine/to-mine"), dir.file("mine"), user));
    ASSERT_TRUE(zvtest::SharedFolder::plantLink(dir.file("drop/to-mine"), dir.file("mine"), third));
    ASSERT_TRUE(zvtest::SharedFolder::plantLink(dir.file("drop/own-link"), dir.file("mine"), user));

    struct Row {
        std::string path;
        const char* fault;  // a part of the reason; "" for none
    } rows[] = {
        {dir.file("roots"), "it belongs to uid 0"},
        {dir.file("roots/"), "it belongs to uid 0"},
        {dir.file("roots-file"), "it belongs to uid 0"},
        {dir.file("thirds"), "it belongs to uid 65533"},
        {dir.file("mine/to-roots"), "it belongs to uid 0"},
        {dir.file("drop/to-mine"), "a link on the way to it may be another user's"},
        {dir.file("drop/made/inside"), "it lies in a folder another user made"},
        {"/", "it belongs to uid 0"},
        {dir.file("drop"), ""},
        {dir.file("team"), ""},
        {dir.file("mine"), ""},
        {dir.file("mine/to-mine"), ""},
        {dir.file("drop/own-link"), ""},
        {dir.file("mine/later"), ""},
        {dir.file("mine/later/still"), ""},
    };
    const zvtest::ChildResult r = zvtest::runLimited(
        [&] {
            if (!zvtest::becomeUser(user))
                return 90;
            int wrong = 0;
            for (const Row& row : rows) {
                const QString got = zvfiles::foreignFolderFault(QString::fromStdString(row.path));
                const bool ok = row.fault[0] ? got.contains(QString::fromUtf8(row.fault)) : got.isEmpty();
                if (!ok) {
                    ++wrong;
                    std::fprintf(stderr, "%s: \"%s\", wanted \"%s\"\n", row.path.c_str(), qUtf8Printable(got),
                                 row.fault);
                }
            }
            return wrong;
        },
        size_t(1) << 40, 30);
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
}

}  // namespace
