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

#include "Helper/zv_files.h"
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

// A new file beside the output, renamed over it once complete.
class TempOutput {
public:
    explicit TempOutput(std::string target) : m_target(std::move(target)) {}
    ~TempOutput() { drop(); }
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    bool create() {
        static std::atomic<unsigned> counter{0};
        const std::string::size_type slash = m_target.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : m_target.substr(0, slash);
        const std::string base = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = dir + "/." + base + "." + std::to_string(getpid()) + "." +
                               std::to_string(counter.fetch_add(1)) + ".tmp";
            const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                close(fd);
                m_path = std::move(name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }
    const std::string& path() const { return m_path; }

    // Flushes the written file to disk and moves it over the target, which
    // keeps its permissions.
    bool commit() {
        const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && fchmod(fd, zvutil::modeForReplacement(m_target.c_str())) == 0 &&
                            fsync(fd) == 0;
        if (fd >= 0) close(fd);
        if (!synced || std::rename(m_path.c_str(), m_target.c_str()) != 0) return false;
        m_path.clear();
        return true;
    }
    void drop() {
        if (!m_path.empty()) unlink(m_path.c_str());
        m_path.clear();
    }

private:
    std::string m_target;
    std::string m_path;
};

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

long CPDFFileManage::convertPDF(const char* filePath, int) {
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

    // The document takes the file's place by a rename, which its own
    // permission does not stop: a file the user may not write is kept.
    if (!zvutil::mayReplaceFile(filePath)) {
        ZV_LOG_ERROR("%s may not be written", filePath);
        return ERROR_CREATE_PDF_FAILED;
    }

    bConverting.store(true);
    TempOutput out(filePath);
    if (!out.create()) {
        ZV_LOG_ERROR("cannot create a file beside %s", filePath);
        return ERROR_CREATE_PDF_FAILED;
    }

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
    const int saved = writer.save(out.path().c_str());
    if (saved != ERROR_GOOD) return saved;
    if (!out.commit()) {
        ZV_LOG_ERROR("cannot write %s", filePath);
        return ERROR_CREATE_PDF_FAILED;
    }
    return ERROR_GOOD;
}
