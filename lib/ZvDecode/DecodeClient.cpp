// The decode client: the pool of workers, the watchdog of each call, and
// the answers mapped into the caller's process.
#include "DecodeClient.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "DecodeTesting.h"
#include "Helper/zv_codec_limits.h"
#include "Helper/zv_codecs.h"
#include "Helper/zv_filestate.h"
#include "Helper/zv_log.h"
#include "Helper/zv_readfile.h"
#include "Protocol.h"
#include "Socket.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZV_DECODE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZV_DECODE_SANITIZED 1
#endif
#endif

extern char** environ;

namespace zvdec {

// ---------------------------------------------------------------- basics

const char* statusName(Status status) {
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::DecodeFailed:
        return "decode failed";
    case Status::OverLimit:
        return "over the limit";
    case Status::Killed:
        return "killed";
    case Status::Changed:
        return "changed";
    case Status::CannotOpen:
        return "cannot open";
    case Status::Unavailable:
        return "no worker";
    }
    return "unknown";
}

Mapping::Mapping(void* address, size_t size, Owner owner) : m_address(address), m_size(size), m_owner(owner) {}

Mapping::~Mapping() {
    if (m_owner == Owner::Malloc) std::free(m_address);
    else if (m_address && m_size) munmap(m_address, m_size);
}

void Mapping::destroy(void* m) { delete static_cast<Mapping*>(m); }

#ifdef ZV_DECODE_SANITIZED
constexpr unsigned long long kBuildFactor = 4;
#else
constexpr unsigned long long kBuildFactor = 1;
#endif

unsigned long long cpuBudgetMs(unsigned long long pixels, unsigned long long fileBytes) {
    if (pixels == 0 || pixels > static_cast<unsigned long long>(zvutil::kMaxPicturePixels))
        pixels = static_cast<unsigned long long>(zvutil::kMaxPicturePixels);
    fileBytes = std::min(fileBytes, 1ull << 44);  // no wrap for any file
    const unsigned long long ns = 4 * (50000000ull + pixels * 40 + fileBytes * 10) * kBuildFactor;
    return std::max(250ull, ns / 1000000);
}

unsigned long long wallBoundMs(unsigned long long cpuBudget) { return 10 * cpuBudget + 10000; }

namespace {

// ---------------------------------------------------------------- settings

std::atomic<unsigned long long> g_cpuOverride{0};
std::atomic<unsigned long long> g_wallOverride{0};
std::atomic<unsigned long long> g_memoryOverride{0};
std::mutex g_pathMutex;
std::string g_pathOverride;  // guarded by g_pathMutex

std::atomic<unsigned long> g_spawned{0}, g_reaped{0}, g_killed{0}, g_inProcess{0}, g_requests{0}, g_inline{0};

unsigned long long workerMemory() {
    const unsigned long long m = g_memoryOverride.load();
    return m ? m : kWorkerMemoryBytes;
}

// The worker beside this library.
std::string workerPath() {
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        if (!g_pathOverride.empty()) return g_pathOverride;
    }
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&statusName), &info) || !info.dli_fname) return std::string();
    std::string lib = info.dli_fname;
    const size_t slash = lib.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : lib.substr(0, slash);
    return dir + "/zvdecoder";
}

int cpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// ---------------------------------------------------------------- descriptors inherited by a fork

// Every descriptor the pool holds, so that a forked child closes them (its
// copies would keep the parent's workers alive past the parent).
constexpr int kFdSlots = 256;
std::atomic<int> g_fds[kFdSlots];

void trackFd(int fd) {
    if (fd < 0) return;
    for (auto& slot : g_fds) {
        int expected = -1;
        if (slot.compare_exchange_strong(expected, fd)) return;
    }
}

void closeTracked(int& fd) {
    if (fd < 0) return;
    for (auto& slot : g_fds) {
        int expected = fd;
        if (slot.compare_exchange_strong(expected, -1)) break;
    }
    ::close(fd);
    fd = -1;
}

void closeInheritedFds() {  // in a forked child: async-signal-safe
    for (auto& slot : g_fds) {
        const int fd = slot.exchange(-1);
        if (fd >= 0) ::close(fd);
    }
}

// ---------------------------------------------------------------- a worker

struct Worker {
    pid_t pid = -1;
    int pidfd = -1;
    int sock = -1;
    int stat = -1;   // /proc/<pid>/stat
    int statm = -1;  // /proc/<pid>/statm
    unsigned long long baseResident = 0;
    bool codecsLoaded = false;  // OpenCV's codec library, loaded on the first request that needs it
    bool reaped = false;

    ~Worker() { end(); }

    void kill() {
        if (reaped || pid <= 0) return;
        if (pidfd >= 0) {
            syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        } else {
            ::kill(pid, SIGKILL);
        }
    }

    // Reaps the worker: only its own id is waited for. A caller that
    // ignores SIGCHLD has it reaped by the system (ECHILD).
    void reap() {
        if (reaped || pid <= 0) return;
        int status = 0;
        pid_t got;
        do {
            got = waitpid(pid, &status, 0);
        } while (got < 0 && errno == EINTR);
        reaped = true;
        g_reaped.fetch_add(1);
        lastStatus = got == pid ? status : -1;
    }

    void end() {
        closeTracked(sock);  // the worker ends at the end of its stream
        if (!reaped && pid > 0) {
            kill();
            reap();
        }
        closeTracked(stat);
        closeTracked(statm);
        closeTracked(pidfd);
    }

