#include "PDFFileManage.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Helper/zv_safewrite.h"
#include "Helper/zv_log.h"
#include "hpdfoperation.h"

CPDFFileManage pdfManage;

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

int CPDFFileManage::loadImageLibrary() {
    if (imageHelper.isLoaded()) return 0;
    const std::string own = zvconvert::ownLibraryPath();
    const std::vector<std::string> candidates = zvconvert::imageLibraryCandidates(own);
    if (candidates.empty()) {
        const char* err = dlerror();
        ZV_LOG_ERROR("strError = %s", err ? err : "own library path unknown");
        return -1;
    }
    for (const std::string& c : candidates)
        if (access(c.c_str(), F_OK) == 0) return imageHelper.LoadDLL(c);
    // None exists: the loader's message names the first place looked at.
    return imageHelper.LoadDLL(candidates.front());
}

int CPDFFileManage::pixelPage(hpdfoperation& writer, const std::string& path) {
    // The image library reads the file once, without waiting on it, and
    // refuses pictures whose header declares more than the pixel limit.
    KImage* image = imageHelper.yktLoadImage(const_cast<char*>(path.c_str()), 0, 0);
    if (!image) {
        ZV_LOG_ERROR("cannot decode %s", path.c_str());
        return ERROR_DECODE_FAILED;
    }
    const int rc = imagePage(writer, image, path);
    imageHelper.yktReleaseImage(&image);
    return rc;
}

int CPDFFileManage::imagePage(hpdfoperation& writer, KImage* image, const std::string& path) {
    unsigned char* data = imageHelper.yktGetImageData(image);
    const int w = image->width, h = image->height, ch = image->channel;
    if (!data || w <= 0 || h <= 0 || ch <= 0) {
        ZV_LOG_ERROR("no pixels in %s", path.c_str());
        return ERROR_DECODE_FAILED;
    }
    if (ch != 1 && ch != 3 && ch != 4) {
        ZV_LOG_ERROR("%s: %d channels have no page form", path.c_str(), ch);
        return ERROR_DECODE_FAILED;
    }
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t rowSamples = static_cast<size_t>(w) * static_cast<size_t>(ch);
    const size_t step = imageHelper.yktGetWidthStep
                            ? static_cast<size_t>(std::max(0, imageHelper.yktGetWidthStep(image)))
                            : rowSamples;
    // Rows of 8-bit samples: 16-bit samples are scaled down (by 1/257, so
    // 65535 stays white), rows of other lengths have no page form.
    unsigned char* px = data;  // the handle's own pixels are used in place
    std::vector<unsigned char> scaled;
    if (step == rowSamples * 2) {
        scaled.resize(pixels * static_cast<size_t>(ch));
        px = scaled.data();
        for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
            const unsigned char* row = data + y * step;
            for (size_t i = 0; i < rowSamples; ++i) {
                uint16_t v;
                std::memcpy(&v, row + i * 2, sizeof v);
                px[y * rowSamples + i] = static_cast<unsigned char>((v + 128u) / 257u);
            }
        }
    } else if (step != rowSamples) {
        ZV_LOG_ERROR("%s: rows of %zu bytes for %zu samples have no page form", path.c_str(), step, rowSamples);
        return ERROR_DECODE_FAILED;
    }
    if (ch == 3) {
        for (size_t i = 0; i < pixels * 3; i += 3) std::swap(px[i], px[i + 2]);  // B,G,R -> R,G,B
        return writer.rgb2pdf(px, w, h, 0);
    }
    if (ch == 1) return writer.rgb2pdf(px, w, h, 1);
    // B, G, R, A laid over a white page.
    std::vector<unsigned char> rgb(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned a = px[i * 4 + 3];
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] =
                static_cast<unsigned char>((px[i * 4 + 2 - c] * a + 255u * (255u - a) + 127u) / 255u);
    }
    return writer.rgb2pdf(rgb.data(), w, h, 0);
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

    hpdfoperation writer;
    long firstError = ERROR_GOOD;
    const int total = static_cast<int>(list.size());
    for (int i = 0; i < total && bConverting.load(); ++i) {
        const std::string& path = list[i];
        const std::string ext = extensionOf(path);
        ZV_LOG_INFO("********extension=%s", ext.c_str());
        int rc;
        if (ext == "jpg" || ext == "jpeg") {
            ZV_LOG_INFO("111111111111111 is %s", path.c_str());
            rc = writer.jpeg2pdf(path.c_str(), HPDF_PAGE_SIZE_A4);
            if (rc == ERROR_READ_JPGHEAD_FAILED) {
                // A JPEG the decoders read and libharu does not: its page
                // holds the decoded picture. One the image library does not
                // load either fails as libharu failed on it.
                ZV_LOG_INFO("%s: libharu does not read this JPEG; it is decoded for its page", path.c_str());
                if (loadImageLibrary() != 0) return ERROR_OPEN;
                rc = pixelPage(writer, path);
                if (rc == ERROR_DECODE_FAILED) rc = ERROR_STATE;
            }
        } else {
            if (loadImageLibrary() != 0) return ERROR_OPEN;
            rc = pixelPage(writer, path);
        }
        if (rc != ERROR_GOOD) {
            ZV_LOG_ERROR("page %d of %d (%s) not written: %d", i + 1, total, path.c_str(), rc);
            if (firstError == ERROR_GOOD) firstError = rc;
        }
        if (writer.broken()) break;
        if (ConvertProgressCB cb = m_cb.load()) cb(i + 1, total);
    }

    if (!bConverting.load()) return ERROR_CREATE_PDF_FAILED;  // cancelled; out is removed
    if (writer.broken()) return ERROR_STATE;
    // A job that failed for one of its pages leaves any older file as it
    // was: the document without that page is not saved.
    if (firstError != ERROR_GOOD || writer.pageCount() == 0) return firstError;
    return writeDocument(writer, out, filePath, err);
}
