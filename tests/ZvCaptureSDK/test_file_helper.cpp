// File and text helpers, and the image library's record constructors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FileHelper.h"
#include "ZvImage/KImage.h"
#include "shared_folder.h"
#include "temp_dir.h"
#include "write_calls.h"
#include "write_limit.h"

namespace {

// Takes over a string the helpers allocated and frees it with std::free once the returned copy is
// built, so a table row can compare by value without leaking. A null result turns into "<null>",
// which matches no expected text and spares std::string a null pointer.
std::string take(char* s) {
    std::unique_ptr<char, decltype(&std::free)> hold(s, &std::free);
    return s ? std::string(s) : std::string("<null>");
}

TEST(TextCutters, Table) {
    // Here end is what substrend gives, the last n + 1 characters, and start is what substrendR
    // gives, the first n. For "/a/b.jpg" and n = 4 that is "b.jpg" (five characters) and "/a/b"
    // (four). A count past the length gives the whole text, as with "ab" and 2; n = 0 still leaves
    // one character at the end, and -3 leaves nothing on either side.
    struct Case { const char* str; int n; const char* end; const char* start; };
    const Case cases[] = {
        {"/a/b.jpg", 2, "jpg", "/a"},
        {"/a/b.jpg", 4, "b.jpg", "/a/b"},
        {"/a/b.tiff", 3, "tiff", "/a/"},
        {"ab", 2, "ab", "ab"},
        {"abc", 2, "abc", "ab"},
        {"", 2, "", ""},
        {"abc", 0, "c", ""},
        {"abc", -3, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(take(substrend(c.str, c.n)), c.end) << c.str << " " << c.n;
        EXPECT_EQ(take(substrendR(c.str, c.n)), c.start) << c.str << " " << c.n;
    }
    // Null text gives a null result, not an empty string, so the pointer is compared directly and
    // there is nothing to free.
    EXPECT_EQ(substrend(nullptr, 2), nullptr);
    EXPECT_EQ(substrendR(nullptr, 2), nullptr);
}

TEST(FileHelpers, KindsOfEntries) {
    zvtest::TempDir dir;
    std::string f = dir.file("a.jpg");
    ASSERT_TRUE(zvtest::writeFile(f, "x"));
    EXPECT_TRUE(isFileExist(f.c_str()));
    // isFileExist answers for a folder as well as for a file; isFile and isDirectory below tell
    // the two apart, and both say no for a missing path.
    EXPECT_TRUE(isFileExist(dir.path().c_str()));
    EXPECT_FALSE(isFileExist(dir.file("none").c_str()));
    EXPECT_FALSE(isFileExist(nullptr));
    EXPECT_TRUE(isFile(f));
    EXPECT_FALSE(isFile(dir.path()));
    EXPECT_TRUE(isDirectory(dir.path()));
    EXPECT_FALSE(isDirectory(f));
    EXPECT_FALSE(isFile(dir.file("none")));
    EXPECT_FALSE(isDirectory(dir.file("none")));
}

TEST(FileHelpers, CopyFile) {
    zvtest::TempDir dir;
    std::string bytes(200000, '\0');
    // The pattern i * 7 runs through all 256 byte values before it repeats, since 7 is odd, so
    // zero bytes and line ends occur in the data. A copy that treated it as text would differ.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(zvtest::writeFile(dir.file("src"), bytes));
    // The old target is 100000 bytes longer than the source, so a copy that only overwrote the
    // start would leave a tail of z.
    ASSERT_TRUE(zvtest::writeFile(dir.file("dst"), std::string(300000, 'z')));
    EXPECT_EQ(copyFile(dir.file("src"), dir.file("dst")), 1);
    EXPECT_EQ(zvtest::readFile(dir.file("dst")), bytes);  // truncated, binary

    // A source that can't be read is -1, and it must be found out before the target is created. A
    // target that can't be written is -2.
    EXPECT_EQ(copyFile(dir.file("missing"), dir.file("new")), -1);
    EXPECT_FALSE(isFileExist(dir.file("new").c_str()));

    EXPECT_EQ(copyFile(dir.file("src"), dir.file("no/such/dir/dst")), -2);
}

// A disk that fails the copy part way (a full disk, a failed flush or
// rename), made from here through the file layer's one table: -2, the
// target as it was, the source kept and nothing else left; then the same
// copy goes through.
TEST(FileHelpers, CopyOnAFailingDiskKeepsTheTarget) {
    zvtest::TempDir dir;
    const std::string bytes(300000, 'n');
    ASSERT_TRUE(zvtest::writeFile(dir.file("src"), bytes));
    ASSERT_TRUE(zvtest::writeFile(dir.file("dst"), "older"));
    for (const zvtest::WriteFault f : zvtest::kWriteFaults) {
        SCOPED_TRACE(zvtest::describe(f));
        // The fault lasts until the end of this pass of the loop, so each kind is tried alone and
        // the copy after the loop runs without one.
        zvtest::WriteFaultScope fault(f);
        EXPECT_EQ(copyFile(dir.file("src"), dir.file("dst")), -2);
        // The same fault with a target that doesn't exist yet: the folder listing below must show
        // no "new", not even an empty one.
        EXPECT_EQ(copyFile(dir.file("src"), dir.file("new")), -2);
        EXPECT_EQ(zvtest::readFile(dir.file("dst")), "older");
        EXPECT_EQ(zvtest::readFile(dir.file("src")), bytes);
        EXPECT_EQ(zvtest::folderNames(dir.path()), (std::vector<std::string>{"dst", "src"}));
    }
    EXPECT_EQ(copyFile(dir.file("src"), dir.file("dst")), 1);
    EXPECT_EQ(zvtest::readFile(dir.file("dst")), bytes);
}

TEST(FileHelpers, CopyAndRemoveTree) {
    zvtest::TempDir dir;
    std::string src = dir.file("src");
    ASSERT_EQ(mkdir(src.c_str(), 0700), 0);
    // mkdir passes its mode through the umask while chmod doesn't, so the second call is what
    // fixes the source folder at exactly 0750.
    ASSERT_EQ(chmod(src.c_str(), 0750), 0);
    ASSERT_EQ(mkdir((src + "/sub").c_str(), 0700), 0);
    // A folder without files has to be copied for its own sake; a copy that made folders only on
    // the way to a file would lose it.
    ASSERT_EQ(mkdir((src + "/empty").c_str(), 0700), 0);
    ASSERT_TRUE(zvtest::writeFile(src + "/top.txt", "top"));
    // The length is given because the data starts with a zero byte; built from the literal alone,
    // the string would be empty.
    ASSERT_TRUE(zvtest::writeFile(src + "/sub/deep.bin", std::string("\0\1\2", 3)));

    std::string dst = dir.file("dst");
    EXPECT_GE(copyFileOrDir(src, dst), 0);
    struct stat st;
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    // The umask can be read only by setting it, so it is set to 0 and put back at once. With a
    // umask of 077, for example, the expected mode is 0750 less 077, which is 0700.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0750u & ~mask);  // the source folder's bits less the umask
    EXPECT_EQ(zvtest::readFile(dst + "/top.txt"), "top");
    EXPECT_EQ(zvtest::readFile(dst + "/sub/deep.bin"), std::string("\0\1\2", 3));
    EXPECT_TRUE(isDirectory(dst + "/empty"));

    // A single file, and something that is neither.
    EXPECT_EQ(copyFileOrDir(src + "/top.txt", dir.file("one.txt")), 1);
    EXPECT_EQ(zvtest::readFile(dir.file("one.txt")), "top");
    // A missing source counts as nothing to do and gives 0, unlike copyFile, which gives -1 for
    // it.
    EXPECT_EQ(copyFileOrDir(dir.file("missing"), dir.file("x")), 0);

    // Copy into a folder that cannot be created.
    EXPECT_EQ(copyFileOrDir(src, dir.file("no/such/target")), -1);

    // The folder still holds files and subfolders here, so the removal has to empty it from the
    // bottom up.
    EXPECT_EQ(removeFileOrDir(dst), 0);
    EXPECT_FALSE(isFileExist(dst.c_str()));
    EXPECT_EQ(removeFileOrDir(dir.file("one.txt")), 0);
    EXPECT_FALSE(isFileExist(dir.file("one.txt").c_str()));
    // Removing what isn't there succeeds, so a caller can clean up without looking first.
    EXPECT_EQ(removeFileOrDir(dir.file("missing")), 0);
}

TEST(FileHelpers, RemoveTreeDoesNotFollowLinks) {
    zvtest::TempDir dir;
    std::string keep = dir.file("keep");
    ASSERT_EQ(mkdir(keep.c_str(), 0700), 0);
    ASSERT_TRUE(zvtest::writeFile(keep + "/precious", "data"));
    std::string tree = dir.file("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    // The link sits inside the tree but points at a folder outside it. A removal that used stat
    // instead of lstat would take it for a folder and delete "precious".
    ASSERT_EQ(symlink(keep.c_str(), (tree + "/link").c_str()), 0);

    EXPECT_EQ(removeFileOrDir(tree), 0);
    EXPECT_FALSE(isFileExist(tree.c_str()));
    EXPECT_EQ(zvtest::readFile(keep + "/precious"), "data");
}

// The source is read only when it is a regular file, without waiting on a
// FIFO; a destination that is the source keeps it.
TEST(FileHelpers, CopyReadsOnlyRegularFilesAndKeepsItself) {
    zvtest::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_TRUE(zvtest::writeFile(dir.file("dst"), "kept"));
    EXPECT_EQ(copyFile(dir.file("fifo"), dir.file("dst")), -1);
    // /dev/zero never reaches an end, so a copy that started reading it would not return.
    EXPECT_EQ(copyFile("/dev/zero", dir.file("dst")), -1);
    EXPECT_EQ(zvtest::readFile(dir.file("dst")), "kept");
    // A relative link target is resolved from the link's own folder, so "same" names the "dst"
    // next to it. The two paths differ as text, and only the files behind them show that they are
    // one; truncating the target would empty the source.
    ASSERT_EQ(symlink("dst", dir.file("same").c_str()), 0);
    EXPECT_EQ(copyFile(dir.file("dst"), dir.file("same")), 1);
    EXPECT_EQ(copyFile(dir.file("dst"), dir.file("dst")), 1);
    EXPECT_EQ(zvtest::readFile(dir.file("dst")), "kept");
    // A destination that is not a regular file is refused and kept.
    EXPECT_EQ(copyFile(dir.file("dst"), dir.file("fifo")), -2);
    // lstat looks at the entry itself, so this shows that the FIFO was not replaced by a regular
    // file.
    EXPECT_TRUE(S_ISFIFO(zvtest::lstatOf(dir.file("fifo")).st_mode));
}

TEST(FileHelpers, CopyRefusesWhatOtherUsersPlantedInSharedFolders) {
    if (geteuid() != 0) GTEST_SKIP() << "other users' files need the superuser";
    zvtest::TempDir dir;
    const std::string src = dir.file("src");
    ASSERT_TRUE(zvtest::writeFile(src, "copied bytes"));
    std::vector<int> results;
    // The check tries target paths of its own and needs only yes or no, so the lambda reports 1 as
    // success and keeps the exact codes for the loop below.
    zvtest::checkForeignTargetsRefused(
        [&](const std::string& p) {
            results.push_back(copyFile(src, p));
            return results.back() == 1;
        },
        ".jpg");
    // A refusal has to be the target's code, -2; a -1 would mean that the source was blamed.
    for (int r : results) EXPECT_TRUE(r == 1 || r == -2) << r;
}

// A tree is neither copied into nor removed through a link another user
// planted on the way; the superuser's folder behind it stays as it was.
TEST(FileHelpers, TreesAreNotReachedThroughPlantedLinks) {
    if (geteuid() != 0) GTEST_SKIP() << "other users' files need the superuser";
    zvtest::SharedFolder shared;
    ASSERT_FALSE(shared.path().empty());
    zvtest::TempDir mine;
    ASSERT_TRUE(zvtest::writeFile(mine.file("precious"), "data"));
    // From here on shared "out" leads into the private folder, so "out/copy" and "out/precious"
    // would land there if the link were followed.
    ASSERT_TRUE(zvtest::SharedFolder::plantLink(shared.file("out"), mine.path()));
    zvtest::TempDir src;
    ASSERT_TRUE(zvtest::writeFile(src.file("a.txt"), "a"));

    EXPECT_EQ(copyFileOrDir(src.path(), shared.file("out/copy")), -1);
    EXPECT_LT(copyFileOrDir(src.path(), shared.file("out")), 0);
    EXPECT_LT(removeFileOrDir(shared.file("out/precious")), 0);
    // The exact listing shows both that no a.txt or copy folder arrived and that "precious" was
    // not removed.
    EXPECT_EQ(zvtest::folderNames(mine.path()), std::vector<std::string>{"precious"});
    EXPECT_EQ(zvtest::readFile(mine.file("precious")), "data");

    // The planted link itself, inside a tree, is removed, never descended.
    const std::string tree = shared.file("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    // In this tree the link is an entry to be deleted, not a step on the path to the tree, so the
    // removal succeeds where the one above had to fail.
    ASSERT_TRUE(zvtest::SharedFolder::plantLink(tree + "/link", mine.path()));
    EXPECT_EQ(removeFileOrDir(tree), 0);
    EXPECT_FALSE(isFileExist(tree.c_str()));
    EXPECT_EQ(zvtest::readFile(mine.file("precious")), "data");

    // The superuser's own copy into the shared folder is made there.
    EXPECT_EQ(copyFileOrDir(src.path(), shared.file("copy")), 1);
    EXPECT_EQ(zvtest::readFile(shared.file("copy/a.txt")), "a");
}

TEST(Records, ConstructorDefaults) {
    KPoint p;
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    // Different values, one of them negative, make swapped or unsigned coordinates show; the
    // rectangle and the colour below use distinct values for the same reason.
    KPoint q(3, -4);
    EXPECT_EQ(q.x, 3);
    EXPECT_EQ(q.y, -4);
    KRect r(1, 2, 3, 4);
    EXPECT_EQ(r.m_nLeft, 1);
    EXPECT_EQ(r.m_nTop, 2);
    EXPECT_EQ(r.m_nRight, 3);
    EXPECT_EQ(r.m_nBotton, 4);
    KColor c(10, 20, 30);
    EXPECT_EQ(c.m_nR, 10);
    EXPECT_EQ(c.m_nG, 20);
    EXPECT_EQ(c.m_nB, 30);

    KRectRArray arr;
    EXPECT_EQ(arr.m_nCount, 0);
    // The count is 0, yet the loops go over the whole fixed arrays: the constructors must clear
    // the unused places too.
    for (const KRectR& rr : arr.m_rectR) {
        EXPECT_EQ(rr.m_fAngle, 0.0f);
        for (const KPoint& pt : rr.m_pt) {
            EXPECT_EQ(pt.x, 0);
            EXPECT_EQ(pt.y, 0);
        }
    }

    // The record holds thousands of points inside itself, so it is made on the heap and not on the
    // test's stack.
    auto book = std::make_unique<KBookInfo>();
    EXPECT_EQ(book->_arrPT_Top_Count, 0);
    EXPECT_EQ(book->_arrPT_TopControl_Count, 0);
    EXPECT_EQ(book->_arrPT_Bottom_Count, 0);
    EXPECT_EQ(book->_arrPT_BottomControl_Count, 0);
    // One flag gathers the comparisons, so a record that isn't cleared gives a single failure and
    // not thousands.
    bool allZero = true;
    for (int i = 0; i < 5000; ++i)
        allZero = allZero && book->_arrPT_Top[i].x == 0 && book->_arrPT_Top[i].y == 0 &&
                  book->_arrPT_Bottom[i].x == 0 && book->_arrPT_Bottom[i].y == 0;
    for (int i = 0; i < 30; ++i)
        allZero = allZero && book->_arrPTcontrol_Top[i].x == 0 && book->_arrPTcontrol_Bottom[i].y == 0;
    EXPECT_TRUE(allZero);
}

}  // namespace
