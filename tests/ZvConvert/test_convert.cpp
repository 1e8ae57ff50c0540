// PDF conversion against the staged tree: the library loads the real image
// library; the PDFs are checked with pdfinfo, pdfimages, pdftoppm and qpdf.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "Helper/zv_codecs.h"
#include "PictureFile.h"
#include "ZvConvert.h"
#include "ZvImageHelper.h"
#include "child_limits.h"
#include "picture_claims.h"
#include "picture_work.h"
#include "private_tmp.h"
#include "sparse_pictures.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string quote(const std::string& s) { return "'" + s + "'"; }

// Runs a command; its exit status and standard output.
std::pair<int, std::string> run(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return {-1, out};
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    const int st = pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

bool qpdfClean(const std::string& pdf) {
    auto r = run("qpdf --check " + quote(pdf));
    if (r.first != 0) ADD_FAILURE() << r.second;
    return r.first == 0;
}

// Page sizes in points from pdfinfo.
std::vector<std::pair<double, double>> pageSizes(const std::string& pdf) {
    std::vector<std::pair<double, double>> sizes;
    auto r = run("pdfinfo -f 1 -l 100000 " + quote(pdf));
    std::istringstream in(r.second);
    std::string line;
    while (std::getline(in, line)) {
        double w = 0, h = 0;
        int page = 0;
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &w, &h) == 3)
            sizes.emplace_back(w, h);
    }
    return sizes;
}

struct ImageInfo {
    std::string color;  // rgb, gray
    std::string enc;    // jpeg, image
};

// One row per image from pdfimages -list.
std::vector<ImageInfo> images(const std::string& pdf) {
    std::vector<ImageInfo> out;
    auto r = run("pdfimages -list " + quote(pdf));
    std::istringstream in(r.second);
    std::string line;
    int row = 0;
    while (std::getline(in, line)) {
        if (row++ < 2) continue;  // header and rule
        std::istringstream f(line);
        std::string page, num, type, width, height, color, comp, bpc, enc;
        if (f >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc)
            out.push_back({color, enc});
    }
    return out;
}

// The pixel at (x, y) of a page rendered at 72 dpi (one pixel per point).
cv::Vec3b renderedPixel(const zvtest::TempDir& dir, const std::string& pdf, int page, int x, int y) {
    const std::string prefix = dir.file("render");
    auto r = run("pdftoppm -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                 " -singlefile -png " + quote(pdf) + " " + quote(prefix));
    EXPECT_EQ(r.first, 0) << r.second;
    cv::Mat m = zvutil::codecs::imread(prefix + ".png", cv::IMREAD_COLOR);
    if (m.empty() || x >= m.cols || y >= m.rows) {
        ADD_FAILURE() << "no rendering of page " << page;
        return {};
    }
    const cv::Vec3b bgr = m.at<cv::Vec3b>(y, x);
    return {bgr[2], bgr[1], bgr[0]};  // R, G, B
}

void expectNear(const cv::Vec3b& rgb, int r, int g, int b) {
    EXPECT_NEAR(rgb[0], r, 12);
    EXPECT_NEAR(rgb[1], g, 12);
    EXPECT_NEAR(rgb[2], b, 12);
}

// A colour picture: left half red, right half blue (B, G, R order in OpenCV).
cv::Mat redBlue(int w, int h) {
    cv::Mat m(h, w, CV_8UC3, cv::Scalar(0, 0, 255));
    m(cv::Rect(w / 2, 0, w - w / 2, h)).setTo(cv::Scalar(255, 0, 0));
    return m;
}

std::string write(const zvtest::TempDir& dir, const std::string& name, const cv::Mat& m) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(zvutil::codecs::imwrite(path, m)) << path;
    return path;
}

long add(const std::string& path) { return AddFileToPDFList(const_cast<char*>(path.c_str())); }
long convert(const std::string& pdf) { return ConvertToPDF(const_cast<char*>(pdf.c_str()), 80); }

// Files in a folder whose name starts with a dot (leftover temporary files).
int hiddenFiles(const std::string& dir) {
    int n = 0;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') ++n;
    return n;
}

std::vector<std::pair<int, int>> g_progress;
void recordProgress(int done, int total) { g_progress.emplace_back(done, total); }

class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearConvert(1);
        RegConvertProgressCB(nullptr);
        g_progress.clear();
    }
    void TearDown() override {
        ClearConvert(1);
        RegConvertProgressCB(nullptr);
    }
    // Loads the image library through a job of one small picture, so that
    // a child started after it does not count its mapping.
    void loadTheImageLibrary() {
        ASSERT_EQ(add(write(dir, "small.png", redBlue(20, 10))), 0);
        ASSERT_EQ(convert(dir.file("small.pdf")), ERROR_GOOD);
    }
    zvtest::TempDir dir;
};

TEST_F(ConvertTest, EmptyListGives407AndWritesNothing) {
    EXPECT_EQ(convert(dir.file("out.pdf")), EERROR_NULL_IMAGE);
    EXPECT_FALSE(fs::exists(dir.file("out.pdf")));
    EXPECT_EQ(hiddenFiles(dir.path()), 0);
}

TEST_F(ConvertTest, UnreadableFilesAreRefusedAndClearZeroKeepsTheList) {
    const std::string jpg = write(dir, "a.jpg", redBlue(40, 30));
    EXPECT_EQ(add(jpg), 0);
    EXPECT_EQ(add(dir.file("missing.png")), ERROR_NOFINDPATH);
    EXPECT_EQ(add(dir.path()), ERROR_NOFINDPATH);  // a folder
    EXPECT_EQ(AddFileToPDFList(nullptr), ERROR_NOFINDPATH);
    EXPECT_EQ(ClearConvert(0), 0);
    EXPECT_EQ(ClearConvert(7), 0);
    EXPECT_EQ(convert(dir.file("out.pdf")), ERROR_GOOD);
    EXPECT_EQ(pageSizes(dir.file("out.pdf")).size(), 1u);
    EXPECT_EQ(ClearConvert(1), 0);
    EXPECT_EQ(convert(dir.file("out2.pdf")), EERROR_NULL_IMAGE);
}

TEST_F(ConvertTest, ThreeJpegsAreEmbeddedUnchangedOnePagePerImage) {
    const std::vector<std::pair<int, int>> sizes = {{40, 30}, {50, 20}, {64, 64}};
    std::vector<std::string> files;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string name = std::string("p") + char('0' + i) + (i == 1 ? ".jpeg" : ".jpg");
        files.push_back(write(dir, name, redBlue(sizes[i].first, sizes[i].second)));
        ASSERT_EQ(add(files.back()), 0);
    }
    RegConvertProgressCB(recordProgress);
    const std::string pdf = dir.file("out.pdf");
    ASSERT_EQ(convert(pdf), ERROR_GOOD);
    EXPECT_EQ(g_progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_TRUE(qpdfClean(pdf));
    auto pages = pageSizes(pdf);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(pages[i].first, sizes[i].first);
        EXPECT_DOUBLE_EQ(pages[i].second, sizes[i].second);
    }
    const std::string bytes = zvtest::readFile(pdf);
    for (const std::string& f : files) {
        const std::string jpeg = zvtest::readFile(f);
        ASSERT_FALSE(jpeg.empty());
        EXPECT_NE(bytes.find(jpeg), std::string::npos) << f << " not embedded as it is";
    }
    for (const ImageInfo& im : images(pdf)) EXPECT_EQ(im.enc, "jpeg");
    EXPECT_EQ(hiddenFiles(dir.path()), 0);
}