    // The worker's CPU time in ms; -1 where it cannot be read.
    long long cpuMs() const {
        char buf[1024];
        const ssize_t n = pread(stat, buf, sizeof buf - 1, 0);
        if (n <= 0) return -1;
        buf[n] = '\0';
        const char* p = std::strrchr(buf, ')');  // after the command name, which may hold anything
        if (!p) return -1;
        // Fields from the state (3rd) on; utime and stime are the 14th and 15th.
        unsigned long long utime = 0, stime = 0;
        int field = 2;
        for (const char* s = p + 1; *s && field < 15;) {
            while (*s == ' ') ++s;
            ++field;
            char* end = nullptr;
            if (field == 14) utime = std::strtoull(s, &end, 10);
            else if (field == 15) stime = std::strtoull(s, &end, 10);
            while (*s && *s != ' ') ++s;
        }
        static const long ticks = sysconf(_SC_CLK_TCK);
        return static_cast<long long>((utime + stime) * 1000ull / static_cast<unsigned long long>(ticks > 0 ? ticks : 100));
    }

    unsigned long long residentBytes() const {
        char buf[256];
        const ssize_t n = pread(statm, buf, sizeof buf - 1, 0);
        if (n <= 0) return 0;
        buf[n] = '\0';
        unsigned long long size = 0, resident = 0;
        if (std::sscanf(buf, "%llu %llu", &size, &resident) != 2) return 0;
        static const long page = sysconf(_SC_PAGESIZE);
        return resident * static_cast<unsigned long long>(page);
    }

    std::string deathText() const {
        if (lastStatus < 0) return "the worker died";
        if (WIFSIGNALED(lastStatus)) return "the worker died of signal " + std::to_string(WTERMSIG(lastStatus));
        return "the worker ended (status " + std::to_string(WEXITSTATUS(lastStatus)) + ")";
    }

    int lastStatus = -1;
};

// ---------------------------------------------------------------- starting workers

// Workers are started from one thread that lives as long as the process:
// their death signal is sent when the thread that started them ends, and a
// caller's thread may end long before the process.
class Spawner {
public:
    struct Job {
        const char* path = nullptr;
        char* const* argv = nullptr;
        char* const* envp = nullptr;
        int sock = -1;
        pid_t pid = -1;
        int error = 0;
        bool done = false;
    };

    Spawner() {
        try {
            std::thread([this] { run(); }).detach();
            m_running = true;
        } catch (...) {
            m_running = false;  // spawned from the caller's thread instead
        }
    }

    void spawn(Job& job) {
        if (!m_running) {
            start(job);
            return;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_jobs.push_back(&job);
        m_wake.notify_all();
        m_done.wait(lock, [&] { return job.done; });
    }

private:
    void run() {
        for (;;) {
            Job* job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return !m_jobs.empty(); });
                job = m_jobs.front();
                m_jobs.pop_front();
            }
            start(*job);
            std::lock_guard<std::mutex> lock(m_mutex);
            job->done = true;
            m_done.notify_all();
        }
    }

    static void start(Job& job) {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        // The socket becomes descriptor 3, standard input and output
        // /dev/null, and every other descriptor above 3 is closed; errors
        // are the caller's. A worker outlives what the caller's standard
        // output was when it started (a pipe the caller reads to its end
        // would never end), and it has nothing to say there.
        posix_spawn_file_actions_adddup2(&actions, job.sock, wire::kWorkerSocket);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, wire::kWorkerSocket + 1);
        // No signal the caller blocks or ignores is blocked or ignored there.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, job.path, &actions, &attr, job.argv, job.envp);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        job.pid = rc == 0 ? pid : -1;
        job.error = rc;
        job.done = true;
    }

    bool m_running = false;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<Job*> m_jobs;
};

// The environment of a worker: nothing of the caller's that could widen
// the decoders' limits or change which libraries and plugins load; in a
// sanitizer build the sanitizers' own settings.
std::vector<std::string> workerEnvironment() {
    std::vector<std::string> env{"MALLOC_ARENA_MAX=2"};
    // The codec library's size settings of the caller, where they are
    // narrower than the decoders' own (a wider one is not passed on).
    const struct {
        const char* name;
        unsigned long long widest;
    } sizes[] = {{zvutil::codecs::kPixelLimitVariable, static_cast<unsigned long long>(zvutil::kMaxPicturePixels)},
                 {zvutil::codecs::kSizeSettings[0], 1ull << 20},
                 {zvutil::codecs::kSizeSettings[1], 1ull << 20}};
    for (const auto& s : sizes) {
        const char* v = std::getenv(s.name);
        unsigned long long n = 0;
        if (v && zvutil::codecs::parsePixelLimit(v, n) && n <= s.widest) env.push_back(std::string(s.name) + "=" + v);
    }
#ifdef ZV_DECODE_SANITIZED
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* v = std::getenv(name);
        if (v) env.push_back(std::string(name) + "=" + v);
    }
#endif
    return env;
}

bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

int openProc(pid_t pid, const char* what) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), what);
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

// How long a worker may take to start, or to load a library.
int startBoundMs() { return static_cast<int>(30000 * kBuildFactor); }

// Whether worker w holds more than its memory bound above its base. In a
// sanitizer build the sanitizers' shadow and quarantine lie beside its own
// memory, unless a test set the bound.
bool pastMemoryBound(const Worker& w) {
#ifdef ZV_DECODE_SANITIZED
    const unsigned long long slack = g_memoryOverride.load() ? 0 : (512ull << 20);
#else
    const unsigned long long slack = 0;
#endif
    return w.residentBytes() > w.baseResident + workerMemory() + slack;
}

