#include "TiffReads.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "PictureCopy.h"
#include "PictureHeader.h"
#include "TiffHeader.h"

namespace zvpic {

namespace {

// Fields whose values a reader here uses: a picture's layout, its colour
// map, profile, tables, resolution, orientation, description and the like.
bool fieldUsed(uint64_t tag) {
    static const uint16_t kUsed[] = {254,   255,   256,   257,   258,   259,   262,   263,   266,   270,  273,
                                     274,   277,   278,   279,   280,   281,   282,   283,   284,   292,  293,
                                     296,   301,   317,   318,   319,   320,   321,   322,   323,   324,  325,
                                     332,   334,   336,   338,   339,   340,   341,   347,   529,   530,  531,
                                     532,   32995, 32996, 32997, 32998, 34675, 50674};
    return std::binary_search(std::begin(kUsed), std::end(kUsed), tag);
}

// Most entries of a directory libtiff reads.
constexpr uint64_t kMostEntries = 4096;

// A directory rewritten in the copy: where it lies, its bytes as the file
// has them, and the three reads libtiff makes of it now (its count, its
// entries kept, the offset of the next).
struct Rewritten {
    uint64_t at = 0;
    std::vector<unsigned char> original;
    size_t countSize = 0, entries = 0, offsetSize = 0;
};

// Whether libtiff takes the byte counts of the picture of the directory
// whose count entries are at d as they stand in it, so that leaving
// entries out of it changes none of them: where it works them out itself
// from compressed data (the counts missing, or one strip or tile counted
// 0 or past the file's end of n bytes), they come from the file's length
// less the directory's own size and its values'. Not sure: false.
bool countsAsStored(const zvimg::TiffLayout& l, const unsigned char* d, uint64_t count, uint64_t n) {
    const size_t cs = l.countSize(), es = l.entrySize(), vs = l.offsetSize();
    auto find = [&](uint64_t tag) -> const unsigned char* {
        for (uint64_t i = 0; i < count; ++i)
            if (l.get(d + cs + i * es, 2) == tag) return d + cs + i * es;
        return nullptr;
    };
    // The one value of an entry of an integer type held in it.
    auto single = [&](const unsigned char* e, uint64_t& v) {
        const uint64_t type = l.get(e + 2, 2);
        const size_t bytes = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        if (bytes == 0 || bytes > vs || l.get(e + 4, l.big ? 8 : 4) != 1) return false;
        v = l.get(e + l.valueAt(), bytes);
        return true;
    };
    uint64_t compression = 1;
    if (const unsigned char* e = find(259))
        if (!single(e, compression)) return false;
    if (compression == 1) return true;  // uncompressed counts are worked out from the rows alone
    const struct {
        uint64_t offsets, counts;
    } kinds[] = {{273, 279}, {324, 325}};  // strips, tiles
    for (const auto& kind : kinds) {
        const unsigned char* counts = find(kind.counts);
        if (!counts) continue;
        const uint64_t type = l.get(counts + 2, 2);
        if (type != 3 && type != 4 && type != 16) return false;
        if (l.get(counts + 4, l.big ? 8 : 4) != 1) return true;
        const unsigned char* offsets = find(kind.offsets);
        uint64_t at = 0, bytes = 0;
        return offsets && single(offsets, at) && single(counts, bytes) && bytes != 0 && at <= n && bytes <= n - at;
    }
    return false;
}

// Leaves out of the first directory the entries of fields not used whose
// values lie outside the entry; a directory rewritten so goes to
// rewritten. Nothing is left out where libtiff works the picture's byte
// counts out from the directory's size (countsAsStored).
void leaveOutUnused(CopySource& src, std::vector<Rewritten>& rewritten) {
    zvimg::TiffLayout l;
    uint64_t at = 0;
    if (!zvimg::tiffHeader(src, l, at)) return;
    const size_t n = src.size(), cs = l.countSize(), es = l.entrySize(), os = l.offsetSize();
    if (at > n || n - at < cs) return;
    const unsigned char* c = src.bytes(static_cast<size_t>(at), cs);
    if (!c) return;
    const uint64_t count = l.get(c, cs);
    if (count > kMostEntries || count > (n - at - cs) / es) return;
    const size_t entries = static_cast<size_t>(count * es);
    const bool hasNext = n - at - cs - entries >= os;
    const size_t len = cs + entries + (hasNext ? os : 0);
    if (!src.bytes(static_cast<size_t>(at), len)) return;
    unsigned char* d = src.writable(static_cast<size_t>(at), len);
    if (!d) return;
    if (!countsAsStored(l, d, count, n)) return;
    const uint64_t next = hasNext ? l.get(d + cs + entries, os) : 0;
    const std::vector<unsigned char> original(d, d + len);
    uint64_t kept = 0;
    for (uint64_t i = 0; i < count; ++i) {
        unsigned char* e = d + cs + i * es;
        const size_t bytes = zvimg::tiffTypeBytes(l.get(e + 2, 2));
        const uint64_t number = l.get(e + 4, l.big ? 8 : 4);
        const bool outside = bytes != 0 && number > os / bytes;
        if (outside && !fieldUsed(l.get(e, 2))) continue;
        if (kept != i) std::memmove(d + cs + kept * es, e, es);
        ++kept;
    }
    if (kept == count) return;
    // The entries kept, then the same next offset; what is left of the old
    // entries is zeros, which nothing reads.
    l.put(d, cs, kept);
    std::memset(d + cs + kept * es, 0, static_cast<size_t>((count - kept) * es));
    if (hasNext) l.put(d + cs + kept * es, os, next);
    Rewritten r;
    r.at = at;
    r.original = original;
    r.countSize = cs;
    r.entries = static_cast<size_t>(kept * es);
    r.offsetSize = hasNext ? os : 0;
    rewritten.push_back(std::move(r));
}

// The rewritten directories as the file has them again.
void restore(CopySource& src, std::vector<Rewritten>& rewritten) {
    for (const Rewritten& r : rewritten)
        if (unsigned char* d = src.writable(static_cast<size_t>(r.at), r.original.size()))
            std::memcpy(d, r.original.data(), r.original.size());
    rewritten.clear();
}

// libtiff's client: reads at a position, each read given by the source.
struct Client {
    CopySource* src = nullptr;
    uint64_t size = 0;  // the length libtiff is told
    uint64_t pos = 0;
    bool starved = false;
    // A read of a rewritten directory other than libtiff's three reads of
    // it: what it reads there differs from the file.
    const std::vector<Rewritten>* rewritten = nullptr;
    bool tainted = false;
    // The strips or tiles of the first picture, as libtiff gives them.
    std::vector<std::pair<uint64_t, uint64_t>> pieces;