// Decoded pictures: channel layout, page colour space and rendered colour.
struct PixelCase {
    const char* name;
    cv::Mat picture;
    const char* color;       // pdfimages colour column
    cv::Vec3b left, right;   // expected R, G, B at the left and right quarter
};

TEST_F(ConvertTest, DecodedPicturesKeepTheirColours) {
    cv::Mat grey(20, 40, CV_8UC1, cv::Scalar(60));
    grey(cv::Rect(20, 0, 20, 20)).setTo(cv::Scalar(200));
    cv::Mat alpha(20, 40, CV_8UC4, cv::Scalar(0, 0, 255, 255));      // opaque red
    alpha(cv::Rect(20, 0, 20, 20)).setTo(cv::Scalar(0, 0, 255, 0));  // transparent
    const std::vector<PixelCase> cases = {
        {"colour.bmp", redBlue(40, 20), "rgb", {255, 0, 0}, {0, 0, 255}},
        {"capital.JPG", redBlue(40, 20), "rgb", {255, 0, 0}, {0, 0, 255}},  // not taken as JPEG
        {"colour.png", redBlue(40, 20), "rgb", {255, 0, 0}, {0, 0, 255}},
        {"grey.png", grey, "gray", {60, 60, 60}, {200, 200, 200}},
        {"alpha.png", alpha, "rgb", {255, 0, 0}, {255, 255, 255}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearConvert(1);
        ASSERT_EQ(add(write(dir, c.name, c.picture)), 0);
        const std::string pdf = dir.file(std::string(c.name) + ".pdf");
        ASSERT_EQ(convert(pdf), ERROR_GOOD);
        EXPECT_TRUE(qpdfClean(pdf));
        auto pages = pageSizes(pdf);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_DOUBLE_EQ(pages[0].first, 40);
        EXPECT_DOUBLE_EQ(pages[0].second, 20);
        auto ims = images(pdf);
        ASSERT_EQ(ims.size(), 1u);
        EXPECT_EQ(ims[0].color, c.color);
        EXPECT_EQ(ims[0].enc, "image");
        expectNear(renderedPixel(dir, pdf, 1, 10, 10), c.left[0], c.left[1], c.left[2]);
        expectNear(renderedPixel(dir, pdf, 1, 30, 10), c.right[0], c.right[1], c.right[2]);
    }
}

TEST_F(ConvertTest, MixedJobKeepsOrderAndColours) {
    ASSERT_EQ(add(write(dir, "a.png", redBlue(30, 30))), 0);
    ASSERT_EQ(add(write(dir, "b.jpg", redBlue(60, 40))), 0);
    ASSERT_EQ(add(write(dir, "c.bmp", redBlue(20, 50))), 0);
    const std::string pdf = dir.file("mixed.pdf");
    ASSERT_EQ(convert(pdf), ERROR_GOOD);
    EXPECT_TRUE(qpdfClean(pdf));
    auto pages = pageSizes(pdf);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], std::make_pair(30.0, 30.0));
    EXPECT_EQ(pages[1], std::make_pair(60.0, 40.0));
    EXPECT_EQ(pages[2], std::make_pair(20.0, 50.0));
    expectNear(renderedPixel(dir, pdf, 2, 5, 20), 255, 0, 0);
    expectNear(renderedPixel(dir, pdf, 3, 15, 25), 0, 0, 255);
}

// A page that fails makes the result an error, and the job then writes
// nothing: an older file of that name stays as it was, none is created.
struct FailureCase {
    std::vector<std::string> files;  // "bad.png" / "bad.jpg" hold no image
    long result;
    size_t pages;  // pages written when the result is 0
};

TEST_F(ConvertTest, FailedPagesKeepTheOlderFileAndWriteNothing) {
    write(dir, "good.jpg", redBlue(40, 30));
    write(dir, "good.png", redBlue(20, 10));
    ASSERT_TRUE(zvtest::writeFile(dir.file("bad.png"), "not a picture at all"));
    ASSERT_TRUE(zvtest::writeFile(dir.file("bad.jpg"), "not a picture at all"));
    ASSERT_TRUE(zvtest::writeFile(dir.file("noext"), zvtest::readFile(dir.file("good.png"))));
    const std::vector<FailureCase> cases = {
        {{"good.jpg", "bad.png", "good.png"}, ERROR_DECODE_FAILED, 0},
        {{"good.png", "bad.png"}, ERROR_DECODE_FAILED, 0},
        {{"good.png", "bad.jpg"}, ERROR_STATE, 0},  // the failing entry is the last
        {{"bad.png"}, ERROR_DECODE_FAILED, 0},
        {{"bad.jpg", "bad.png"}, ERROR_STATE, 0},
        {{"noext", "good.jpg"}, ERROR_GOOD, 2},  // decoded by content
    };
    int n = 0;
    for (const FailureCase& c : cases) {
        for (const bool older : {true, false}) {
            SCOPED_TRACE(testing::Message() << "case " << n << (older ? " over an older file" : " into a new file"));
            ClearConvert(1);
            for (const std::string& f : c.files) ASSERT_EQ(add(dir.file(f)), 0);
            const std::string pdf = dir.file("out" + std::to_string(n) + (older ? "o" : "n") + ".pdf");
            if (older) {
                ASSERT_TRUE(zvtest::writeFile(pdf, "older file"));
            }
            EXPECT_EQ(convert(pdf), c.result);
            if (c.result != ERROR_GOOD && older) {
                EXPECT_EQ(zvtest::readFile(pdf), "older file");
            } else if (c.result != ERROR_GOOD) {
                EXPECT_FALSE(fs::exists(pdf));
            } else {
                EXPECT_TRUE(qpdfClean(pdf));
                EXPECT_EQ(pageSizes(pdf).size(), c.pages);
            }
            EXPECT_EQ(hiddenFiles(dir.path()), 0);
        }
        ++n;
    }
}