// A started worker that has said hello, or nullptr and why.
std::unique_ptr<Worker> startWorker(Spawner& spawner, std::string& why) {
    const std::string path = workerPath();
    if (path.empty()) {
        why = "cannot tell where the decode worker lies";
        return nullptr;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        why = std::string("cannot make a socket pair: ") + std::strerror(errno);
        return nullptr;
    }
    // The worker's end must not be descriptor 3 itself (a dup2 onto itself
    // would leave it close-on-exec).
    if (pair[1] == wire::kWorkerSocket) {
        const int moved = fcntl(pair[1], F_DUPFD_CLOEXEC, wire::kWorkerSocket + 1);
        ::close(pair[1]);
        pair[1] = moved;
        if (moved < 0) {
            ::close(pair[0]);
            why = std::string("cannot move a socket: ") + std::strerror(errno);
            return nullptr;
        }
    }
    auto w = std::make_unique<Worker>();
    w->sock = pair[0];
    trackFd(w->sock);
    trackFd(pair[1]);

    const std::string fdArg = std::to_string(wire::kWorkerSocket);
    const std::string parentArg = std::to_string(getpid());
    const std::string memoryArg = std::to_string(workerMemory());
    std::vector<char*> argv{const_cast<char*>("zvdecoder"), const_cast<char*>(fdArg.c_str()),
                            const_cast<char*>(parentArg.c_str()), const_cast<char*>(memoryArg.c_str()), nullptr};
    std::vector<std::string> env = workerEnvironment();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    Spawner::Job job;
    job.path = path.c_str();
    job.argv = argv.data();
    job.envp = envp.data();
    job.sock = pair[1];
    spawner.spawn(job);
    closeTracked(pair[1]);
    if (job.pid <= 0) {
        why = "cannot start " + path + ": " + std::strerror(job.error);
        return nullptr;  // the worker object has no process
    }
    w->pid = job.pid;
    g_spawned.fetch_add(1);
    w->pidfd = static_cast<int>(syscall(SYS_pidfd_open, job.pid, 0));
    if (w->pidfd >= 0) fcntl(w->pidfd, F_SETFD, FD_CLOEXEC);
    trackFd(w->pidfd);
    w->stat = openProc(job.pid, "stat");
    w->statm = openProc(job.pid, "statm");
    trackFd(w->stat);
    trackFd(w->statm);

    // Its hello, within a start-up bound.
    wire::Hello hello;
    int fd = -1;
    ssize_t got = -1;
    if (waitReadable(w->sock, startBoundMs())) got = wire::receiveMessage(w->sock, &hello, sizeof hello, fd, MSG_DONTWAIT);
    if (fd >= 0) ::close(fd);
    if (got <= 0 || !wire::is<wire::Hello>(&hello, static_cast<size_t>(got), wire::Kind::Hello) ||
        hello.pid != job.pid) {
        w->kill();
        w->reap();
        why = path + " did not start: " + (got == 0 ? w->deathText() : std::string("no greeting"));
        return nullptr;
    }
    w->baseResident = hello.residentBytes;
    if (w->stat < 0 || w->statm < 0) {
        why = "cannot watch the decode worker: /proc is not readable";
        return nullptr;  // ended and reaped by its destructor
    }
    return w;
}

// ---------------------------------------------------------------- the pool

class Pool {
public:
    Pool() : m_max(std::min(cpuCount(), 4)) {}

    // A worker for one call, or nullptr where none can be started (why
    // says why). Waits while every worker is busy.
    std::unique_ptr<Worker> acquire(std::string& why) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            while (!m_idle.empty()) {
                std::unique_ptr<Worker> w = std::move(m_idle.back());
                m_idle.pop_back();
                if (alive(*w)) return w;
                --m_total;  // died while idle: reaped as it goes
                forget(w->pid);
                lock.unlock();
                w.reset();
                lock.lock();
            }
            if (m_total < m_max) break;
            m_free.wait(lock);
        }
        // A start refused a moment ago is not tried again at once.
        if (m_refusedAt != Clock::time_point() && msSince(m_refusedAt) < 1000) {
            why = m_refusal;
            return nullptr;
        }
        ++m_total;
        lock.unlock();
        std::unique_ptr<Worker> w = startWorker(spawner(), why);
        lock.lock();
        if (!w) {
            --m_total;
            m_refusedAt = Clock::now();
            m_refusal = why;
            m_free.notify_one();
            return nullptr;
        }
        m_refusedAt = Clock::time_point();
        m_live.push_back(w->pid);
        return w;
    }

    void release(std::unique_ptr<Worker> w) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idle.push_back(std::move(w));
        m_free.notify_one();
    }

    // A worker that is no longer used (dead, killed, or after a bad answer).
    void discard(std::unique_ptr<Worker> w) {
        const pid_t pid = w->pid;
        w.reset();  // killed and reaped
        std::lock_guard<std::mutex> lock(m_mutex);
        forget(pid);
        --m_total;
        m_free.notify_one();
    }

    std::vector<pid_t> pids() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_live;
    }

    void stopIdle() {
        std::vector<std::unique_ptr<Worker>> gone;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            gone.swap(m_idle);
            m_total -= static_cast<int>(gone.size());
            for (const auto& w : gone) forget(w->pid);
            m_refusedAt = Clock::time_point();
        }
        gone.clear();
    }

private:
    void forget(pid_t pid) { m_live.erase(std::remove(m_live.begin(), m_live.end(), pid), m_live.end()); }

    // An idle worker says nothing: anything to read means its end.
    static bool alive(const Worker& w) {
        pollfd p{w.sock, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }

    Spawner& spawner() {
        std::call_once(m_spawnerOnce, [this] { m_spawner.reset(new Spawner); });
        return *m_spawner;
    }

    const int m_max;
    std::mutex m_mutex;
    std::condition_variable m_free;
    std::vector<std::unique_ptr<Worker>> m_idle;
    std::vector<pid_t> m_live;  // every worker started and not yet ended, busy or idle
    int m_total = 0;
    Clock::time_point m_refusedAt;
    std::string m_refusal;
    std::once_flag m_spawnerOnce;
    std::unique_ptr<Spawner> m_spawner;
};

// The pool of this process. A forked child gets a pool of its own: its
// copy of the parent's is left alone (its workers are the parent's), and
// its copies of their descriptors were closed at the fork.
std::mutex g_poolMutex;
Pool* g_pool = nullptr;  // never destroyed: a thread may decode while the process ends
pid_t g_poolOwner = 0;
std::once_flag g_forkHandler;

