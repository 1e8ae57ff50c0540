#include "picture_oracle.h"

#include <cstring>

#include <QImage>
#include <QImageReader>
#include <QString>

#include "Helper/zv_codecs.h"
#include "PictureDecode.h"
#include "PictureFile.h"
#include "checkedpicture.h"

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

QByteArray qtFormat(zvimg::PictureFormat f) {
    switch (f) {
        case zvimg::PictureFormat::Jpeg: return "jpeg";
        case zvimg::PictureFormat::Png: return "png";
        case zvimg::PictureFormat::Gif: return "gif";
        case zvimg::PictureFormat::Bmp: return "bmp";
        case zvimg::PictureFormat::Tiff: return "tiff";
        case zvimg::PictureFormat::WebP: return "webp";
        case zvimg::PictureFormat::Pnm: return "ppm";
        default: return QByteArray();
    }
}

// Qt's reader of the format on the file itself.
struct FileReader {
    FileReader(const QString& path, const QByteArray& format) : r(path, format) { r.setAutoDetectImageFormat(false); }
    QImageReader r;
};

}  // namespace

OracleAnswer askCopyAndFile(const std::string& path) {
    OracleAnswer a;
    zvpic::PictureBytes copy;
    const zvpic::PictureCheck check = zvpic::readPictureFile(path.c_str(), copy);
    const QString name = QString::fromStdString(path);
    if (check.verdict != zvpic::Verdict::Measured || copy.empty()) {
        if (browser::CheckedPicture(name).decodable()) a.apart.push_back("refused");
        return a;
    }
    a.checked = true;
    // OpenCV's decoders, as the image library calls them.
    const cv::Mat file = zvutil::codecs::imread(path, cv::IMREAD_UNCHANGED);
    const cv::Mat framed =
        zvpic::decodeCopy(copy, check, cv::IMREAD_UNCHANGED, zvutil::codecs::Declared::WithinLimit);
    a.openCvDecodes = !file.empty();
    if (!sameMat(file, framed)) a.apart.push_back("OpenCV pixels");
    // Qt's reader of the format, as the program's readers call it.
    const QByteArray format = qtFormat(check.format);
    if (format.isEmpty()) return a;
    browser::CheckedPicture checked(name);
    if (!checked.decodable()) {
        a.apart.push_back("Qt decodable");
        return a;
    }
    const bool stream = check.format == zvimg::PictureFormat::Jpeg || check.format == zvimg::PictureFormat::Png ||
                        check.format == zvimg::PictureFormat::Gif;
    if (checked.streamed() != stream) a.apart.push_back("read as a stream");
    const QSize size = FileReader(name, format).r.size();
    if (checked.size() != size) a.apart.push_back("size");
    a.pages = FileReader(name, format).r.imageCount();
    if (checked.imageCount() != a.pages) a.apart.push_back("pages");
    // A reader that gives the file itself two pictures (a damaged file it
    // reads apart each time) is held to nothing.
    auto fileRead = [&](QSize scaled) {
        FileReader r(name, format);
        if (scaled.isValid()) r.r.setScaledSize(scaled);
        return r.r.read();
    };
    auto ask = [&](const char* question, QSize scaled, const QImage& fromCopy) {
        const QImage fromFile = fileRead(scaled);
        if (!scaled.isValid()) a.qtDecodes = !fromFile.isNull();
        if (!sameImage(fromCopy, fromFile) && sameImage(fromFile, fileRead(scaled))) a.apart.push_back(question);
    };
    ask("Qt pixels", QSize(), checked.read());
    if (size.isValid() && size.width() > 1 && size.height() > 1) {
        const QSize half(size.width() / 2, size.height() / 2);
        ask("Qt scaled", half, checked.read(half));
    }
    return a;
}

}  // namespace zvtest