// A folder, a FIFO or a device named like a picture is refused without
// being opened (the open of a FIFO would wait for a writer for ever).
TEST_F(ConvertTest, OnlyRegularFilesJoinTheList) {
    const std::string folder = dir.file("x.jpg");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string fifo = dir.file("x.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& p : {folder, fifo, std::string("/dev/null")}) EXPECT_EQ(add(p), ERROR_NOFINDPATH) << p;
    // Nothing was added: the list is still empty.
    EXPECT_EQ(convert(dir.file("out.pdf")), EERROR_NULL_IMAGE);
    // A link to a picture is taken.
    const std::string real = write(dir, "real.png", redBlue(20, 10));
    ASSERT_EQ(symlink(real.c_str(), dir.file("link.png").c_str()), 0);
    EXPECT_EQ(add(dir.file("link.png")), 0);
    EXPECT_EQ(convert(dir.file("out.pdf")), ERROR_GOOD);
    EXPECT_EQ(pageSizes(dir.file("out.pdf")).size(), 1u);
}

mode_t modeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The PDF replaces an older file by a rename, which the older file's own
// mode does not stop. A file whose mode gives this user no write permission
// is kept, also for the superuser (the tests run as root, so the mode is
// what counts); a replaced file keeps its permissions.
TEST_F(ConvertTest, ReadOnlyOutputIsKeptAndReplacedFilesKeepTheirMode) {
    ASSERT_EQ(add(write(dir, "a.png", redBlue(20, 10))), 0);
    const std::string ro = dir.file("ro.pdf");
    ASSERT_TRUE(zvtest::writeFile(ro, "older file"));
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    EXPECT_EQ(convert(ro), ERROR_CREATE_PDF_FAILED);
    EXPECT_EQ(zvtest::readFile(ro), "older file");
    EXPECT_EQ(modeOf(ro), 0444u);
    EXPECT_EQ(hiddenFiles(dir.path()), 0);

    const std::string priv = dir.file("private.pdf");
    ASSERT_TRUE(zvtest::writeFile(priv, "older file"));
    ASSERT_EQ(chmod(priv.c_str(), 0600), 0);
    ASSERT_EQ(convert(priv), ERROR_GOOD);
    EXPECT_EQ(pageSizes(priv).size(), 1u);
    EXPECT_EQ(modeOf(priv), 0600u);

    // A new file gets the mode of any file the process creates.
    const mode_t mask = umask(0);
    umask(mask);
    ASSERT_EQ(convert(dir.file("new.pdf")), ERROR_GOOD);
    EXPECT_EQ(modeOf(dir.file("new.pdf")), 0666u & ~mask);
}

TEST_F(ConvertTest, BadOutputPathsAreErrors) {
    ASSERT_EQ(add(write(dir, "a.jpg", redBlue(40, 30))), 0);
    EXPECT_EQ(ConvertToPDF(nullptr, 80), ERROR_ARGV);
    EXPECT_EQ(convert(""), ERROR_ARGV);
    EXPECT_EQ(convert(dir.file("no/such/folder/out.pdf")), ERROR_CREATE_PDF_FAILED);
}

TEST_F(ConvertTest, PagesBeyondThePdfLimitsAreScaledToFit) {
    ASSERT_EQ(add(write(dir, "wide.png", cv::Mat(4, 15000, CV_8UC1, cv::Scalar(0)))), 0);
    ASSERT_EQ(add(write(dir, "dot.png", cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)))), 0);
    const std::string pdf = dir.file("limits.pdf");
    ASSERT_EQ(convert(pdf), ERROR_GOOD);
    EXPECT_TRUE(qpdfClean(pdf));
    auto pages = pageSizes(pdf);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NEAR(pages[0].first, 14400, 0.01);
    EXPECT_NEAR(pages[0].second, 3.84, 0.01);
    EXPECT_NEAR(pages[1].first, 3, 0.01);
    EXPECT_NEAR(pages[1].second, 3, 0.01);
}

// Cancel from another thread while the job waits after its second page.
std::mutex g_mutex;
std::condition_variable g_cv;
bool g_reached = false, g_cancelled = false;
void pauseAtTwo(int done, int total) {
    g_progress.emplace_back(done, total);
    if (done != 2) return;
    std::unique_lock<std::mutex> lock(g_mutex);
    g_reached = true;
    g_cv.notify_all();
    g_cv.wait(lock, [] { return g_cancelled; });
}

TEST_F(ConvertTest, CancelStopsBeforeTheNextFileAndKeepsAnOlderFile) {
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(add(write(dir, "p" + std::to_string(i) + (i % 2 ? ".png" : ".jpg"), redBlue(30, 20))), 0);
    const std::string pdf = dir.file("out.pdf");
    ASSERT_TRUE(zvtest::writeFile(pdf, "older file"));
    g_reached = g_cancelled = false;
    RegConvertProgressCB(pauseAtTwo);
    std::thread canceller([] {
        std::unique_lock<std::mutex> lock(g_mutex);
        g_cv.wait(lock, [] { return g_reached; });
        CancelConvert();
        g_cancelled = true;
        g_cv.notify_all();
    });
    EXPECT_EQ(convert(pdf), ERROR_CREATE_PDF_FAILED);
    canceller.join();
    EXPECT_EQ(g_progress, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}}));
    EXPECT_EQ(zvtest::readFile(pdf), "older file");
    EXPECT_EQ(hiddenFiles(dir.path()), 0);

    // A cancel between jobs does not affect the next one.
    RegConvertProgressCB(nullptr);
    CancelConvert();
    EXPECT_EQ(convert(pdf), ERROR_GOOD);
    EXPECT_EQ(pageSizes(pdf).size(), 5u);
}

TEST_F(ConvertTest, TwoThreadsConvertAtOnceWithoutMixingJobs) {
    const std::string a1 = write(dir, "a1.jpg", redBlue(40, 30));
    const std::string a2 = write(dir, "a2.png", redBlue(41, 31));
    const std::string b1 = write(dir, "b1.png", redBlue(50, 20));
    auto job = [&](std::vector<std::string> files, std::string pdf, size_t* pagesOut, long* rcOut) {
        for (int round = 0; round < 4; ++round) {
            ClearConvert(1);
            for (const std::string& f : files) add(f);
            const long rc = convert(pdf);
            if (rc != ERROR_GOOD) *rcOut = rc;
        }
        *pagesOut = pageSizes(pdf).size();
        ClearConvert(1);
    };
    size_t pagesA = 0, pagesB = 0;
    long rcA = 0, rcB = 0;
    std::thread ta(job, std::vector<std::string>{a1, a2, a1}, dir.file("a.pdf"), &pagesA, &rcA);
    std::thread tb(job, std::vector<std::string>{b1}, dir.file("b.pdf"), &pagesB, &rcB);
    ta.join();
    tb.join();
    EXPECT_EQ(rcA, 0);
    EXPECT_EQ(rcB, 0);
    EXPECT_EQ(pagesA, 3u);
    EXPECT_EQ(pagesB, 1u);
    EXPECT_EQ(pageSizes(dir.file("b.pdf")).at(0), std::make_pair(50.0, 20.0));
}

// Runs ConvertToPDF on pdf. Should it still run after 20 s (waiting on the
// FIFO at fifo), the FIFO is opened for writing, so that a reader waiting
// on it goes on and the test ends; *hung tells it happened.
long convertWithWatchdog(const std::string& pdf, const std::string& fifo, bool* hung) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    *hung = false;
    std::thread dog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) return;
        *hung = true;
        lock.unlock();
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) close(fd);
    });
    const long rc = convert(pdf);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    dog.join();
    return rc;
}

// A listed picture whose name is replaced by a FIFO, a link to one or a
// link to a device after AddFileToPDFList fails the job at once, instead of
// waiting for a writer that never comes (and holding up every other job);
// an older file stays.
TEST_F(ConvertTest, ListedFileSwappedForAFifoOrDeviceFailsAtOnce) {
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string pdf = dir.file("out.pdf");
    ASSERT_TRUE(zvtest::writeFile(pdf, "older file"));
    enum Swap { Fifo, LinkToFifo, LinkToDevice };
    const struct {
        const char* name;
        Swap swap;
    } cases[] = {{"a.jpg", Fifo},       {"b.png", Fifo},         {"c.jpg", LinkToFifo},
                 {"d.png", LinkToFifo}, {"e.jpg", LinkToDevice}, {"f.png", LinkToDevice}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearConvert(1);
        const std::string path = write(dir, c.name, redBlue(30, 20));
        ASSERT_EQ(add(path), 0);
        const std::string swapped = dir.file("swapped");
        if (c.swap == Fifo)
            ASSERT_EQ(mkfifo(swapped.c_str(), 0644), 0);
        else
            ASSERT_EQ(symlink(c.swap == LinkToFifo ? fifo.c_str() : "/dev/zero", swapped.c_str()), 0);
        ASSERT_EQ(rename(swapped.c_str(), path.c_str()), 0);
        bool hung = false;
        const long rc = convertWithWatchdog(pdf, c.swap == Fifo ? path : fifo, &hung);
        EXPECT_FALSE(hung);
        EXPECT_NE(rc, ERROR_GOOD);
        EXPECT_EQ(zvtest::readFile(pdf), "older file");
        EXPECT_EQ(hiddenFiles(dir.path()), 0);
    }
}

