#pragma once
// Decoding picture files from outside (a user's save folder, a caller's
// path) in the suite's decode worker.
//
// The worker, `zvdecoder`, lies beside libZvDecode in the run-time tree
// (ZvImage/zvdecoder) and is found from the library's own location, so a
// moved tree still finds it. A pool of at most min(cores, 4) workers is
// started with posix_spawn on first use and grows while callers wait; one
// that dies is started again. Each call is served by one worker of its own,
// so concurrent callers decode in parallel.
//
// A call hands the worker the open file (its descriptor, over a socket
// pair), never a name to open. The worker decodes with the libraries'
// own calls on the file itself: cv::imread / cv::imreadmulti / cv::imcount
// (through Helper/zv_codecs.h, with the pixel limit kMaxPicturePixels of
// Helper/zv_readfile.h) and QImageReader; libpng tells which chunks a PNG
// holds. The answers are theirs. Pixels
// come back in a sealed anonymous memory file that is mapped here, without
// a copy; nothing is written to a file system.
//
// Bounds, held by the kernel and a watchdog in the calling thread:
// - memory: each worker may use kWorkerMemoryBytes above what it holds once
//   started (its address space is limited to that; in a sanitizer build,
//   whose shadow memory rules out such a limit, its resident memory is
//   watched instead); a picture whose pixels would pass it fails OverLimit.
//   OpenCV's codec library is loaded within the first request that needs
//   it: the load is bounded as a start is, and what it adds counts as what
//   the worker holds, not as the request's;
// - CPU time: each call may use cpuBudget() of the worker's CPU time, from
//   the pixels the file's header declares and the file's bytes (the read of
//   the header before, that of the file's bytes alone); past it the worker
//   is killed and the call fails Killed;
// - wall time: a worker that makes no progress (stopped) is killed after
//   wallBound() of the same call;
// - a worker ends with its caller (its socket closes; it also has the death
//   signal of its parent set), and the client reaps only its own workers.
// The client installs no signal handler and writes no file; a caller that
// ignores SIGCHLD, forks or runs under RLIMIT_FSIZE keeps loading pictures.
// Workers start with a clean environment: of the caller's, only the codec
// library's size settings (Helper/zv_codec_limits.h) that are narrower
// than the decoders' own pass, so nothing there can widen a limit. They
// get no descriptor of the caller but its standard error.
//
// The file does not change under a decode: its device, inode, size, mtime
// and ctime are compared before and after; where they differ the file is
// decoded once more, and where they differ again the call fails Changed.
//
// Where no worker can be started (the executable is missing, spawning is
// refused), decodeMat() decodes in the caller's process with the same calls
// and the decoders' own pixel limit, and logs that once. readQt() and
// describe() then give Status::Unavailable: this library does not link Qt;
// DecodeQt.h reads the file in the caller's process in that case.
//
// Every function is thread-safe, throws nothing and never crashes on a
// worker's answer: a malformed answer is a failure (Killed), like a dead
// worker.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace zvdec {

enum class Status : int {
    Ok = 0,
    DecodeFailed = 1,  // the decoder gave no picture: no decoder for it, damaged, no such page
    OverLimit = 2,     // above the pixel limit, or past the worker's memory bound
    Killed = 3,        // the worker was killed past its time bound, died, or answered nonsense
    Changed = 4,       // the file changed during the decode, twice in a row
    CannotOpen = 5,    // not a readable regular file (the path variants), or a bad descriptor
    Unavailable = 6,   // readQt()/describe() only: no worker could be started (see DecodeQt.h)
};

// A short name for the log ("ok", "decode failed", "over the limit",
// "killed", "changed", "cannot open", "no worker").
const char* statusName(Status status);

// Pixels of an answer, mapped into the caller's process (private,
// copy-on-write: writing to them changes only the caller's view), or, for
// a small answer sent in the socket, in memory of malloc's. They are
// released with the object.
class Mapping {
public:
    enum class Owner { Map, Malloc };
    Mapping(void* address, size_t size, Owner owner = Owner::Map);
    ~Mapping();
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    unsigned char* data() const { return static_cast<unsigned char*>(m_address); }
    size_t size() const { return m_size; }

    // Deletes the Mapping* m: a QImage cleanup function (DecodeQt.h).
    static void destroy(void* m);

private:
    void* m_address;
    size_t m_size;
    Owner m_owner;
};

// OpenCV's decode of a file.
struct MatResult {
    Status status = Status::DecodeFailed;
    std::string reason;  // for the log; empty when ok
    // The picture as the decoder gave it (channels and depth as the flags
    // ask). It owns the mapping of its pixels: no copy was made, and the
    // mapping goes with the last Mat that shares it.
    cv::Mat mat;
    bool ok() const { return status == Status::Ok; }
};

// What QImageReader is asked for.
struct QtRequest {
    // Both positive: QImageReader::setScaledSize to this size (at most
    // kMaxPicturePixels pixels); otherwise the whole picture.
    int scaledWidth = 0;
    int scaledHeight = 0;
    // Above 0: QImageReader::jumpToImage(frame) first (a page of a TIFF, a
    // frame of a GIF); otherwise the reader's first picture.
    int frame = -1;
    // QImageReader::setAutoTransform(true): the picture turned as its
    // orientation (a JPEG's EXIF) says.
    bool autoTransform = false;
    // Tell how far the reader read the file (QtPixels::devicePosition and
    // furthestRead). The reader then reads the file unbuffered, each read
    // as the decoder asks for it, which costs some speed.
    bool tellExtent = false;
};

