#pragma once
// The messages between the decode client and its worker, over a
// SOCK_SEQPACKET socket pair: one fixed-size record per message, each
// starting with a Header; descriptors travel beside them (SCM_RIGHTS).
// A message of another size, magic, version or kind is a broken peer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zvdec {
namespace wire {

constexpr uint32_t kMagic = 0x5a564443u;  // "ZVDC"
constexpr uint16_t kVersion = 4;
// The worker's descriptor of its socket.
constexpr int kWorkerSocket = 3;
// Pixels sent in the socket itself go in chunks of this size: a copied
// answer of up to kInlineBytes (a memory file's page faults, on both sides,
// cost more than the socket's copies), and any where no memory file can be
// made large enough (under a caller's RLIMIT_FSIZE).
constexpr size_t kChunkBytes = 64 * 1024;
constexpr size_t kInlineBytes = 1024 * 1024;

enum class Kind : uint16_t {
    Hello = 1,     // worker -> client, once, when it is ready
    Request = 2,   // client -> worker, with the file's descriptor
    Declared = 3,  // worker -> client: what the file's header declares
    Result = 4,    // worker -> client: the answer, with a memory file of pixels
    Chunk = 5,     // worker -> client: pixels in the socket, after a Result
    Described = 6, // worker -> client: answers to a DescribeAll, some files at a time
    Loading = 7,   // worker -> client: it loads OpenCV's codec library now, once, within a request
    Loaded = 8,    // worker -> client: the library is loaded
};

enum class Op : uint16_t {
    Mat = 1,       // cv::imread / cv::imreadmulti
    Qt = 2,        // QImageReader::read
    Describe = 3,  // QImageReader::size/format/imageCount, cv::imcount
    DescribeAll = 4,  // Describe of each of Request::files descriptors, in their order
    FaultSpin = 101,
    FaultSleep = 102,
    FaultAllocate = 103,
};

// Request::options of a Qt read.
constexpr uint32_t kAutoTransform = 1;  // QImageReader::setAutoTransform(true)
constexpr uint32_t kTellExtent = 2;     // how far the reader read (Result::devicePosition, furthestRead)

enum class Payload : uint32_t {
    None = 0,
    MemoryFile = 1,  // a sealed memory file rides with the Result
    Inline = 2,      // payloadBytes follow in Chunk messages
};

struct Header {
    uint32_t magic;
    uint16_t version;
    uint16_t kind;
};

struct Hello {
    Header h;
    int32_t pid;
    uint32_t reserved;
    uint64_t residentBytes;  // the worker's resident memory once started
};

struct Loading {
    Header h;
};

struct Loaded {
    Header h;
    uint64_t residentBytes;  // the resident memory the library added
};

struct Request {
    Header h;
    uint16_t op;
    uint16_t countPages;
    int32_t flags;        // cv::IMREAD_*
    int32_t page;         // Mat: page, or -1; Qt: frame, or -1
    int32_t scaledWidth;  // Qt
    int32_t scaledHeight;
    uint32_t options;     // Qt: kAutoTransform | kTellExtent
    uint64_t faultBytes;  // FaultAllocate
    uint32_t files;       // DescribeAll: descriptors that ride with it (1 to kDescribeFiles)
    uint32_t reserved;
};

// The most files of one DescribeAll.
constexpr size_t kDescribeFiles = 64;
// A worker answering a DescribeAll sends what it has once this much time
// has passed since its last answer, and at the end.
constexpr long kDescribedFlushNs = 2000000;

struct Declared {
    Header h;
    uint64_t pixels;  // 0: the header declares no size the reader knows
};

struct Result {
    Header h;
    int32_t status;   // zvdec::Status
    uint32_t payload; // Payload
    uint64_t payloadBytes;
    // Mat
    int32_t rows;
    int32_t cols;
    int32_t type;
    uint32_t reserved;
    uint64_t step;
    // Qt
    int32_t width;
    int32_t height;
    int32_t bytesPerLine;
    int32_t format;
    int32_t dotsPerMeterX;
    int32_t dotsPerMeterY;
    uint32_t colorCount;
    uint32_t colors[256];
    // Describe
    int32_t imageFormat;
    int32_t imageCount;
    int32_t cvPageCount;
    int32_t pngAnimation;
    char formatName[16];
    char reason[240];
    // Qt with kTellExtent; -1 otherwise
    int64_t devicePosition;
    int64_t furthestRead;
};

// One file's answer to a DescribeAll: the Describe fields of a Result.
struct DescribedFile {
    int32_t status;
    int32_t width;
    int32_t height;
    int32_t imageFormat;
    int32_t imageCount;
    int32_t cvPageCount;
    int32_t pngAnimation;
    uint32_t reserved;
    char formatName[16];
    char reason[96];
};

// Answers to the files first .. first + count - 1 of a DescribeAll.
struct Described {
    Header h;
    uint32_t first;
    uint32_t count;
    DescribedFile files[kDescribeFiles];
};

struct Chunk {
    Header h;
    uint32_t bytes;
    uint32_t reserved;
    unsigned char data[kChunkBytes];
};

static_assert(std::is_trivially_copyable<Result>::value, "records are copied as bytes");
static_assert(sizeof(Described) < 64 * 1024, "answers fit the socket's default buffer");
static_assert(sizeof(Chunk) < 128 * 1024, "a chunk fits the socket's default buffer");

template <typename M>
M make(Kind kind) {
    M m;
    std::memset(&m, 0, sizeof m);
    m.h.magic = kMagic;
    m.h.version = kVersion;
    m.h.kind = static_cast<uint16_t>(kind);
    return m;
}

// Whether the n bytes at p are one record of type M of this kind.
template <typename M>
bool is(const void* p, size_t n, Kind kind) {
    if (n != sizeof(M)) return false;
    Header h;
    std::memcpy(&h, p, sizeof h);
    return h.magic == kMagic && h.version == kVersion && h.kind == static_cast<uint16_t>(kind);
}

// Copies text into a fixed field, terminated.
template <size_t N>
void putText(char (&field)[N], const char* text) {
    std::strncpy(field, text ? text : "", N - 1);
    field[N - 1] = '\0';
}

// A fixed field as text, up to its first zero or its end.
template <size_t N>
size_t textLength(const char (&field)[N]) {
    const void* z = std::memchr(field, 0, N);
    return z ? static_cast<size_t>(static_cast<const char*>(z) - field) : N;
}

// The Describe fields of an answer as one file's answer to a DescribeAll
// (its reason cut to fit, terminated), and back.
inline DescribedFile describedOf(const Result& r) {
    DescribedFile d;
    std::memset(&d, 0, sizeof d);
    d.status = r.status;
    d.width = r.width;
    d.height = r.height;
    d.imageFormat = r.imageFormat;
    d.imageCount = r.imageCount;
    d.cvPageCount = r.cvPageCount;
    d.pngAnimation = r.pngAnimation;
    std::memcpy(d.formatName, r.formatName, sizeof d.formatName);
    const size_t why = textLength(r.reason);
    std::memcpy(d.reason, r.reason, why < sizeof d.reason ? why : sizeof d.reason - 1);
    return d;
}

inline Result resultOf(const DescribedFile& d) {
    Result r = make<Result>(Kind::Result);
    r.status = d.status;
    r.width = d.width;
    r.height = d.height;
    r.imageFormat = d.imageFormat;
    r.imageCount = d.imageCount;
    r.cvPageCount = d.cvPageCount;
    r.pngAnimation = d.pngAnimation;
    std::memcpy(r.formatName, d.formatName, sizeof r.formatName);
    return r;
}

}  // namespace wire
}  // namespace zvdec