// For a child: 0 when a job of the one picture at path into pdf gives the
// decode failure.
int decodeFailureOf(const std::string& path, const std::string& pdf) {
    ClearConvert(1);
    if (add(path) != 0) return 2;
    return convert(pdf) == ERROR_DECODE_FAILED ? 0 : 3;
}

// For a child: 0 when a job of the one picture at path into pdf gives the
// decode failure without handing the picture to a decoder, having inflated
// at most inflatedAtMost bytes of its data (4: it did more).
int refusedUndecoded(const std::string& path, const std::string& pdf, unsigned long long inflatedAtMost = 0) {
    const zvtest::PictureWork before = zvtest::PictureWork::now();
    const int code = decodeFailureOf(path, pdf);
    const zvtest::PictureWork work = zvtest::PictureWork::now().since(before);
    if (code != 0) return code;
    return work.decodes != 0 || work.inflated > inflatedAtMost ? 4 : 0;
}

// The work of a job of the one picture at path into pdf, which succeeds.
zvtest::PictureWork jobWork(const std::string& path, const std::string& pdf) {
    return zvtest::pictureWorkOf([&] {
        ClearConvert(1);
        EXPECT_EQ(add(path), 0);
        EXPECT_EQ(convert(pdf), ERROR_GOOD);
    });
}

// Small files whose headers claim far more pixels than the limit fail the
// job with the decode failure, before anything is decoded: in a child that
// may only grow by 128 MB, so that decoding the claimed size would end it,
// and where no decoder is handed them.
TEST_F(ConvertTest, PicturesDeclaringTooManyPixelsFailTheJobCheaply) {
    const struct {
        const char* name;
        zvtest::Bytes bytes;
    } cases[] = {
        {"bomb.JPG", zvtest::jpegClaiming(32767, 32767)},  // not "jpg": decoded for a pixel page
        {"bomb.png", zvtest::pngClaiming(20000, 20000)},
        {"above.png", zvtest::pngClaiming(10001, 10000)},
    };
    ASSERT_NO_FATAL_FAILURE(loadTheImageLibrary());
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writeBytes(path, c.bytes));
        const zvtest::ChildResult r =
            zvtest::runLimited([&]() { return refusedUndecoded(path, pdf); }, size_t(128) << 20, 60);
        EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
        EXPECT_FALSE(fs::exists(pdf));
    }
}

// JPEG files are embedded as they are, but only once they pass the picture
// check: one whose header declares more than the pixel limit fails the job
// with the decode failure and is not handed to a viewer in a page.
TEST_F(ConvertTest, EmbeddedJpegsGoThroughThePictureCheck) {
    const struct {
        const char* name;
        zvtest::Bytes bytes;
    } cases[] = {
        {"claims.jpg", zvtest::jpegClaiming(32767, 32767)},
        {"above.jpeg", zvtest::jpegClaiming(10001, 10000)},
    };
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writeBytes(path, c.bytes));
        EXPECT_EQ(decodeFailureOf(path, pdf), 0);
        EXPECT_FALSE(fs::exists(pdf));
        // With a good JPEG before it the job fails as well.
        ClearConvert(1);
        ASSERT_EQ(add(write(dir, "good.jpg", redBlue(40, 30))), 0);
        ASSERT_EQ(add(path), 0);
        EXPECT_EQ(convert(pdf), ERROR_DECODE_FAILED);
        EXPECT_FALSE(fs::exists(pdf));
    }
}

// Offsets of the markers of a JPEG stream written without fill bytes, after
// its start-of-image marker: every segment's, and within the scans each
// restart marker and the marker that ends the scan.
std::vector<size_t> markerOffsets(const zvtest::Bytes& jpeg) {
    std::vector<size_t> at;
    size_t pos = 2;
    while (pos + 1 < jpeg.size() && jpeg[pos] == 0xFF) {
        at.push_back(pos);
        const unsigned char m = jpeg[pos + 1];
        if (m == 0xD9 || pos + 3 >= jpeg.size()) break;
        pos += 2 + ((jpeg[pos + 2] << 8) | jpeg[pos + 3]);
        if (m != 0xDA) continue;
        // The entropy-coded data: FF 00 is a stuffed byte, FF D0..D7 a
        // restart marker, any other FF a marker after the scan.
        for (; pos + 1 < jpeg.size(); ++pos) {
            if (jpeg[pos] != 0xFF || jpeg[pos + 1] == 0x00) continue;
            if (jpeg[pos + 1] < 0xD0 || jpeg[pos + 1] > 0xD7) break;
            at.push_back(pos++);
        }
    }
    return at;
}

// The stream with `extra` before each marker whose code `where` takes.
zvtest::Bytes withBeforeMarkers(const zvtest::Bytes& jpeg, const std::function<bool(unsigned char)>& where,
                                const zvtest::Bytes& extra) {
    zvtest::Bytes out;
    size_t from = 0;
    for (size_t at : markerOffsets(jpeg)) {
        if (!where(jpeg[at + 1])) continue;
        out.insert(out.end(), jpeg.begin() + long(from), jpeg.begin() + long(at));
        out.insert(out.end(), extra.begin(), extra.end());
        from = at;
    }
    out.insert(out.end(), jpeg.begin() + long(from), jpeg.end());
    return out;
}

// A colour picture of red and blue halves as libjpeg writes it with
// arithmetic coding, progressive (a frame of code CA) or sequential (C9).
zvtest::Bytes arithmeticJpeg(int w, int h, bool progressive) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    c.arith_code = TRUE;
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[x * 3] = x < w / 2 ? 255 : 0;
        row[x * 3 + 2] = x < w / 2 ? 0 : 255;
    }
    for (int y = 0; y < h; ++y) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    zvtest::Bytes out(mem, mem + size);
    std::free(mem);
    return out;
}

bool samePixels(const zvtest::Bytes& a, const zvtest::Bytes& b) {
    const cv::Mat ma = zvutil::codecs::imdecode(a, cv::IMREAD_UNCHANGED);
    const cv::Mat mb = zvutil::codecs::imdecode(b, cv::IMREAD_UNCHANGED);
    if (ma.empty() || ma.size != mb.size || ma.type() != mb.type()) return false;
    const cv::Mat differ = ma != mb;
    return cv::countNonZero(differ.reshape(1)) == 0;
}

bool any(unsigned char) { return true; }

