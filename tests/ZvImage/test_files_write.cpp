// Saving pictures: a failed write never reports success nor costs the old
// file; targets that are no regular files are refused; links are written
// through; names at the system's limits work; mode and owner are kept.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Adapter.h"
#include "Helper/zv_codecs.h"
#include "ZvImage/ZvImageApi.h"
#include "shared_folder.h"
#include "small_disk.h"
#include "temp_dir.h"
#include "write_calls.h"
#include "write_limit.h"

namespace {

struct Handle {
    KImage* p;
    explicit Handle(KImage* h) : p(h) {}
    ~Handle() { yktReleaseImage(&p); }
};

// Noise does not compress: every format needs some tens of kilobytes.
cv::Mat noise(int w, int h, unsigned seed) {
    cv::Mat m(h, w, CV_8UC3);
    std::mt19937 rng(seed);
    for (auto it = m.begin<cv::Vec3b>(); it != m.end<cv::Vec3b>(); ++it)
        *it = cv::Vec3b(static_cast<uchar>(rng()), static_cast<uchar>(rng()), static_cast<uchar>(rng()));
    return m;
}

cv::Mat flat(cv::Scalar colour) {
    cv::Mat m(30, 40, CV_8UC3, colour);
    cv::rectangle(m, cv::Rect(5, 5, 10, 10), cv::Scalar(255, 255, 255), cv::FILLED);
    return m;
}

bool save(const std::string& path, const cv::Mat& m) {
    Handle h(CAdapter::Mat2kimg(m));
    std::string p = path;
    return yktSaveImage(&p[0], h.p, 300, 300, 95, false);
}

cv::Mat load(const std::string& path) { return zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED); }

bool same(const cv::Mat& a, const cv::Mat& b) {
    return !a.empty() && a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

mode_t modeOf(const std::string& path) { return zvtest::lstatOf(path).st_mode & 07777; }

// The bytes are those the encoder gives; a JPEG carries the density.
TEST(SaveBytes, EncodersBytesWithTheJfifDensity) {
    zvtest::TempDir dir;
    const cv::Mat m = flat(cv::Scalar(10, 120, 200));
    for (const char* ext : {".png", ".bmp", ".tif", ".jpg"}) {
        const std::string plain = dir.file(std::string("plain") + ext);
        const std::string ours = dir.file(std::string("ours") + ext);
        const std::vector<int> params = std::string(ext) == ".jpg" ? std::vector<int>{cv::IMWRITE_JPEG_QUALITY, 95}
                                                                    : std::vector<int>{};
        ASSERT_TRUE(zvutil::codecs::imwrite(plain, m, params)) << ext;
        ASSERT_TRUE(save(ours, m)) << ext;
        std::string want = zvtest::readFile(plain);
        if (std::string(ext) == ".jpg") want.replace(13, 5, std::string("\x01\x01\x2C\x01\x2C", 5));
        EXPECT_EQ(zvtest::readFile(ours), want) << ext;
    }
}

// With the file size limit reached part way (as on a full disk), the save
// fails and the old file stays byte for byte, with no temporary file left.
TEST(SaveUnderWriteLimit, FailsAndKeepsTheOldFile) {
    zvtest::TempDir dir;
    const cv::Mat picture = noise(160, 120, 7);
    for (const char* ext : {".jpg", ".bmp", ".png", ".tif"}) {
        const std::string full = dir.file(std::string("full") + ext);
        ASSERT_TRUE(save(full, picture)) << ext;
        const long size = static_cast<long>(zvtest::readFile(full).size());
        ASSERT_GT(size, 20480 + 1000) << ext;
        ASSERT_EQ(unlink(full.c_str()), 0);

        const std::string keep = dir.file(std::string("keep") + ext);
        ASSERT_TRUE(save(keep, flat(cv::Scalar(0, 0, 255)))) << ext;
        const std::string before = zvtest::readFile(keep);
        const std::vector<std::string> names = zvtest::folderNames(dir.path());
        for (long limit : {20480L, size - 1000, size - 100, size - 1}) {
            // The result is the reason the save gives (errno), or 1.
            const long ok = zvtest::underFileSizeLimit(limit, [&] { return save(keep, picture) ? 1L : long(errno); });
            EXPECT_EQ(ok, EFBIG) << ext << " limit " << limit;
            EXPECT_EQ(zvtest::readFile(keep), before) << ext << " limit " << limit;
            EXPECT_EQ(zvtest::folderNames(dir.path()), names) << ext << " limit " << limit;
        }
        // At the exact size the save goes through.
        EXPECT_EQ(zvtest::underFileSizeLimit(size, [&] { return save(keep, picture) ? 1L : 0L; }), 1) << ext;
        EXPECT_TRUE(same(load(keep), picture) || std::string(ext) == ".jpg") << ext;
        EXPECT_NE(zvtest::readFile(keep), before) << ext;
    }
}

// A FIFO or a folder under the target name is left alone.
TEST(SaveTargets, FifosAndFoldersAreRefused) {
    zvtest::TempDir dir;
    const cv::Mat m = flat(cv::Scalar(0, 255, 0));
    const std::string fifo = dir.file("pipe.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const std::string folder = dir.file("folder.jpg");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const auto& [path, kind] : {std::make_pair(fifo, S_IFIFO), std::make_pair(folder, S_IFDIR)}) {
        EXPECT_FALSE(save(path, m)) << path;
        EXPECT_EQ(zvtest::lstatOf(path).st_mode & S_IFMT, static_cast<mode_t>(kind)) << path;
    }
    EXPECT_EQ(zvtest::folderNames(dir.path()), (std::vector<std::string>{"folder.jpg", "pipe.png"}));
}

// Each refusal gives its reason as errno, for the caller's log.
TEST(SaveTargets, ARefusedSaveGivesItsReason) {
    zvtest::TempDir dir;
    const cv::Mat m = flat(cv::Scalar(0, 255, 0));
    ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0666), 0);
    ASSERT_EQ(mkdir(dir.file("folder.jpg").c_str(), 0755), 0);
    const struct {
        std::string path;
        int reason;
    } cases[] = {
        {dir.file("pipe.png"), EINVAL},            // no regular file
        {dir.file("folder.jpg"), EISDIR},          // a folder
        {dir.file("missing/page.png"), ENOENT},    // no such folder
        {dir.file("page.unknown"), EINVAL},        // no encoder for the type
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_FALSE(save(c.path, m)) << c.path;
        EXPECT_EQ(errno, c.reason) << c.path << ": " << std::strerror(errno);
    }
    Handle h(CAdapter::Mat2kimg(m));
    errno = 0;
    EXPECT_FALSE(yktSaveImage(nullptr, h.p, 300, 300, 95, false));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(zvtest::folderNames(dir.path()), (std::vector<std::string>{"folder.jpg", "pipe.png"}));
}

