// Writing the PDF: a failed write is never success and keeps the old file;
// targets that are no regular files, or that are one of the pictures, are
// refused; links are written through; long names, modes and owners.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "Helper/zv_codecs.h"
#include "ZvConvert.h"
#include "shared_folder.h"
#include "temp_dir.h"
#include "write_calls.h"
#include "write_limit.h"

namespace {

long add(const std::string& path) { return AddFileToPDFList(const_cast<char*>(path.c_str())); }
long convert(const std::string& pdf) { return ConvertToPDF(const_cast<char*>(pdf.c_str()), 80); }

bool isPdf(const std::string& path) {
    const std::string bytes = zvtest::readFile(path);
    return bytes.compare(0, 5, "%PDF-") == 0 && bytes.find("%%EOF") != std::string::npos;
}

// A JPEG of noise: it goes into the PDF as it is, some tens of kilobytes.
std::string noiseJpeg(const zvtest::TempDir& dir, const std::string& name, int w, int h) {
    cv::Mat m(h, w, CV_8UC3);
    std::mt19937 rng(3);
    for (auto it = m.begin<cv::Vec3b>(); it != m.end<cv::Vec3b>(); ++it)
        *it = cv::Vec3b(static_cast<uchar>(rng()), static_cast<uchar>(rng()), static_cast<uchar>(rng()));
    const std::string path = dir.file(name);
    EXPECT_TRUE(zvutil::codecs::imwrite(path, m, {cv::IMWRITE_JPEG_QUALITY, 95}));
    return path;
}

std::string smallPng(const zvtest::TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(zvutil::codecs::imwrite(path, cv::Mat(10, 20, CV_8UC3, cv::Scalar(0, 0, 255))));
    return path;
}

class ConvertWrite : public ::testing::Test {
protected:
    void SetUp() override { ClearConvert(1); }
    void TearDown() override { ClearConvert(1); }
    zvtest::TempDir dir;
};

// With the file size limit reached part way, the job gives 402 with EFBIG
// as errno, and the old PDF stays byte for byte; no temporary file is left.
TEST_F(ConvertWrite, WriteLimitGives402AndKeepsTheOldFile) {
    const std::string jpg = noiseJpeg(dir, "page.jpg", 160, 120);
    ASSERT_EQ(add(jpg), 0);
    const std::string full = dir.file("full.pdf");
    ASSERT_EQ(convert(full), ERROR_GOOD);
    const long size = static_cast<long>(zvtest::readFile(full).size());
    ASSERT_GT(size, 20480 + 1000);
    ASSERT_EQ(unlink(full.c_str()), 0);

    const std::string old = dir.file("old.pdf");
    ASSERT_TRUE(zvtest::writeFile(old, "an older document"));
    const std::vector<std::string> names = zvtest::folderNames(dir.path());
    for (long limit : {20480L, size - 1000, size - 100, size - 1}) {
        // 402, with the reason as errno.
        const long reason = zvtest::underFileSizeLimit(limit, [&] {
            errno = 0;
            return convert(old) == ERROR_STATE ? long(errno) : -1L;
        });
        EXPECT_EQ(reason, EFBIG) << limit;
        EXPECT_EQ(zvtest::readFile(old), "an older document") << limit;
        EXPECT_EQ(zvtest::folderNames(dir.path()), names) << limit;
    }
    // At the exact size it goes through.
    EXPECT_EQ(zvtest::underFileSizeLimit(size, [&] { return convert(old); }), ERROR_GOOD);
    EXPECT_EQ(static_cast<long>(zvtest::readFile(old).size()), size);
    EXPECT_TRUE(isPdf(old));
}

// A disk that fails the save part way (a full disk, a failed flush or
// rename), made from here through the file layer's one table: the job gives
// 402 for a JPEG page and a page the image library decodes alike, the old
// PDF stays byte for byte and no new one is made; then the same job goes
// through.
TEST_F(ConvertWrite, AFailingDiskGives402AndKeepsTheOldFile) {
    ASSERT_EQ(add(noiseJpeg(dir, "page.jpg", 160, 120)), 0);
    ASSERT_EQ(add(smallPng(dir, "a.png")), 0);
    const std::string old = dir.file("old.pdf");
    ASSERT_TRUE(zvtest::writeFile(old, "an older document"));
    const std::vector<std::string> names = zvtest::folderNames(dir.path());
    for (const zvtest::WriteFault f : zvtest::kWriteFaults) {
        SCOPED_TRACE(zvtest::describe(f));
        zvtest::WriteFaultScope fault(f);
        errno = 0;
        EXPECT_EQ(convert(old), ERROR_STATE);
        EXPECT_EQ(errno, zvtest::errorOf(f));
        errno = 0;
        EXPECT_EQ(convert(dir.file("new.pdf")), ERROR_STATE);
        EXPECT_EQ(errno, zvtest::errorOf(f));
        EXPECT_EQ(zvtest::readFile(old), "an older document");
        EXPECT_EQ(zvtest::folderNames(dir.path()), names);
    }
    errno = EIO;
    ASSERT_EQ(convert(old), ERROR_GOOD);
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(isPdf(old));
}

TEST_F(ConvertWrite, FifoFolderAndDeviceTargetsGive401) {
    ASSERT_EQ(add(smallPng(dir, "a.png")), 0);
    const std::string fifo = dir.file("pipe.pdf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const std::string folder = dir.file("folder.pdf");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::vector<std::pair<std::string, mode_t>> nodes = {{fifo, S_IFIFO}, {folder, S_IFDIR}};
    const std::string device = dir.file("null.pdf");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        nodes.emplace_back(device, S_IFCHR);
    }
    for (const auto& [path, kind] : nodes) {
        EXPECT_EQ(convert(path), ERROR_CREATE_PDF_FAILED) << path;
        EXPECT_EQ(zvtest::lstatOf(path).st_mode & S_IFMT, kind) << path;
    }
    EXPECT_EQ(zvtest::folderNames(dir.path()).size(), nodes.size() + 1);
    if (!root) GTEST_SKIP() << "the device node case needs the superuser";
}

TEST_F(ConvertWrite, LinksAreWrittenThrough) {
    ASSERT_EQ(add(smallPng(dir, "a.png")), 0);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    const std::string real = dir.file("sub/real.pdf");
    ASSERT_TRUE(zvtest::writeFile(real, "older"));
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    const std::string link = dir.file("link.pdf");
    ASSERT_EQ(symlink("sub/real.pdf", link.c_str()), 0);
    ASSERT_EQ(convert(link), ERROR_GOOD);
    EXPECT_TRUE(S_ISLNK(zvtest::lstatOf(link).st_mode));
    EXPECT_TRUE(isPdf(real));
    EXPECT_EQ(zvtest::lstatOf(real).st_mode & 07777, 0600u);
    EXPECT_EQ(zvtest::folderNames(dir.file("sub")), std::vector<std::string>{"real.pdf"});

    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink("fifo", dir.file("tofifo.pdf").c_str()), 0);
    ASSERT_EQ(symlink("sub", dir.file("todir.pdf").c_str()), 0);
    for (const char* name : {"tofifo.pdf", "todir.pdf"}) {
        EXPECT_EQ(convert(dir.file(name)), ERROR_CREATE_PDF_FAILED) << name;
        EXPECT_TRUE(S_ISLNK(zvtest::lstatOf(dir.file(name)).st_mode)) << name;
    }
    EXPECT_EQ(zvtest::folderNames(dir.file("sub")), std::vector<std::string>{"real.pdf"});
}

