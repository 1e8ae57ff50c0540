// Small picture files for the decode client's tests.
#include "decode_files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Helper/zv_codecs.h"

namespace zvtest {

// Builds test pictures as pixel arrays and as GIF and PNG bytes put together by hand, compares
// decoded pictures, and reads process figures from /proc. The byte builders return strings that
// the caller writes to a file, so a header can declare more than its data holds. The comparisons
// go row by row and leave row padding out, so pictures laid out differently in memory can still be
// equal. The process helpers keep no state and ask the kernel anew on each call.
cv::Mat drawnPicture(int w, int h, int channels, int seed) {
    cv::Mat m(h, w, CV_8UC(channels));
    // With seed 0, x = 4, y = 0 and channel 0 the value is 28 + 90 = 118: the 4 x 4 checks add 90
    // on odd squares. Larger sums wrap at 256 through the mask.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                m.ptr<uchar>(y)[x * channels + c] =
                    static_cast<uchar>((x * 7 + y * 3 + c * 60 + seed * 37 + ((x / 4 + y / 4 + seed) % 2) * 90) & 0xFF);
    return m;
}

bool writePicture(const std::string& path, const cv::Mat& picture) {
    return zvutil::codecs::imwrite(path, picture);
}

bool writePages(const std::string& path, const std::vector<cv::Mat>& pages) {
    return zvutil::codecs::imwrite(path, pages);
}

std::string gifOfFrames(int frames) {
    std::string g = "GIF89a";
    auto le16 = [&g](unsigned v) {
        g += static_cast<char>(v & 0xFF);
        g += static_cast<char>((v >> 8) & 0xFF);
    };
    le16(1);
    le16(1);
    g += static_cast<char>(0x81);  // global table of 4 colours
    g += '\0';
    g += '\0';
    const unsigned char colours[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (const auto& c : colours) g.append(reinterpret_cast<const char*>(c), 3);
    // The length is given because the literal holds zero bytes, at which a plain C string would
    // end: 3 + 11 + 5 = 19.
    g += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop
    for (int i = 0; i < frames; ++i) {
        g += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // 0.1 s, no disposal
        g += '\x2C';
        le16(0);
        le16(0);
        le16(1);
        le16(1);
        g += '\0';
        // LZW of minimum code size 2: clear, the colour index, end.
        const unsigned codes = 4u | (static_cast<unsigned>(i % 4) << 3) | (5u << 6);
        // The three codes are 3 bits wide, packed from the lowest bit up. Frame 2 gives 4 + 16 +
        // 320 = 340, so the two data bytes are 0x54 and 0x01. Before them go the minimum code size
        // and the block's length, after them an empty block that ends the data.
        g += '\x02';
        g += '\x02';
        g += static_cast<char>(codes & 0xFF);
        g += static_cast<char>(codes >> 8);
        g += '\0';
    }
    g += '\x3B';
    return g;
}

namespace {

// Appends one PNG chunk. The length counts the data alone, while the checksum covers type and data
// together, hence the joined body.
void chunk(std::string& png, const char* type, const std::string& data) {
    auto be32 = [&png](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) png += static_cast<char>((v >> s) & 0xFF);
    };
    be32(static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

std::string pngDeclaring(unsigned w, unsigned h) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    for (uint32_t v : {static_cast<uint32_t>(w), static_cast<uint32_t>(h)})
        for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xFF);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(png, "IHDR", ihdr);
    // Only 64 bytes of pixel data, whatever the header says: 1000 x 1000 RGB would need 1000 rows
    // of 3001 bytes.
    const std::string raw(64, '\0');
    // n goes in as the room available and comes back as the bytes used; without the resize below,
    // the chunk would carry unused zeros.
    uLongf n = compressBound(raw.size());
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(&z[0]), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    z.resize(n);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    if (a.empty()) return true;
    // Rows are compared one at a time, since a Mat may be a view with gaps between its rows.
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
    return true;
}

bool sameImage(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format() || a.colorTable() != b.colorTable()) return false;
    // Bytes that hold pixels, rounded up for depths below 8. A 24-bit row 41 wide has 123, while
    // Qt pads the row to 124; the padding is not compared.
    const int line = (a.width() * a.depth() + 7) / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<size_t>(line)) != 0) return false;
    return true;
}

int openDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1;  // the listing's own
}

size_t residentBytes() {
    std::ifstream in("/proc/self/statm");
    size_t size = 0, resident = 0;
    in >> size >> resident;
    // The kernel counts in pages. If the file cannot be read, resident stays 0 and so does the
    // answer.
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

std::vector<pid_t> childrenOf(pid_t parent, int* zombies) {
    std::vector<pid_t> out;
    if (zombies) *zombies = 0;
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Skips entries of /proc that are not wholly a number, such as "self" or "meminfo".
        if (pid <= 0 || *end) continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The process name stands in brackets and may itself hold spaces or brackets, so the
        // fields are read from behind the last one. A process that ended since the listing gives
        // no text and is skipped.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid != parent) continue;
        out.push_back(static_cast<pid_t>(pid));
        if (zombies && state == 'Z') ++*zombies;
    }
    closedir(d);
    return out;
}

int inChild(const std::function<int()>& body, unsigned seconds) {
    // Text still buffered would be copied by the fork and printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Unless body handles SIGALRM, it ends the child, which the parent reports as 128 + 14 =
        // 142.
        alarm(seconds);
        int code = 1;
        // An exception must not leave this block, or the child would go on through the caller's
        // code as a second test run.
        try {
            code = body();
        } catch (...) {
            code = 99;
        }
        std::fflush(stdout);
        // Leaves without the exit handlers and static destructors inherited from the parent, which
        // would act on things the parent still uses.
        _exit(code);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then taken up again.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace zvtest
