#include "picture_oracle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <opencv2/core.hpp>

#include "DecodeClient.h"
#include "Helper/zv_codecs.h"
#include "Helper/zv_readfile.h"
#include "decodedpicture.h"

namespace zvtest {

namespace {

bool sameMat(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty();
    if (a.size() != b.size() || a.type() != b.type()) return false;
    for (int r = 0; r < a.rows; ++r)
        if (std::memcmp(a.ptr(r), b.ptr(r), a.cols * a.elemSize()) != 0) return false;
    return true;
}

bool sameImage(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return a.format() == b.format() && a == b;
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

// OpenCV in this process as the worker calls it: an exception it throws on
// a file (a size beyond its own bounds) is no picture.
cv::Mat fileMat(const std::string& path) {
    try {
        return zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
}

long long filePages(const std::string& path) {
    try {
        return static_cast<long long>(zvutil::codecs::imcount(path));
    } catch (const cv::Exception&) {
        return 0;
    }
}

bool bounded(zvdec::Status s) {
    return s != zvdec::Status::Killed && s != zvdec::Status::Unavailable && s != zvdec::Status::Changed;
}

}  // namespace

OracleAnswer askServiceAndFile(const std::string& path, long long filePixelLimit) {
    OracleAnswer a;
    a.answered = true;
    const QString name = QString::fromStdString(path);

    // OpenCV's decoders, as the image library calls them.
    const zvdec::MatResult served = zvdec::decodeMat(path, cv::IMREAD_UNCHANGED);
    const cv::Mat file = fileMat(path);
    a.openCvDecodes = !file.empty();
    const bool aboveHere = filePixelLimit > 0 && file.empty() &&
                           static_cast<long long>(served.mat.rows) * served.mat.cols > filePixelLimit;
    if (!bounded(served.status)) a.answered = false;
    else if (!aboveHere && !sameMat(served.mat, file)) a.apart.push_back("OpenCV pixels");

    // Qt's reader, as the program's readers ask it.
    browser::DecodedPicture picture(name);
    const QSize size = FileReader(path).reader.size();
    if (picture.size() != (size.isValid() && !size.isEmpty() ? size : QSize())) a.apart.push_back("size");
    if (picture.format() != FileReader(path).reader.format()) a.apart.push_back("format");
    const zvdec::Info& pages = picture.pages();
    if (!bounded(pages.status)) a.answered = false;
    a.pages = FileReader(path).reader.imageCount();
    if (bounded(pages.status) && pages.imageCount != a.pages) a.apart.push_back("pages");
    if (pages.cvPageCount >= 0 && pages.cvPageCount != filePages(path))
        a.apart.push_back("OpenCV pages");
    const bool overLimit = size.isValid() && !zvutil::withinPixelLimit(size.width(), size.height());

    // A reader that gives the file itself two pictures (a damaged file it
    // reads apart each time) is held to nothing.
    auto fileRead = [&](QSize scaled, bool turned) {
        FileReader f(path);
        f.reader.setAutoTransform(turned);
        if (scaled.isValid()) f.reader.setScaledSize(scaled);
        return f.reader.read();
    };
    auto ask = [&](const char* question, QSize scaled, bool turned) {
        zvdec::QtRequest request;
        if (scaled.isValid()) {
            request.scaledWidth = scaled.width();
            request.scaledHeight = scaled.height();
        }
        request.autoTransform = turned;
        browser::DecodedPicture asked(name);
        const QImage served = asked.read(request);
        if (!bounded(asked.status())) {
            a.answered = false;
            return;
        }
        if (overLimit) {
            if (asked.status() != zvdec::Status::OverLimit) a.apart.push_back(std::string(question) + " over the limit");
            return;
        }
        const QImage fromFile = fileRead(scaled, turned);
        if (!scaled.isValid() && !turned) a.qtDecodes = !fromFile.isNull();
        if (!sameImage(served, fromFile) && sameImage(fromFile, fileRead(scaled, turned)))
            a.apart.push_back(question);
    };
    ask("Qt pixels", QSize(), false);
    ask("Qt pixels turned", QSize(), true);
    if (size.isValid() && size.width() > 1 && size.height() > 1)
        ask("Qt scaled", QSize(size.width() / 2, size.height() / 2), false);
    return a;
}

}  // namespace zvtest