// QImageReader's read of a file: the QImage it gave, as raw parts.
// DecodeQt.h makes the QImage over them without a copy.
struct QtPixels {
    Status status = Status::DecodeFailed;
    std::string reason;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    int format = 0;                     // QImage::Format
    std::vector<uint32_t> colorTable;   // QRgb entries, for the indexed formats
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
    std::unique_ptr<Mapping> pixels;    // height * bytesPerLine bytes, QImage's layout
    // Asked with tellExtent, after read(): the position of the reader's
    // device, and the end of the farthest byte the reader read; -1 where
    // not asked or not known (no worker). The file's bytes from there on
    // were not needed for the picture, as far as the reader tells:
    // - Qt's JPEG reader gives back what libjpeg did not use, so that its
    //   position is just past the end marker (it reads ahead in 4 KiB
    //   blocks: its farthest read may lie up to that far beyond);
    // - the PNG, BMP and PNM readers stop at their picture's end (the IEND
    //   chunk for a PNG): position and farthest read are that end;
    // - libtiff (Qt's TIFF reader) reads its directory and the strips or
    //   tiles of the page where they lie: its farthest read is the end of
    //   the last of them, its position is wherever it read last;
    // - other readers may read the whole file (WebP) or ahead of their
    //   picture (GIF) and tell nothing.
    long long devicePosition = -1;
    long long furthestRead = -1;
    bool ok() const { return status == Status::Ok; }
};

// What a file is, without its pixels.
struct Info {
    Status status = Status::DecodeFailed;
    std::string reason;
    // QImageReader::size(): -1 x -1 where no reader can tell.
    int width = -1;
    int height = -1;
    // QImageReader::format() ("png", "jpeg", "tiff", "gif"...); empty
    // where no reader takes the file.
    std::string format;
    int imageFormat = 0;  // QImageReader::imageFormat(), a QImage::Format
    // Asked with countPages only: QImageReader::imageCount() (0 where the
    // reader cannot tell), and for a TIFF file cv::imcount (-1 otherwise).
    int imageCount = 0;
    int cvPageCount = -1;
    // The larger of the two counts: a caller that must keep every page or
    // frame (rotation, merge) takes this one.
    int pageCount() const { return cvPageCount > imageCount ? cvPageCount : imageCount; }
    // Asked with countPages, for a PNG file: whether libpng met an
    // animation control chunk (acTL) before the picture data, reported by
    // its unknown-chunk callback: 1 for an animated PNG (Qt reads its first
    // frame only and counts 1), 0 for none, -1 where libpng could not read
    // that far or no worker could be started. 0 for other files.
    int pngAnimation = 0;
    bool ok() const { return status == Status::Ok; }
};

// cv::imread(file, flags) (cv::IMREAD_*), or with page >= 0
// cv::imreadmulti(file, pages, page, 1, flags) for that one page.
// The descriptor stays the caller's (and its offset is left alone).
MatResult decodeMat(int fd, int flags, int page = -1);
// The same for a file name: opened here, without waiting, and only a
// regular file (Helper/zv_readfile.h); CannotOpen otherwise.
MatResult decodeMat(const std::string& path, int flags, int page = -1);

// QImageReader on the file: read() as asked.
QtPixels readQt(int fd, const QtRequest& request = QtRequest());
QtPixels readQt(const std::string& path, const QtRequest& request = QtRequest());

// QImageReader's size(), format() and imageFormat(); with countPages also
// the page and frame counts (which may read the whole file).
Info describe(int fd, bool countPages = false);
Info describe(const std::string& path, bool countPages = false);

// describe() of many open files at once (the descriptors stay the
// caller's): up to kDescribeBatch of them go to one worker in one request,
// and it answers each in turn, each within its own CPU budget. A file that
// is changing or is no regular file, one that changed during its question,
// and those left unanswered where the worker was killed or died are asked
// again on their own (describe()), so every answer is describe()'s. Where
// no worker can be started, each is Unavailable, as from describe().
constexpr size_t kDescribeBatch = 64;
std::vector<Info> describeAll(const std::vector<int>& fds, bool countPages = false);

// The bounds.
// A picture at the pixel limit with 4 channels of 16 bits.
constexpr unsigned long long kLargestPictureBytes = 100000000ull * 4 * 2;
// What a worker may hold above its own start: the largest picture twice
// (the decoder's result and one converted copy) and the decoders' working
// memory.
constexpr unsigned long long kWorkerMemoryBytes = 2 * kLargestPictureBytes + (256ull << 20);
// A call's CPU time: four times a plain decode of `pixels` (at 40 ns a
// pixel) and a plain read of `fileBytes` (10 ns a byte) plus 50 ms, in a
// sanitizer build four times that again; at least 250 ms. Where the header
// declares no size the pixel limit is taken.
unsigned long long cpuBudgetMs(unsigned long long pixels, unsigned long long fileBytes);
// The wall time after which a worker that has not answered is killed:
// ten times the CPU budget plus 10 s (a worker stopped, or starved on a
// busy machine, still ends).
unsigned long long wallBoundMs(unsigned long long cpuBudgetMs);

}  // namespace zvdec