void afterForkInChild() {
    closeInheritedFds();
    g_poolOwner = 0;
    new (&g_poolMutex) std::mutex;  // the parent's may have been held by another thread
}

Pool& pool() {
    std::call_once(g_forkHandler, [] {
        for (auto& slot : g_fds) slot.store(-1);
        pthread_atfork(nullptr, nullptr, afterForkInChild);
    });
    std::lock_guard<std::mutex> lock(g_poolMutex);
    if (!g_pool || g_poolOwner != getpid()) {
        g_pool = new Pool;  // the parent's copy, in a child, is kept as it was
        g_poolOwner = getpid();
    }
    return *g_pool;
}

// ---------------------------------------------------------------- one call

// A worker loads OpenCV's codec library within the first request that
// needs it, between a Loading and a Loaded message. The load is held to a
// start's bound; its time is not the request's, and the resident memory
// it adds becomes the worker's own.
class LibraryLoad {
public:
    enum class Seen { Other, Taken, Broken };

    // Whether the message of n bytes at m (with fd) was one of the two.
    // The request's clocks cpu0 and start are moved on by the load's time.
    Seen take(Worker& w, const void* m, size_t n, int fd, long long& cpu0, Clock::time_point& start) {
        if (wire::is<wire::Loading>(m, n, wire::Kind::Loading)) {
            if (fd >= 0 || m_loading || w.codecsLoaded) return Seen::Broken;
            m_loading = true;
            m_cpu = w.cpuMs();
            m_at = Clock::now();
            return Seen::Taken;
        }
        if (wire::is<wire::Loaded>(m, n, wire::Kind::Loaded)) {
            if (fd >= 0 || !m_loading) return Seen::Broken;
            wire::Loaded l;
            std::memcpy(&l, m, sizeof l);
            m_loading = false;
            w.codecsLoaded = true;
            w.baseResident += std::min<unsigned long long>(l.residentBytes, kMostLibraryBytes);
            const long long cpu = w.cpuMs();
            if (cpu >= 0 && m_cpu >= 0 && cpu0 >= 0) cpu0 += cpu - m_cpu;
            start += Clock::now() - m_at;
            return Seen::Taken;
        }
        return Seen::Other;
    }

    bool loading() const { return m_loading; }
    bool pastBound() const { return m_loading && msSince(m_at) > startBoundMs(); }

private:
    // More than the library could add: the base is never raised further.
    static constexpr unsigned long long kMostLibraryBytes = 512ull << 20;

    bool m_loading = false;
    long long m_cpu = -1;
    Clock::time_point m_at;
};

// What came back from a worker, before it is made into a result.
struct Answer {
    Status status = Status::Killed;
    std::string reason;
    wire::Result record{};
    std::unique_ptr<Mapping> pixels;
};

Answer failed(Status s, std::string reason) {
    Answer a;
    a.status = s;
    a.reason = std::move(reason);
    return a;
}

// Maps the memory file fd of a Result carrying n bytes; nullptr where it
// is not a sealed file of at least that size.
std::unique_ptr<Mapping> mapAnswer(int fd, size_t n) {
    const int seals = fcntl(fd, F_GET_SEALS);
    struct stat st;
    if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) != (F_SEAL_SHRINK | F_SEAL_WRITE) ||
        fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<unsigned long long>(st.st_size) < n)
        return nullptr;
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    return std::make_unique<Mapping>(p, n);
}

// The largest payload any answer may carry: a picture at the limit.
constexpr unsigned long long kMaxPayload = kLargestPictureBytes + (64ull << 20);

class Call {
public:
    Call(Worker& w, unsigned long long fileBytes) : m_w(w), m_fileBytes(fileBytes) {}

    // Sends q (with fd) and waits for the Result within the bounds. False
    // from send() when the worker was gone before it got the request.
    bool send(const wire::Request& q, int fd) {
        m_cpu0 = m_w.cpuMs();
        m_start = Clock::now();
        setBudget(0);
        g_requests.fetch_add(1);
        return wire::sendMessage(m_w.sock, &q, sizeof q, fd);
    }

    // The answer; where status is Killed or OverLimit for a bound, the
    // worker was killed (and must be discarded: dead() says so).
    Answer receive() {
        for (;;) {
            const long long left = m_load.loading() ? 10 : m_wallMs - msSince(m_start);
            const int waitMs = static_cast<int>(std::min<long long>(10, std::max<long long>(1, left)));
            if (!waitReadable(m_w.sock, waitMs)) {
                Answer bound;
                if (pastBound(bound)) return bound;
                continue;
            }
            int fd = -1;
            const ssize_t got = wire::receiveMessage(m_w.sock, &m_buffer, sizeof m_buffer, fd, MSG_DONTWAIT);
            if (got < 0 && errno == EAGAIN) continue;
            if (got <= 0) {
                if (fd >= 0) ::close(fd);
                return gone();
            }
            const size_t n = static_cast<size_t>(got);
            const LibraryLoad::Seen load = m_load.take(m_w, &m_buffer, n, fd, m_cpu0, m_start);
            if (load != LibraryLoad::Seen::Other) {
                if (fd >= 0) ::close(fd);
                if (load == LibraryLoad::Seen::Broken) return broken("a library load out of turn");
                continue;
            }
            if (wire::is<wire::Declared>(&m_buffer, n, wire::Kind::Declared) && fd < 0 && !m_declared) {
                wire::Declared d;
                std::memcpy(&d, &m_buffer, sizeof d);
                // The read of the header before had a budget of its own (a
                // plain read of the file); the decode now gets its own, from
                // the pixels declared. For a later page of a TIFF each reads
                // that page's directory, whatever it carries.
                setBudget(d.pixels);
                m_cpu0 = m_w.cpuMs();
                m_start = Clock::now();
                m_declared = true;
                continue;
            }
            if (wire::is<wire::Result>(&m_buffer, n, wire::Kind::Result)) {
                Answer a;
                std::memcpy(&a.record, &m_buffer, sizeof a.record);
                Answer out = payload(a, fd);
                if (fd >= 0) ::close(fd);
                return out;
            }
            if (fd >= 0) ::close(fd);
            return broken("an answer of no known form");
        }
    }

