/*
 * Builds firmware images byte by byte and runs tests on a simulated USB bus. The image helpers
 * nest: dfuseBody makes the inner file and withSuffix goes round it last, because its CRC covers
 * the bytes before it. SimBusTest installs the bus and resets the library's global state before a
 * test, then checks afterwards that no handle or device reference is left. The update flow reports
 * through a plain callback into one log for the whole process, so clear that log before each run.
 */
#pragma once
// Shared helpers of the DFU tests: firmware images with suffix, DfuSe
// files, and a fixture that installs the simulated bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dfu/dfu.h"
#include "dfu/dfu_file.h"
#include "dfu/dfu_update.h"
#include "dfu/dfuse.h"
#include "dfu/sim/simdfu.h"

namespace dfutest {

inline void put16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void put32(std::vector<uint8_t>& v, unsigned x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Bitwise CRC, independent of the table in the library.
inline uint32_t refCrc(const uint8_t* p, size_t n) {
    // Starts from all ones and returns without the final inversion that zlib's crc32 applies, so
    // the two results are complements of each other.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c;
}

// Appends 16 bytes, low byte first in each field: four 16-bit fields, three letters, the length
// byte and the CRC. bLength only changes the byte that states the length, so another value gives a
// suffix that misstates its size.
inline std::vector<uint8_t> withSuffix(std::vector<uint8_t> body, uint16_t vid, uint16_t pid,
                                       uint16_t bcdDFU = 0x0100, uint8_t bLength = 16) {
    put16(body, 0x0001);
    put16(body, pid);
    put16(body, vid);
    put16(body, bcdDFU);
    body.push_back('U');
    body.push_back('F');
    body.push_back('D');
    body.push_back(bLength);
    // The CRC is worked out before put32 appends to body, so it covers the body and the first 12
    // suffix bytes but not itself.
    put32(body, refCrc(body.data(), body.size()));
    return body;
}

struct Element {
    uint32_t address;
    std::vector<uint8_t> data;
};
struct Target {
    uint8_t alt;
    std::vector<Element> elements;
};

inline std::vector<uint8_t> dfuseBody(const std::vector<Target>& targets) {
    std::vector<uint8_t> v = {'D', 'f', 'u', 'S', 'e', 1};
    // The image size field stays 0; the target sizes further down are real.
    put32(v, 0);
    v.push_back(static_cast<uint8_t>(targets.size()));
    for (const Target& t : targets) {
        const char sig[] = "Target";
        v.insert(v.end(), sig, sig + 6);
        v.push_back(t.alt);
        put32(v, 1);
        std::vector<uint8_t> name(255, 0);
        std::memcpy(name.data(), "fw", 2);
        v.insert(v.end(), name.begin(), name.end());
        // Each element counts its 8-byte header as well: data of 100 and 40 bytes gives 108 + 48 =
        // 156.
        unsigned size = 0;
        for (const Element& e : t.elements) size += 8 + static_cast<unsigned>(e.data.size());
        put32(v, size);
        put32(v, static_cast<unsigned>(t.elements.size()));
        for (const Element& e : t.elements) {
            put32(v, e.address);
            put32(v, static_cast<unsigned>(e.data.size()));
            v.insert(v.end(), e.data.begin(), e.data.end());
        }
    }
    return v;
}

inline std::vector<uint8_t> pattern(size_t n, unsigned seed = 1) {
    std::vector<uint8_t> v(n);
    // The factor 31 is odd, so the bytes run through all 256 values before repeating; seed 1
    // starts 7, 38, 69.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 31 + seed * 7) & 0xFF);
    return v;
}

// A dfu_file over bytes (parsed with the suffix optional); owns its copy.
struct MemFile {
    dfu_file f;
    explicit MemFile(const std::vector<uint8_t>& bytes, suffix_req s = SUFFIX_OPTIONAL) {
        f.fileName = "mem";
        // One byte extra keeps the request above zero, as malloc(0) may return null.
        f.fileData = static_cast<unsigned char*>(std::malloc(bytes.size() + 1));
        if (!bytes.empty()) std::memcpy(f.fileData, bytes.data(), bytes.size());
        f.totalSize = static_cast<long long>(bytes.size());
        try {
            dfu_parse_file(f, s, PREFIX_OPTIONAL);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the buffer has to be released
            // here.
            dfu_free_file(f);
            throw;
        }
    }
    ~MemFile() { dfu_free_file(f); }
};

class SimBusTest : public ::testing::Test {
protected:
    SimUsbBus bus;
    void* usbCtx = nullptr;

    void SetUp() override {
        bus.install();
        dfuUsbSeam().init(dfuUsbSeam().ctx, &usbCtx);
        last_erased_page = 1;
        dfuse_address = 0;
        dfuse_address_present = 0;
        dfuse_force = dfuse_leave = dfuse_unprotect = dfuse_mass_erase = dfuse_will_reset = 0;
        dfuse_length = 0;
    }
    void TearDown() override {
        for (dfu_if* d = dfu_root; d; d = d->nextIf)
            if (d->usbHandle) {
                // Interfaces of one device can share a handle, so every copy is cleared before the
                // single close; otherwise the outer loop would close it again.
                void* h = d->usbHandle;
                for (dfu_if* o = dfu_root; o; o = o->nextIf)
                    if (o->usbHandle == h) o->usbHandle = nullptr;
                dfuUsbSeam().close(dfuUsbSeam().ctx, h);
            }
        disconnect_devices();
        dfuUsbSeam().exit(dfuUsbSeam().ctx, usbCtx);
        // Counted only after the context has been released, and while the bus is still installed.
        EXPECT_EQ(bus.openHandles(), 0);
        EXPECT_EQ(bus.deviceRefs(), 0);
        bus.uninstall();
    }

    // Probes the bus and opens the first interface found.
    dfu_if* probeAndOpen() {
        probe_devices(usbCtx);
        if (!dfu_root) return nullptr;
        EXPECT_EQ(dfuUsbSeam().open(dfuUsbSeam().ctx, dfu_root->usbDevice, &dfu_root->usbHandle), 0);
        return dfu_root;
    }
};

using Reports = std::vector<std::pair<int, int>>;

// The reports of the update flow's state callback (a plain function).
struct StateLog {
    std::mutex m;
    std::condition_variable cv;
    Reports reports;
    bool done = false;

    void clear() {
        std::lock_guard<std::mutex> lock(m);
        reports.clear();
        done = false;
    }
    // Waits for the final report; the reports so far.
    Reports wait(int seconds = 20) {
        std::unique_lock<std::mutex> lock(m);
        // The predicate is checked before sleeping, so a report that came earlier is not missed.
        // On a timeout the test fails but still gets the reports so far.
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return done; }));
        return reports;
    }
};

