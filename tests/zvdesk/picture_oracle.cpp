#include "picture_oracle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <opencv2/imgcodecs.hpp>

#include "DecodeQt.h"
#include "Helper/zv_codecs.h"
#include "Helper/zv_readfile.h"
#include "decodedpicture.h"

namespace zvtest {

namespace {

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool sameMat(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty();
    if (a.size() != b.size() || a.type() != b.type()) return false;
    for (int r = 0; r < a.rows; ++r)
        if (std::memcmp(a.ptr(r), b.ptr(r), a.cols * a.elemSize()) != 0) return false;
    return true;
}

bool sameImage(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return a.format() == b.format() && a == b && a.dotsPerMeterX() == b.dotsPerMeterX() &&
           a.dotsPerMeterY() == b.dotsPerMeterY();
}

std::string matText(const cv::Mat& m) {
    if (m.empty()) return "none";
    return std::to_string(m.cols) + "x" + std::to_string(m.rows) + " type " + std::to_string(m.type());
}

std::string imageText(const QImage& i) {
    if (i.isNull()) return "none";
    return std::to_string(i.width()) + "x" + std::to_string(i.height()) + " format " +
           std::to_string(static_cast<int>(i.format())) + " density " + std::to_string(i.dotsPerMeterX()) + "/" +
           std::to_string(i.dotsPerMeterY());
}

bool isTiff(const std::string& path) {
    unsigned char h[4] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(h), 4)) return false;
    return (h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
           (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43));
}

unsigned long long fileBytes(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
}

// Qt's reader on the file itself as the worker sets it up: on an open file
// of no name, so that the reader is chosen from the content alone.
struct FileReader {
    explicit FileReader(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) ::close(fd);
        reader.setDevice(&file);
    }
    QFile file;
    QImageReader reader;
};

// The file's own read as request asks: frame `frame` jumped to, or, for a
// reader that cannot jump, read after the frames before it.
QImage fileRead(const std::string& path, const zvdec::QtRequest& request) {
    FileReader f(path);
    f.reader.setAutoTransform(request.autoTransform);
    if (request.frame > 0 && !f.reader.jumpToImage(request.frame)) {
        for (int i = 0; i < request.frame; ++i)
            if (f.reader.read().isNull()) return QImage();
    }
    const bool scaled = request.scaledWidth > 0 && request.scaledHeight > 0;
    if (scaled) {  // as the worker gives it
        f.reader.setScaledSize(QSize(request.scaledWidth, request.scaledHeight));
        QImage image = zvdec::qt::scaledReadTarget(f.reader, f.reader.size());
        if (!f.reader.read(&image)) return QImage();
        return image;
    }
    // Given an image of zeros of the size and format it declares, as the
    // worker gives its reader one in the answer's memory: a reader that
    // keeps it leaves there what it does not write, not what the heap held.
    const QSize declared = f.reader.size();
    QImage image = zvdec::qt::zeroedImage(declared, zvdec::qt::imageFormatOf(f.reader, declared));
    if (!f.reader.read(&image)) return QImage();
    return image;
}

QSize fileFrameSize(const std::string& path, int frame) {
    FileReader f(path);
    if (frame > 0 && f.reader.jumpToImage(frame)) return f.reader.size();
    return FileReader(path).reader.size();
}

// The reason of a DecodedPicture's last failure, without its status.
std::string reasonOf(const browser::DecodedPicture& p) {
    const QString why = p.why();
    const int colon = why.indexOf(QStringLiteral(": "));
    return colon < 0 ? std::string() : why.mid(colon + 2).toStdString();
}

// One question asked of the service and of the file.
class Asker {
public:
    Asker(const std::string& path, unsigned long long pixels, const OracleOptions& options, OracleAnswer& a)
        : path_(path), pixels_(pixels), options_(options), a_(a) {}

    // The service's call, measured for the memory it leaves where it fails.
    template <class F>
    auto service(F&& call) -> decltype(call()) {
        const size_t before = residentBytes();
        auto r = call();
        if (!r.ok()) grew(before);
        return r;
    }
    void grew(size_t before) {
        const size_t after = residentBytes();
        if (after > before) a_.failureGrowth = std::max(a_.failureGrowth, after - before);
    }

    // A picture question: `fromService` has status s; the file's own answer
    // is made by fileCall (twice where they differ: a reader that gives
    // the file itself two pictures is held to nothing).
    template <class T>
    void compare(const char* question, zvdec::Status s, const std::string& reason, const T& fromService,
                 const std::function<T()>& fileCall, const std::function<bool(const T&, const T&)>& same,
                 const std::function<std::string(const T&)>& text, bool* fileDecodes = nullptr) {
        const double start = threadCpuMs();
        const T fromFile = guarded(fileCall);
        const double cost = threadCpuMs() - start;
        const bool fileHas = !isNone(fromFile);
        if (fileDecodes) *fileDecodes = fileHas;
        if (fileHas && bounded(question, s, reason, cost)) return;
        if (same(fromService, fromFile)) return;
        if (!same(fromFile, guarded(fileCall))) return;
        apart(std::string(question) + ": the service gives " + text(fromService) + " (" + zvdec::statusName(s) +
              (reason.empty() ? "" : ": " + reason) + "), the file " + text(fromFile));
    }

