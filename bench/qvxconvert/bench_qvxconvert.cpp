// Decode and conversion cost of the qvxconvert wrappers against the bare
// libraries on the same frames. Goal: wrapper within 5 % of the bare call.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "qvxconvert.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A 4:2:2 MJPG frame of a smooth test picture, made once per size.
const Bytes& frame(int w, int h) {
    // The width alone is the key, which is enough to tell the two sizes used here apart, 1920 x
    // 1080 and 3840 x 2160.
    static std::map<int, Bytes> cache;
    Bytes& jpeg = cache[w];
    // Looking up a new width inserts an empty entry, so empty means not yet encoded. References
    // into a std::map survive later insertions, so one returned earlier stays valid when another
    // size is added.
    if (jpeg.empty()) {
        Bytes pic(static_cast<size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = &pic[(static_cast<size_t>(y) * w + x) * 3];
                // Blue climbs across the row and green down the column, each from 0 to 254, while
                // red repeats every 256 steps along x + y. At w = 1920 the last column gives 1919
                // * 255 / 1920 = 254.
                p[0] = static_cast<unsigned char>(x * 255 / w);
                p[1] = static_cast<unsigned char>(y * 255 / h);
                p[2] = static_cast<unsigned char>((x + y) & 0xff);
            }
        tjhandle t = tjInitCompress();
        unsigned char* buf = nullptr;
        unsigned long size = 0;
        // Pitch 0 means tightly packed rows of w * 3 bytes. Since buf starts null, TurboJPEG
        // allocates the output itself, and the bytes must be copied into the cache before tjFree
        // gives that buffer back.
        tjCompress2(t, pic.data(), w, 0, h, TJPF_BGR, &buf, &size, TJSAMP_422, 85, 0);
        jpeg.assign(buf, buf + size);
        tjFree(buf);
        tjDestroy(t);
    }
    return jpeg;
}

// Ties a wrapper decoder to a scope: the same key goes to create, to each decode call and to
// release. Copying a Decoder would release one key twice, so keep it a plain local.
struct Decoder {
    char key[30] = "";
    Decoder(int w, int h) {
        qvxconvert_init();
        qvxconver_create_video_decoder(key, 1, MEDIA_TYPE_MJPG, w, h, COLORSPACE_TYPE_BGR24);
    }
    ~Decoder() { qvxconvert_release_video_decoder(key); }
};

// args: width, height, divisor of the output size
void BM_Qvx_DecodeIntoBuffer(benchmark::State& st) {
    const int w = int(st.range(0)), h = int(st.range(1)), d = int(st.range(2));
    Bytes jpeg = frame(w, h);
    // This form takes no output size in the call, so the decoder itself is created at the reduced
    // size. With 1920 x 1080 and d = 2 that is 960 x 540, and out holds 960 * 540 * 3 = 1,555,200
    // bytes.
    Decoder dec(w / d, h / d);
    Bytes out(static_cast<size_t>(w / d) * (h / d) * 3);
    for (auto _ : st) {
        int outLen = 0;
        benchmark::DoNotOptimize(
            qvxconvert_video_decode(dec.key, jpeg.data(), int(jpeg.size()), out.data(), outLen));
    }
}

// The bare call with the flags of the matching wrapper form.
template <int Flags>
void BM_Bare_tjDecompress2(benchmark::State& st) {
    const int w = int(st.range(0)), h = int(st.range(1)), d = int(st.range(2));
    const Bytes& jpeg = frame(w, h);
    tjhandle t = tjInitDecompress();
    Bytes out(static_cast<size_t>(w / d) * (h / d) * 3);
    // Asking for w / d by h / d makes TurboJPEG scale while it decodes. For d = 2 its 1/2 factor
    // fits these even sizes exactly, so out is filled with tightly packed rows.
    for (auto _ : st)
        benchmark::DoNotOptimize(tjDecompress2(t, jpeg.data(), jpeg.size(), out.data(), w / d, 0,
                                               h / d, TJPF_BGR, Flags));
    tjDestroy(t);
}

