#pragma once
// Asks the same questions of a picture file and of the checked copy its
// readers decode (PictureFile.h): the pixels from OpenCV's decoders and
// from Qt's reader, whole and at a smaller size, the count of pages and
// the size. A copy must answer each as the file does, and a JPEG, PNG or
// GIF file is read by the program's reader as a stream; a file whose copy
// is refused is refused by the program's reader too.
#include <string>
#include <vector>

namespace zvtest {

struct OracleAnswer {
    // The check let the file through, and a copy was made.
    bool checked = false;
    // The questions whose answers from the copy differ from the file's.
    std::vector<std::string> apart;
    // The file's own answers, to tell a test that its case is what it
    // means to be: OpenCV decoded it, Qt decoded it, the pages Qt counts.
    bool openCvDecodes = false;
    bool qtDecodes = false;
    int pages = 0;
};

OracleAnswer askCopyAndFile(const std::string& path);

}  // namespace zvtest
