/*
 * Keeps two process-wide tables behind one mutex: picture headers by number, and the addresses of
 * the live KImage records. Pictures stay alive while the pool or any caller holds a header on
 * them. The record table lets a handle be checked by address before anything is read through it.
 */
#include "KImageDataPool.h"

#include <map>
#include <mutex>
#include <unordered_set>

#include "ZvImage/KImage.h"

namespace {

struct PoolState {
    std::mutex mutex;
    std::map<uint64_t, cv::Mat> mapMemory;
    std::unordered_set<const KImage*> records;
    uint64_t index = 0;
};

// Built on first use, so other static initialisers can call the pool whatever their order.
PoolState& state() {
    static PoolState s;
    return s;
}

// The map exists from the library's load on.
const bool s_created = (CKImageDataPool::CreateMap(), true);

}  // namespace

// This is the mutex the other methods take, and it is not recursive: a thread must call UnLock
// before it uses any of them.
void CKImageDataPool::Lock() { state().mutex.lock(); }
void CKImageDataPool::UnLock() { state().mutex.unlock(); }
void CKImageDataPool::CreateMap() { (void)state(); }

uint64_t CKImageDataPool::Add(cv::Mat m) {
    PoolState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Incremented first, so 0 is never a key, and deleted keys are not handed out again.
    const uint64_t key = ++s.index;
    s.mapMemory.emplace(key, m);
    return key;
}

cv::Mat CKImageDataPool::Access(uint64_t key) {
    PoolState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.mapMemory.find(key);
    return it == s.mapMemory.end() ? cv::Mat() : it->second;
}

int CKImageDataPool::Delete(uint64_t key) {
    // Declared before the guard because locals are destroyed in reverse order: the mutex is
    // released first.
    cv::Mat dropped;  // pixels are freed outside the lock
    PoolState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.mapMemory.find(key);
    if (it == s.mapMemory.end()) return 0;
    dropped = it->second;
    s.mapMemory.erase(it);
    return 1;
}

void CKImageDataPool::AddRecord(const KImage* record) {
    PoolState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.records.insert(record);
}

bool CKImageDataPool::RemoveRecord(const KImage* record) {
    PoolState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.records.erase(record) == 1;
}

bool CKImageDataPool::HasRecord(const KImage* record) {
    PoolState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.records.count(record) == 1;
}

cv::Mat CKImageDataPool::AccessRecord(const KImage* record) {
    PoolState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The set lookup must come before dataIndex is read, as the record may already be freed.
    if (!record || s.records.count(record) == 0 || record->dataIndex < 0) return cv::Mat();
    auto it = s.mapMemory.find(static_cast<uint64_t>(record->dataIndex));
    return it == s.mapMemory.end() ? cv::Mat() : it->second;
}

// One lock covers both inserts, so no thread sees the picture without its record.
uint64_t CKImageDataPool::AddWithRecord(cv::Mat m, const KImage* record) {
    PoolState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const uint64_t key = ++s.index;
    s.mapMemory.emplace(key, m);
    s.records.insert(record);
    return key;
}