// JPEGs with what the decoders pass over between their markers: fill bytes
// (FF) before any marker, stray bytes, markers without data. Each loads
// as it is, and its page holds the same JPEG without them, as libharu
// reads it: byte for byte the JPEG written without them, which a viewer
// shows.
TEST_F(ConvertTest, JpegsWithFillBytesGoInAsTheSameJpeg) {
    const zvtest::Bytes baseline = zvtest::encode(".jpg", redBlue(40, 30));
    const zvtest::Bytes progressive = zvtest::encode(".jpg", redBlue(48, 32), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    const zvtest::Bytes restarts = zvtest::encode(".jpg", redBlue(64, 32), {cv::IMWRITE_JPEG_RST_INTERVAL, 2});
    cv::Mat grey(24, 40, CV_8UC1, cv::Scalar(30));
    grey(cv::Rect(20, 0, 20, 24)).setTo(cv::Scalar(220));
    const zvtest::Bytes greyJpeg = zvtest::encode(".jpg", grey);
    const auto frame = [](unsigned char m) { return m == 0xC0 || m == 0xC2; };
    const auto is = [](unsigned char code) { return [code](unsigned char m) { return m == code; }; };
    const zvtest::Bytes one = {0xFF}, five(5, 0xFF);
    // Stray bytes, a TEM marker, a restart marker after fill bytes, FF 00,
    // then fill bytes before the marker.
    const zvtest::Bytes litter = {0x00, 0x12, 0x34, 0xFF, 0x01, 0xFF, 0xFF, 0xD3, 0xFF, 0x00, 0xFF, 0xFF};
    const struct {
        const char* name;
        const zvtest::Bytes& clean;
        std::function<bool(unsigned char)> where;
        zvtest::Bytes extra;
        int width, height;
    } cases[] = {
        {"one before the frame", baseline, frame, one, 40, 30},
        {"five before the frame", baseline, frame, five, 40, 30},
        {"before the scan", baseline, is(0xDA), five, 40, 30},
        {"before the end", baseline, is(0xD9), {0xFF, 0xFF}, 40, 30},
        {"before the tables", baseline, [](unsigned char m) { return m == 0xDB || m == 0xC4; }, one, 40, 30},
        {"between any two markers", baseline, any, one, 40, 30},
        {"several between any two markers", baseline, any, five, 40, 30},
        {"progressive, between any two markers", progressive, any, {0xFF, 0xFF, 0xFF}, 48, 32},
        {"restart markers, between any two", restarts, any, {0xFF, 0xFF}, 64, 32},
        {"grey, between any two markers", greyJpeg, any, five, 40, 24},
        {"stray bytes and markers without data before the frame", baseline, frame, litter, 40, 30},
        {"the same before every segment after the first, up to the scan", baseline,
         [](unsigned char m) { return m == 0xDB || m == 0xC0 || m == 0xC4 || m == 0xDA; }, litter, 40, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zvtest::Bytes file = withBeforeMarkers(c.clean, c.where, c.extra);
        ASSERT_GT(file.size(), c.clean.size());
        ASSERT_TRUE(samePixels(file, c.clean)) << "not the same picture to the decoders";
        const std::string path = zvtest::save(dir, "padded.jpg", file);
        ClearConvert(1);
        ASSERT_EQ(add(path), 0);
        const std::string pdf = dir.file("padded.pdf");
        ASSERT_EQ(convert(pdf), ERROR_GOOD);
        EXPECT_TRUE(qpdfClean(pdf));
        EXPECT_EQ(pageSizes(pdf), (std::vector<std::pair<double, double>>{{c.width, c.height}}));
        const std::vector<ImageInfo> ims = images(pdf);
        ASSERT_EQ(ims.size(), 1u);
        EXPECT_EQ(ims[0].enc, "jpeg");
        const std::string bytes = zvtest::readFile(pdf);
        EXPECT_NE(bytes.find(std::string(c.clean.begin(), c.clean.end())), std::string::npos)
            << "the page does not hold the JPEG without its fill bytes";
        // The page's picture as a viewer decodes it.
        if (&c.clean == &greyJpeg) {
            expectNear(renderedPixel(dir, pdf, 1, 5, 12), 30, 30, 30);
            expectNear(renderedPixel(dir, pdf, 1, 35, 12), 220, 220, 220);
        } else {
            expectNear(renderedPixel(dir, pdf, 1, 5, c.height / 2), 255, 0, 0);
            expectNear(renderedPixel(dir, pdf, 1, c.width - 5, c.height / 2), 0, 0, 255);
        }
        EXPECT_EQ(hiddenFiles(dir.path()), 0);
    }
}

// A JPEG the decoders read but libharu does not (a progressive frame of
// arithmetic coding, code CA), with or without fill bytes, gets a page of
// its decoded picture. A sequential one of arithmetic coding (C9), which
// libharu reads, goes in as it is.
TEST_F(ConvertTest, JpegsLibharuCannotReadGetTheirDecodedPicture) {
    const zvtest::Bytes progressive = arithmeticJpeg(40, 30, true);
    const zvtest::Bytes sequential = arithmeticJpeg(40, 30, false);
    ASSERT_EQ(progressive.at(zvtest::jpegFrameOffset(progressive) - 1), 0xCA);
    ASSERT_EQ(sequential.at(zvtest::jpegFrameOffset(sequential) - 1), 0xC9);
    const struct {
        const char* name;
        zvtest::Bytes file;
        const char* enc;
    } cases[] = {
        {"progressive.jpg", progressive, "image"},
        {"progressive-filled.jpg", withBeforeMarkers(progressive, any, {0xFF, 0xFF}), "image"},
        {"sequential-filled.jpeg", withBeforeMarkers(sequential, any, {0xFF, 0xFF}), "jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearConvert(1);
        ASSERT_EQ(add(zvtest::save(dir, c.name, c.file)), 0);
        const std::string pdf = dir.file(std::string(c.name) + ".pdf");
        ASSERT_EQ(convert(pdf), ERROR_GOOD);
        EXPECT_TRUE(qpdfClean(pdf));
        EXPECT_EQ(pageSizes(pdf), (std::vector<std::pair<double, double>>{{40, 30}}));
        const std::vector<ImageInfo> ims = images(pdf);
        ASSERT_EQ(ims.size(), 1u);
        EXPECT_EQ(ims[0].enc, c.enc);
        expectNear(renderedPixel(dir, pdf, 1, 5, 15), 255, 0, 0);
        expectNear(renderedPixel(dir, pdf, 1, 35, 15), 0, 0, 255);
    }
}

// Replaces the listed file, once, just before its first whole read: the
// second read (that of the decoded page) finds another file at the name.
std::string g_swapFrom, g_swapTo;
void swapOnce(int) {
    if (g_swapFrom.empty()) return;
    EXPECT_EQ(rename(g_swapFrom.c_str(), g_swapTo.c_str()), 0);
    g_swapFrom.clear();
}

// JPEGs that do not load still fail the job, with fill bytes too, and write
// nothing: one the picture check refuses (406), and one that neither libharu
// nor the decoders read (402), also where the file that made libharu fail is
// replaced by one that does not load before its picture is decoded.
TEST_F(ConvertTest, JpegsThatDoNotLoadStillFailTheJob) {
    zvtest::Bytes lossless = zvtest::encode(".jpg", redBlue(40, 30));
    lossless.at(zvtest::jpegFrameOffset(lossless) - 1) = 0xC3;  // a frame kind no decoder here reads
    const zvtest::Bytes fill = {0xFF, 0xFF, 0xFF};
    const struct {
        const char* name;
        zvtest::Bytes file;
        const char* swappedFor;  // the name's contents before the decode; nullptr: the file stays
        long result;
    } cases[] = {
        {"above the limit", withBeforeMarkers(zvtest::jpegClaiming(10001, 10000), any, fill), nullptr,
         ERROR_DECODE_FAILED},
        {"cut before its frame", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'}, nullptr,
         ERROR_DECODE_FAILED},
        // The decoders take for a JPEG only a file that starts FF D8 FF.
        {"stray bytes after the start marker", withBeforeMarkers(zvtest::encode(".jpg", redBlue(40, 30)),
                                                                 [](unsigned char m) { return m == 0xE0; }, {0x12}),
         nullptr, ERROR_STATE},
        {"a lossless frame", lossless, nullptr, ERROR_STATE},
        {"a lossless frame, with fill bytes", withBeforeMarkers(lossless, any, fill), nullptr, ERROR_STATE},
        {"replaced by no picture", arithmeticJpeg(40, 30, true), "not a picture at all", ERROR_STATE},
    };
    zvpic::seam::setBeforeWholeRead(swapOnce);
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = zvtest::save(dir, "bad.jpg", c.file);
        if (c.swappedFor) {
            g_swapFrom = dir.file("swapped");
            g_swapTo = path;
            ASSERT_TRUE(zvtest::writeFile(g_swapFrom, c.swappedFor));
        }
        for (const bool older : {false, true}) {
            ClearConvert(1);
            if (older) {
                ASSERT_TRUE(zvtest::writeFile(pdf, "older file"));
                ASSERT_EQ(add(write(dir, "good.jpg", redBlue(40, 30))), 0);
            }
            ASSERT_EQ(add(path), 0);
            EXPECT_EQ(convert(pdf), c.result);
            if (older)
                EXPECT_EQ(zvtest::readFile(pdf), "older file");
            else
                EXPECT_FALSE(fs::exists(pdf));
            EXPECT_EQ(hiddenFiles(dir.path()), 0);
        }
        g_swapFrom.clear();
        fs::remove(pdf);
    }
    zvpic::seam::setBeforeWholeRead(nullptr);
}

// The PDF of the one picture at path made in a child with room for
// gigabytes: exit code 0 when the job succeeded having read at most
// readAtMost bytes (2: the file not taken, 3: the job failed, 4: it read
// more).
zvtest::MeasuredChild convertInChild(const std::string& path, const std::string& pdf, uint64_t readAtMost,
                                     unsigned seconds) {
    return zvtest::runMeasured(
        [&]() {
            const uint64_t before = zvtest::bytesReadByProcess();
            ClearConvert(1);
            if (add(path) != 0) return 2;
            if (convert(pdf) != ERROR_GOOD) return 3;
            return zvtest::bytesReadByProcess() - before > readAtMost ? 4 : 0;
        },
        size_t(3) << 30, seconds);
}

// Files of 2^31 - 1 bytes, all holes but for a 1 x 1 picture at their
// start: the one decoded for its page (named .png) and the one put in as it
// is (named .jpg) make their pages, reading their pictures and no more, in
// a child whose reads and memory are counted. A phone's JPEG with 20 MB
// after its picture (of 640 x 480) goes in up to its end marker, and a
// TIFF with a large second page gives its first page.
TEST_F(ConvertTest, FilesLongerThanTheirPicturesCostTheJobTheirPictureOnly) {
    const uint64_t length = 0x7FFFFFFF;
    const struct {
        const char* name;
        zvtest::Bytes start;
    } cases[] = {
        {"one.png", zvtest::encode(".png", redBlue(1, 1))},
        {"one.jpg", zvtest::encode(".jpg", redBlue(1, 1))},
    };
    ASSERT_NO_FATAL_FAILURE(loadTheImageLibrary());
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writeSparse(path, zvtest::withHoles(c.start, length)));
        const zvtest::MeasuredChild m = convertInChild(path, pdf, uint64_t(1) << 20, 120);
        EXPECT_TRUE(m.result.exited && m.result.code == 0) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, size_t(32) << 20);
        EXPECT_EQ(pageSizes(pdf), (std::vector<std::pair<double, double>>{{3, 3}}));  // the least page side
        EXPECT_LT(fs::file_size(pdf), uint64_t(64) << 10);
        EXPECT_EQ(hiddenFiles(dir.path()), 0);
        fs::remove(pdf);
    }
    const zvtest::Bytes phone = zvtest::encode(".jpg", redBlue(640, 480));
    const std::string clip = dir.file("phone.jpg");
    ASSERT_TRUE(zvtest::writeSparse(clip, zvtest::withHoles(phone, uint64_t(20) << 20)));
    const std::string pages = dir.file("pages.tif");
    ASSERT_TRUE(zvtest::writeSparse(pages, zvtest::sparseTiff({{8, 8}, {6000, 4000}})));
    ClearConvert(1);
    ASSERT_EQ(add(clip), 0);
    ASSERT_EQ(add(pages), 0);
    ASSERT_EQ(convert(pdf), ERROR_GOOD);
    EXPECT_EQ(pageSizes(pdf), (std::vector<std::pair<double, double>>{{640, 480}, {8, 8}}));
    // The phone's picture as it is, up to its end marker: nothing after it.
    EXPECT_LT(fs::file_size(pdf), phone.size() + (uint64_t(64) << 10));
}

