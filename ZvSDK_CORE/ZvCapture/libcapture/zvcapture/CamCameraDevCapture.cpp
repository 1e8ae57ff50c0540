// Capture requests and the photo thread, the capture parameters, automatic
// capture, capabilities, lamp and file join of a camera.
// The image helper comes first: it renames the public point record.
#include "KImageHelper.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CamCameraDev.h"
#include "CamCameraDevInternal.h"
#include "DevChipHelper.h"
#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"
#include "qvxcamera.h"
#include "qvxconvert.h"

// Both values are atomics read when a wait begins: the pending limit as waitRequest starts, the
// job limit once it sees the request taken. A change therefore reaches a caller already in its
// first wait for the second one, but does not move a deadline already computed.
void CamCameraDev::setCaptureTimeouts(int pendingMs, int jobMs) {
    camdev::pendingTimeoutMs = pendingMs;
    camdev::jobTimeoutMs = jobMs;
}

// ---- requests --------------------------------------------------------------

size_t CamCameraDev::pendingRequests() {
    // A request leaves these two places when processPreviewData tries to make its job or when
    // waitRequest gives up on it, so two waiting single requests and a waiting book request count
    // as 3.
    std::lock_guard<std::mutex> l(photo_user_mutex);
    return captureImage.size() + (captureBookRequest ? 1 : 0);
}

void CamCameraDev::queuePhotoJob(CamPhotoJob* job) {
    {
        // The data lock is released before photo_mutex is taken, because the photo thread's wait
        // takes them the other way round: photo_mutex first, then photo_data_mutex inside its
        // predicate. Holding both here could deadlock.
        std::lock_guard<std::mutex> l(photo_data_mutex);
        photoDataList.push_back(job);
    }
    // Taking photo_mutex closes the gap between the photo thread's check of the list and its going
    // to sleep; a notify in that gap would be lost, and that wait has no timeout.
    std::lock_guard<std::mutex> l(photo_mutex);
    conditionPhoto.notify_one();
}

void CamCameraDev::completeRequest(const std::shared_ptr<CamCaptureRequest>& req,
                                   const char* left, const char* right, int saveError) {
    if (!req) return;
    {
        // Takes photo_user_mutex itself, so a caller must not hold it. The results and done change
        // under one lock, and a waiter that sees done also sees the names and saveError.
        std::lock_guard<std::mutex> l(photo_user_mutex);
        req->saveError = saveError;
        if (req->book) {
            // The names are copied into the request because the buffers passed in belong to the
            // job, which is freed soon after. Null becomes an empty name, the sign that nothing
            // was written.
            req->resultLeft = left ? left : "";
            req->resultRight = right ? right : "";
        } else {
            req->result = left ? left : "";
        }
        req->done = true;
    }
    // Several callers can wait on one condition, each for its own request; waking just one could
    // wake the wrong caller and leave the right one asleep until its deadline.
    if (req->book) conditionPhotoUserBook.notify_all();
    else conditionPhotoUser.notify_all();
}

