// PDF conversion against the staged tree: the library reads the pictures
// through the decode service (its worker is the staged one); the PDFs are
// checked with pdfinfo, pdfimages, pdftoppm and qpdf.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "DecodeTesting.h"
#include "Helper/zv_codecs.h"
#include "ZvConvert.h"
#include "ZvImageHelper.h"
#include "child_limits.h"
#include "picture_claims.h"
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

// What the library logs (to standard output) while f runs.
template <class F>
std::string logOf(const zvtest::TempDir& dir, F&& f) {
    const std::string path = dir.file("job.log");
    std::fflush(stdout);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int saved = dup(1);
    if (file < 0 || saved < 0 || dup2(file, 1) < 0) {
        ADD_FAILURE() << "standard output cannot be caught";
        f();
        return std::string();
    }
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(file);
    const std::string log = zvtest::readFile(path);
    std::remove(path.c_str());
    return log;
}

// The log's lines that hold every one of the words.
std::vector<std::string> linesWith(const std::string& log, const std::vector<std::string>& words) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        bool all = true;
        for (const std::string& w : words) all = all && line.find(w) != std::string::npos;
        if (all) out.push_back(line);
    }
    return out;
}

// A job of the one picture at path into pdf: its result and its log.
struct Job {
    long rc = -100;
    std::string log;
};
Job jobOf(const zvtest::TempDir& dir, const std::string& path, const std::string& pdf) {
    Job j;
    ClearConvert(1);
    if (add(path) != 0) return j;
    j.log = logOf(dir, [&] { j.rc = convert(pdf); });
    return j;
}

// How a page of a TIFF file is broken: its directory says R, G, B of two
// samples a pixel; it declares 20000 x 20000 pixels.
enum class Broken { TwoSampleRgb, AboveTheLimit };

// A TIFF file of the pages given (8-bit grey or B, G, R pictures), each in
// one deflated strip; the page `broken` (from 0), if any, broken so.
bool writeTiff(const std::string& path, const std::vector<cv::Mat>& pages, int broken = -1,
               Broken how = Broken::TwoSampleRgb) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    bool ok = true;
    for (size_t i = 0; i < pages.size() && ok; ++i) {
        const cv::Mat& m = pages[i];
        const int ch = m.channels();
        const bool isBroken = static_cast<int>(i) == broken;
        const bool huge = isBroken && how == Broken::AboveTheLimit;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(huge ? 20000 : m.cols));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(huge ? 20000 : m.rows));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(isBroken && !huge ? 2 : ch));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, ch == 1 && !isBroken ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(huge ? 20000 : m.rows));
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(i), static_cast<uint16_t>(pages.size()));
        std::vector<unsigned char> rows(m.total() * ch);
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x)
                for (int c = 0; c < ch; ++c)  // R, G, B in the file
                    rows[(size_t(y) * m.cols + x) * ch + c] = m.ptr(y)[x * ch + (ch == 3 ? 2 - c : c)];
        if (isBroken) {
            const zvtest::Bytes some = zvtest::deflated(zvtest::Bytes(64, 7));
            ok = TIFFWriteRawStrip(t, 0, const_cast<unsigned char*>(some.data()), static_cast<tmsize_t>(some.size())) > 0;
        } else {
            ok = TIFFWriteEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(rows.size())) > 0;
        }
        ok = ok && TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return ok;
}

// A page of one colour (B, G, R).
cv::Mat flat(int w, int h, const cv::Scalar& bgr) { return cv::Mat(h, w, CV_8UC3, bgr); }
const cv::Scalar kRed(0, 0, 255), kGreen(0, 255, 0), kBlue(255, 0, 0);

// A GIF of `frames` frames of 1 x 1 pixel.
zvtest::Bytes gifOfFrames(int frames) {
    zvtest::Bytes g = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0};
    const unsigned char colours[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    g.insert(g.end(), colours, colours + 12);
    for (int i = 0; i < frames; ++i) {
        const unsigned char control[8] = {0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00};
        g.insert(g.end(), control, control + 8);
        const unsigned char image[10] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0};
        g.insert(g.end(), image, image + 10);
        // LZW of minimum code size 2: clear, the colour index, end.
        const unsigned codes = 4u | (static_cast<unsigned>(i % 4) << 3) | (5u << 6);
        const unsigned char data[5] = {0x02, 0x02, static_cast<unsigned char>(codes & 0xFF),
                                       static_cast<unsigned char>(codes >> 8), 0x00};
        g.insert(g.end(), data, data + 5);
    }
    g.push_back(0x3B);
    return g;
}

zvtest::Bytes be32(uint32_t v) {
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v)};
}

// An animated PNG of two frames of w x h: the picture of its own data is the
// first, `first`; a second frame follows in its animation chunks.
zvtest::Bytes animatedPng(const cv::Mat& first, const cv::Mat& second) {
    const zvtest::Bytes png = zvtest::encode(".png", first);
    auto frameControl = [&](uint32_t sequence) {
        zvtest::Bytes d = be32(sequence);
        for (uint32_t v : {uint32_t(first.cols), uint32_t(first.rows), 0u, 0u}) {
            const zvtest::Bytes b = be32(v);
            d.insert(d.end(), b.begin(), b.end());
        }
        const unsigned char tail[6] = {0, 1, 0, 10, 0, 0};  // 1/10 s, no disposal, source
        d.insert(d.end(), tail, tail + 6);
        return zvtest::PngChunk{"fcTL", d};
    };
    zvtest::Bytes control = be32(2);  // two frames
    const zvtest::Bytes plays = be32(0);
    control.insert(control.end(), plays.begin(), plays.end());
    // The second frame's data: its rows, each with filter 0, as zlib data.
    zvtest::Bytes rows;
    for (int y = 0; y < second.rows; ++y) {
        rows.push_back(0);
        for (int x = 0; x < second.cols; ++x) {
            const cv::Vec3b p = second.at<cv::Vec3b>(y, x);
            rows.insert(rows.end(), {p[2], p[1], p[0]});
        }
    }
    zvtest::Bytes frame = be32(2);
    const zvtest::Bytes z = zvtest::deflated(rows);
    frame.insert(frame.end(), z.begin(), z.end());
    return zvtest::pngWithChunks(png, {{"acTL", control}, frameControl(0)}, {frameControl(1), {"fdAT", frame}});
}