// The new-buffer forms: full size, or the subsampled decode for a divisor.
void BM_Qvx_DecodeNewBuffer(benchmark::State& st) {
    const int w = int(st.range(0)), h = int(st.range(1)), d = int(st.range(2));
    Bytes jpeg = frame(w, h);
    // Unlike the caller's-buffer form, the decoder is created at full size here, and a reduced
    // size is passed with each call.
    Decoder dec(w, h);
    for (auto _ : st) {
        unsigned char* out = nullptr;
        int outLen = 0, format = 0;
        if (d == 1)
            qvxconvert_video_decode_format(dec.key, jpeg.data(), int(jpeg.size()), &out, outLen,
                                           format);
        else
            qvxconvert_video_subsampling_decode_format(dec.key, jpeg.data(), int(jpeg.size()),
                                                       w / d, h / d, &out, outLen, format);
        benchmark::DoNotOptimize(out);
        // The buffer is new in each iteration, so it is freed inside the timed loop and that cost
        // counts towards the result. Starting out at null keeps free harmless when a call sets
        // nothing.
        std::free(out);
    }
}

// Gives four runs, each size at full and at half width and height; 3840 x 2160 with divisor 2
// yields 1920 x 1080.
void sizes(benchmark::internal::Benchmark* b) {
    for (auto wh : {std::pair<int, int>{1920, 1080}, {3840, 2160}})
        for (int d : {1, 2}) b->Args({wh.first, wh.second, d});
    b->Unit(benchmark::kMillisecond);
}

Bytes yuy2Frame(int w, int h) {
    Bytes b(static_cast<size_t>(w) * h * 2);
    // The values run 0, 7, 14 and so on modulo 256. As 7 is odd, all 256 byte values turn up
    // before the pattern repeats.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 7);
    return b;
}

void BM_Qvx_Yuy2ToBgr(benchmark::State& st) {
    const int w = int(st.range(0)), h = int(st.range(1));
    Bytes src = yuy2Frame(w, h), dst(static_cast<size_t>(w) * h * 3);
    for (auto _ : st)
        benchmark::DoNotOptimize(qvxconvert_convert(src.data(), w, h, 1, dst.data(), w, h, 3));
}

void BM_Bare_SwsYuy2ToBgr(benchmark::State& st) {
    const int w = int(st.range(0)), h = int(st.range(1));
    Bytes src = yuy2Frame(w, h), dst(static_cast<size_t>(w) * h * 3);
    // The context is built once, outside the loop, so only sws_scale is timed.
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUYV422, w, h, AV_PIX_FMT_BGR24,
                                     SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    // Both formats are packed, so only plane 0 is set and the rest stay null. The strides are
    // whole rows without padding: 3840 bytes in and 5760 out at width 1920.
    const uint8_t* s[4] = {src.data()};
    int sl[4] = {w * 2};
    uint8_t* d[4] = {dst.data()};
    int dl[4] = {w * 3};
    for (auto _ : st) benchmark::DoNotOptimize(sws_scale(sws, s, sl, 0, h, d, dl));
    sws_freeContext(sws);
}

// A lower reference point: moving the source bytes once with no conversion, 4,147,200 bytes for
// 1920 x 1080.
void BM_Bare_MemcpyYuy2(benchmark::State& st) {
    const int w = int(st.range(0)), h = int(st.range(1));
    Bytes src = yuy2Frame(w, h), dst(src.size());
    for (auto _ : st) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
}

void convSizes(benchmark::internal::Benchmark* b) {
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Qvx_DecodeIntoBuffer)->Apply(sizes);
// Compare this with the into-buffer form above; the instance with flags 0 belongs to the
// new-buffer form.
BENCHMARK_TEMPLATE(BM_Bare_tjDecompress2, TJFLAG_FASTDCT)->Apply(sizes);
BENCHMARK(BM_Qvx_DecodeNewBuffer)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Bare_tjDecompress2, 0)->Apply(sizes);
BENCHMARK(BM_Qvx_Yuy2ToBgr)->Apply(convSizes);
BENCHMARK(BM_Bare_SwsYuy2ToBgr)->Apply(convSizes);
BENCHMARK(BM_Bare_MemcpyYuy2)->Apply(convSizes);

BENCHMARK_MAIN();