    bool dead() const { return m_dead; }

private:
    void setBudget(unsigned long long pixels) {
        const unsigned long long cpu = g_cpuOverride.load();
        const unsigned long long wall = g_wallOverride.load();
        m_cpuMs = static_cast<long long>(cpu ? cpu : cpuBudgetMs(pixels, m_fileBytes));
        m_wallMs = static_cast<long long>(wall ? wall : wallBoundMs(static_cast<unsigned long long>(m_cpuMs)));
    }

    // The worker's end of the socket closed: it died, or is killed now.
    Answer gone() {
        m_dead = true;
        m_w.kill();
        m_w.reap();
        return failed(Status::Killed, m_w.deathText());
    }

    Answer broken(const char* what) {
        kill();
        return failed(Status::Killed, std::string("the decode worker gave ") + what);
    }

    void kill() {
        g_killed.fetch_add(1);
        m_w.kill();
        m_w.reap();
        m_dead = true;
    }

    // Whether the worker passed a bound; then it is killed and a says why.
    bool pastBound(Answer& a) {
        if (m_load.loading()) {
            if (!m_load.pastBound()) return false;
            kill();
            a = failed(Status::Killed, "no library loaded within " + std::to_string(startBoundMs()) + " ms");
            return true;
        }
        const long long cpu = m_w.cpuMs();
        if (cpu >= 0 && m_cpu0 >= 0 && cpu - m_cpu0 > m_cpuMs) {
            kill();
            a = failed(Status::Killed, "past its CPU budget of " + std::to_string(m_cpuMs) + " ms");
            return true;
        }
        if (pastMemoryBound(m_w)) {
            kill();
            a = failed(Status::OverLimit, "past the worker's memory bound");
            return true;
        }
        if (msSince(m_start) > m_wallMs) {
            kill();
            a = failed(Status::Killed, "no answer within " + std::to_string(m_wallMs) + " ms");
            return true;
        }
        return false;
    }

    // The pixels of a Result.
    Answer payload(Answer& a, int fd) {
        const auto kind = static_cast<wire::Payload>(a.record.payload);
        const unsigned long long n = a.record.payloadBytes;
        a.status = static_cast<Status>(a.record.status);
        a.reason.assign(a.record.reason, wire::textLength(a.record.reason));
        if (a.record.status < 0 || a.record.status > static_cast<int32_t>(Status::Unavailable))
            return broken("an unknown status");
        if (kind == wire::Payload::None) return std::move(a);
        if (n == 0 || n > kMaxPayload) return broken("pixels of an impossible size");
        if (kind == wire::Payload::MemoryFile) {
            if (fd < 0) return broken("no pixels");
            a.pixels = mapAnswer(fd, static_cast<size_t>(n));
            if (!a.pixels) return broken("pixels in no sealed memory file");
            return std::move(a);
        }
        if (kind != wire::Payload::Inline || fd >= 0) return broken("pixels of no known form");
        // From malloc: a small answer's memory is then mostly the heap's,
        // touched before, with no page faults of a fresh mapping.
        void* p = std::malloc(static_cast<size_t>(n));
        if (!p) return failed(Status::OverLimit, "no memory for the picture");
        a.pixels = std::make_unique<Mapping>(p, static_cast<size_t>(n), Mapping::Owner::Malloc);
        g_inline.fetch_add(1);
        for (size_t at = 0; at < n;) {
            if (!waitReadable(m_w.sock, 10)) {
                Answer bound;
                if (pastBound(bound)) return bound;
                continue;
            }
            int extra = -1;
            const ssize_t got = wire::receiveMessage(m_w.sock, &m_chunk, sizeof m_chunk, extra, MSG_DONTWAIT);
            if (extra >= 0) ::close(extra);
            if (got < 0 && errno == EAGAIN) continue;
            if (got <= 0) return gone();
            if (!wire::is<wire::Chunk>(&m_chunk, static_cast<size_t>(got), wire::Kind::Chunk) || extra >= 0 ||
                m_chunk.bytes == 0 || m_chunk.bytes > wire::kChunkBytes || m_chunk.bytes > n - at)
                return broken("a broken chunk of pixels");
            std::memcpy(static_cast<unsigned char*>(p) + at, m_chunk.data, m_chunk.bytes);
            at += m_chunk.bytes;
        }
        return std::move(a);
    }

    Worker& m_w;
    const unsigned long long m_fileBytes;
    long long m_cpu0 = -1;
    long long m_cpuMs = 0;
    long long m_wallMs = 0;
    Clock::time_point m_start;
    bool m_declared = false;
    bool m_dead = false;
    LibraryLoad m_load;
    union {
        wire::Result result;
        wire::Hello hello;
        wire::Declared declared;
        wire::Loaded loaded;
        unsigned char bytes[sizeof(wire::Result)];
    } m_buffer;
    wire::Chunk m_chunk;
};

// Logged once per process where no worker can be started, and again once
// it can be after it could not.
std::mutex g_logMutex;
bool g_loggedNoWorker = false;

void noteNoWorker(const std::string& why) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_loggedNoWorker) return;
    g_loggedNoWorker = true;
    ZV_LOG_ERROR("pictures are decoded in this process, without the decode worker's bounds: %s", why.c_str());
}