    void touch(uint64_t at, uint64_t len, bool directoryRead) {
        for (const Rewritten& r : *rewritten) {
            const uint64_t end = r.at + r.original.size();
            if (at >= end || at + len <= r.at) continue;
            const bool whole = directoryRead && ((at == r.at && len == r.countSize) ||
                                                 (at == r.at + r.countSize && len == r.entries) ||
                                                 (at == r.at + r.countSize + r.entries && len == r.offsetSize));
            if (!whole) tainted = true;
        }
    }
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t size) {
    Client& c = *static_cast<Client*>(h);
    const uint64_t n = c.size;
    if (size <= 0 || c.pos >= n) return 0;
    const size_t len = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), n - c.pos));
    c.touch(c.pos, len, true);
    const unsigned char* p = c.src->bytes(static_cast<size_t>(c.pos), len);
    if (!p) {
        c.starved = true;
        return -1;
    }
    std::memcpy(buf, p, len);
    c.pos += len;
    return static_cast<tmsize_t>(len);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t h, toff_t off, int whence) {
    Client& c = *static_cast<Client*>(h);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = c.pos;
    else if (whence == SEEK_END) base = c.size;
    else if (whence != SEEK_SET) return static_cast<toff_t>(-1);
    c.pos = base + off;
    return c.pos;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<Client*>(h)->size; }
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) {}

// libtiff's messages about a file that is not well made stay here: the
// readers say what they make of it.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Covers the data of every strip or tile of the directory libtiff has
// read: as libtiff gives offset and byte count, and of uncompressed data
// at least what a strip or tile holds, since libtiff reads that much
// without looking at the count. Pieces that follow on from or overlap the
// one before are read together: a picture of thousands of strips laid out
// one after another costs one read, not one each.
bool readPictureData(TIFF* tif, Client& c) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const bool tiled = TIFFIsTiled(tif) != 0;
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint64_t whole = compression == COMPRESSION_NONE ? (tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif)) : 0;
    const uint64_t n = c.size;
    std::vector<std::pair<uint64_t, uint64_t>> reads;  // start, end
    for (uint32_t i = 0; i < pieces; ++i) {
        int err = 0;
        const uint64_t at = TIFFGetStrileOffsetWithErr(tif, i, &err);
        if (err) break;  // a reader fails there too
        const uint64_t count = std::max<uint64_t>(TIFFGetStrileByteCountWithErr(tif, i, &err), whole);
        if (err) break;
        c.pieces.emplace_back(at, count);  // as much as any reader reads there
        if (at >= n || count == 0) continue;
        const uint64_t end = at + std::min(count, n - at);
        c.touch(at, end - at, false);
        if (!reads.empty() && at >= reads.back().first && at <= reads.back().second)
            reads.back().second = std::max(reads.back().second, end);
        else
            reads.emplace_back(at, end);
    }
    for (const auto& r : reads)
        if (!c.src->bytes(static_cast<size_t>(r.first), static_cast<size_t>(r.second - r.first))) {
            c.starved = true;
            return false;
        }
    return true;
}