// Waits, holding nothing but photo_user_mutex, until the request is done, no
// frame took it in time, or the photo thread did not finish it in time.
long CamCameraDev::waitRequest(const std::shared_ptr<CamCaptureRequest>& req) {
    using clock = std::chrono::steady_clock;
    std::condition_variable& cv = req->book ? conditionPhotoUserBook : conditionPhotoUser;
    // The lock is released while waiting, which lets the convert thread take the request and the
    // photo thread complete it.
    std::unique_lock<std::mutex> l(photo_user_mutex);
    const auto start = clock::now();
    const auto pendingEnd = start + std::chrono::milliseconds(camdev::pendingTimeoutMs.load());
    // First phase: wait for a frame. processPreviewData sets taken without signalling, so this
    // loop may notice it only on a completion or at pendingEnd.
    while (!req->done && !req->taken) {
        // Both flags are looked at again after a timeout: a frame may have taken the request at
        // the last moment, and then its job is under way and has to be waited for.
        if (cv.wait_until(l, pendingEnd) == std::cv_status::timeout && !req->done && !req->taken) {
            // No frame came: paused preview or a camera that stopped sending.
            if (req->book) {
                // The identity check protects a newer book request of another caller. Removing our
                // own request keeps a later frame from taking a picture nobody waits for, and
                // clearing captureBook lets the next book capture in.
                if (captureBookRequest == req) {
                    captureBookRequest.reset();
                    captureBook = false;
                }
            } else {
                for (auto it = captureImage.begin(); it != captureImage.end(); ++it) {
                    if (*it == req) {
                        captureImage.erase(it);
                        break;
                    }
                }
            }
            ZV_LOG_ERROR("capture request not served: no preview frame within %d ms",
                         camdev::pendingTimeoutMs.load());
            return ERR_UNKNOW;
        }
    }
    // Second phase: the job time counts from the moment the loop above ended, not from the call.
    // With 5000 and 120000 ms a caller can thus be held for about 125 seconds in the worst case.
    const auto jobEnd = clock::now() + std::chrono::milliseconds(camdev::jobTimeoutMs.load());
    // The predicate is tested once more at the deadline, so a job finished just then still counts.
    // After a timeout the job's shared pointer keeps the request alive, and a late completeRequest
    // writes into the request, not into the caller's buffers.
    if (!cv.wait_until(l, jobEnd, [&] { return req->done; })) {
        ZV_LOG_ERROR("capture request not finished within %d ms", camdev::jobTimeoutMs.load());
        return ERR_UNKNOW;
    }
    return ERR_NONE;
}

// Queues a request holding its own copy of the path, then blocks until the photo thread completes
// it. The path buffer is input and output: it must have room for kCapturePathSize bytes, since the
// name written is copied back with that bound.
long CamCameraDev::captureImageFile(char* path, int* saveError) {
    if (saveError) *saveError = 0;
    if (!path) return ERR_PARAM;
    if (!mCKImageHelper) {
        ZV_LOG_ERROR("image failed");
        return ERR_INIT;
    }
    if (!openTest()) return ERR_UNOPENED;
    // Requests are taken by processPreviewData on the convert thread, so a wait on that thread
    // would keep out the very frame it waits for and end in the pending timeout.
    if (onConvertThread()) {
        // The convert thread would wait for itself.
        ZV_LOG_ERROR("captureImageFile called from a preview or auto-capture callback");
        return ERR_INUSE;
    }
    // A path of exactly kCapturePathSize characters is refused too, as the terminating zero needs
    // the last byte.
    if (std::strlen(path) >= camdev::kCapturePathSize) {
        ZV_LOG_ERROR("captureImageFile path too long");
        return ERR_PARAM;
    }
    auto req = std::make_shared<CamCaptureRequest>();
    // The zeroed block supplies the terminator that the memcpy below leaves out. It is a heap
    // block because processPreviewData hands it over to the photo job.
    req->path = static_cast<char*>(std::calloc(camdev::kCapturePathSize, 1));
    if (!req->path) return ERR_UNKNOW;
    std::memcpy(req->path, path, std::strlen(path));
    {
        std::lock_guard<std::mutex> l(photo_user_mutex);
        captureImage.push_back(req);
    }
    long rc = waitRequest(req);
    // The result fields are written under this mutex by the photo thread, so they are read under
    // it as well.
    std::lock_guard<std::mutex> l(photo_user_mutex);
    if (rc != ERR_NONE) {
        // The input path is wiped on failure, so that the caller cannot mistake it for the name of
        // a written file.
        path[0] = '\0';
        return rc;
    }
    zvutil::copyString(path, camdev::kCapturePathSize, req->result);
    if (saveError) *saveError = req->saveError;
    return ERR_NONE;
}