void noteWorker() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (!g_loggedNoWorker) return;
    g_loggedNoWorker = false;
    ZV_LOG_INFO("pictures are decoded by the decode worker again");
}

// One request on the file fd, through a worker: the Result, with its
// pixels. Unavailable where no worker can be started. The file is checked
// against change around the decode (once more where it changed).
Answer ask(const wire::Request& q, int fd) {
    const bool file = q.op < static_cast<uint16_t>(wire::Op::FaultSpin);
    zvutil::FileState before{};
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (file) {
            const zvutil::Settled settled = zvutil::settledFileState(fd, before);
            if (settled == zvutil::Settled::NotAFile) return failed(Status::CannotOpen, "not an open regular file");
            if (settled == zvutil::Settled::Changing) break;
        }
        Answer a;
        for (int tries = 0;; ++tries) {
            std::string why;
            std::unique_ptr<Worker> w = pool().acquire(why);
            if (!w) {
                noteNoWorker(why);
                return failed(Status::Unavailable, why);
            }
            noteWorker();
            Call call(*w, static_cast<unsigned long long>(before.size > 0 ? before.size : 0));
            if (!call.send(q, q.op >= static_cast<uint16_t>(wire::Op::FaultSpin) ? -1 : fd)) {
                // Gone before it had the request: another worker takes it.
                pool().discard(std::move(w));
                if (tries < 2) continue;
                return failed(Status::Killed, "the decode worker is gone");
            }
            a = call.receive();
            if (call.dead()) pool().discard(std::move(w));
            else pool().release(std::move(w));
            break;
        }
        if (!file) return a;
        zvutil::FileState after{};
        if (zvutil::fileStateOf(fd, after) && after == before) return a;
    }
    return failed(Status::Changed, "the file changed while it was decoded");
}

wire::Request request(wire::Op op) {
    wire::Request q = wire::make<wire::Request>(wire::Kind::Request);
    q.op = static_cast<uint16_t>(op);
    q.page = -1;
    return q;
}

// ---------------------------------------------------------------- many descriptions at once

// The Info of one file's answer.
Info infoOf(const wire::Result& w, Status status, const std::string& reason) {
    Info r;
    r.status = status;
    r.reason = reason;
    if (status != Status::Ok && status != Status::DecodeFailed) return r;
    r.width = w.width;
    r.height = w.height;
    r.format.assign(w.formatName, wire::textLength(w.formatName));
    r.imageFormat = w.imageFormat;
    r.imageCount = w.imageCount;
    r.cvPageCount = w.cvPageCount;
    r.pngAnimation = w.pngAnimation < 0 ? -1 : (w.pngAnimation > 0 ? 1 : 0);
    return r;
}

// One DescribeAll of the n files at fds on worker w: each answer is put in
// out[i] and answered[i] set. Between two answers the worker may spend one
// file's CPU budget (the largest file's) and the time it gathers answers
// for; past that, or when it dies or answers nonsense, it is killed and
// false given: the files not answered are left to the caller.
bool describeOn(Worker& w, const int* fds, size_t n, bool countPages, unsigned long long largestFile, Info* out,
                std::vector<char>& answered) {
    wire::Request q = request(wire::Op::DescribeAll);
    q.countPages = countPages ? 1 : 0;
    q.files = static_cast<uint32_t>(n);
    const unsigned long long cpuOverride = g_cpuOverride.load(), wallOverride = g_wallOverride.load();
    const long long cpuBudget =
        static_cast<long long>(cpuOverride ? cpuOverride : cpuBudgetMs(0, largestFile) + wire::kDescribedFlushNs / 1000000 + 1);
    const long long wallBound =
        static_cast<long long>(wallOverride ? wallOverride : wallBoundMs(static_cast<unsigned long long>(cpuBudget)));
    long long cpu0 = w.cpuMs();
    Clock::time_point start = Clock::now();
    g_requests.fetch_add(1);
    if (!wire::sendMessageFds(w.sock, &q, sizeof q, fds, n)) return false;
    static thread_local wire::Described answer;
    size_t done = 0;
    const auto kill = [&] {
        g_killed.fetch_add(1);
        w.kill();
        w.reap();
        return false;
    };
    LibraryLoad load;
    while (done < n) {
        if (!waitReadable(w.sock, 10)) {
            if (load.loading()) {
                if (load.pastBound()) return kill();
                continue;
            }
            const long long cpu = w.cpuMs();
            if (cpu >= 0 && cpu0 >= 0 && cpu - cpu0 > cpuBudget) return kill();
            if (msSince(start) > wallBound) return kill();
            if (pastMemoryBound(w)) return kill();
            continue;
        }
        int fd = -1;
        const ssize_t got = wire::receiveMessage(w.sock, &answer, sizeof answer, fd, MSG_DONTWAIT);
        if (got < 0 && errno == EAGAIN) continue;
        if (fd >= 0) ::close(fd);
        if (got <= 0) {
            w.kill();
            w.reap();
            return false;
        }
        const LibraryLoad::Seen loaded = load.take(w, &answer, static_cast<size_t>(got), fd, cpu0, start);
        if (loaded == LibraryLoad::Seen::Broken) return kill();
        if (loaded == LibraryLoad::Seen::Taken) continue;
        if (fd >= 0 || !wire::is<wire::Described>(&answer, static_cast<size_t>(got), wire::Kind::Described) ||
            answer.first != done || answer.count == 0 || answer.count > n - done)
            return kill();
        for (uint32_t i = 0; i < answer.count; ++i) {
            const wire::DescribedFile& d = answer.files[i];
            if (d.status < 0 || d.status > static_cast<int32_t>(Status::Unavailable)) return kill();
            const wire::Result r = wire::resultOf(d);
            out[done + i] = infoOf(r, static_cast<Status>(d.status), std::string(d.reason, wire::textLength(d.reason)));
            answered[done + i] = 1;
        }
        done += answer.count;
        // Each answer starts the next file's bound.
        cpu0 = w.cpuMs();
        start = Clock::now();
    }
    return true;
}

