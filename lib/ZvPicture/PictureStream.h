#pragma once
// A picture file read as a stream, for readers that read through a device
// (Qt's readers): its bytes are held once only while they are read, in a
// window of a few megabytes, never the whole file.
//
// Opening it measures its header (PictureMeasure.h), then reads the bytes
// its decoders read once, in order, as its framing gives them, keeping
// nothing but a digest of each window and the bytes the whole check reads
// of them (a JPEG's segments without the data between them, a PNG's chunks
// but for the data of the large ones the decoders pass over, a GIF up to
// the end of its first frame); the whole check (checkPicture) is made of
// those. A reader then reads the file again through read(): every window
// is compared with its digest, so that it gets the bytes checked or none,
// and its reads are held to the bound of the picture checked. The first
// window, which holds the header, is kept.
//
// JPEG, PNG and GIF files are read so; a file of another format gets the
// checked copy of readPictureFile (bytes()).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Helper/zv_readfile.h"
#include "PictureFile.h"

namespace zvpic {

class PictureStream {
public:
    // The window: what a reader holds of the file at a time.
    static constexpr size_t kWindow = size_t(1) << 20;

    PictureStream() = default;
    PictureStream(const PictureStream&) = delete;
    PictureStream& operator=(const PictureStream&) = delete;

    // Opens and checks the file at path, or the file open at fd (from its
    // start; fd stays open): the check readPictureFile gives.
    PictureCheck open(const char* path);
    PictureCheck openFrom(int fd);
    void clear();

    // Whether the file is read as a stream (else bytes() holds its copy).
    bool streamed() const { return m_streamed; }
    // The copy of a file not read as a stream.
    const PictureBytes& bytes() const { return m_bytes; }
    // The bytes a reader may read: the end of the framing.
    size_t size() const { return m_end; }
    // How many frames a GIF's blocks hold (0 for another format).
    size_t frames() const { return m_frames; }

    // A reader's place in the file: the window it holds and the bytes it
    // has read from the file.
    struct Cursor {
        std::vector<unsigned char> window;
        size_t index = SIZE_MAX;
        uint64_t bytesRead = 0;
        bool failed = false;
    };
    // Reads up to len bytes at at into out: how many (0 at the end), or -1
    // where the file no longer holds the bytes checked, a read fails, or
    // the reader has read more than the picture checked may use.
    long long read(Cursor& c, size_t at, unsigned char* out, size_t len) const;

private:
    PictureCheck check(zvimg::PngDataBound pngData);

    zvutil::InputFile m_in;
    PictureBytes m_bytes;
    bool m_streamed = false;
    size_t m_end = 0;
    size_t m_frames = 0;
    uint64_t m_budget = 0;
    std::vector<unsigned char> m_first;  // the first window, as checked
    std::vector<uint64_t> m_digests;     // of each window, as checked
};

// The keyed digest windows are compared by (of this process's own random
// key: one that cannot be told from outside).
uint64_t windowDigest(const unsigned char* data, size_t n);

namespace seam {
// Called, when set, on the descriptor of a file read as a stream once it
// is checked, before any reader reads it again: where a test changes the
// file in between.
using StreamChecked = void (*)(int fd);
void setStreamChecked(StreamChecked hook);
}  // namespace seam

}  // namespace zvpic