TEST(SaveTargets, DeviceNodesAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "device nodes need the superuser";
    zvtest::TempDir dir;
    const std::string device = dir.file("null.bmp");
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_FALSE(save(device, flat(cv::Scalar(0, 255, 0))));
    const struct stat st = zvtest::lstatOf(device);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_EQ(zvtest::folderNames(dir.path()), std::vector<std::string>{"null.bmp"});
}

// A link is written through: the file it names gets the picture, the link
// stays. A link to anything but a regular file is refused.
TEST(SaveTargets, LinksAreWrittenThrough) {
    zvtest::TempDir dir;
    const cv::Mat first = flat(cv::Scalar(255, 0, 0)), second = flat(cv::Scalar(0, 0, 255));
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    const std::string real = dir.file("sub/real.png");
    ASSERT_TRUE(save(real, first));
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    const std::string link = dir.file("link.png");
    ASSERT_EQ(symlink("sub/real.png", link.c_str()), 0);
    ASSERT_TRUE(save(link, second));
    EXPECT_TRUE(S_ISLNK(zvtest::lstatOf(link).st_mode));
    EXPECT_TRUE(same(load(real), second));
    EXPECT_EQ(modeOf(real), 0640u);
    EXPECT_EQ(zvtest::folderNames(dir.file("sub")), std::vector<std::string>{"real.png"});

    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink("fifo", dir.file("tofifo.png").c_str()), 0);
    ASSERT_EQ(symlink("sub", dir.file("todir.png").c_str()), 0);
    ASSERT_EQ(symlink("loop.png", dir.file("loop.png").c_str()), 0);
    ASSERT_EQ(symlink("missing.png", dir.file("dangling.png").c_str()), 0);
    for (const char* name : {"tofifo.png", "todir.png", "loop.png", "dangling.png"}) {
        EXPECT_FALSE(save(dir.file(name), second)) << name;
        EXPECT_TRUE(S_ISLNK(zvtest::lstatOf(dir.file(name)).st_mode)) << name;
    }
    EXPECT_TRUE(S_ISFIFO(zvtest::lstatOf(dir.file("fifo")).st_mode));
    EXPECT_EQ(zvtest::folderNames(dir.file("sub")), std::vector<std::string>{"real.png"});
    EXPECT_EQ(zvtest::folderNames(dir.path()).size(), 7u);
}

// A 255-byte name and a 4090-byte path are saved (and replaced).
TEST(SaveTargets, LongNamesWork) {
    zvtest::TempDir dir;
    const cv::Mat m = flat(cv::Scalar(40, 80, 120));
    const zvtest::LongTargets t = zvtest::longTargets(dir.path(), ".png");
    ASSERT_FALSE(t.folder.empty());
    ASSERT_EQ(t.longPath.size(), 4090u);
    ASSERT_EQ(t.longName.size() - dir.path().size() - 1, 255u);
    for (const std::string& p : {t.longName, t.longPath}) {
        ASSERT_TRUE(save(p, m)) << p.size();
        ASSERT_TRUE(save(p, m)) << p.size();  // and again over the first
        Handle back(yktLoadImage(const_cast<char*>(p.c_str()), 0, 0));
        ASSERT_NE(back.p, nullptr);
        EXPECT_TRUE(same(CAdapter::kimg2Mat(back.p), m));
    }
    EXPECT_EQ(zvtest::folderNames(t.folder), std::vector<std::string>{"12345.png"});
}

