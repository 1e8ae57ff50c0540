#pragma once
// The pictures of a conversion, read through the decode service
// (DecodeClient.h). Each listed file is opened once, without waiting, and
// every read of it is made on that descriptor: the check of a JPEG that
// goes in as it is, its bytes, the page count and each page's decode. The
// file's state is taken when it is opened; a read that finds it changed
// since says so (Changed), and the job reads its pictures once more.
#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Helper/zv_filestate.h"
#include "Helper/zv_readfile.h"

namespace zvconvert {

struct ReadResult {
    enum Outcome { Ok, Failed, Changed };
    Outcome outcome = Ok;
    long code = 0;       // Failed: the job's result code for it
    std::string reason;  // Failed and Changed: for the log
    bool ok() const { return outcome == Ok; }

    static ReadResult failed(long code, std::string reason);
    static ReadResult changed(std::string reason);
};

// A page's pixels as a page takes them: rows of 8-bit samples without
// padding, R, G, B or grey.
struct PagePixels {
    const unsigned char* data = nullptr;  // into rows, or into the decoded picture
    int width = 0;
    int height = 0;
    bool grey = false;
    std::vector<unsigned char> rows;
    cv::Mat decoded;  // kept while data points into it
};

// The most bytes of a JPEG file of w x h pixels that are embedded: its
// picture coded at its worst (four 12-bit components, 27 bits a sample,
// every byte stuffed: 32 bytes a pixel, in whole blocks of the largest
// sampling) and 16 MiB of segments; at most 2^31 - 1, the most one piece of
// the document may hold. A file may be longer (a phone's clip after its
// picture): what follows is left out. Unknown sides (0) give the most.
// Exported for the tests.
__attribute__((visibility("default"))) size_t jpegBytesAtMost(long long w, long long h);

// The pixels of a decoded picture in a page's form: 8 or 16 bits (16 are
// scaled down, 65535 staying white), 1, 3 or 4 channels (B, G, R become
// R, G, B; transparency is laid over white). False, and why, for any other.
bool toPageForm(cv::Mat decoded, PagePixels& out, std::string& why);

class ListedPicture {
public:
    // Opens the file at path: only a regular file, without waiting.
    // Failed with failureCode for anything else.
    ReadResult open(const std::string& path, long failureCode);
    const std::string& path() const { return m_path; }

    // A JPEG to embed as it is: its header's size, asked of the decode
    // service, within the pixel limit; then its bytes as they are, up to
    // jpegBytesAtMost. Failed: ERROR_STATE for a file that is no JPEG,
    // ERROR_DECODE_FAILED for one without a size within the limit. Where no
    // decode worker can be started the size is not known here; the page
    // writer checks the size libharu reads.
    ReadResult readJpeg(std::vector<unsigned char>& bytes);

    // How many pages the decoders find: every page of a TIFF file, every
    // frame QImageReader counts in a GIF or an animated WebP; 1 for a file
    // of one picture and for one they cannot count.
    ReadResult countPages(int& pages);

    // Page `page` (from 0) of `pages`, decoded as cv::imread does with
    // IMREAD_UNCHANGED (with pages > 1 through cv::imreadmulti), in a
    // page's form. Failed with failureCode.
    ReadResult decodePage(int page, int pages, long failureCode, PagePixels& out);

private:
    // Changed where the file is no longer as it was opened.
    ReadResult unchanged() const;

    std::string m_path;
    zvutil::InputFile m_file;
    zvutil::FileState m_state;
};

namespace testing {
// Called, when set, after each read of a listed picture through the decode
// service, with its path and the page read (-1 for its check or count):
// where a test changes the file between the reads of a job.
using AfterRead = void (*)(const char* path, int page);
__attribute__((visibility("default"))) void setAfterRead(AfterRead hook);
}  // namespace testing

}  // namespace zvconvert