    // Where s says the service stopped the call at its bounds: noted, with
    // what the file's own call cost; true then.
    bool bounded(const char* question, zvdec::Status s, const std::string& reason, double fileCpuMs) {
        if (s != zvdec::Status::OverLimit && s != zvdec::Status::Killed) return false;
        OracleBounded b;
        b.question = question;
        b.status = s;
        b.reason = reason;
        b.fileCpuMs = fileCpuMs;
        b.budgetMs = options_.cpuBudgetMs > 0 ? options_.cpuBudgetMs
                                              : static_cast<double>(zvdec::cpuBudgetMs(pixels_, fileBytes(path_)));
        a_.bounded.push_back(b);
        return true;
    }

    void apart(const std::string& what) { a_.apart.push_back(what); }

private:
    // The file's own call; no answer where the decoder throws (as OpenCV's
    // do for a picture above their limits).
    template <class T>
    static T guarded(const std::function<T()>& call) {
        try {
            return call();
        } catch (const std::exception&) {
            return T();
        }
    }
    static bool isNone(const cv::Mat& m) { return m.empty(); }
    static bool isNone(const QImage& i) { return i.isNull(); }

    const std::string& path_;
    unsigned long long pixels_;
    const OracleOptions& options_;
    OracleAnswer& a_;
};

}  // namespace