// A new file has 0666 less the umask; a replaced file keeps its mode.
TEST(SaveModes, NewAndReplacedFiles) {
    zvtest::TempDir dir;
    const cv::Mat m = flat(cv::Scalar(1, 2, 3));
    const mode_t mask = umask(027);
    ASSERT_TRUE(save(dir.file("new.png"), m));
    EXPECT_EQ(modeOf(dir.file("new.png")), 0640u);
    umask(mask);
    for (mode_t mode : {0600, 0640, 0664, 0604}) {
        const std::string p = dir.file("old.jpg");
        ASSERT_TRUE(zvtest::writeFile(p, "old"));
        ASSERT_EQ(chmod(p.c_str(), mode), 0);
        ASSERT_TRUE(save(p, m)) << std::oct << mode;
        EXPECT_EQ(modeOf(p), mode) << std::oct << mode;
        EXPECT_NE(zvtest::readFile(p), "old");
    }
}

// The superuser replacing another user's file (writable for others, which
// the superuser is for it) keeps its owner and group: with root as owner,
// the user could no longer read it.
TEST(SaveModes, OwnerAndGroupAreKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser";
    zvtest::TempDir dir;
    const std::string p = dir.file("theirs.png");
    ASSERT_TRUE(save(p, flat(cv::Scalar(9, 9, 9))));
    ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(p.c_str(), 0602), 0);
    const cv::Mat m = flat(cv::Scalar(200, 10, 10));
    ASSERT_TRUE(save(p, m));
    const struct stat st = zvtest::lstatOf(p);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0602u);
    EXPECT_TRUE(same(load(p), m));
}

// On a disk that fills up the save fails and the old picture stays.
TEST(SaveUnderWriteLimit, FullDiskFailsAndKeepsTheOldFile) {
    zvtest::TempDir dir;
    zvtest::SmallDisk disk(dir.path(), 96 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string p = disk.file("page.png");
    ASSERT_TRUE(save(p, flat(cv::Scalar(255, 0, 0))));
    const std::string before = zvtest::readFile(p);
    EXPECT_FALSE(save(p, noise(400, 300, 5)));
    EXPECT_EQ(zvtest::readFile(p), before);
    EXPECT_FALSE(save(disk.file("new.jpg"), noise(400, 300, 6)));
    EXPECT_EQ(zvtest::folderNames(disk.path()), std::vector<std::string>{"page.png"});
}

// A disk that fails the save part way, as the file layer meets it: the
// fault is made from here, outside the image library, in the one table of
// calls every save goes through. The save fails, the old picture stays
// byte for byte, a new name is not made and nothing else is left; once the
// disk works again the same save goes through.
TEST(SaveFaults, AFailingDiskFailsTheSaveAndKeepsTheOldPicture) {
    const cv::Mat picture = noise(160, 120, 9);
    for (const zvtest::WriteFault f : zvtest::kWriteFaults) {
        for (const char* ext : {".jpg", ".png", ".tif"}) {
            SCOPED_TRACE(std::string(zvtest::describe(f)) + ", " + ext);
            zvtest::TempDir dir;
            const std::string keep = dir.file(std::string("keep") + ext);
            ASSERT_TRUE(save(keep, flat(cv::Scalar(0, 0, 255))));
            const std::string before = zvtest::readFile(keep);
            {
                zvtest::WriteFaultScope fault(f);
                errno = 0;
                EXPECT_FALSE(save(keep, picture));
                EXPECT_EQ(errno, zvtest::errorOf(f));
                errno = 0;
                EXPECT_FALSE(save(dir.file(std::string("new") + ext), picture));
                EXPECT_EQ(errno, zvtest::errorOf(f));
            }
            EXPECT_EQ(zvtest::readFile(keep), before);
            EXPECT_EQ(zvtest::folderNames(dir.path()), std::vector<std::string>{std::string("keep") + ext});
            ASSERT_TRUE(save(keep, picture));
            const cv::Mat back = load(keep);
            EXPECT_EQ(back.size(), picture.size());
            if (std::string(ext) != ".jpg") {
                EXPECT_TRUE(same(back, picture));
            }
        }
    }
}

// What another user left in a shared folder, a link to a private file or a
// file of its own, is neither followed nor replaced.
TEST(SaveTargets, OtherUsersLinksAndFilesInSharedFoldersAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "other users' files need the superuser";
    for (const char* ext : {".jpg", ".png"}) {
        SCOPED_TRACE(ext);
        zvtest::checkForeignTargetsRefused([](const std::string& p) { return save(p, flat(cv::Scalar(0, 255, 0))); },
                                           ext);
    }
}

}  // namespace