// One run of libtiff over src, told the file is size bytes long.
struct Pass {
    bool read = false, starved = false, whole = false, tainted = false, strips = false;
    size_t pages = 0;
    std::vector<std::pair<uint64_t, uint64_t>> pieces;
    bool same(const Pass& o) const {
        return read && o.read && pages == o.pages && strips == o.strips && pieces == o.pieces;
    }
};

Pass run(CopySource& src, uint64_t size, const std::vector<Rewritten>& rewritten) {
    Pass r;
    Client c;
    c.src = &src;
    c.size = size;
    c.rewritten = &rewritten;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return r;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
    // Opened as the readers open it: read only, strips chopped, no map.
    TIFF* tif = TIFFClientOpenExt("picture", "r", &c, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                  unmapProc, opts);
    TIFFOpenOptionsFree(opts);
    if (!tif) {
        r.starved = c.starved;
        r.whole = !c.starved;
        r.tainted = c.tainted;
        return r;
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_OJPEG) {
        TIFFClose(tif);
        r.whole = true;
        return r;
    }
    // Every directory of the chain, as a count of pages reads them.
    size_t pages = 1;
    while (!c.starved && TIFFReadDirectory(tif)) ++pages;
    const bool first = !c.starved && TIFFSetDirectory(tif, 0);
    if (first) {
        r.strips = TIFFIsTiled(tif) == 0;
        readPictureData(tif, c);
    }
    TIFFClose(tif);
    r.starved = c.starved;
    r.read = first && !c.starved;
    r.whole = !first && !c.starved;
    r.tainted = c.tainted;
    r.pages = pages;
    r.pieces = std::move(c.pieces);
    return r;
}

}  // namespace

TiffReads tiffReads(CopySource& src) {
    TiffReads out;
    if (src.failed() || src.frozen()) {
        out.starved = true;
        return out;
    }
    const uint64_t n = src.size();
    std::vector<Rewritten> rewritten;
    leaveOutUnused(src, rewritten);
    if (!rewritten.empty()) {
        // The copy must still read as a TIFF file: entries moved in the
        // first directory may make a mark another decoder looks for.
        const size_t head = static_cast<size_t>(std::min<uint64_t>(n, 256));
        const unsigned char* d = src.bytes(0, head);
        if (!d || zvimg::pictureFormat(d, head) != zvimg::PictureFormat::Tiff) restore(src, rewritten);
    }
    Pass a = src.failed() ? Pass() : run(src, n, rewritten);
    // The region of the first picture's data, where a reader may read more
    // than libtiff here does (a mapped file, a strip read whole).
    uint64_t dataFrom = UINT64_MAX, dataTo = 0;
    for (const auto& p : a.pieces) {
        dataFrom = std::min(dataFrom, p.first);
        dataTo = std::max(dataTo, p.first + std::min(p.second, n - std::min(n, p.first)));
    }
    for (const Rewritten& r : rewritten)
        if (r.at < dataTo && r.at + r.original.size() > dataFrom) a.tainted = true;
    if (!src.failed() && a.tainted) {
        // A rewritten directory is read as something else too (it lies in
        // another's data): the copy keeps the file's bytes there.
        restore(src, rewritten);
        a = run(src, n, rewritten);
    }
    if (src.failed() || a.starved) {
        out.starved = true;
        return out;
    }
    if (!a.read) {
        // Read whole, as the file has it.
        restore(src, rewritten);
        out.whole = true;
        return out;
    }
    // libtiff again over the copy, reading nothing more: it must find all
    // it reads there (the file did not change under the reads), count the
    // same pages and find the same strips or tiles. Told the copy's own
    // length first; where libtiff then works out other byte counts (it
    // estimates missing ones from the file's length), the copy is as long
    // as the file.
    src.freeze();
    const size_t end = src.readEnd();
    if (run(src, end, rewritten).same(a)) {
        out.read = true;
        out.end = end;
        out.strips = a.strips;
    } else if (run(src, n, rewritten).same(a)) {
        out.read = true;
        out.end = static_cast<size_t>(n);
        out.strips = a.strips;
    } else {
        out.starved = true;
    }
    return out;
}

}  // namespace zvpic