// A target that is one of the pictures (by any name) is refused before any
// work: the picture stays, the progress callback is never called.
int g_calls = 0;
void countCalls(int, int) { ++g_calls; }

TEST_F(ConvertWrite, TargetThatIsAPictureGives401) {
    const std::string png = smallPng(dir, "a.png");
    const std::string jpg = noiseJpeg(dir, "b.jpg", 16, 8);
    const std::string pngBytes = zvtest::readFile(png), jpgBytes = zvtest::readFile(jpg);
    ASSERT_EQ(symlink("a.png", dir.file("alias.pdf").c_str()), 0);
    ASSERT_EQ(link(jpg.c_str(), dir.file("hard.pdf").c_str()), 0);
    ASSERT_EQ(add(png), 0);
    ASSERT_EQ(add(jpg), 0);
    g_calls = 0;
    RegConvertProgressCB(countCalls);
    for (const std::string& target : {png, jpg, dir.file("alias.pdf"), dir.file("hard.pdf")})
        EXPECT_EQ(convert(target), ERROR_CREATE_PDF_FAILED) << target;
    RegConvertProgressCB(nullptr);
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(zvtest::readFile(png), pngBytes);
    EXPECT_EQ(zvtest::readFile(jpg), jpgBytes);
    EXPECT_EQ(zvtest::folderNames(dir.path()), (std::vector<std::string>{"a.png", "alias.pdf", "b.jpg", "hard.pdf"}));
}