inline StateLog& stateLog() {
    static StateLog log;
    return log;
}

inline void onFlowState(tagDFUState s, int v) {
    StateLog& log = stateLog();
    std::lock_guard<std::mutex> lock(log.m);
    log.reports.emplace_back(s, v);
    if (s == DFU_UPDATE_FINISHED || s == DFU_UPDATE_ERROR) log.done = true;
    log.cv.notify_all();
}

// An update that went through reports 2, 3, 4 with rising percents that end
// at 100, 5 and 0; gives the percents.
inline std::vector<int> expectCompleteFlow(const Reports& r) {
    std::vector<int> percents;
    EXPECT_GE(r.size(), 5u);
    if (r.size() < 5) return percents;
    EXPECT_EQ(r[0], std::make_pair(2, 0));
    EXPECT_EQ(r[1], std::make_pair(3, 0));
    EXPECT_EQ(r[2], std::make_pair(4, 0));
    EXPECT_EQ(r[r.size() - 2], std::make_pair(5, 0));
    EXPECT_EQ(r.back(), std::make_pair(0, 0));
    for (auto& p : r)
        if (p.first == 4) percents.push_back(p.second);
    EXPECT_EQ(percents.back(), 100);
    // Equal neighbours pass; only a falling percent fails.
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_GE(percents[i], percents[i - 1]);
    return percents;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace dfutest