// ---------------------------------------------------------------- Mat results

// Mats over a Mapping: the last one to let go unmaps it.
class MappingAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override {
        return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return cv::Mat::getStdAllocator()->allocate(u, flags, usage);
    }
    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        delete static_cast<Mapping*>(u->handle);
        delete u;
    }

    // A Mat of rows x cols of type, step bytes a row, over m.
    cv::Mat wrap(std::unique_ptr<Mapping> m, int rows, int cols, int type, size_t step) const {
        cv::Mat mat(rows, cols, type, m->data(), step);
        cv::UMatData* u = new cv::UMatData(this);
        u->data = u->origdata = m->data();
        u->size = m->size();
        u->handle = m.release();
        u->refcount = 1;
        mat.u = u;
        return mat;
    }
};

const MappingAllocator& mappingAllocator() {
    static MappingAllocator* a = new MappingAllocator;  // Mats may outlive static destruction
    return *a;
}

MatResult matOf(Answer a) {
    MatResult r;
    r.status = a.status;
    r.reason = a.reason;
    if (a.status != Status::Ok) return r;
    const wire::Result& q = a.record;
    const int depth = CV_MAT_DEPTH(q.type), channels = CV_MAT_CN(q.type);
    const bool shape = q.rows > 0 && q.cols > 0 && depth >= CV_8U && depth <= CV_16F && channels >= 1 &&
                       channels <= 4 && q.type == CV_MAKETYPE(depth, channels) &&
                       zvutil::withinPixelLimit(q.cols, q.rows);
    const unsigned long long line = shape ? static_cast<unsigned long long>(q.cols) * CV_ELEM_SIZE(q.type) : 0;
    if (!shape || !a.pixels || q.step < line || q.step > (1ull << 32) ||
        (q.rows - 1) * q.step + line > a.pixels->size()) {
        r.status = Status::Killed;
        r.reason = "the decode worker gave a picture of an impossible shape";
        g_killed.fetch_add(1);
        return r;
    }
    r.mat = mappingAllocator().wrap(std::move(a.pixels), q.rows, q.cols, q.type, static_cast<size_t>(q.step));
    return r;
}

// cv in this process, where no worker can be started.
MatResult matHere(int fd, int flags, int page) {
    g_inProcess.fetch_add(1);
    MatResult r;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    try {
        r.mat = page >= 0 ? zvutil::codecs::imreadPage(path, page, flags) : zvutil::codecs::imread(path, flags);
        r.status = r.mat.empty() ? Status::DecodeFailed : Status::Ok;
        if (r.mat.empty()) {
            const char* why = zvutil::codecs::unavailable();
            r.reason = why ? why : "the decoder gave no picture";
        }
    } catch (const cv::Exception& e) {
        r.mat.release();
        r.status = e.err.find("CV_IO_MAX_IMAGE") != std::string::npos ? Status::OverLimit : Status::DecodeFailed;
        r.reason = e.err;
    } catch (const std::bad_alloc&) {
        r.mat.release();
        r.status = Status::OverLimit;
        r.reason = "out of memory";
    }
    return r;
}

// Opens path as a regular file (Helper/zv_readfile.h).
bool openPath(const std::string& path, zvutil::InputFile& file) { return file.open(path.c_str()); }

template <typename R>
R cannotOpen(const std::string& path) {
    R r;
    r.status = Status::CannotOpen;
    r.reason = "cannot open " + path + " as a regular file";
    return r;
}

}  // namespace

// ---------------------------------------------------------------- the API

MatResult decodeMat(int fd, int flags, int page) {
    try {
        wire::Request q = request(wire::Op::Mat);
        q.flags = flags;
        q.page = page < 0 ? -1 : page;
        Answer a = ask(q, fd);
        if (a.status == Status::Unavailable) return matHere(fd, flags, page);
        return matOf(std::move(a));
    } catch (const std::exception& e) {
        MatResult r;
        r.reason = e.what();
        return r;
    }
}

MatResult decodeMat(const std::string& path, int flags, int page) {
    zvutil::InputFile file;
    if (!openPath(path, file)) return cannotOpen<MatResult>(path);
    return decodeMat(file.fd(), flags, page);
}

QtPixels readQt(int fd, const QtRequest& request) {
    QtPixels r;
    try {
        wire::Request q = zvdec::request(wire::Op::Qt);
        q.page = request.frame > 0 ? request.frame : -1;
        q.options = (request.autoTransform ? wire::kAutoTransform : 0u) | (request.tellExtent ? wire::kTellExtent : 0u);
        if (request.scaledWidth > 0 && request.scaledHeight > 0) {
            if (!zvutil::withinPixelLimit(request.scaledWidth, request.scaledHeight)) {
                r.status = Status::OverLimit;
                r.reason = "the size asked for is above the pixel limit";
                return r;
            }
            q.scaledWidth = request.scaledWidth;
            q.scaledHeight = request.scaledHeight;
        }
        Answer a = ask(q, fd);
        r.status = a.status;
        r.reason = a.reason;
        if (a.status != Status::Ok) return r;
        const wire::Result& w = a.record;
        const bool shape = w.width > 0 && w.height > 0 && zvutil::withinPixelLimit(w.width, w.height) &&
                           w.bytesPerLine > 0 && w.format > 0 && w.format < 64 && w.colorCount <= 256 && a.pixels &&
                           static_cast<unsigned long long>(w.height) * static_cast<unsigned long long>(w.bytesPerLine) <=
                               a.pixels->size();
        if (!shape) {
            r.status = Status::Killed;
            r.reason = "the decode worker gave a picture of an impossible shape";
            g_killed.fetch_add(1);
            return r;
        }
        r.width = w.width;
        r.height = w.height;
        r.bytesPerLine = w.bytesPerLine;
        r.format = w.format;
        r.colorTable.assign(w.colors, w.colors + w.colorCount);
        r.dotsPerMeterX = w.dotsPerMeterX;
        r.dotsPerMeterY = w.dotsPerMeterY;
        if (request.tellExtent && w.devicePosition >= 0 && w.furthestRead >= 0) {
            r.devicePosition = w.devicePosition;
            r.furthestRead = w.furthestRead;
        }
        r.pixels = std::move(a.pixels);
    } catch (const std::exception& e) {
        r = QtPixels();
        r.reason = e.what();
    }
    return r;
}