// Works like captureImageFile with two paths, but needs the crop type CROP_BOOK set beforehand and
// admits one pending book request at a time; a second caller gets ERR_INUSE instead of being
// queued.
long CamCameraDev::captureBookEx(char* filepath1, char* filepath2, const int& pageMask, int* saveError) {
    if (saveError) *saveError = 0;
    if (!mCKImageHelper) {
        ZV_LOG_ERROR("captureBookEx  ERR_INIT");
        return ERR_INIT;
    }
    if (!filepath1 || !filepath2) {
        // A null pointer must not reach a %s conversion, so it is logged as an empty text.
        ZV_LOG_ERROR("captureBookEx  ERR_PARAM  left:%s   right:%s", filepath1 ? filepath1 : "",
                     filepath2 ? filepath2 : "");
        return ERR_PARAM;
    }
    {
        std::lock_guard<std::mutex> l(photo_user_mutex);
        // An early refusal before any work is done. The lock is dropped afterwards, so the test is
        // repeated where the request is stored.
        if (captureBook) {
            ZV_LOG_ERROR("captureBookEx  ERR_INUSE");
            return ERR_INUSE;
        }
    }
    if (!openTest()) {
        ZV_LOG_ERROR("captureBookEx  ERR_UNOPENED");
        return ERR_UNOPENED;
    }
    {
        std::lock_guard<std::mutex> l(ctrl_mutex);
        if (imageParam.nCropType != CROP_BOOK) {
            ZV_LOG_ERROR("captureBookEx  crop not  CROP_BOOK  %d",
                         static_cast<int>(imageParam.nCropType));
            return ERR_PARAM;
        }
    }
    if (onConvertThread()) {
        ZV_LOG_ERROR("captureBookEx called from a preview or auto-capture callback");
        return ERR_INUSE;
    }
    if (std::strlen(filepath1) >= camdev::kBookPathSize ||
        std::strlen(filepath2) >= camdev::kBookPathSize) {
        ZV_LOG_ERROR("captureBookEx path too long");
        return ERR_PARAM;
    }
    auto req = std::make_shared<CamCaptureRequest>();
    req->book = true;
    req->left = static_cast<char*>(std::calloc(camdev::kBookPathSize, 1));
    req->right = static_cast<char*>(std::calloc(camdev::kBookPathSize, 1));
    if (!req->left || !req->right) return ERR_UNKNOW;
    std::memcpy(req->left, filepath1, std::strlen(filepath1));
    std::memcpy(req->right, filepath2, std::strlen(filepath2));
    {
        std::lock_guard<std::mutex> l(ctrl_mutex);
        // The page choice travels through the shared parameters, not through the request: the
        // photo thread reads it when it copies imageParam for the job.
        imageParam.nBookIndex = pageMask;
    }
    {
        std::lock_guard<std::mutex> l(photo_user_mutex);
        // Another caller may have stored its request since the first test. Test and store happen
        // under one lock here, so one pending request cannot overwrite another.
        if (captureBook) {
            ZV_LOG_ERROR("captureBookEx  ERR_INUSE");
            return ERR_INUSE;
        }
        // The request and the flag are set and cleared together under photo_user_mutex; the
        // preview takes a book request only when both are present.
        captureBookRequest = req;
        captureBook = true;
    }
    long rc = waitRequest(req);
    std::lock_guard<std::mutex> l(photo_user_mutex);
    if (rc != ERR_NONE) {
        filepath1[0] = '\0';
        filepath2[0] = '\0';
        return rc;
    }
    zvutil::copyString(filepath1, camdev::kBookPathSize, req->resultLeft);
    zvutil::copyString(filepath2, camdev::kBookPathSize, req->resultRight);
    if (saveError) *saveError = req->saveError;
    return ERR_NONE;
}

// ---- photo thread ----------------------------------------------------------

