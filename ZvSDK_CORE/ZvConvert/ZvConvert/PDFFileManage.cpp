#include "PDFFileManage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "Helper/zv_safewrite.h"
#include "Helper/zv_log.h"
#include "hpdfoperation.h"

CPDFFileManage pdfManage;

using zvconvert::ReadResult;

namespace {

// Text after the last "." of the file name; empty when it has none.
std::string extensionOf(const std::string& path) {
    const std::string::size_type dot = path.rfind('.');
    const std::string::size_type slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return path.substr(dot + 1);
}

// Whether the output names one of the listed pictures (the same file on
// the same device): writing it would destroy that picture.
bool isListedPicture(const char* output, const std::vector<std::string>& list) {
    struct stat out;
    if (stat(output, &out) != 0) return false;
    for (const std::string& path : list) {
        struct stat in;
        if (stat(path.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) return true;
    }
    return false;
}

// The finished document through the new file, which then takes the
// output's place: ERROR_GOOD, else ERROR_STATE with the old file kept and
// writeError set to the file's reason (0 when the PDF writer failed).
int writeDocument(hpdfoperation& writer, zvutil::FileReplacement& out, const char* filePath, int& writeError) {
    const int saved = writer.save([&out](const void* data, size_t size) { return out.write(data, size); });
    if (saved != ERROR_GOOD || !out.commit()) {
        writeError = out.error();
        if (writeError)
            ZV_LOG_ERROR("cannot write %s: %s", filePath, std::strerror(writeError));
        else
            ZV_LOG_ERROR("cannot write %s: the PDF writer failed (%d)", filePath, saved);
        out.discard();
        return saved != ERROR_GOOD ? saved : ERROR_STATE;
    }
    return ERROR_GOOD;
}

}  // namespace

std::vector<std::string>& CPDFFileManage::vecImageFilePath() {
    thread_local std::vector<std::string> list;
    return list;
}

ReadResult CPDFFileManage::putPicture(hpdfoperation& writer, const std::string& path, int& page, int& pages) {
    page = 0;
    pages = 1;
    const std::string ext = extensionOf(path);
    ZV_LOG_INFO("********extension=%s", ext.c_str());
    zvconvert::ListedPicture picture;
    if (ext != "jpg" && ext != "jpeg") {
        const ReadResult opened = picture.open(path, ERROR_DECODE_FAILED);
        if (!opened.ok()) return opened;
        return putPixelPages(writer, picture, ERROR_DECODE_FAILED, page, pages);
    }
    ZV_LOG_INFO("111111111111111 is %s", path.c_str());
    const ReadResult opened = picture.open(path, ERROR_STATE);
    if (!opened.ok()) return opened;
    std::vector<unsigned char> bytes;
    const ReadResult read = picture.readJpeg(bytes);
    if (!read.ok()) return read;
    const int rc = writer.jpegBytes2pdf(bytes.data(), bytes.size(), HPDF_PAGE_SIZE_A4);
    bytes = std::vector<unsigned char>();
    if (rc == ERROR_GOOD) return ReadResult();
    if (rc == ERROR_DECODE_FAILED) return ReadResult::failed(rc, "libharu reads a size above the pixel limit");
    if (rc != ERROR_READ_JPGHEAD_FAILED) return ReadResult::failed(rc, "libharu cannot put it in a page");
    // A JPEG the decoders read and libharu does not: its page holds the
    // decoded picture. One the decoders do not read either fails as libharu
    // failed on it.
    ZV_LOG_INFO("%s: libharu does not read this JPEG; it is decoded for its page", path.c_str());
    return putPixelPages(writer, picture, ERROR_STATE, page, pages);
}

ReadResult CPDFFileManage::putPixelPages(hpdfoperation& writer, zvconvert::ListedPicture& picture, long failureCode,
                                         int& page, int& pages) {
    const ReadResult counted = picture.countPages(pages);
    if (!counted.ok()) return counted;
    for (page = 0; page < pages && bConverting.load(); ++page) {
        zvconvert::PagePixels pixels;
        const ReadResult decoded = picture.decodePage(page, pages, failureCode, pixels);
        if (!decoded.ok()) return decoded;
        const int rc = writer.rgb2pdf(pixels.data, pixels.width, pixels.height, pixels.grey ? 1 : 0);
        if (rc != ERROR_GOOD) return ReadResult::failed(rc, "libharu cannot put it in a page");
    }
    page = std::min(page, pages - 1);
    return ReadResult();
}

long CPDFFileManage::convertPDF(const char* filePath, int, int* writeError) {
    int unused = 0;
    int& err = writeError ? *writeError : unused;
    err = 0;
    thread_local bool inJob = false;
    const std::vector<std::string> list = vecImageFilePath();  // the callback may change the list
    if (list.empty()) return EERROR_NULL_IMAGE;
    if (!filePath || !*filePath) return ERROR_ARGV;
    if (inJob) return ERROR_STATE;  // called again from the progress callback

    std::lock_guard<std::mutex> lock(m_jobMutex);
    inJob = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inJob};

    if (isListedPicture(filePath, list)) {
        ZV_LOG_ERROR("%s is one of the pictures of the job", filePath);
        return ERROR_CREATE_PDF_FAILED;
    }
    // Only a regular file this process may replace takes the document; the
    // new file is made beside it now, so nothing is converted in vain.
    zvutil::FileReplacement out;
    if (!out.begin(filePath)) {
        err = out.error();
        ZV_LOG_ERROR("%s may not be written: %s", filePath, std::strerror(err));
        return ERROR_CREATE_PDF_FAILED;
    }
    bConverting.store(true);

    auto writer = std::make_unique<hpdfoperation>();
    long firstError = ERROR_GOOD;
    bool readAgain = false;  // once, where a picture changed while it was read
    int reported = 0;        // progress told so far
    const int total = static_cast<int>(list.size());
    for (int i = 0; i < total && bConverting.load(); ++i) {
        const std::string& path = list[i];
        int page = 0, pages = 1;
        ReadResult r = putPicture(*writer, path, page, pages);
        if (r.outcome == ReadResult::Changed && !readAgain && firstError == ERROR_GOOD) {
            // Its pages may be of two states of the file: the job starts
            // again from its first picture, once.
            ZV_LOG_INFO("%s %s; the pictures are read once more", path.c_str(), r.reason.c_str());
            readAgain = true;
            writer = std::make_unique<hpdfoperation>();
            i = -1;
            continue;
        }
        if (!r.ok()) {
            if (r.outcome == ReadResult::Changed && readAgain) r.reason += ", again";
            ZV_LOG_ERROR("picture %d of %d (%s), page %d of %d, not written: %s", i + 1, total, path.c_str(),
                         page + 1, pages, r.reason.c_str());
            if (firstError == ERROR_GOOD) firstError = r.code;
        }
        if (writer->broken()) break;
        if (i + 1 > reported) {
            reported = i + 1;
            if (ConvertProgressCB cb = m_cb.load()) cb(reported, total);
        }
    }

    if (!bConverting.load()) return ERROR_CREATE_PDF_FAILED;  // cancelled; out is removed
    if (writer->broken()) return ERROR_STATE;
    // A job that failed for one of its pages leaves any older file as it
    // was: the document without that page is not saved.
    if (firstError != ERROR_GOOD || writer->pageCount() == 0) return firstError;
    return writeDocument(*writer, out, filePath, err);
}