// A flat 10000 x 9999 JPEG (its header lets its picture take all of a file
// of 2^31 - 1 bytes), put in as it is, and a 1-bit 10000 x 10000 TIFF,
// decoded for its page, each padded with holes to that length: each makes
// its page as the file alone does, costing about the same memory and
// reading its picture only, in children whose memory and reads are
// counted. The JPEG's page holds the JPEG and not what follows it.
TEST_F(ConvertTest, PaddedLargePicturesCostTheJobWhatTheirPictureCosts) {
    const std::vector<zvtest::LargePicture> cases = zvtest::largePaddedPictures();
    ASSERT_NO_FATAL_FAILURE(loadTheImageLibrary());
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t growth[2] = {0, 0};
        uint64_t pdfBytes[2] = {0, 0};
        for (int padded = 0; padded < 2; ++padded) {
            const std::string path = dir.file(std::string(padded ? "padded-" : "") + c.name);
            ASSERT_TRUE(zvtest::writeSparse(path, padded ? c.padded : c.plain));
            const zvtest::MeasuredChild m = convertInChild(path, pdf, c.pictureBytes + (uint64_t(4) << 20), 60);
            ASSERT_TRUE(m.result.exited) << m.result.describe();
            EXPECT_EQ(m.result.code, 0) << (padded ? "padded" : "plain");
            growth[padded] = m.peakGrowthBytes;
            EXPECT_EQ(pageSizes(pdf), (std::vector<std::pair<double, double>>{{c.width, c.height}}));
            pdfBytes[padded] = fs::file_size(pdf);
            fs::remove(pdf);
            fs::remove(path);
        }
        EXPECT_LT(growth[1], growth[0] + (size_t(64) << 20))
            << "padded " << (growth[1] >> 20) << " MB, plain " << (growth[0] >> 20) << " MB";
        EXPECT_EQ(pdfBytes[1], pdfBytes[0]);
    }
}

// Pictures above the limit, the first three real ones that a decoder
// would take whole: a TIFF named .png whose width tag is repeated (the
// decoders take the first, 30000), a TIFF and a Radiance picture of
// 10500 x 10000, and an OpenEXR picture claiming that size. Each fails the
// job with the decode failure at once, writes nothing and costs no more
// than a small picture: no decoder is handed it, in a child whose rise in
// resident memory is measured, with room enough that a decode would not be
// stopped by it. A usual TIFF's job decodes it in the decode worker.
TEST_F(ConvertTest, PicturesAboveTheLimitFailTheJobInEveryFormat) {
    const struct {
        const char* name;
        zvtest::Bytes bytes;
    } cases[] = {
        {"repeated-width.png", zvtest::packedTiff(30000, 30000, 16)},
        {"wide.tif", zvtest::packedTiff(10500, 10000)},
        {"wide.hdr", zvtest::radianceRle(10500, 10000)},
        {"wide.exr", zvtest::exrClaiming(10500, 10000)},  // claims it
    };
    ASSERT_NO_FATAL_FAILURE(loadTheImageLibrary());
    EXPECT_EQ(jobWork(write(dir, "usual.tif", redBlue(20, 10)), dir.file("usual.pdf")).decodes, 0u);  // in the worker
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.empty()) continue;  // no OpenEXR writer in this build
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writeBytes(path, c.bytes));
        const zvtest::MeasuredChild m =
            zvtest::runMeasured([&]() { return refusedUndecoded(path, pdf); }, size_t(3) << 30, 60);
        EXPECT_TRUE(m.result.exited && m.result.code == 0) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, size_t(200) << 20);
        EXPECT_FALSE(fs::exists(pdf));
        EXPECT_EQ(hiddenFiles(dir.path()), 0);
    }
}