// Bytes the live decode workers of this process have read (rchar).
uint64_t workerReadBytes() { return zvtest::bytesReadByProcesses(zvdec::testing::workerPids()); }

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
    // A job of one small picture, so that what a first job loads (libharu,
    // the decode client's first worker) is there before a child that
    // counts its memory is started.
    void runOneJob() {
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

// Whether the job's log names the picture at path, once, with all the words,
// in the line of a page that was not written.
bool logsOnce(const Job& j, const std::string& path, const std::vector<std::string>& words) {
    std::vector<std::string> all = words;
    all.push_back(path);
    all.push_back("not written");
    const size_t n = linesWith(j.log, all).size();
    if (n != 1) ADD_FAILURE() << n << " lines name " << path << " so:\n" << j.log;
    return n == 1;
}

// For a child: 0 when a job of the one picture at path into pdf gives the
// decode failure, its log saying why once: that the picture is above the
// pixel limit, or what `why` says (4: it says something else).
int refusedOverLimit(const zvtest::TempDir& dir, const std::string& path, const std::string& pdf,
                     const char* why = "limit") {
    const Job j = jobOf(dir, path, pdf);
    if (j.rc != ERROR_DECODE_FAILED) return 3;
    return logsOnce(j, path, {why}) ? 0 : 4;
}

// Small files whose headers claim far more pixels than the limit fail the
// job with the decode failure, and the log says they are above the limit:
// in a child that may only grow by 128 MB, so that decoding the claimed
// size in the job's process would end it.
TEST_F(ConvertTest, PicturesDeclaringTooManyPixelsFailTheJobCheaply) {
    const struct {
        const char* name;
        zvtest::Bytes bytes;
    } cases[] = {
        {"bomb.JPG", zvtest::jpegClaiming(32767, 32767)},  // not "jpg": decoded for a pixel page
        {"bomb.png", zvtest::pngClaiming(20000, 20000)},
        {"above.png", zvtest::pngClaiming(10001, 10000)},
    };
    ASSERT_NO_FATAL_FAILURE(runOneJob());
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writeBytes(path, c.bytes));
        const zvtest::ChildResult r =
            zvtest::runLimited([&]() { return refusedOverLimit(dir, path, pdf); }, size_t(128) << 20, 60);
        EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
        EXPECT_FALSE(fs::exists(pdf));
    }
}

// JPEG files are embedded as they are, but only where the size their header
// declares, as the decoders read it, is within the pixel limit: one above
// it fails the job with the decode failure, the log says why, and it is not
// handed to a viewer in a page.
TEST_F(ConvertTest, EmbeddedJpegsAreHeldToThePixelLimit) {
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
        const Job alone = jobOf(dir, path, pdf);
        EXPECT_EQ(alone.rc, ERROR_DECODE_FAILED);
        EXPECT_TRUE(logsOnce(alone, path, {"limit"}));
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

// The bytes a page holds for a file that is `clean` with litter between its
// markers: clean's segments before the frame, then the file from the frame's
// marker on, as it is.
std::string plainBeforeFrame(const zvtest::Bytes& clean, const zvtest::Bytes& file) {
    const size_t cleanFrame = zvtest::jpegFrameOffset(clean) - 2;
    const size_t length = 2 + ((clean[cleanFrame + 2] << 8) | clean[cleanFrame + 3]);
    const auto segment = clean.begin() + long(cleanFrame);
    const auto inFile = std::search(file.begin(), file.end(), segment, segment + long(length));
    if (inFile == file.end()) return std::string();
    std::string out(clean.begin(), segment);
    out.append(inFile, file.end());
    return out;
}

// The file with one more FF before the first stuffed byte (FF 00) of its
// scan: FF FF 00, which libjpeg-turbo's decoders read otherwise than FF 00.
zvtest::Bytes withFillInScan(const zvtest::Bytes& jpeg) {
    size_t scan = zvtest::jpegFrameOffset(jpeg);
    while (scan + 3 < jpeg.size() && !(jpeg[scan] == 0xFF && jpeg[scan + 1] == 0xDA)) ++scan;
    for (size_t at = scan + 2 + ((jpeg[scan + 2] << 8) | jpeg[scan + 3]); at + 1 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0x00) {
            zvtest::Bytes out(jpeg.begin(), jpeg.begin() + long(at));
            out.push_back(0xFF);
            out.insert(out.end(), jpeg.begin() + long(at), jpeg.end());
            return out;
        }
    }
    return zvtest::Bytes();
}

// JPEGs with what the decoders pass over between their markers: fill bytes
// (FF) before any marker, stray bytes, markers without data. Each loads
// as it is. Its page holds its segments before the frame without them, as
// libharu reads them, and from the frame on the file's bytes as they are,
// which a viewer decodes as the decoders here do.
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
        const std::string held = plainBeforeFrame(c.clean, file);
        ASSERT_FALSE(held.empty());
        EXPECT_NE(bytes.find(held), std::string::npos)
            << "the page does not hold the file from its frame on, as it is";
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