void CamCameraDev::runPhotoFun() {
    // Serves the jobs in the order they were queued, one at a time. runningConvert is shared with
    // the convert thread, so clearing it ends both loops.
    while (runningConvert) {
        {
            std::unique_lock<std::mutex> l(photo_mutex);
            conditionPhoto.wait(l, [&] {
                if (!runningConvert) return true;
                std::lock_guard<std::mutex> d(photo_data_mutex);
                return !photoDataList.empty();
            });
        }
        if (!runningConvert) break;
        CamPhotoJob* job = nullptr;
        {
            std::lock_guard<std::mutex> d(photo_data_mutex);
            if (photoDataList.empty()) continue;
            // The job stays in the list while it is worked on and is removed afterwards.
            job = photoDataList.front();
        }
        ZV_LOG_INFO("************  runPhotoFun  ************* isMjpeg %d", job->data.isMjpeg);
        processPhotoData(job);
        {
            std::lock_guard<std::mutex> d(photo_data_mutex);
            // The job is searched for again because photo_data_mutex was free during processing:
            // the convert thread may have appended jobs meanwhile, and a push_back can invalidate
            // a kept iterator.
            for (auto it = photoDataList.begin(); it != photoDataList.end(); ++it) {
                if (*it == job) {
                    photoDataList.erase(it);
                    break;
                }
            }
        }
        camdev::freeJob(job);
    }
    // Jobs left at shutdown are completed with empty names, which releases their callers at once
    // instead of at the job timeout. They are swapped out first because completeRequest takes
    // photo_user_mutex, which must not be taken after photo_data_mutex.
    std::vector<CamPhotoJob*> left;
    {
        std::lock_guard<std::mutex> d(photo_data_mutex);
        left.swap(photoDataList);
    }
    for (CamPhotoJob* job : left) {
        completeRequest(job->req, "", "");
        camdev::freeJob(job);
    }
}

void CamCameraDev::processPhotoData(CamPhotoJob* job) {
    PhotoData& pd = job->data;
    unsigned char* picture = nullptr;
    int w = 0, h = 0, size = 0;
    if (pd.isMjpeg) {
        unsigned char* out = nullptr;
        int outLen = 0, format = -1;
        // While subsampling, the job carries the camera's compressed frame, and the still is
        // decoded here at full size, off the preview path.
        long ret = qvxconvert_video_decode_mjpeg(pd.data, static_cast<int>(pd.size), &out, outLen,
                                                 format);
        if (ret > 0 && outLen > 0 && out) {
            // The full size is the size the camera streams; the reduced
            // size times the scale loses odd pixels and skews the rows.
            long fw = streamWidth, fh = streamHeight;
            // The size is accepted only when it accounts for the decoded bytes exactly. With a
            // stream 2595 wide and a scale of 2, a reduced width of 1297 gives back 2594, one
            // pixel short in each row; the product is the fallback for a picture that is not of
            // stream size.
            if (static_cast<long long>(fw) * fh * 3 != outLen) {
                fw = pd.width * subsamplingScale;
                fh = pd.height * subsamplingScale;
            }
            VideoData full;
            full.data = out;
            full.size = outLen;
            full.width = fw;
            full.height = fh;
            full.format = format;
            full.dev = this;
            if (static_cast<long long>(fw) * fh * 3 == outLen)
                picture = convertYUV2BGR(&full, w, h, size);
            // The record merely borrowed the decoded block; the free below releases it on the good
            // and the failed path alike.
            full.data = nullptr;
        }
        std::free(out);
        if (!picture) ZV_LOG_ERROR("processPhotoData decode src mjpg data failed!");
    } else if (pd.data && pd.width > 0 && pd.height > 0 &&
               pd.size >= pd.width * pd.height * 3) {
        // The job holds the preview picture, B, G, R already: converting
        // it "from R, G, B" would swap red and blue.
        w = static_cast<int>(pd.width);
        h = static_cast<int>(pd.height);
        size = w * h * 3;
        // The picture is freed at the end of this method, so the job gives up its pointer to avoid
        // a second free.
        picture = pd.data;
        pd.data = nullptr;
    }
    if (!picture) {
        // Even without a picture the request has to be completed, or its caller would sit out the
        // whole job timeout.
        completeRequest(job->req, "", "");
        return;
    }
    // The parameters are those in force now, not those at the time of the call: a setter called
    // between the request and this line still affects the picture. The copy spares holding
    // ctrl_mutex during the slow image work.
    OwnedImageParam copy = copyImageParam();
    int saveError = 0;
    if (pd.isBook) {
        long ret = mCKImageHelper
                       ? mCKImageHelper->captureBookImage(picture, w, h, size, copy.param,
                                                          pd.bookLeft, pd.bookRight, &saveError)
                       : static_cast<long>(ERR_INIT);
        ZV_LOG_INFO(" captureBookImage  ret%ld", ret);
        completeRequest(job->req, pd.bookLeft, pd.bookRight, saveError);
    } else {
        if (mCKImageHelper)
            mCKImageHelper->captureCKImage(picture, w, h, size, copy.param, pd.path, &saveError);
        else if (pd.path)
            pd.path[0] = '\0';
        completeRequest(job->req, pd.path, nullptr, saveError);
        ZV_LOG_INFO(" captureImage  end =====");
    }
    std::free(picture);
}

