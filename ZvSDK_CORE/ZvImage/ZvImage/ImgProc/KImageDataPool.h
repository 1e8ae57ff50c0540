#pragma once
// Process-wide pool of the pixels behind every handle the library hands out.
#include <cstdint>

#include <opencv2/core.hpp>

struct KImage;

class CKImageDataPool {
public:
    static void Lock();
    static void UnLock();
    static void CreateMap();
    // Registers a header sharing m's pixels; returns its key (1, 2, ...).
    static uint64_t Add(cv::Mat m);
    // A header sharing the entry's pixels; empty for an unknown key.
    static cv::Mat Access(uint64_t key);
    // Number of entries removed (1 or 0).
    static int Delete(uint64_t key);

    // Records the library made and has not yet released. Entries look a
    // handle up here before reading it, so a released handle is refused
    // instead of being read after it was freed.
    static void AddRecord(const KImage* record);
    static bool RemoveRecord(const KImage* record);
    static bool HasRecord(const KImage* record);
    // Access(h->dataIndex) for a live record, all under one lock.
    static cv::Mat AccessRecord(const KImage* record);
    // Registers m and its record together.
    static uint64_t AddWithRecord(cv::Mat m, const KImage* record);
};