// A scan is never rewritten: a JPEG whose scan holds FF FF 00, with and
// without fill bytes before its frame, goes in with its scan as it is, so a
// viewer decodes the picture the decoders here make of the file.
TEST_F(ConvertTest, AScanGoesInAsItIs) {
    cv::Mat noise(48, 64, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    const zvtest::Bytes jpeg = zvtest::encode(".jpg", noise);
    const zvtest::Bytes scanFill = withFillInScan(jpeg);
    ASSERT_FALSE(scanFill.empty()) << "no stuffed byte in the scan";
    const auto frame = [](unsigned char m) { return m == 0xC0; };
    const struct {
        const char* name;
        zvtest::Bytes file;
    } cases[] = {
        {"FF FF 00 in the scan", scanFill},
        {"and fill bytes before the frame", withBeforeMarkers(scanFill, frame, {0xFF, 0xFF, 0xFF})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearConvert(1);
        ASSERT_EQ(add(zvtest::save(dir, "scan.jpg", c.file)), 0);
        const std::string pdf = dir.file("scan.pdf");
        ASSERT_EQ(convert(pdf), ERROR_GOOD);
        const std::vector<ImageInfo> ims = images(pdf);
        ASSERT_EQ(ims.size(), 1u);
        EXPECT_EQ(ims[0].enc, "jpeg");
        const size_t at = zvtest::jpegFrameOffset(jpeg) - 2;
        const std::string fromFrame(c.file.end() - long(jpeg.size() - at + 1), c.file.end());
        EXPECT_NE(zvtest::readFile(pdf).find(fromFrame), std::string::npos)
            << "the page does not hold the file's scan as it is";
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

// JPEGs that do not load still fail the job, with fill bytes too, and write
// nothing; the log says why, once. One whose header declares more than the
// pixel limit gives the decode failure (406), and so do those whose header
// gives the decoders no size: cut before the frame, a kind of frame they do
// not read (lossless). Those that neither libharu nor the decoders read give
// the writer's failure (402): stray
// bytes after the start marker (the decoders take for a JPEG only a file
// that starts FF D8 FF; its decoded page fails).
TEST_F(ConvertTest, JpegsThatDoNotLoadStillFailTheJob) {
    zvtest::Bytes lossless = zvtest::encode(".jpg", redBlue(40, 30));
    lossless.at(zvtest::jpegFrameOffset(lossless) - 1) = 0xC3;  // a frame kind no decoder here reads
    const zvtest::Bytes fill = {0xFF, 0xFF, 0xFF};
    const struct {
        const char* name;
        zvtest::Bytes file;
        long result;
        const char* why;
    } cases[] = {
        {"above the limit", withBeforeMarkers(zvtest::jpegClaiming(10001, 10000), any, fill), ERROR_DECODE_FAILED,
         "limit"},
        {"cut before its frame", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'},
         ERROR_DECODE_FAILED, "no size"},
        {"stray bytes after the start marker", withBeforeMarkers(zvtest::encode(".jpg", redBlue(40, 30)),
                                                                 [](unsigned char m) { return m == 0xE0; }, {0x12}),
         ERROR_STATE, "decode"},
        {"a lossless frame", lossless, ERROR_DECODE_FAILED, "no size"},
        {"a lossless frame, with fill bytes", withBeforeMarkers(lossless, any, fill), ERROR_DECODE_FAILED, "no size"},
        {"no picture at all", {'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}, ERROR_STATE, "no JPEG"},
    };
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = zvtest::save(dir, "bad.jpg", c.file);
        for (const bool older : {false, true}) {
            ClearConvert(1);
            if (older) {
                ASSERT_TRUE(zvtest::writeFile(pdf, "older file"));
                ASSERT_EQ(add(write(dir, "good.jpg", redBlue(40, 30))), 0);
            }
            ASSERT_EQ(add(path), 0);
            Job j;
            j.log = logOf(dir, [&] { j.rc = convert(pdf); });
            EXPECT_EQ(j.rc, c.result);
            EXPECT_TRUE(logsOnce(j, path, {c.why}));
            if (older)
                EXPECT_EQ(zvtest::readFile(pdf), "older file");
            else
                EXPECT_FALSE(fs::exists(pdf));
            EXPECT_EQ(hiddenFiles(dir.path()), 0);
        }
        fs::remove(pdf);
    }
}

// The PDF of the one picture at path made in a child with room for
// gigabytes: exit code 0 when the job succeeded having read at most
// readAtMost bytes, its own reads and its decode workers' together (2: the
// file not taken, 3: the job failed, 4: it read more).
zvtest::MeasuredChild convertInChild(const std::string& path, const std::string& pdf, uint64_t readAtMost,
                                     unsigned seconds) {
    return zvtest::runMeasured(
        [&]() {
            const uint64_t before = zvtest::bytesReadByProcess() + workerReadBytes();
            ClearConvert(1);
            if (add(path) != 0) return 2;
            if (convert(pdf) != ERROR_GOOD) return 3;
            const uint64_t read = zvtest::bytesReadByProcess() + workerReadBytes() - before;
            if (read > readAtMost) std::fprintf(stderr, "read %llu bytes\n", static_cast<unsigned long long>(read));
            return read > readAtMost ? 4 : 0;
        },
        size_t(3) << 30, seconds);
}

// What the decode workers read to start (their libraries), besides any
// picture.
constexpr uint64_t kWorkerStartReads = uint64_t(8) << 20;

struct LongFile {
    const char* name;
    zvtest::Bytes start;
    uint64_t length;
    uint64_t embedded;  // bytes of the file in the page; 0: decoded for its page
    double width, height;
};

// The job of each file in a child whose reads and memory are counted: the
// page, at the cost of the bytes embedded (held a few times over: the read,
// libharu's copies, the saved document) and not of the file's length.
void expectCostOfTheirPictures(const zvtest::TempDir& dir, const std::vector<LongFile>& cases) {
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writeSparse(path, zvtest::withHoles(c.start, c.length)));
        const zvtest::MeasuredChild m = convertInChild(path, pdf, c.embedded + kWorkerStartReads, 60);
        EXPECT_TRUE(m.result.exited && m.result.code == 0) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, 8 * c.embedded + (size_t(32) << 20));
        EXPECT_EQ(pageSizes(pdf), (std::vector<std::pair<double, double>>{{c.width, c.height}}));
        EXPECT_GE(fs::file_size(pdf), c.embedded);
        EXPECT_LT(fs::file_size(pdf), c.embedded + (uint64_t(64) << 10));
        if (c.embedded) {
            EXPECT_NE(zvtest::readFile(pdf).find(std::string(c.start.begin(), c.start.end())), std::string::npos)
                << "the JPEG is not in the page as it is";
        }
        EXPECT_EQ(hiddenFiles(dir.path()), 0);
        fs::remove(pdf);
        fs::remove(path);
    }
}

// Files of 2^31 - 1 bytes, all holes but for a 1 x 1 picture at their
// start. The PNG is decoded for its page reading its picture only. The JPEG
// goes in as it is, from its start up to what a picture of its size may use
// at most (zvconvert::jpegBytesAtMost): it costs that bound, not the file.
TEST_F(ConvertTest, FilesLongerThanTheirPicturesCostTheJobTheirPictureOnly) {
    ASSERT_NO_FATAL_FAILURE(runOneJob());
    expectCostOfTheirPictures(
        dir, {{"one.png", zvtest::encode(".png", redBlue(1, 1)), 0x7FFFFFFF, 0, 3, 3},  // the least page side
              {"one.jpg", zvtest::encode(".jpg", redBlue(1, 1)), 0x7FFFFFFF, zvconvert::jpegBytesAtMost(1, 1), 3, 3}});
}

// A phone's 640 x 480 JPEG with 20 MB after its picture (a clip) goes in
// whole, as it is; with 64 MB after it, up to the bound of its picture. A
// TIFF with a large second page gives both pages.
TEST_F(ConvertTest, APhonesJpegGoesInWithWhatFollowsItsPictureUpToItsBound) {
    const zvtest::Bytes phone = zvtest::encode(".jpg", redBlue(640, 480));
    ASSERT_LT(zvconvert::jpegBytesAtMost(640, 480), uint64_t(64) << 20);
    ASSERT_GT(zvconvert::jpegBytesAtMost(640, 480), uint64_t(20) << 20);
    ASSERT_NO_FATAL_FAILURE(runOneJob());
    expectCostOfTheirPictures(
        dir, {{"phone.jpg", phone, uint64_t(20) << 20, uint64_t(20) << 20, 640, 480},
              {"phone-long-clip.jpg", phone, uint64_t(64) << 20, zvconvert::jpegBytesAtMost(640, 480), 640, 480}});
    const std::string pages = dir.file("pages.tif");
    const std::string pdf = dir.file("out.pdf");
    ASSERT_TRUE(zvtest::writeSparse(pages, zvtest::sparseTiff({{8, 8}, {6000, 4000}})));
    ClearConvert(1);
    ASSERT_EQ(add(pages), 0);
    ASSERT_EQ(convert(pdf), ERROR_GOOD);
    EXPECT_EQ(pageSizes(pdf), (std::vector<std::pair<double, double>>{{8, 8}, {6000, 4000}}));
}

// A 1-bit 10000 x 10000 TIFF, decoded for its page, alone and padded with
// holes to 2^31 - 1 bytes: both make the same page at about the same
// memory, reading the picture only, in children whose memory and reads are
// counted.
TEST_F(ConvertTest, PaddedLargePicturesCostTheJobWhatTheirPictureCosts) {
    std::vector<zvtest::LargePicture> cases = zvtest::largePaddedPictures();
    // A JPEG goes in as it is: one whose header lets it take all of such a
    // file is read whole (the test above holds JPEGs to their bound).
    cases.erase(std::remove_if(cases.begin(), cases.end(),
                               [](const zvtest::LargePicture& c) { return std::string(c.name) == "flat.jpg"; }),
                cases.end());
    ASSERT_FALSE(cases.empty());
    ASSERT_NO_FATAL_FAILURE(runOneJob());
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t growth[2] = {0, 0};
        uint64_t pdfBytes[2] = {0, 0};
        for (int padded = 0; padded < 2; ++padded) {
            const std::string path = dir.file(std::string(padded ? "padded-" : "") + c.name);
            ASSERT_TRUE(zvtest::writeSparse(path, padded ? c.padded : c.plain));
            const zvtest::MeasuredChild m = convertInChild(path, pdf, c.pictureBytes + kWorkerStartReads, 60);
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
// job with the decode failure at once, the log saying it is above the
// limit (the OpenEXR one, its decoder's failure), writes nothing and costs the job's process no more than a small
// picture: in a child whose rise in resident memory is measured, with room
// enough that a decode would not be stopped by it. A usual TIFF makes its
// page.
TEST_F(ConvertTest, PicturesAboveTheLimitFailTheJobInEveryFormat) {
    const struct {
        const char* name;
        zvtest::Bytes bytes;
        const char* why;
    } cases[] = {
        {"repeated-width.png", zvtest::packedTiff(30000, 30000, 16), "limit"},
        {"wide.tif", zvtest::packedTiff(10500, 10000), "limit"},
        {"wide.hdr", zvtest::radianceRle(10500, 10000), "limit"},
        {"wide.exr", zvtest::exrClaiming(10500, 10000), "decode failed"},  // claims it
    };
    ASSERT_NO_FATAL_FAILURE(runOneJob());
    EXPECT_EQ(jobOf(dir, write(dir, "usual.tif", redBlue(20, 10)), dir.file("usual.pdf")).rc, ERROR_GOOD);
    EXPECT_EQ(pageSizes(dir.file("usual.pdf")), (std::vector<std::pair<double, double>>{{20, 10}}));
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.empty()) continue;  // no OpenEXR writer in this build
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writeBytes(path, c.bytes));
        const zvtest::MeasuredChild m =
            zvtest::runMeasured([&]() { return refusedOverLimit(dir, path, pdf, c.why); }, size_t(3) << 30, 60);
        EXPECT_TRUE(m.result.exited && m.result.code == 0) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, size_t(200) << 20);
        EXPECT_FALSE(fs::exists(pdf));
        EXPECT_EQ(hiddenFiles(dir.path()), 0);
    }
}

