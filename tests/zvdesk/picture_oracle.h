#pragma once
// Asks the same questions of a picture file through the decode service, as
// the program's readers ask them (browser::DecodedPicture: Qt's reader
// whole, at half the size, turned as its orientation says and of the
// second frame, the size, format and counts of pages; zvdec::decodeMat:
// OpenCV's pixels with the image library's flags and in colour, and of the
// second page), and of the file itself with the same calls in this process
// (OpenCV's decoders through Helper/zv_codecs.h, QImageReader on the open
// file as the worker sets it up). The service answers each as the file
// does, or fails within its bounds with a clean status; above the pixel
// limit it refuses what the file would give.
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "DecodeClient.h"

namespace zvtest {

// A question the service refused within its bounds (over the limit, or
// killed past its time) where the file's own call gave an answer.
struct OracleBounded {
    std::string question;
    zvdec::Status status = zvdec::Status::Ok;
    std::string reason;
    double fileCpuMs = 0;   // this thread's CPU time for the file's own call
    double budgetMs = 0;    // the service's CPU budget for the file
};

struct OracleAnswer {
    // The questions the service answers apart from the file, each with
    // what differs.
    std::vector<std::string> apart;
    std::vector<OracleBounded> bounded;
    // The largest rise of this process's resident memory over a service
    // call that gave no answer.
    size_t failureGrowth = 0;
    // The file's own answers, to tell a test that its case is what it
    // means to be: OpenCV decoded it, Qt decoded it, the pages Qt counts,
    // the size Qt's reader declares.
    bool openCvDecodes = false;
    bool qtDecodes = false;
    bool secondPageDecodes = false;  // by OpenCV, where the second page was asked for
    int pages = 0;
    int width = -1, height = -1;
    // Every service call answered Ok or as the file's own call failed.
    bool allAnswered() const { return apart.empty() && bounded.empty(); }
    // The questions apart and bounded, for a test's message.
    std::string summary() const;
};

struct OracleOptions {
    // The second page and frame are asked for where the file has more than
    // one and that page declares at most this many pixels.
    long long pagePixels = 16000000;
    // Where above 0, the pixel limit this process's OpenCV decoders were
    // given (OPENCV_IO_MAX_IMAGE_PIXELS): a picture the service decodes
    // above it where the file's own call gives none is not told apart.
    long long filePixelLimit = 0;
    // Where above 0, the CPU budget every call of the service was given
    // (zvdec::testing::setCpuBudgetMs) instead of the computed one.
    double cpuBudgetMs = 0;
    // Which questions are asked: all of them, all but the second page's,
    // or the second page's alone, of OpenCV or of Qt (a file whose
    // questions each cost much is asked in parts). What the file is (its
    // size, pages and format) is read in each.
    enum class Questions { All, FirstPage, SecondPageOpenCv, SecondPageQt };
    Questions questions = Questions::All;
};

// The name of a part, as a test's parameter is shown.
inline void PrintTo(OracleOptions::Questions q, std::ostream* os) {
    static const char* const names[] = {"All", "FirstPage", "SecondPageOpenCv", "SecondPageQt"};
    *os << names[static_cast<int>(q)];
}

OracleAnswer askServiceAndFile(const std::string& path, const OracleOptions& options = OracleOptions());

// Resident memory of this process, in bytes.
size_t residentBytes();

}  // namespace zvtest