TEST_F(ConvertWrite, LongNamesWork) {
    ASSERT_EQ(add(smallPng(dir, "a.png")), 0);
    const zvtest::LongTargets t = zvtest::longTargets(dir.path(), ".pdf");
    ASSERT_FALSE(t.folder.empty());
    ASSERT_EQ(t.longPath.size(), 4090u);
    ASSERT_EQ(t.longName.size() - dir.path().size() - 1, 255u);
    for (const std::string& p : {t.longName, t.longPath}) {
        EXPECT_EQ(convert(p), ERROR_GOOD) << p.size();
        EXPECT_EQ(convert(p), ERROR_GOOD) << p.size();  // and over the first
        EXPECT_TRUE(isPdf(p)) << p.size();
    }
    EXPECT_EQ(zvtest::folderNames(t.folder), std::vector<std::string>{"12345.pdf"});
}

// The superuser replacing another user's file (writable for others) keeps
// its owner and group: with root as owner, the user could not read it.
TEST_F(ConvertWrite, OwnerAndGroupAreKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser";
    ASSERT_EQ(add(smallPng(dir, "a.png")), 0);
    const std::string pdf = dir.file("theirs.pdf");
    ASSERT_TRUE(zvtest::writeFile(pdf, "older"));
    ASSERT_EQ(chown(pdf.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(pdf.c_str(), 0602), 0);
    ASSERT_EQ(convert(pdf), ERROR_GOOD);
    const struct stat st = zvtest::lstatOf(pdf);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0602u);
    EXPECT_TRUE(isPdf(pdf));
}

// What another user left in a shared folder, a link to a private file or a
// file of its own, is neither followed nor replaced: 401.
TEST_F(ConvertWrite, OtherUsersLinksAndFilesInSharedFoldersGive401) {
    if (geteuid() != 0) GTEST_SKIP() << "other users' files need the superuser";
    const std::string png = smallPng(dir, "a.png");
    std::vector<long> results;
    zvtest::checkForeignTargetsRefused(
        [&](const std::string& p) {
            ClearConvert(1);
            if (add(png) != 0) return false;
            results.push_back(convert(p));
            return results.back() == ERROR_GOOD;
        },
        ".pdf");
    // Each refused target gives 401; the superuser's own targets are written.
    ASSERT_GE(results.size(), 2u);
    const std::vector<long> refused(results.begin(), results.end() - 2), written(results.end() - 2, results.end());
    EXPECT_EQ(refused, std::vector<long>(refused.size(), ERROR_CREATE_PDF_FAILED));
    EXPECT_EQ(written, (std::vector<long>{ERROR_GOOD, ERROR_GOOD}));
}

}  // namespace
