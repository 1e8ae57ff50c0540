// Register, sensor and flash lists in files, the background file jobs and
// their progress record.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Helper/zv_readfile.h"
#include "Helper/zv_safewrite.h"
#include "Xchip/XCUSB.h"

namespace {

// Marker addresses of register lists (pages) and sensor lists (slave id,
// width mode): a dump writes registers at these addresses as comments.
constexpr unsigned kPageHigh = 0xFFFD, kPageLow = 0xFFFE;
constexpr unsigned kSlaveId = 0xFFF8, kWidthMode = 0xFFFE;

// The text after the last '.', empty when there is none or it is the first character.
std::string extensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::string();
    return name.substr(dot + 1);
}

bool endsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// An unsigned 64-bit hexadecimal number: leading white space, an optional
// 0x, digits up to the first other character.
bool parseHex(const std::string& field, u64& out) {
    size_t i = 0;
    while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
    if (i + 1 < field.size() && field[i] == '0' && (field[i + 1] == 'x' || field[i + 1] == 'X')) i += 2;
    u64 v = 0;
    size_t digits = 0;
    for (; i < field.size() && std::isxdigit(static_cast<unsigned char>(field[i])); ++i, ++digits) {
        if (v >> 60) return false;  // beyond 64 bits
        const char c = field[i];
        v = (v << 4) | static_cast<u64>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    if (digits == 0) return false;
    out = v;
    return true;
}

// A file collected in memory and written beside its final path, then renamed
// over it, when complete.
class PendingFile {
public:
    bool create(const std::string& path) {
        if (!out_.begin(path.c_str())) return false;
        file_ = ::open_memstream(&data_, &size_);
        if (!file_) {
            out_.discard();
            return false;
        }
        return true;
    }
    FILE* get() const { return file_; }
    bool commit() {
        bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        ok = ok && out_.write(data_ ? data_ : "", size_) && out_.commit();
        if (!ok) out_.discard();
        return ok;
    }
    ~PendingFile() {
        if (file_) std::fclose(file_);
        std::free(data_);
    }

private:
    zvutil::FileReplacement out_;
    FILE* file_ = nullptr;
    char* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace

bool XCUSB::JudgeData(const char* str, u64& ulAddr, u64& ulVal) {
    if (!str) return false;
    std::string line(str);
    if (line.empty() || line.compare(0, 2, "//") == 0) return false;
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        const size_t comma = line.find(',', from);
        fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    if (fields.size() == 3 && fields[2].find_first_not_of(" \t\r\n") == std::string::npos) fields.pop_back();
    if (fields.size() != 2) return false;
    u64 a = 0, v = 0;
    if (!parseHex(fields[0], a) || !parseHex(fields[1], v)) return false;
    ulAddr = a;
    ulVal = v;
    return true;
}

ResultInfo XCUSB::File2Vec(const char* fileName, std::vector<Addr2Val>& dataVec, size_t maxPairs) {
    zvutil::InputFile in;
    if (!fileName || !in.open(fileName)) {
        std::printf("Open File Failed\n");
        return ResultInfo(-1, "Open File Failed");
    }
    const std::string kind = extensionOf(fileName);
    const bool text = kind == "txt";
    if (!text && kind != "bin") return ResultInfo(-1, "Unsupported file types");
    const size_t perPair = text ? kTextBytesPerPair : 1;
    const size_t limit = maxPairs > SIZE_MAX / perPair ? SIZE_MAX : maxPairs * perPair;
    const long long maxBytes = limit > static_cast<size_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(limit);
    auto tooLong = [] {
        std::printf("List File Too Large\n");
        return ResultInfo(-1, "Read File Failed");
    };
    if (in.size() > maxBytes) return tooLong();

    // Text: the pair of a line that parses; false once there are too many.
    size_t pairs = 0;
    auto take = [&](const std::string& line) {
        u64 a = 0, v = 0;
        if (!JudgeData(line.c_str(), a, v)) return true;
        if (++pairs > maxPairs) return false;
        dataVec.emplace_back(a, v);
        return true;
    };
    // Read in pieces up to the end of the file as it is then; a line ends at
    // '\n', the last one also without it. A piece holds a small file whole.
    constexpr long long kPiece = 1 << 20;
    std::vector<char> piece(static_cast<size_t>(std::min(kPiece, std::max(in.size(), 4095LL) + 1)));
    std::string line;
    long long offset = 0;
    for (;;) {
        const long long got = in.readAt(piece.data(), piece.size(), offset);
        if (got < 0) return ResultInfo(-1, "Read File Failed");
        if (got == 0) break;
        if (offset + got > maxBytes) return tooLong();
        const char* p = piece.data();
        const char* const end = p + got;
        if (!text) {
            for (; p < end; ++p) dataVec.emplace_back(static_cast<u64>(offset++), static_cast<u64>(static_cast<unsigned char>(*p)));
            continue;
        }
        offset += got;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            line.append(p, nl ? nl : end);
            if (!nl) break;
            if (!take(line)) return tooLong();
            line.clear();
            p = nl + 1;
        }
    }
    if (text && !line.empty() && !take(line)) return tooLong();
    return ResultInfo();
}

// ---- progress record ---------------------------------------------------------

void XCUSB::setClock(Clock clock) {
    std::lock_guard<std::mutex> lock(mtx);
    clock_ = std::move(clock);
}

void XCUSB::FileOperateCallBack(int prog, int Status) {
    std::lock_guard<std::mutex> lock(mtx);
    recordJob_ = lastJob_.load();
    setRecord(prog, Status);
}

void XCUSB::reportJob(uint64_t job, int prog, int Status) {
    std::lock_guard<std::mutex> lock(mtx);
    if (job != lastJob_.load()) return;  // a later job owns the record
    recordJob_ = job;
    setRecord(prog, Status);
}

uint64_t XCUSB::beginJob() { return ++lastJob_; }

void XCUSB::setRecord(int prog, int Status) {
    if (Status != 0) {
        CallBack_Process = 0, Callback_Status = Status;
    } else if (prog == 100) {
        CallBack_Process = 100, Callback_Status = 0;
        hundredAt_ = clock_ ? clock_() : std::chrono::steady_clock::now();
    } else if (prog >= 0 && prog <= 99) {
        CallBack_Process = prog, Callback_Status = 0;
    } else {
        CallBack_Process = 0, Callback_Status = -1;
    }
}

CallBackInfo XCUSB::GetProgressInfo() {
    std::lock_guard<std::mutex> lock(mtx);
    if (recordJob_ != lastJob_.load()) {  // the job started last has not reported yet
        recordJob_ = lastJob_.load();
        CallBack_Process = 0, Callback_Status = 0;
    }
    if (CallBack_Process == 100 && Callback_Status == 0) {
        const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
        if (now - hundredAt_ >= std::chrono::seconds(1)) CallBack_Process = 0;
    }
    CallBackInfo info;
    info.progress = CallBack_Process;
    info.result = Callback_Status;
    return info;
}

// ---- jobs ----------------------------------------------------------------------

// One register or sensor job at a time, and none while a flash dump has
// its file still to write: each job's outcome stays in the record until
// the next job starts.
bool XCUSB::startJob(std::function<void(uint64_t)> job) {
    std::lock_guard<std::mutex> lock(jobMtx_);
    if (jobRunning_.load() || dumpsPending_.load() > 0) return false;
    if (job_.joinable()) job_.join();
    jobRunning_.store(true);
    try {
        const uint64_t id = beginJob();
        job_ = std::thread([this, job, id] {
            job(id);
            jobRunning_.store(false);
        });
    } catch (const std::exception&) {
        jobRunning_.store(false);
        return false;
    }
    return true;
}

void XCUSB::WaitForJob() {
    {
        std::lock_guard<std::mutex> lock(jobMtx_);
        if (job_.joinable() && job_.get_id() != std::this_thread::get_id()) job_.join();
    }
    waitForWrites();
}

// One writer thread takes the queued files in order and ends when none is left.
bool XCUSB::queueWrite(std::function<void()> write) {
    std::lock_guard<std::mutex> lock(writeMtx_);
    writes_.push_back(std::move(write));
    if (writing_) return true;
    if (writer_.joinable()) writer_.join();  // it has left its loop
    try {
        writer_ = std::thread([this] {
            std::unique_lock<std::mutex> l(writeMtx_);
            while (!writes_.empty()) {
                std::function<void()> w = std::move(writes_.front());
                writes_.pop_front();
                l.unlock();
                w();
                l.lock();
            }
            writing_ = false;
            writeCv_.notify_all();
        });
    } catch (const std::exception&) {
        writes_.pop_back();
        return false;
    }
    writing_ = true;
    return true;
}

void XCUSB::waitForWrites() {
    std::unique_lock<std::mutex> lock(writeMtx_);
    writeCv_.wait(lock, [this] { return !writing_; });
    if (writer_.joinable() && writer_.get_id() != std::this_thread::get_id()) writer_.join();
}

// The job's own operations report their progress; the 100 is the job's, at its very end.
CallBackType XCUSB::jobSink(uint64_t job) {
    return [this, job](int p, int s) {
        if (s == 0 && p >= 100) return;
        reportJob(job, p, s);
    };
}

namespace {

ResultInfo refused(const char* text) { return ResultInfo(-1, text); }

bool readList(XCUSB& usb, const char* fileName, std::vector<Addr2Val>& list) {
    return usb.File2Vec(fileName, list).nReturnData == 0 && !list.empty();
}

}  // namespace

ResultInfo XCUSB::RegisterFastWrite_V4L2_File(const char* fileName) {
    auto list = std::make_shared<std::vector<Addr2Val>>();
    if (!readList(*this, fileName, *list)) return refused("Open File Failed!\n");
    if (!startJob([this, list](uint64_t job) {
            ResultInfo r = RegisterBatchWrite_V4L2(fd, *list, jobSink(job), 4, 1);
            if (r.nReturnData == 0) reportJob(job, 100, 0);
        }))
        return refused("Job Running!\n");
    return ResultInfo();
}

ResultInfo XCUSB::SensorFastWrite_V4L2_File(const char* fileName, SensorWriteTime writeTime) {
    auto list = std::make_shared<std::vector<Addr2Val>>();
    if (!readList(*this, fileName, *list)) return refused("Open File Failed!\n");
    if (!startJob([this, list, writeTime](uint64_t job) {
            ResultInfo r = I2CBatchWrite_V4L2(fd, *list, writeTime, jobSink(job));
            if (r.nReturnData == 0) reportJob(job, 100, 0);
        }))
        return refused("Job Running!\n");
    return ResultInfo();
}

ResultInfo XCUSB::RegisterFastRead_V4L2_File(const char* fileName, u64 ulStartAddr, u64 ulEndAddr) {
    if (!fileName) return refused("Unsupported File Type!\n");
    const std::string path(fileName);
    const bool text = path.find(".txt") != std::string::npos;
    if (!text && path.find(".bin") == std::string::npos) return refused("Unsupported File Type!\n");
    auto out = std::make_shared<PendingFile>();
    if (!out->create(path)) return refused("Open File Failed!\n");
    if (!startJob([this, out, text, ulStartAddr, ulEndAddr](uint64_t job) {
            std::vector<Addr2Val> values;
            ResultInfo r = RegisterBatchRead_V4L2(fd, ulStartAddr, ulEndAddr, values, jobSink(job), 4, 1);
            if (r.nReturnData != 0) return;  // the read reported its failure
            FILE* f = out->get();
            // Page markers before the first value and at every page change
            // only (each pair is a page switch on loading). A register the
            // list cannot carry, one whose low half is a marker address, goes
            // in as a comment the loader skips.
            u64 page = ~u64(0);
            for (const auto& [a, v] : values) {
                if (!text) {
                    std::fputc(static_cast<int>(v & 0xFF), f);
                    continue;
                }
                const unsigned low = unsigned(a & 0xFFFF);
                const bool marker = low == kPageHigh || low == kPageLow;
                if ((a >> 16) != page) {
                    page = a >> 16;
                    std::fprintf(f, "0xfffd, 0x%02x\n0xfffe, 0x%02x\n", unsigned((a >> 24) & 0xFF),
                                 unsigned((a >> 16) & 0xFF));
                }
                if (marker) {
                    std::fprintf(f, "// 0x%08x, 0x%02x (a marker address: not loaded)\n", unsigned(a & 0xFFFFFFFF),
                                 unsigned(v & 0xFF));
                } else {
                    std::fprintf(f, "0x%04x, 0x%02x\n", low, unsigned(v & 0xFF));
                }
            }
            if (values.empty() || !out->commit()) reportJob(job, 0, -1);
            else reportJob(job, 100, 0);
        }))
        return refused("Job Running!\n");
    return ResultInfo();
}

ResultInfo XCUSB::SensorFastRead_V4L2_File(const char* fileName, u64 cID, u64 uStartAddr, u64 uEndAddr,
                                           SensorOption eOption) {
    if (!fileName) return refused("Unsupported File Type!\n");
    const std::string path(fileName);
    const std::string kind = extensionOf(path);
    if (kind != "txt" && kind != "bin") return refused("Unsupported File Type!\n");
    const bool text = kind == "txt";
    auto out = std::make_shared<PendingFile>();
    if (!out->create(path)) return refused("Open File Failed!\n");
    if (!startJob([this, out, text, cID, uStartAddr, uEndAddr, eOption](uint64_t job) {
            std::vector<Addr2Val> values;
            ResultInfo r = I2CBatchRead_V4L2(fd, cID, uStartAddr, uEndAddr, values, eOption, jobSink(job));
            if (r.nReturnData != 0) return;
            FILE* f = out->get();
            const int option = static_cast<int>(eOption);
            // The width mode the loader reads back (options 0, 1, 2 are modes 0, 3, 4).
            const int mode = option == 1 ? 3 : option == 2 ? 4 : option;
            auto markers = [&] {
                std::fprintf(f, "0xfff8, 0x%02X\n0xfffe, 0x%02X\n", unsigned(cID & 0xFF), unsigned(mode & 0xFF));
            };
            if (text) markers();
            // A register at a marker address goes in as a comment, and the
            // markers again before the next value.
            bool markersDue = false;
            for (const auto& [a, v] : values) {
                if (!text) {
                    std::fputc(static_cast<int>(v & 0xFF), f);
                    continue;
                }
                const unsigned low = unsigned(a & 0xFFFF);
                const bool marker = low == kSlaveId || low == kWidthMode;
                if (markersDue && !marker) {
                    markers();
                    markersDue = false;
                }
                if (marker) std::fputs("// ", f);
                if (option == 2) std::fprintf(f, "0x%04X, 0x%04X", low, unsigned(v & 0xFFFF));
                else std::fprintf(f, "0x%04X, 0x%02X", low, unsigned(v & 0xFF));
                std::fputs(marker ? " (a marker address: not loaded)\n" : "\n", f);
                markersDue = markersDue || marker;
            }
            if (!out->commit()) reportJob(job, 0, -1);
            else reportJob(job, 100, 0);
        }))
        return refused("Job Running!\n");
    return ResultInfo();
}

ResultInfo XCUSB::FlashFastWrite_V4L2_File(const char* fileName, CallBackType callback) {
    std::vector<Addr2Val> list;
    if (File2Vec(fileName, list, kFlashBytes).nReturnData != 0) {
        std::printf("info.nReturnData != 0\n");
        return ResultInfo(-1, "");
    }
    if (list.empty()) {
        std::printf("dataVec.empty()\n");
        return ResultInfo(-1, "");
    }
    // Runs of consecutive addresses, each written where its lines say.
    std::vector<std::pair<size_t, size_t>> runs;  // [first, last) indexes
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0 && list[i].first <= list[i - 1].first) {
            if (callback) callback(0, -1);
            return ResultInfo(-1, "The Data of File is Error!\n");
        }
        if (i == 0 || list[i].first != list[i - 1].first + 1) runs.emplace_back(i, i);
        runs.back().second = i + 1;
    }
    std::lock_guard<std::recursive_mutex> lock(op_);
    int last = 0;
    for (const auto& [first, end] : runs) {
        const size_t done = first;
        const size_t n = end - first;
        CallBackType scaled = [&, done, n](int p, int s) {
            if (!callback) return;
            if (s != 0) return callback(0, s);
            const int overall = static_cast<int>((done + n * static_cast<size_t>(p) / 100) * 100 / list.size());
            if (overall >= last + 5) {
                last = overall;
                callback(overall, 0);
            }
        };
        std::vector<Addr2Val> part(list.begin() + static_cast<long>(first), list.begin() + static_cast<long>(end));
        ResultInfo r = FlashFastWrite_V4L2(part, scaled);
        if (r.nReturnData != 0) return r;
    }
    if (callback) callback(100, 0);
    return ResultInfo();
}

