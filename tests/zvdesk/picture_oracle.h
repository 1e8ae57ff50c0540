#pragma once
// Asks the same questions of a picture file through the decode service, as
// the program's readers ask them (browser::DecodedPicture: Qt's reader
// whole, at a smaller size and turned as its orientation says, the size
// and the count of pages; zvdec::decodeMat: OpenCV's decoders), and of the
// file itself, with the same calls in this process. The service must
// answer each as the file does; above the pixel limit it refuses what the
// file would give.
#include <string>
#include <vector>

namespace zvtest {

struct OracleAnswer {
    // The service answered every question (no worker was killed for the
    // file, none was unavailable).
    bool answered = false;
    // The questions whose answers through the service differ from the
    // file's.
    std::vector<std::string> apart;
    // The file's own answers, to tell a test that its case is what it
    // means to be: OpenCV decoded it, Qt decoded it, the pages Qt counts.
    bool openCvDecodes = false;
    bool qtDecodes = false;
    int pages = 0;
};

// filePixelLimit: where above 0, the pixel limit this process's OpenCV
// decoders were given (OPENCV_IO_MAX_IMAGE_PIXELS): a picture the service
// decodes above it is not told apart from none.
OracleAnswer askServiceAndFile(const std::string& path, long long filePixelLimit = 0);

}  // namespace zvtest