// Listed pictures whose decoders read only files (DICOM, Radiance,
// OpenEXR), small and above the limit, fail the job (DICOM files are
// refused, floating-point pictures have no page form) without a copy of
// their bytes in any folder: nothing appears in /tmp or in the temporary
// folder (TMPDIR, OPENCV_TEMP_PATH), not even for a moment.
TEST_F(ConvertTest, NoCopyOfAListedPictureIsMadeInAFolder) {
    const cv::Mat colour = redBlue(20, 10);
    const zvtest::Bytes exr = zvtest::exrOf(colour.data, colour.cols, colour.rows);
    const struct {
        const char* name;
        zvtest::Bytes bytes;
        long want;
    } cases[] = {
        {"small.dcm", zvtest::dicomPicture(64, 48, 64 * 48), ERROR_DECODE_FAILED},
        {"big.dcm", zvtest::dicomPicture(20000, 20000, 3600), ERROR_DECODE_FAILED},
        // decoded, but floating-point samples have no page form
        {"small.hdr", zvtest::radianceRle(64, 48), ERROR_DECODE_FAILED},
        {"wide.hdr", zvtest::radianceRle(10500, 10000), ERROR_DECODE_FAILED},
        {"small.exr", exr, ERROR_DECODE_FAILED},
        {"wide.exr", zvtest::exrClaiming(10500, 10000), ERROR_DECODE_FAILED},
    };
    ASSERT_NO_FATAL_FAILURE(loadTheImageLibrary());
    const zvtest::ChildResult r = zvtest::runWithPrivateTmp(
        [&](const std::string& folder) {
            int code = 0;
            for (const auto& c : cases) {
                if (c.bytes.empty()) continue;  // no OpenEXR writer in this build
                const std::string path = folder + "/" + c.name;
                if (!zvtest::writeBytes(path, c.bytes)) return 2;
                ClearConvert(1);
                if (add(path) != 0) return 3;
                const std::string pdf = path + ".pdf";
                const long rc = convert(pdf);
                if (rc != c.want || fs::exists(pdf) != (c.want == ERROR_GOOD)) {
                    std::fprintf(stderr, "%s: %ld\n", c.name, rc);
                    code = 4;
                }
            }
            return code;
        },
        size_t(3) << 30, 60);
    if (r.exited && r.code == zvtest::kNoPrivateTmp) GTEST_SKIP() << "needs a mount namespace (the superuser)";
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
}

// JPEG 2000 pictures of one-pixel tiles, whose decoding would take seconds
// to minutes and up to gigabytes for a few hundred bytes, fail the job with
// the decode failure at once and at no cost (no decoder is handed them, in
// a child whose rise in resident memory is measured); a usual one makes
// its page, decoded once.
TEST_F(ConvertTest, Jpeg2000TileGridsFarBeyondThePixelsFailTheJobCheaply) {
    zvtest::J2kLayout grid{255, 257, 1, 1};
    const zvtest::Bytes three = zvtest::j2kCodeStream(grid);
    grid.components = 64;
    const zvtest::Bytes sixtyFour = zvtest::j2kCodeStream(grid);
    const struct {
        const char* name;
        zvtest::Bytes bytes;
    } cases[] = {
        {"three.j2k", three},
        {"sixty-four.j2k", sixtyFour},
        {"three.jp2", zvtest::jp2File(three, 255, 257, 3)},
        {"sixty-four.jp2", zvtest::jp2File(sixtyFour, 255, 257, 64)},
    };
    // The image library is loaded before the children start.
    EXPECT_EQ(jobWork(write(dir, "usual.jp2", redBlue(80, 60)), dir.file("usual.pdf")).decodes, 0u);  // in the worker
    EXPECT_EQ(pageSizes(dir.file("usual.pdf")).at(0), std::make_pair(80.0, 60.0));
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writeBytes(path, c.bytes));
        const zvtest::MeasuredChild m =
            zvtest::runMeasured([&]() { return refusedUndecoded(path, pdf); }, size_t(1) << 30, 60);
        EXPECT_TRUE(m.result.exited && m.result.code == 0) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, size_t(32) << 20);
        EXPECT_FALSE(fs::exists(pdf));
        EXPECT_EQ(hiddenFiles(dir.path()), 0);
    }
}

// PNG files whose side data decompresses to far more than their picture
// (twenty compressed texts of 1 MiB each, before or after the picture
// data; a colour profile of 64 MiB), a few kilobytes each, fail the job
// with the decode failure at once, write nothing and cost no more than a
// small picture: in a child whose rise in resident memory is measured, and
// which inflates no more of them than the 8 MiB that side data may take
// (the decoder alone would inflate 20 MiB and 64 MiB). A PNG with a few
// texts and a small profile makes its page.
TEST_F(ConvertTest, PngSideDataBombsFailTheJobCheaply) {
    using zvtest::Bytes;
    using zvtest::PngChunk;
    auto chunk = [](const char* type, const std::string& head, const Bytes& tail) {
        Bytes data(head.begin(), head.end());
        data.insert(data.end(), tail.begin(), tail.end());
        return PngChunk{type, data};
    };
    const Bytes zeros = zvtest::deflatedZeros(size_t(1) << 20);
    const std::vector<PngChunk> texts(20, chunk("zTXt", std::string("Comment\0\0", 9), zeros));
    const std::vector<PngChunk> international(20, chunk("iTXt", std::string("Comment\0\1\0en\0\0", 14), zeros));
    Bytes png;
    ASSERT_TRUE(zvutil::codecs::imencode(".png", redBlue(20, 10), png));
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"texts.png", zvtest::pngWithChunks(png, texts)},
        {"texts-after.png", zvtest::pngWithChunks(png, {}, international)},
        {"profile.png",
         zvtest::pngWithChunks(png, {chunk("iCCP", std::string("ICC\0\0", 5), zvtest::deflatedZeros(size_t(64) << 20))})},
    };
    const std::string usual = dir.file("usual.png");
    ASSERT_TRUE(zvtest::writeBytes(
        usual, zvtest::pngWithChunks(png, {chunk("iCCP", std::string("ICC\0\0", 5), zvtest::deflated(Bytes(3000, 7))),
                                           chunk("tEXt", std::string("Software\0zvdesk", 15), {}),
                                           chunk("zTXt", std::string("Comment\0\0", 9), zvtest::deflated(Bytes(2000, 'c')))},
                                     {chunk("tEXt", std::string("Title\0page", 10), {})})));
    // The image library is loaded before the children start.
    ASSERT_EQ(add(usual), 0);
    ASSERT_EQ(convert(dir.file("usual.pdf")), ERROR_GOOD);
    EXPECT_EQ(pageSizes(dir.file("usual.pdf")).at(0), std::make_pair(20.0, 10.0));
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), size_t(100) << 10);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writeBytes(path, c.bytes));
        const zvtest::MeasuredChild m = zvtest::runMeasured(
            [&]() { return refusedUndecoded(path, pdf, zvimg::kMaxPngSideDataBytes + (64 << 10)); }, size_t(1) << 30,
            60);
        EXPECT_TRUE(m.result.exited && m.result.code == 0) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, size_t(8) << 20);
        EXPECT_FALSE(fs::exists(pdf));
        EXPECT_EQ(hiddenFiles(dir.path()), 0);
    }
}