size_t residentBytes() {
    std::ifstream in("/proc/self/statm");
    size_t size = 0, resident = 0;
    in >> size >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

std::string OracleAnswer::summary() const {
    std::string s;
    for (const std::string& q : apart) s += q + "; ";
    for (const OracleBounded& b : bounded)
        s += b.question + ": " + zvdec::statusName(b.status) + " (" + b.reason + ") where the file's own call took " +
             std::to_string(static_cast<long>(b.fileCpuMs)) + " ms; ";
    return s;
}

OracleAnswer askServiceAndFile(const std::string& path, const OracleOptions& options) {
    OracleAnswer a;
    const QString name = QString::fromStdString(path);
    const std::function<bool(const cv::Mat&, const cv::Mat&)> sameM = [&](const cv::Mat& x, const cv::Mat& y) {
        // A picture above this process's own limit, which the file's call
        // here refuses, is no difference.
        if (options.filePixelLimit > 0 && y.empty() &&
            static_cast<long long>(x.rows) * x.cols > options.filePixelLimit)
            return true;
        return sameMat(x, y);
    };
    const std::function<std::string(const cv::Mat&)> textM = matText;
    const std::function<bool(const QImage&, const QImage&)> sameI = sameImage;
    const std::function<std::string(const QImage&)> textI = imageText;

    // What the file is, by Qt's reader (as the worker asks it: the format
    // before the size, the pages on a reader of their own) and OpenCV's
    // count.
    double start = threadCpuMs();
    QSize size;
    std::string format;
    int imageFormat = 0;
    {
        FileReader f(path);
        format = f.reader.format().toStdString();
        size = f.reader.size();
        imageFormat = static_cast<int>(zvdec::qt::imageFormatOf(f.reader, size));
    }
    a.width = size.isValid() ? size.width() : -1;
    a.height = size.isValid() ? size.height() : -1;
    const double describeCost = threadCpuMs() - start;
    start = threadCpuMs();
    a.pages = FileReader(path).reader.imageCount();
    const bool tiff = isTiff(path);
    int cvPages = -1;
    if (tiff) {
        try {
            cvPages = static_cast<int>(std::min<size_t>(zvutil::codecs::imcount(path), 1 << 30));
        } catch (const std::exception&) {
            cvPages = 0;  // as the worker counts a file the decoder throws on
        }
    }
    const double countCost = threadCpuMs() - start;
    Asker ask(path, size.isValid() ? static_cast<unsigned long long>(size.width()) * size.height() : 0, options, a);
    using Questions = OracleOptions::Questions;
    const bool firstPage = options.questions == Questions::All || options.questions == Questions::FirstPage;
    const bool secondOpenCv = options.questions == Questions::All || options.questions == Questions::SecondPageOpenCv;
    const bool secondQt = options.questions == Questions::All || options.questions == Questions::SecondPageQt;
    if (firstPage) {
        const size_t before = residentBytes();
        browser::DecodedPicture described(name);
        const zvdec::Info info = described.info();
        if (!info.ok()) ask.grew(before);
        if (!ask.bounded("size", info.status, info.reason, describeCost)) {
            if (info.width != a.width || info.height != a.height)
                ask.apart("size: the service gives " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                          " (" + zvdec::statusName(info.status) + "), the file " + std::to_string(a.width) + "x" +
                          std::to_string(a.height));
            if (info.format != format)
                ask.apart("format: the service gives '" + info.format + "', the file '" + format + "'");
            if (info.imageFormat != imageFormat)
                ask.apart("image format: the service gives " + std::to_string(info.imageFormat) + ", the file " +
                          std::to_string(imageFormat));
        }
    }
    if (firstPage) {
        const size_t before = residentBytes();
        browser::DecodedPicture counted(name);
        const zvdec::Info info = counted.pages();
        if (!info.ok()) ask.grew(before);
        if (!ask.bounded("pages", info.status, info.reason, countCost)) {
            if (info.imageCount != a.pages)
                ask.apart("pages: the service counts " + std::to_string(info.imageCount) + " (" +
                          zvdec::statusName(info.status) + "), the file " + std::to_string(a.pages));
            if (info.cvPageCount != cvPages)
                ask.apart("OpenCV's pages: the service counts " + std::to_string(info.cvPageCount) + ", the file " +
                          std::to_string(cvPages));
        }
    }

    // OpenCV's decoders, with the image library's flags and in colour.
    for (const int flags : {static_cast<int>(cv::IMREAD_UNCHANGED), static_cast<int>(cv::IMREAD_COLOR)}) {
        if (!firstPage) break;
        const zvdec::MatResult r = ask.service([&] { return zvdec::decodeMat(path, flags); });
        bool decodes = false;
        ask.compare<cv::Mat>(flags == cv::IMREAD_COLOR ? "OpenCV colour pixels" : "OpenCV pixels", r.status, r.reason,
                             r.mat, [&] { return zvutil::codecs::imread(path, flags); }, sameM, textM, &decodes);
        a.openCvDecodes = a.openCvDecodes || decodes;
    }

    // Qt's reader as the program asks it. Above the pixel limit the
    // service refuses what Qt's reader, which has no limit of its own,
    // would give here: the file is not read.
    auto qtQuestion = [&](const char* question, const zvdec::QtRequest& request, bool overLimit, bool* decodes) {
        const size_t before = residentBytes();
        browser::DecodedPicture asked(name);
        const QImage fromService = asked.read(request);
        if (fromService.isNull()) ask.grew(before);
        const zvdec::Status s = asked.status();
        if (overLimit) {
            if (s == zvdec::Status::Killed) ask.bounded(question, s, reasonOf(asked), 0);
            else if (s != zvdec::Status::OverLimit)
                ask.apart(std::string(question) + " over the limit: the service gives " + imageText(fromService) +
                          " (" + zvdec::statusName(s) + ")");
            return;
        }
        ask.compare<QImage>(question, s, reasonOf(asked), fromService, [&] { return fileRead(path, request); }, sameI,
                            textI, decodes);
    };
    const bool overLimit = size.isValid() && !zvutil::withinPixelLimit(size.width(), size.height());
    if (firstPage) {
        qtQuestion("Qt pixels", zvdec::QtRequest(), overLimit, &a.qtDecodes);
        zvdec::QtRequest turned;
        turned.autoTransform = true;
        qtQuestion("Qt pixels turned", turned, overLimit, nullptr);
    }
    if (firstPage && size.isValid() && size.width() > 1 && size.height() > 1) {
        zvdec::QtRequest half;
        half.scaledWidth = size.width() / 2;
        half.scaledHeight = size.height() / 2;
        qtQuestion("Qt scaled", half, overLimit, nullptr);
    }

    // The second page or frame, where there is one of a size to ask for.
    if ((secondOpenCv || secondQt) && std::max(a.pages, cvPages) > 1) {
        const QSize second = fileFrameSize(path, 1);
        const bool small = !second.isValid() || static_cast<long long>(second.width()) * second.height() <=
                                                    options.pagePixels;
        if (small && secondOpenCv) {
            const zvdec::MatResult r = ask.service([&] { return zvdec::decodeMat(path, cv::IMREAD_UNCHANGED, 1); });
            ask.compare<cv::Mat>("OpenCV page 2", r.status, r.reason, r.mat,
                                 [&] { return zvutil::codecs::imreadPage(path, 1, cv::IMREAD_UNCHANGED); }, sameM,
                                 textM, &a.secondPageDecodes);
        }
        if (small && secondQt) {
            zvdec::QtRequest frame;
            frame.frame = 1;
            qtQuestion("Qt frame 2", frame,
                       second.isValid() && !zvutil::withinPixelLimit(second.width(), second.height()), nullptr);
        }
    }
    return a;
}

}  // namespace zvtest