// What a job of the one picture at path gives, as its decoder answers on
// the file itself: a page where cv::imread (IMREAD_UNCHANGED) gives samples
// of 8 or 16 bits in 1, 3 or 4 channels, else the decode failure.
long decoderAnswer(const std::string& path) {
    cv::Mat m;
    try {
        m = zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        return ERROR_DECODE_FAILED;
    }
    const bool pageForm = (m.depth() == CV_8U || m.depth() == CV_16U) &&
                          (m.channels() == 1 || m.channels() == 3 || m.channels() == 4);
    return !m.empty() && pageForm ? ERROR_GOOD : ERROR_DECODE_FAILED;
}

// Listed pictures whose decoders read only files (DICOM, Radiance,
// OpenEXR), small and above the limit, give what their decoders give (a
// page, or the decode failure: above the limit, or floating-point samples,
// which have no page form) without a copy of their bytes in any folder:
// nothing appears in /tmp or in the temporary folder (TMPDIR,
// OPENCV_TEMP_PATH), not even for a moment, also where the decode worker
// runs.
TEST_F(ConvertTest, NoCopyOfAListedPictureIsMadeInAFolder) {
    const cv::Mat colour = redBlue(20, 10);
    const zvtest::Bytes exr = zvtest::exrOf(colour.data, colour.cols, colour.rows);
    const struct {
        const char* name;
        zvtest::Bytes bytes;
    } cases[] = {
        {"small.dcm", zvtest::dicomPicture(64, 48, 64 * 48)},
        {"big.dcm", zvtest::dicomPicture(20000, 20000, 3600)},
        {"small.hdr", zvtest::radianceRle(64, 48)},
        {"wide.hdr", zvtest::radianceRle(10500, 10000)},
        {"small.exr", exr},
        {"wide.exr", zvtest::exrClaiming(10500, 10000)},
    };
    ASSERT_NO_FATAL_FAILURE(runOneJob());
    const zvtest::ChildResult r = zvtest::runWithPrivateTmp(
        [&](const std::string& folder) {
            int code = 0;
            for (const auto& c : cases) {
                if (c.bytes.empty()) continue;  // no OpenEXR writer in this build
                const std::string path = folder + "/" + c.name;
                if (!zvtest::writeBytes(path, c.bytes)) return 2;
                const long want = decoderAnswer(path);
                ClearConvert(1);
                if (add(path) != 0) return 3;
                const std::string pdf = path + ".pdf";
                const long rc = convert(pdf);
                if (rc != want || fs::exists(pdf) != (want == ERROR_GOOD)) {
                    std::fprintf(stderr, "%s: %ld, the decoder's answer %ld\n", c.name, rc, want);
                    code = 4;
                }
            }
            return code;
        },
        size_t(3) << 30, 60);
    if (r.exited && r.code == zvtest::kNoPrivateTmp) GTEST_SKIP() << "needs a mount namespace (the superuser)";
    EXPECT_TRUE(r.exited && r.code == 0) << r.describe();
}