OwnedImageParam CamCameraDev::copyImageParam() {
    // The deep copy is made under the lock that setImageWaterMark holds while it frees the old
    // texts, so the copy never reads a freed text.
    std::lock_guard<std::mutex> l(ctrl_mutex);
    return OwnedImageParam(imageParam);
}

// ---- capture parameters ----------------------------------------------------

long CamCameraDev::setImageAutoCrop(long CropType) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    // The parameter hides the type of the same name, hence the leading colons. The value is stored
    // unchecked; a nonzero one also makes the preview draw crop lines.
    imageParam.nCropType = static_cast<::CropType>(CropType);
    return ERR_NONE;
}

long CamCameraDev::getImageAutoCrop(long& CropType) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    CropType = imageParam.nCropType;
    return ERR_NONE;
}

long CamCameraDev::setImageManualCrop(int* posArray, int arrayLength) {
    // Two size elements and at least one rectangle; at most the record's ten.
    if (!posArray || arrayLength < 6) return ERR_PARAM;
    // The layout is width, height, then four values a rectangle: 10 elements give 2 rectangles,
    // and so do 12, whose last two are ignored. 42 elements give the full ten; 46 give eleven and
    // are refused before anything is changed.
    const int rects = (arrayLength - 2) / 4;
    if (rects > ZVSDK_MAX_MANUALCROP) return ERR_PARAM;
    std::lock_guard<std::mutex> l(ctrl_mutex);
    imageParam.nShowWidth = posArray[0];
    imageParam.nShowHeight = posArray[1];
    for (int n = 0; n < rects; ++n) {
        const int* r = posArray + 2 + 4 * n;
        imageParam.manualCrop[n].dLeft = r[0];
        imageParam.manualCrop[n].dTop = r[1];
        imageParam.manualCrop[n].dRight = r[2];
        imageParam.manualCrop[n].dBottom = r[3];
    }
    // Rectangles of an earlier, longer call would be read on.
    for (int n = rects; n < ZVSDK_MAX_MANUALCROP; ++n) imageParam.manualCrop[n] = MANUALCROP{};
    imageParam.nCropType = CROP_MANUAL;
    return ERR_NONE;
}

long CamCameraDev::setImageRotateMode(long rotateMode) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    // Counted in quarter turns and stored as given; the preview reduces it to 0 to 3 when it
    // rotates, so the getter returns the unreduced number.
    imageParam.nRotate = static_cast<int>(rotateMode);
    return ERR_NONE;
}

long CamCameraDev::getImageRotateMode(long& rotateMode) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    rotateMode = imageParam.nRotate;
    return ERR_NONE;
}

long CamCameraDev::setImageJPGQuanlity(long quanlity) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    imageParam.nJpgQuality = static_cast<int>(quanlity);
    return ERR_NONE;
}

long CamCameraDev::getImageJPGQuanlity(long& quanlity) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    quanlity = imageParam.nJpgQuality;
    return ERR_NONE;
}

long CamCameraDev::setImageAdjust(long type) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    imageParam.nImageAdjust = static_cast<AdjustType>(type);
    return ERR_NONE;
}