// Small files whose data gives far more than their pixels, which the
// decoder alone takes whole, fail the job with the decode failure, write
// nothing, and are decoded no further than their pixels allow. PNG files
// whose picture data inflates 256 MiB of zeros past their rows: of a 1 x 1
// picture (refused for the length of its data) none is inflated, of a
// 2048 x 2048 bilevel one (whose data is shorter than its rows) its rows
// and on up to the bound they give, some 600 KiB. A TIFF of 12000 strips
// sharing one JPEG stream of 99 scans is handed to no decoder.
TEST_F(ConvertTest, PicturesGivingFarMoreThanTheirPixelsFailTheJobCheaply) {
    using zvtest::PngDeflate;
    const zvtest::Bytes bilevel = zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 256, 0, true);
    ASSERT_LT(zvtest::pngDataBound(bilevel), uint64_t(1) << 20);
    const struct {
        const char* name;
        zvtest::Bytes bytes;
        unsigned long long inflatedAtLeast, inflatedAtMost;
    } cases[] = {
        {"one-pixel.png", zvtest::pngOfRows(1, 1, 8, 0, false, PngDeflate::Best, 256), 0, 0},
        // its rows, and past them up to the bound and a buffer
        {"bilevel.png", bilevel, 2048ull * 257, zvtest::pngDataBound(bilevel) + 65536},
        {"scans.tif", zvtest::sharedStripsTiff(zvtest::jpegOfScans(16, 16, 99), 7, 16, 16, 12000), 0, 0},
    };
    ASSERT_NO_FATAL_FAILURE(loadTheImageLibrary());
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writeBytes(path, c.bytes));
        const cv::Mat alone = zvutil::codecs::imdecode(
            cv::Mat(1, static_cast<int>(c.bytes.size()), CV_8UC1, const_cast<unsigned char*>(c.bytes.data())),
            cv::IMREAD_UNCHANGED);
        EXPECT_FALSE(alone.empty());  // after all of its data
        int failure = -1;
        const zvtest::PictureWork job = zvtest::pictureWorkOf([&] { failure = decodeFailureOf(path, pdf); });
        EXPECT_EQ(failure, 0);
        EXPECT_EQ(job.decodes, 0u);
        EXPECT_GE(job.inflated, c.inflatedAtLeast);
        EXPECT_LE(job.inflated, c.inflatedAtMost);
        EXPECT_FALSE(fs::exists(pdf));
        EXPECT_EQ(hiddenFiles(dir.path()), 0);
    }
}

// 16-bit pictures go on the page scaled to 8 bits: a grey of 0xFF00 is
// white, not the mid grey its bytes read one by one would give.
TEST_F(ConvertTest, SixteenBitPicturesBecomeEightBitPages) {
    const struct {
        const char* name;
        cv::Mat m;
        int r, g, b;
    } cases[] = {
        {"grey16.png", cv::Mat(20, 30, CV_16UC1, cv::Scalar(0xFF00)), 255, 255, 255},
        {"colour16.png", cv::Mat(20, 30, CV_16UC3, cv::Scalar(0x8080, 0, 0xFF00)), 255, 0, 128},
        {"alpha16.png", cv::Mat(20, 30, CV_16UC4, cv::Scalar(0, 0xFFFF, 0, 0xFFFF)), 0, 255, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearConvert(1);
        ASSERT_EQ(add(write(dir, c.name, c.m)), 0);
        const std::string pdf = dir.file(std::string(c.name) + ".pdf");
        ASSERT_EQ(convert(pdf), ERROR_GOOD);
        EXPECT_EQ(pageSizes(pdf).at(0), std::make_pair(30.0, 20.0));
        expectNear(renderedPixel(dir, pdf, 1, 15, 10), c.r, c.g, c.b);
    }
}

TEST(ImageLibraryPath, DerivedFromTheLibrarysOwnFolder) {
    using zvconvert::imageLibraryCandidates;
    EXPECT_EQ(imageLibraryCandidates("/opt/app/lib/libZvConvert.so").at(0),
              "/opt/app/lib/ZvImage/libZvImage.so");
    EXPECT_EQ(imageLibraryCandidates("/opt/app/ZvConvert/libZvConvert.so"),
              (std::vector<std::string>{"/opt/app/ZvImage/ZvImage/libZvImage.so",
                                        "/opt/app/ZvImage/libZvImage.so"}));
    EXPECT_EQ(imageLibraryCandidates("/opt/app/libZvConvert.so").at(0), "/opt/app/ZvImage/libZvImage.so");
    EXPECT_TRUE(imageLibraryCandidates("libZvConvert.so").empty());
    EXPECT_TRUE(imageLibraryCandidates("").empty());
}

// A copy of the staged library in a folder of its own, with or without an
// image library beside it.
struct CopiedLibrary {
    void* handle = nullptr;
    decltype(&AddFileToPDFList) addFile = nullptr;
    decltype(&ConvertToPDF) convertTo = nullptr;

    CopiedLibrary(const std::string& appDir) {
        const std::string src = zvtest::stageDir() + "/ZvConvert/libZvConvert.so";
        fs::create_directories(appDir);
        fs::copy_file(src, appDir + "/libZvConvert.so", fs::copy_options::overwrite_existing);
        handle = dlopen((appDir + "/libZvConvert.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        if (!handle) return;
        addFile = reinterpret_cast<decltype(addFile)>(dlsym(handle, "AddFileToPDFList"));
        convertTo = reinterpret_cast<decltype(convertTo)>(dlsym(handle, "ConvertToPDF"));
    }
};

TEST(ImageLibraryLoad, MissingOrIncompleteImageLibraryFailsTheJob) {
    zvtest::TempDir dir;
    const std::string png = write(dir, "a.png", redBlue(20, 10));
    const std::string jpg = write(dir, "a.jpg", redBlue(20, 10));
    struct Case {
        const char* app;
        bool fake;
    };
    for (const Case c : {Case{"bare", false}, Case{"fake", true}}) {
        SCOPED_TRACE(c.app);
        const std::string app = dir.file(c.app);
        if (c.fake) {
            fs::create_directories(app + "/ZvImage");
            fs::copy_file(ZV_FAKE_IMAGE_LIB, app + "/ZvImage/libZvImage.so");
        }
        CopiedLibrary lib(app);
        ASSERT_TRUE(lib.addFile && lib.convertTo);
        ASSERT_EQ(lib.addFile(const_cast<char*>(jpg.c_str())), 0);
        ASSERT_EQ(lib.addFile(const_cast<char*>(png.c_str())), 0);
        const std::string pdf = app + "/out.pdf";
        EXPECT_EQ(lib.convertTo(const_cast<char*>(pdf.c_str()), 80), ERROR_OPEN);
        EXPECT_FALSE(fs::exists(pdf));
        EXPECT_EQ(hiddenFiles(app), 0);
    }
}

}  // namespace