// For a child: 0 when a job of the one hostile picture at path into pdf
// ended within the decode service's bounds: with a page (its decoder read
// it within them), or with the decode failure and the log saying why, once
// (3: another result, 4: not so logged).
int endsWithinTheBounds(const zvtest::TempDir& dir, const std::string& path, const std::string& pdf) {
    const Job j = jobOf(dir, path, pdf);
    if (j.rc == ERROR_GOOD) return 0;
    if (j.rc != ERROR_DECODE_FAILED) return 3;
    return logsOnce(j, path, {}) ? 0 : 4;
}

// After such a job: where it made its page, the page has the size the
// decoder gives on the file itself (a point a pixel, a side past a page's
// 14400 points scaled down with the picture, one below 3 points stretched);
// otherwise nothing was written.
void expectThePlainPicture(const std::string& path, const std::string& pdf) {
    if (!fs::exists(pdf)) return;
    const cv::Mat plain = zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(plain.empty()) << "a page of a picture its decoder does not read";
    const double scale = std::min(1.0, 14400.0 / std::max(plain.cols, plain.rows));
    const auto side = [scale](int pixels) { return std::clamp(pixels * scale, 3.0, 14400.0); };
    const auto pages = pageSizes(pdf);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NEAR(pages[0].first, side(plain.cols), 0.01);
    EXPECT_NEAR(pages[0].second, side(plain.rows), 0.01);
}

// A job of the file of these bytes, in a child whose rise in resident
// memory stays below growth: it ends within the bounds, its page (if any)
// is the file's picture, and it leaves no hidden file behind.
void expectAJobWithinTheBounds(const zvtest::TempDir& dir, const std::string& name, const zvtest::Bytes& bytes,
                               const std::string& pdf, size_t growth) {
    const std::string path = dir.file(name);
    ASSERT_TRUE(zvtest::writeBytes(path, bytes));
    const zvtest::MeasuredChild m =
        zvtest::runMeasured([&]() { return endsWithinTheBounds(dir, path, pdf); }, size_t(1) << 30, 60);
    EXPECT_TRUE(m.result.exited && m.result.code == 0) << m.result.describe();
    EXPECT_LT(m.peakGrowthBytes, growth);
    ASSERT_NO_FATAL_FAILURE(expectThePlainPicture(path, pdf));
    fs::remove(pdf);
    EXPECT_EQ(hiddenFiles(dir.path()), 0);
}

// JPEG 2000 pictures of one-pixel tiles, whose decoding takes seconds to
// minutes and up to gigabytes for a few hundred bytes, end within the
// decode service's bounds (here a CPU budget of half a second a call):
// with their page where the decoder reads them within them, else with the
// decode failure and the log saying why; the job's own process does not
// grow for them (a child whose rise in resident memory is measured). A
// usual one makes its page.
TEST_F(ConvertTest, Jpeg2000TileGridsFarBeyondThePixelsCostNoMoreThanTheBounds) {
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
    // A first job before the children start.
    EXPECT_EQ(jobOf(dir, write(dir, "usual.jp2", redBlue(80, 60)), dir.file("usual.pdf")).rc, ERROR_GOOD);
    EXPECT_EQ(pageSizes(dir.file("usual.pdf")).at(0), std::make_pair(80.0, 60.0));
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(zvtest::writeBytes(path, c.bytes));
        const zvtest::MeasuredChild m = zvtest::runMeasured(
            [&]() {
                zvdec::testing::setCpuBudgetMs(500);
                return endsWithinTheBounds(dir, path, pdf);
            },
            size_t(1) << 30, 60);
        EXPECT_TRUE(m.result.exited && m.result.code == 0) << m.result.describe();
        EXPECT_LT(m.peakGrowthBytes, size_t(32) << 20);
        if (fs::exists(pdf)) {
            EXPECT_EQ(pageSizes(pdf), (std::vector<std::pair<double, double>>{{255, 257}}));
        }
        fs::remove(pdf);
        EXPECT_EQ(hiddenFiles(dir.path()), 0);
    }
}

// PNG files whose side data decompresses to far more than their picture
// (twenty compressed texts of 1 MiB each, before or after the picture
// data; a colour profile of 64 MiB), a few kilobytes each, end within the
// decode service's bounds: with the page of their picture where their
// decoder reads them within them, else with the decode failure and the log
// saying why; they cost the job's process no more than a small picture (a
// child whose rise in resident memory is measured). A PNG with a few texts
// and a small profile makes its page.
TEST_F(ConvertTest, PngSideDataBombsCostTheJobNoMoreThanTheirPicture) {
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
    // A first job before the children start.
    ASSERT_EQ(add(usual), 0);
    ASSERT_EQ(convert(dir.file("usual.pdf")), ERROR_GOOD);
    EXPECT_EQ(pageSizes(dir.file("usual.pdf")).at(0), std::make_pair(20.0, 10.0));
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), size_t(100) << 10);
        ASSERT_NO_FATAL_FAILURE(expectAJobWithinTheBounds(dir, c.name, c.bytes, pdf, size_t(8) << 20));
    }
}