long CamCameraDev::setImageOffsetCorrection(long type) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    imageParam.nOffsetCorrection = static_cast<int>(type);
    return ERR_NONE;
}

long CamCameraDev::setImageFillBorder(long type) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    imageParam.nFillType = static_cast<int>(type);
    return ERR_NONE;
}

long CamCameraDev::setImageDenoise(bool IsAvailabel) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    imageParam.bImageDenoise = IsAvailabel;
    return ERR_NONE;
}

long CamCameraDev::setImageColorStyle(long type) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    imageParam.nColorStyle = static_cast<COLORSTYLE>(type);
    return ERR_NONE;
}

long CamCameraDev::setImageDPI(long xDPI, long yDPI) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    // Held as floats and cut back to whole numbers by the getter; 300 is stored as 300.0 and comes
    // back as 300.
    imageParam.nXDPI = static_cast<float>(xDPI);
    imageParam.nYDPI = static_cast<float>(yDPI);
    return ERR_NONE;
}

long CamCameraDev::getImageDPI(long& xDPI, long& yDPI) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    xDPI = static_cast<long>(imageParam.nXDPI);
    yDPI = static_cast<long>(imageParam.nYDPI);
    return ERR_NONE;
}

long CamCameraDev::setImageFileSign(long, bool IsAvailabel) {
    imageFileSignAvailabel = IsAvailabel;
    return ERR_NONE;
}

long CamCameraDev::setImageWaterMark(char* msg, long type, long fontSize, char* font, bool,
                                     bool, bool, float, float transparent, long colorR,
                                     long colorG, long colorB, bool isAvailabel) {
    if (!msg || !font) return ERR_PARAM;
    // Both texts are copied before the lock and before the old ones go, so a failed allocation
    // leaves the previous watermark intact. One of the two may be null in that case, which free
    // accepts.
    char* text = strdup(msg);
    char* fontCopy = strdup(font);
    if (!text || !fontCopy) {
        std::free(text);
        std::free(fontCopy);
        return ERR_UNKNOW;
    }
    std::lock_guard<std::mutex> l(ctrl_mutex);
    WATERPARAM& wp = imageParam.waterParam;
    // The old texts are released with free, so whatever is stored in these two fields must come
    // from the malloc family, as strdup's result does.
    std::free(wp.szWaterContent);
    std::free(wp.szWaterFont);
    wp.szWaterContent = text;
    wp.szWaterFont = fontCopy;
    wp.nPositionCode = static_cast<int>(type);
    wp.nFontSize = static_cast<int>(fontSize);
    wp.nFontR = static_cast<int>(colorR);
    wp.nFontG = static_cast<int>(colorG);
    wp.nFontB = static_cast<int>(colorB);
    wp.bIsWater = isAvailabel;
    wp.fOpacity = transparent;
    return ERR_NONE;
}

long CamCameraDev::setPunchHold(long type) {
    if (!mCKImageHelper) return ERR_INIT;
    std::lock_guard<std::mutex> l(ctrl_mutex);
    // This is the same field that setRemoveFinger writes: the two removals replace each other, and
    // the later call wins.
    imageParam.nForeignRemovalType = static_cast<RemoveType>(type);
    return ERR_NONE;
}

long CamCameraDev::setRemoveFinger(long) {
    if (!mCKImageHelper) return ERR_INIT;
    std::lock_guard<std::mutex> l(ctrl_mutex);
    imageParam.nForeignRemovalType = REMOVE_FINGER;
    return ERR_NONE;
}

// ---- automatic capture -----------------------------------------------------

long CamCameraDev::startAutoCapture(long, long param, callBackAutoCapture fun, bool) {
    if (!mCKImageHelper) return ERR_INIT;
    if (!fun) {
        ZV_LOG_ERROR("callBackAutoCapture must not null !");
        return ERR_PARAM;
    }
    std::lock_guard<std::mutex> l(ctrl_mutex);
    if (acStatus == STATUS_PRE_RUN || acStatus == STATUS_RUNNING) {
        ZV_LOG_ERROR("AutoCapture has started !");
        return ERR_EXISTED;
    }
    // Nothing reaches the image helper here. The next preview frame sees STATUS_PRE_RUN, hands
    // over callback and parameter on the convert thread and moves on to STATUS_RUNNING; while the
    // preview is paused this does not happen.
    acStatus = STATUS_PRE_RUN;
    acCallback = fun;
    AutoCaptureParam = static_cast<int>(param);
    return ERR_NONE;
}