QtPixels readQt(const std::string& path, const QtRequest& request) {
    zvutil::InputFile file;
    if (!openPath(path, file)) return cannotOpen<QtPixels>(path);
    return readQt(file.fd(), request);
}

Info describe(int fd, bool countPages) {
    Info r;
    try {
        wire::Request q = request(wire::Op::Describe);
        q.countPages = countPages ? 1 : 0;
        Answer a = ask(q, fd);
        r.status = a.status;
        r.reason = a.reason;
        if (a.status == Status::Unavailable && countPages) {
            // The Qt side is read by DecodeQt.h; OpenCV's count is taken here.
            unsigned char h[4] = {};
            const bool tiff = pread(fd, h, 4, 0) == 4 &&
                              ((h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
                               (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43)));
            if (tiff) {
                char path[40];
                std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
                try {
                    r.cvPageCount = static_cast<int>(std::min<size_t>(zvutil::codecs::imcount(path), INT_MAX));
                } catch (...) {
                    r.cvPageCount = 0;
                }
            }
            return r;
        }
        r = infoOf(a.record, a.status, a.reason);
    } catch (const std::exception& e) {
        r = Info();
        r.reason = e.what();
    }
    return r;
}

Info describe(const std::string& path, bool countPages) {
    zvutil::InputFile file;
    if (!openPath(path, file)) return cannotOpen<Info>(path);
    return describe(file.fd(), countPages);
}

std::vector<Info> describeAll(const std::vector<int>& fds, bool countPages) {
    std::vector<Info> out(fds.size());
    try {
        for (size_t at = 0; at < fds.size(); at += kDescribeBatch) {
            const size_t n = std::min(kDescribeBatch, fds.size() - at);
            const int* batch = fds.data() + at;
            Info* answers = out.data() + at;
            // The files' states before; a file changing now, or no
            // regular file, is asked on its own.
            std::vector<zvutil::FileState> before(n);
            std::vector<char> answered(n, 0), together(n, 0);
            std::vector<int> sent;
            unsigned long long largest = 0;
            for (size_t i = 0; i < n; ++i) {
                if (zvutil::settledFileState(batch[i], before[i]) != zvutil::Settled::Yes) continue;
                together[i] = 1;
                sent.push_back(batch[i]);
                largest = std::max(largest, static_cast<unsigned long long>(before[i].size > 0 ? before[i].size : 0));
            }
            if (sent.size() > 1) {
                std::string why;
                std::unique_ptr<Worker> w = pool().acquire(why);
                if (w) {
                    noteWorker();
                    std::vector<Info> got(sent.size());
                    std::vector<char> gotAnswered(sent.size(), 0);
                    const bool whole = describeOn(*w, sent.data(), sent.size(), countPages, largest, got.data(), gotAnswered);
                    if (whole) pool().release(std::move(w));
                    else pool().discard(std::move(w));
                    for (size_t i = 0, k = 0; i < n; ++i) {
                        if (!together[i]) continue;
                        if (gotAnswered[k]) {
                            zvutil::FileState after{};
                            if (zvutil::fileStateOf(batch[i], after) && after == before[i]) {
                                answers[i] = std::move(got[k]);
                                answered[i] = 1;
                            }
                        }
                        ++k;
                    }
                } else {
                    noteNoWorker(why);
                }
            }
            // The rest, each on its own: as describe() answers it.
            for (size_t i = 0; i < n; ++i)
                if (!answered[i]) answers[i] = describe(batch[i], countPages);
        }
    } catch (const std::exception& e) {
        for (Info& i : out) {
            if (i.status != Status::DecodeFailed || !i.reason.empty() || !i.format.empty()) continue;
            i.reason = e.what();
        }
    }
    return out;
}

// ---------------------------------------------------------------- test seams

namespace testing {

std::vector<pid_t> workerPids() { return pool().pids(); }

Counters counters() {
    Counters c;
    c.spawned = g_spawned.load();
    c.reaped = g_reaped.load();
    c.killed = g_killed.load();
    c.inProcess = g_inProcess.load();
    c.requests = g_requests.load();
    c.inlinePixels = g_inline.load();
    return c;
}

void stopWorkers() { pool().stopIdle(); }

void setCpuBudgetMs(unsigned long long ms) { g_cpuOverride.store(ms); }
void setWallBoundMs(unsigned long long ms) { g_wallOverride.store(ms); }
void setWorkerMemoryBytes(unsigned long long bytes) { g_memoryOverride.store(bytes); }

void setWorkerPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_pathOverride = path;
}

Status runFault(Fault fault, unsigned long long bytes, std::string* reason) {
    try {
        wire::Op op = wire::Op::FaultSpin;
        if (fault == Fault::Sleep) op = wire::Op::FaultSleep;
        if (fault == Fault::Allocate) op = wire::Op::FaultAllocate;
        wire::Request q = request(op);
        q.faultBytes = bytes;
        Answer a = ask(q, -1);
        if (reason) *reason = a.reason;
        return a.status;
    } catch (const std::exception& e) {
        if (reason) *reason = e.what();
        return Status::DecodeFailed;
    }
}

}  // namespace testing
}  // namespace zvdec