// Small files whose data gives far more than their pixels, which the
// decoder alone takes whole, end within the decode service's bounds: with
// their page where the decoder reads them within them, else with the decode
// failure and the log saying why; the job's own process does not grow for
// them (a child whose rise in resident memory is measured). PNG files whose
// picture data inflates 256 MiB of zeros past their rows, of a 1 x 1 and a
// 2048 x 2048 bilevel picture; a TIFF of 12000 strips sharing one JPEG
// stream of 99 scans. A usual job runs after each.
TEST_F(ConvertTest, PicturesGivingFarMoreThanTheirPixelsCostNoMoreThanTheBounds) {
    using zvtest::PngDeflate;
    const struct {
        const char* name;
        zvtest::Bytes bytes;
    } cases[] = {
        {"one-pixel.png", zvtest::pngOfRows(1, 1, 8, 0, false, PngDeflate::Best, 256)},
        {"bilevel.png", zvtest::pngOfRows(2048, 2048, 1, 0, false, PngDeflate::Best, 256, 0, true)},
        {"scans.tif", zvtest::sharedStripsTiff(zvtest::jpegOfScans(16, 16, 99), 7, 16, 16, 12000)},
    };
    ASSERT_NO_FATAL_FAILURE(runOneJob());
    const std::string pdf = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(expectAJobWithinTheBounds(dir, c.name, c.bytes, pdf, size_t(32) << 20));
        ASSERT_NO_FATAL_FAILURE(runOneJob());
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

// The colour of a page's middle, rendered.
cv::Vec3b middleOf(const zvtest::TempDir& dir, const std::string& pdf, int page,
                   const std::vector<std::pair<double, double>>& sizes) {
    const auto& size = sizes.at(static_cast<size_t>(page - 1));
    return renderedPixel(dir, pdf, page, static_cast<int>(size.first) / 2, static_cast<int>(size.second) / 2);
}

// Every page of a multi-page picture becomes a page, in order, then the
// next picture's pages: a 2-page TIFF and a JPEG give 3 pages, a 10-page
// TIFF 10, pages of grey and colour each keep theirs. Progress counts the
// listed pictures.
TEST_F(ConvertTest, MultiPagePicturesGiveEveryPageInOrder) {
    struct Page {
        int w, h;
        cv::Scalar colour;  // B, G, R; grey when all three are equal
    };
    auto pagesOf = [](const std::vector<Page>& pages) {
        std::vector<cv::Mat> out;
        for (const Page& p : pages) {
            const bool grey = p.colour[0] == p.colour[1] && p.colour[1] == p.colour[2];
            out.push_back(grey ? cv::Mat(p.h, p.w, CV_8UC1, cv::Scalar(p.colour[0])) : flat(p.w, p.h, p.colour));
        }
        return out;
    };
    const std::vector<Page> two = {{30, 20, kRed}, {40, 10, kGreen}};
    std::vector<Page> ten;
    for (int i = 0; i < 10; ++i) ten.push_back({20 + i, 12 + i, i % 2 ? kBlue : cv::Scalar(40 + 20 * i, 40 + 20 * i, 40 + 20 * i)});
    const std::vector<Page> three = {{24, 24, cv::Scalar(90, 90, 90)}, {36, 18, kBlue}, {18, 36, kRed}};
    ASSERT_TRUE(writeTiff(dir.file("two.tif"), pagesOf(two)));
    ASSERT_TRUE(writeTiff(dir.file("ten.tiff"), pagesOf(ten)));
    // OpenCV's own writer, LZW and all.
    ASSERT_TRUE(zvutil::codecs::imwrite(dir.file("three.tif"), pagesOf(three)));
    write(dir, "blue.jpg", flat(50, 40, kBlue));
    write(dir, "green.png", flat(16, 16, kGreen));
    const std::vector<Page> jpg = {{50, 40, kBlue}}, png = {{16, 16, kGreen}};
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::vector<Page>> pages;  // each file's
    } cases[] = {
        {"a 2-page TIFF and a JPEG", {"two.tif", "blue.jpg"}, {two, jpg}},
        {"a 10-page TIFF", {"ten.tiff"}, {ten}},
        {"a JPEG, a 3-page TIFF, a PNG", {"blue.jpg", "three.tif", "green.png"}, {jpg, three, png}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearConvert(1);
        g_progress.clear();
        RegConvertProgressCB(recordProgress);
        for (const std::string& f : c.files) ASSERT_EQ(add(dir.file(f)), 0);
        const std::string pdf = dir.file("pages.pdf");
        ASSERT_EQ(convert(pdf), ERROR_GOOD);
        RegConvertProgressCB(nullptr);
        const int n = static_cast<int>(c.files.size());
        std::vector<std::pair<int, int>> progress;
        for (int i = 1; i <= n; ++i) progress.emplace_back(i, n);
        EXPECT_EQ(g_progress, progress);
        EXPECT_TRUE(qpdfClean(pdf));
        std::vector<Page> want;
        for (const auto& p : c.pages) want.insert(want.end(), p.begin(), p.end());
        const auto sizes = pageSizes(pdf);
        ASSERT_EQ(sizes.size(), want.size());
        const std::vector<ImageInfo> ims = images(pdf);
        ASSERT_EQ(ims.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            EXPECT_EQ(sizes[i], std::make_pair(double(want[i].w), double(want[i].h)));
            const cv::Scalar& b = want[i].colour;
            const bool grey = b[0] == b[1] && b[1] == b[2];
            if (ims[i].enc != "jpeg") {
                EXPECT_EQ(ims[i].color, grey ? "gray" : "rgb");
            }
            expectNear(middleOf(dir, pdf, static_cast<int>(i) + 1, sizes), int(b[2]), int(b[1]), int(b[0]));
        }
        fs::remove(pdf);
    }
}

// A page that does not decode fails the job, whichever page it is and
// whatever the other pages: nothing is written (no PDF short of a page),
// and the log names the file and the page once, with the reason. A page
// whose directory its decoder refuses (R, G, B of two samples) and one
// above the pixel limit.
TEST_F(ConvertTest, APageThatDoesNotDecodeFailsTheJobNamingFileAndPage) {
    const std::vector<cv::Mat> pages = {flat(20, 10, kRed), flat(20, 10, kGreen), flat(20, 10, kBlue)};
    write(dir, "good.jpg", redBlue(40, 30));
    const struct {
        const char* name;
        Broken how;
        const char* why;
    } kinds[] = {{"two-sample RGB", Broken::TwoSampleRgb, "decode failed"},
                 {"above the limit", Broken::AboveTheLimit, "limit"}};
    for (const auto& k : kinds) {
        for (int broken = 0; broken < 3; ++broken) {
            SCOPED_TRACE(std::string(k.name) + ", page " + std::to_string(broken + 1));
            const std::string tif = dir.file("broken" + std::to_string(broken) + ".tif");
            ASSERT_TRUE(writeTiff(tif, pages, broken, k.how));
            for (const bool older : {false, true}) {
                ClearConvert(1);
                ASSERT_EQ(add(dir.file("good.jpg")), 0);
                ASSERT_EQ(add(tif), 0);
                const std::string pdf = dir.file("out.pdf");
                if (older) {
                    ASSERT_TRUE(zvtest::writeFile(pdf, "older file"));
                }
                Job j;
                j.log = logOf(dir, [&] { j.rc = convert(pdf); });
                EXPECT_EQ(j.rc, ERROR_DECODE_FAILED);
                EXPECT_TRUE(logsOnce(j, tif, {"page " + std::to_string(broken + 1) + " of 3", k.why}));
                if (older)
                    EXPECT_EQ(zvtest::readFile(pdf), "older file");
                else
                    EXPECT_FALSE(fs::exists(pdf));
                EXPECT_EQ(hiddenFiles(dir.path()), 0);
                fs::remove(pdf);
            }
        }
    }
}

// Animated pictures give the pages their decoders give. A GIF's frames are
// pages by QImageReader's count, but OpenCV's decoders take no GIF: the job
// fails at its first frame, as it did on any GIF. An animated PNG is one
// picture to the decoders (they read no animation chunks): its page is the
// picture of its own data.
TEST_F(ConvertTest, AnimatedPicturesGiveThePagesTheirDecodersGive) {
    const std::string gif = zvtest::save(dir, "frames.gif", gifOfFrames(3));
    const Job g = jobOf(dir, gif, dir.file("gif.pdf"));
    EXPECT_EQ(g.rc, ERROR_DECODE_FAILED);
    EXPECT_TRUE(logsOnce(g, gif, {"page 1 of 3"}));
    EXPECT_FALSE(fs::exists(dir.file("gif.pdf")));

    const std::string apng = zvtest::save(dir, "frames.png", animatedPng(flat(20, 10, kRed), flat(20, 10, kBlue)));
    ASSERT_EQ(decoderAnswer(apng), ERROR_GOOD);
    const std::string pdf = dir.file("apng.pdf");
    ASSERT_EQ(jobOf(dir, apng, pdf).rc, ERROR_GOOD);
    const auto sizes = pageSizes(pdf);
    ASSERT_EQ(sizes, (std::vector<std::pair<double, double>>{{20, 10}}));
    expectNear(middleOf(dir, pdf, 1, sizes), 255, 0, 0);
}

// The test's changes to a listed file between the job's reads of it.
struct Change {
    std::string path;        // the file to change
    int atPage = -2;         // after the read of this page (-1: its check or count)
    int times = 0;           // how many times more; -1: every time
    std::vector<std::string> contents;  // written in place in turn
    std::string renameFrom;  // or: this file is renamed over the path
    std::string target;      // the file changed, where not the one read
    size_t next = 0;
};
Change g_change;

// The file rewritten in place with each of contents in turn.
Change rewrite(const std::string& path, int atPage, int times, std::vector<std::string> contents) {
    Change c;
    c.path = path;
    c.atPage = atPage;
    c.times = times;
    c.contents = std::move(contents);
    return c;
}

// The file `from` renamed over target (the file read, unless given).
Change renameOver(const std::string& path, int atPage, const std::string& from, const std::string& target = "") {
    Change c;
    c.path = path;
    c.atPage = atPage;
    c.times = 1;
    c.renameFrom = from;
    c.target = target;
    return c;
}

void changeListed(const char* path, int page) {
    Change& c = g_change;
    if (c.path != path || page != c.atPage || c.times == 0) return;
    if (c.times > 0) --c.times;
    const std::string& target = c.target.empty() ? c.path : c.target;
    if (!c.renameFrom.empty()) {
        EXPECT_EQ(rename(c.renameFrom.c_str(), target.c_str()), 0);
        return;
    }
    // In place: the same file, other bytes.
    const std::string& bytes = c.contents[c.next++ % c.contents.size()];
    const int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// A listed file that changes while the job reads it never gives pages of
// two of its states: the job reads its pictures once more and gives the
// file's new state; where the file changes again, the job fails, writes
// nothing, and the log says the file changed. A name that another file
// takes while the job reads it is such a change: the job gives the file
// the name has then, and fails as that file fails.
TEST_F(ConvertTest, APictureThatChangesDuringTheJobGivesOneOfItsStatesOrFails) {
    const std::string tif = dir.file("pages.tif");
    const std::string redTif = dir.file("red.tif"), blueTif = dir.file("blue.tif");
    ASSERT_TRUE(writeTiff(redTif, {flat(30, 20, kRed), flat(30, 20, kRed)}));
    ASSERT_TRUE(writeTiff(blueTif, {flat(30, 20, kBlue), flat(30, 20, kBlue), flat(30, 20, kBlue)}));
    const std::string jpg = dir.file("page.jpg");
    const std::string redJpg = zvtest::readFile(write(dir, "red.jpg", flat(40, 30, kRed)));
    const std::string greenJpg = zvtest::readFile(write(dir, "green.jpg", flat(48, 32, kGreen)));
    // libharu does not read it: its page is decoded, after its check.
    const zvtest::Bytes arithmetic = arithmeticJpeg(40, 30, true);
    const std::string replacement = dir.file("replacement");
    const std::string first = write(dir, "first.png", flat(10, 10, kGreen));
    struct Case {
        const char* name;
        std::string listed, contents;  // the listed file and what it holds at the start
        Change change;
        long rc;
        std::vector<std::pair<double, double>> sizes;  // of the listed file's pages, after first.png's
        cv::Vec3b colour;                              // of those pages, R, G, B
        const char* why;                               // in the failure's log line
    };
    const std::string red = zvtest::readFile(redTif), blue = zvtest::readFile(blueTif);
    const std::vector<std::pair<double, double>> threePages = {{30, 20}, {30, 20}, {30, 20}};
    const std::vector<Case> cases = {
        {"a TIFF rewritten between its pages", tif, red, rewrite(tif, 0, 1, {blue}), ERROR_GOOD, threePages, {0, 0, 255}, ""},
        {"a TIFF rewritten after its count", tif, red, rewrite(tif, -1, 1, {blue}), ERROR_GOOD, threePages, {0, 0, 255}, ""},
        {"a TIFF rewritten all the time", tif, red, rewrite(tif, 0, -1, {blue, red}), ERROR_DECODE_FAILED, {}, {},
         "changed"},
        {"a TIFF's name taken by another file", tif, red, renameOver(tif, 0, replacement), ERROR_GOOD, threePages,
         {0, 0, 255}, ""},
        {"a JPEG rewritten after its check", jpg, redJpg, rewrite(jpg, -1, 1, {greenJpg}), ERROR_GOOD, {{48, 32}},
         {0, 255, 0}, ""},
        {"a JPEG rewritten all the time", jpg, redJpg, rewrite(jpg, -1, -1, {greenJpg, redJpg}), ERROR_DECODE_FAILED, {},
         {}, "changed"},
        {"a decoded JPEG's name taken by no picture", jpg, std::string(arithmetic.begin(), arithmetic.end()),
         renameOver(jpg, -1, replacement), ERROR_STATE, {}, {}, "no JPEG"},
    };
    zvconvert::testing::setAfterRead(changeListed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zvtest::writeFile(c.listed, c.contents));
        ASSERT_TRUE(zvtest::writeFile(replacement, c.rc == ERROR_STATE ? "not a picture at all" : blue));
        ClearConvert(1);
        ASSERT_EQ(add(first), 0);
        ASSERT_EQ(add(c.listed), 0);
        g_change = c.change;
        const std::string pdf = dir.file("out.pdf");
        Job j;
        j.log = logOf(dir, [&] { j.rc = convert(pdf); });
        g_change = Change();
        EXPECT_EQ(j.rc, c.rc);
        if (c.rc != ERROR_GOOD) {
            EXPECT_TRUE(logsOnce(j, c.listed, {c.why}));
            EXPECT_FALSE(fs::exists(pdf));
            continue;
        }
        EXPECT_EQ(linesWith(j.log, {c.listed, "read once more"}).size(), 1u) << j.log;
        EXPECT_TRUE(qpdfClean(pdf));
        std::vector<std::pair<double, double>> sizes = {{10, 10}};
        sizes.insert(sizes.end(), c.sizes.begin(), c.sizes.end());
        ASSERT_EQ(pageSizes(pdf), sizes);
        expectNear(middleOf(dir, pdf, 1, sizes), 0, 255, 0);
        for (size_t p = 2; p <= sizes.size(); ++p)
            expectNear(middleOf(dir, pdf, static_cast<int>(p), sizes), c.colour[0], c.colour[1], c.colour[2]);
        if (c.listed == jpg) {
            EXPECT_NE(zvtest::readFile(pdf).find(greenJpg), std::string::npos) << "not the new JPEG as it is";
        }
        fs::remove(pdf);
    }
    zvconvert::testing::setAfterRead(nullptr);
}

// A picture that changes after the job has read it is not read again:
// its pages are of the state read.
TEST_F(ConvertTest, APictureThatChangesAfterItWasReadKeepsItsPages) {
    const std::string tif = dir.file("pages.tif");
    ASSERT_TRUE(writeTiff(tif, {flat(30, 20, kRed), flat(30, 20, kRed)}));
    const std::string blueTif = dir.file("blue.tif");
    ASSERT_TRUE(writeTiff(blueTif, {flat(30, 20, kBlue)}));
    const std::string last = write(dir, "last.png", flat(10, 10, kGreen));
    ClearConvert(1);
    ASSERT_EQ(add(tif), 0);
    ASSERT_EQ(add(last), 0);
    g_change = renameOver(last, -1, blueTif, tif);  // renamed over the TIFF once the PNG is counted
    zvconvert::testing::setAfterRead(changeListed);
    const std::string pdf = dir.file("out.pdf");
    Job j;
    j.log = logOf(dir, [&] { j.rc = convert(pdf); });
    zvconvert::testing::setAfterRead(nullptr);
    g_change = Change();
    ASSERT_EQ(j.rc, ERROR_GOOD);
    EXPECT_TRUE(linesWith(j.log, {"read once more"}).empty()) << j.log;
    const auto sizes = pageSizes(pdf);
    ASSERT_EQ(sizes, (std::vector<std::pair<double, double>>{{30, 20}, {30, 20}, {10, 10}}));
    expectNear(middleOf(dir, pdf, 1, sizes), 255, 0, 0);
    expectNear(middleOf(dir, pdf, 2, sizes), 255, 0, 0);
    expectNear(middleOf(dir, pdf, 3, sizes), 0, 255, 0);
}

// Where no decode worker can be started (its executable missing), the job
// reads its pictures in its own process with the same decoders, and the
// log says so once: every page of a multi-page TIFF, a PNG, a JPEG as it
// is; a JPEG whose header declares more than the pixel limit is still
// refused, by the size libharu reads.
TEST_F(ConvertTest, WithoutADecodeWorkerTheJobDecodesInItsOwnProcess) {
    ASSERT_TRUE(writeTiff(dir.file("two.tif"), {flat(30, 20, kRed), flat(40, 10, kGreen)}));
    const std::string jpg = write(dir, "blue.jpg", flat(50, 40, kBlue));
    const std::string png = write(dir, "green.png", flat(16, 16, kGreen));
    const std::string bomb = zvtest::save(dir, "claims.jpg", zvtest::jpegClaiming(10001, 10000));
    zvdec::testing::stopWorkers();
    zvdec::testing::setWorkerPath(dir.file("no-such-worker"));
    struct Restore {
        ~Restore() {
            zvdec::testing::setWorkerPath("");
            zvdec::testing::stopWorkers();
        }
    } restore;
    const unsigned long inProcess = zvdec::testing::counters().inProcess;
    ClearConvert(1);
    for (const std::string& f : {dir.file("two.tif"), jpg, png}) ASSERT_EQ(add(f), 0);
    const std::string pdf = dir.file("here.pdf");
    Job j;
    j.log = logOf(dir, [&] { j.rc = convert(pdf); });
    ASSERT_EQ(j.rc, ERROR_GOOD) << j.log;
    EXPECT_EQ(linesWith(j.log, {"decoded in this process"}).size(), 1u) << j.log;
    EXPECT_GE(zvdec::testing::counters().inProcess, inProcess + 3);
    const auto sizes = pageSizes(pdf);
    ASSERT_EQ(sizes, (std::vector<std::pair<double, double>>{{30, 20}, {40, 10}, {50, 40}, {16, 16}}));
    expectNear(middleOf(dir, pdf, 1, sizes), 255, 0, 0);
    expectNear(middleOf(dir, pdf, 2, sizes), 0, 255, 0);
    expectNear(middleOf(dir, pdf, 3, sizes), 0, 0, 255);
    expectNear(middleOf(dir, pdf, 4, sizes), 0, 255, 0);
    EXPECT_NE(zvtest::readFile(pdf).find(zvtest::readFile(jpg)), std::string::npos);

    const Job refused = jobOf(dir, bomb, dir.file("bomb.pdf"));
    EXPECT_EQ(refused.rc, ERROR_DECODE_FAILED);
    EXPECT_TRUE(logsOnce(refused, bomb, {"limit"}));
    EXPECT_FALSE(fs::exists(dir.file("bomb.pdf")));
}

}  // namespace
