#pragma once
// Records shared by the source files of the camera object.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ImageParam.h"

class CamCameraDev;

// One capture caller's request. The path buffers belong to the request until
// a frame takes it; then they move into the photo job.
struct CamCaptureRequest {
    bool book = false;
    char* path = nullptr;   // single capture, kCapturePathSize bytes
    char* left = nullptr;   // book capture, kBookPathSize bytes each
    char* right = nullptr;
    bool taken = false;     // a frame has turned it into a photo job
    bool done = false;      // results are set; the caller may read them
    std::string result;     // single capture: the names written
    std::string resultLeft, resultRight;
    int saveError = 0;      // errno of the first save that failed, or 0
    ~CamCaptureRequest();
};

// One job of the photo thread and the request it answers.
struct CamPhotoJob {
    PhotoData data;
    std::shared_ptr<CamCaptureRequest> req;
};

namespace camdev {

constexpr std::size_t kCapturePathSize = 1024;
constexpr std::size_t kBookPathSize = 2048;

std::mutex& previewMutex();
std::map<long, CamCameraDev*>& previewDevMap();
extern std::atomic<int> pendingTimeoutMs;
extern std::atomic<int> jobTimeoutMs;
void freeJob(CamPhotoJob* job);

}  // namespace camdev