ResultInfo XCUSB::FlashFastRead_V4L2_File(const char* FilePath, u64 ulStartAddr, u64 ulEndAddr) {
    const std::string path(FilePath ? FilePath : "");
    const bool text = endsWith(path, ".txt");
    if (!text && !endsWith(path, ".bin")) {
        std::fprintf(stderr, "Error: Unsupported File Type!\n");
        return refused("Unsupported File Type!\n");
    }
    auto out = std::make_shared<PendingFile>();
    if (!out->create(path)) {
        std::fprintf(stderr, "Error: Open File Failed!\n");
        return refused("Open File Failed!\n");
    }
    // The dump is the job started last from here until its file is written.
    uint64_t job = 0;
    {
        std::lock_guard<std::mutex> lock(jobMtx_);
        ++dumpsPending_;
        job = beginJob();
    }
    auto ended = [this, job](int prog, int status) {
        reportJob(job, prog, status);
        --dumpsPending_;
    };
    // Until the file is handed to the writer, every way out ends the dump as failed.
    struct Unqueued {
        std::function<void()> fail;
        ~Unqueued() {
            if (fail) fail();
        }
    } unqueued{[ended] { ended(0, -1); }};
    auto values = std::make_shared<std::vector<Addr2Val>>();
    ResultInfo r = FlashFastRead_V4L2(ulStartAddr, ulEndAddr, *values, [](int, int) {});
    if (r.nReturnData != 0) return r;
    // Only the file is left to write: it waits behind the files of earlier
    // dumps, not for the node.
    if (!queueWrite([out, values, text, ended] {
            FILE* f = out->get();
            for (const auto& [a, v] : *values) {
                if (text) std::fprintf(f, "0x%08x, 0x%02x\n", unsigned(a & 0xFFFFFFFF), unsigned(v & 0xFF));
                else std::fputc(static_cast<int>(v & 0xFF), f);
            }
            if (!out->commit()) ended(0, -1);
            else ended(100, 0);
        }))
        return refused("Thread Failed!\n");
    unqueued.fail = nullptr;
    return ResultInfo();
}