long CamCameraDev::pauseAutoCapture(long p) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    // The value 1 pauses and any other resumes. Pausing keeps acCallback and AutoCaptureParam, so
    // a resume needs no new callback. A call that does not suit the current state is logged and
    // still returns ERR_NONE.
    if (p == 1) {
        if (acStatus == STATUS_IDLE || acStatus == STATUS_STOP)
            ZV_LOG_ERROR("AutoCapture has stoped !");
        else
            acStatus = STATUS_STOP;
    } else {
        if (acStatus == STATUS_PRE_RUN || acStatus == STATUS_RUNNING)
            ZV_LOG_ERROR("AutoCapture has started !");
        else
            acStatus = STATUS_PRE_RUN;
    }
    return ERR_NONE;
}

long CamCameraDev::stopAutoCapture() {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    // The preview turns STATUS_STOP into STATUS_IDLE and takes the callback from the helper at its
    // next frame. A frame that has already read its status may still run its comparison after this
    // returns.
    if (acStatus != STATUS_IDLE && acStatus != STATUS_STOP) acStatus = STATUS_STOP;
    return ERR_NONE;
}

AutoCaptureStatus CamCameraDev::getAutoCaptureStatus() {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    return acStatus;
}

// ---- capabilities, lamp, finger tracking, join -----------------------------

long CamCameraDev::captureIsBook(long& IsBook) {
    // Without the helper the output argument is left untouched, so the return code has to be
    // looked at first.
    if (!mCKImageHelper) return ERR_INIT;
    IsBook = isSupportCaptureBook ? 1 : 0;
    return ERR_NONE;
}

long CamCameraDev::captureIsLight(long& IsLight) {
    if (!mCKImageHelper) return ERR_INIT;
    IsLight = isSupportLight ? 1 : 0;
    return ERR_NONE;
}

long CamCameraDev::captureIsAutoAiCaptrue(long& IsAutoAiCaptrue) {
    if (!mCKImageHelper) return ERR_INIT;
    IsAutoAiCaptrue = isSupportAutoAI ? 1 : 0;
    return ERR_NONE;
}

long CamCameraDev::setLightCtrl(long, long lightIndex, long lightModel) {
    std::printf("CamCameraDev::setLightCtrl( start\n");
    char path[100] = {0};
    // A return of 0 means that no path was found for this camera index. The lamp call below
    // addresses the device by that path.
    if (qvxcamera_get_camera_path(cameraIndex, path) == 0) return -1;
    // The lamp command is sent for design type 8 alone; the field starts at 0, so the lamp is
    // refused until the camera manager has set it.
    if (m_ndevdesigntype != 8) return -1;
    CDevChipHelper chip;
    return chip.SetDevice7618Light(path, lightIndex, lightModel);
}

long CamCameraDev::isFingleTrans() { return ERR_NONSUPPORT; }

long CamCameraDev::startFingleTranslate(callbackFingleTranslate) { return ERR_NONSUPPORT; }

long CamCameraDev::stopFingleTranslate() { return ERR_NONSUPPORT; }

long CamCameraDev::combineImage(char* imageFilePath1, char* imageFilePath2, char* imageFilePath,
                                long type, long offsetX, long offsetY, long Image2width,
                                long Image2height) {
    // Works on files alone, so the camera need not be open; just the image helper must exist.
    if (!mCKImageHelper) return ERR_INIT;
    return mCKImageHelper->combineImage(imageFilePath1, imageFilePath2, imageFilePath, type,
                                        offsetX, offsetY, Image2width, Image2height);
}
