// Frame path of a camera: frame entry on the camera library's preview thread,
// decoding, conversion to the B, G, R picture, the convert thread and the
// preview pipeline; the recording feed.
// The image helper comes first: it renames the public point record.
#include "KImageHelper.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "CamCameraDev.h"
#include "CamCameraDevInternal.h"
#include "Helper/zv_log.h"
#include "qvxcommon.h"
#include "qvxconvert.h"
#include "qvxmuxer.h"
#include "qvxrender.h"

namespace {

// Bytes of a w x h picture in a pixel format of the decoding library; -1 for
// a format the frame path does not handle.
long long pictureBytes(long format, long w, long h) {
    // Widened before multiplying, as long has 32 bits on some platforms and a large picture would
    // overflow it.
    const long long n = static_cast<long long>(w) * h;
    // Chroma planes round up for odd sizes: a 5x5 picture has 3x3 chroma samples a plane in 4:2:0,
    // which makes 25 + 2 * 9 = 43 bytes.
    const long long cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (format) {
    case 0:
    case 12: return n + 2 * cw * ch;  // 4:2:0 planar
    case 13: return n + 2 * cw * h;   // 4:2:2 planar
    case 14: return 3 * n;            // 4:4:4 planar
    case 1: return 2 * n;             // packed 4:2:2
    case 2:
    case 3: return 3 * n;
    case 8: return n;
    // A negative size lets the caller tell an unknown format from a frame that is too short.
    default: return -1;
    }
}

// A queued frame owning data; data is freed when the record cannot be made.
VideoData* newVideoData(unsigned char* data, long type, long w, long h, long size, long format,
                        void* dev) {
    // The nothrow form makes a failed allocation come back as null, so the data can still be
    // released here; the caller gives up ownership of it in either case.
    VideoData* v = new (std::nothrow) VideoData;
    if (!v) {
        std::free(data);
        return nullptr;
    }
    v->data = data;
    v->type = type;
    v->width = w;
    v->height = h;
    v->size = size;
    v->format = format;
    v->dev = dev;
    return v;
}

}  // namespace

// The library knows a camera by its id alone, so this static entry looks up the object and passes
// the frame on. Frames of the still pin, empty ones and those of an unregistered id are dropped.
void CamCameraDev::videoPreviewCallback(long dev_id, long is_stll_pin, long /*stream_id*/,
                                        MediaType media_type, long width, long height,
                                        long /*refmode*/, unsigned char* buffer,
                                        long buffer_size) {
    if (!buffer || buffer_size <= 0 || is_stll_pin) return;
    CamCameraDev* dev = nullptr;
    {
        // Held for the lookup only: decoding under it would make the cameras wait for each other.
        std::lock_guard<std::mutex> l(camdev::previewMutex());
        auto& map = camdev::previewDevMap();
        auto it = map.find(dev_id);
        if (it == map.end()) return;
        dev = it->second;
    }
    // The camera cannot be closed under us: closing stops this very
    // preview thread first.
    dev->processCatpureData(media_type, buffer, buffer_size, width, height);
}

// Decodes on the calling thread and queues the result for the convert thread. The library's buffer
// is copied or decoded before this returns, so no queued frame refers to it.
void CamCameraDev::processCatpureData(MediaType type, unsigned char* buffer, long size,
                                      long width, long height) {
    VideoData* data = decoderData(type, buffer, size, width, height);
    if (!data) {
        ZV_LOG_ERROR("processCatpureData decoder data null !");
        return;
    }
    // Of three or more waiting frames the convert thread shows only the
    // newest, so with three waiting the oldest goes now: the frames in flight,
    // and with them the blocks of the stream, stay bounded however long the
    // convert thread is held up.
    VideoData* stale = nullptr;
    {
        std::lock_guard<std::mutex> l(data_mutex);
        // The frame the convert thread is showing stays in the list until it
        // is done: it does not count and is never dropped here.
        const size_t waiting = videoDataList.size() - (showingFrame ? 1 : 0);
        // With one frame being shown and three waiting, the list has four entries and waiting is
        // 3: the entry after the shown one goes, and the new frame brings the list back to four.
        if (waiting >= kMaxWaitingFrames) {
            auto oldest = videoDataList.begin();
            if (*oldest == showingFrame) ++oldest;
            stale = *oldest;
            videoDataList.erase(oldest);
        }
        videoDataList.push_back(data);
    }
    condition.notify_one();
    // Released after data_mutex is dropped, to keep that lock short; stale is usually null, which
    // releaseFrame ignores.
    releaseFrame(stale);
}

VideoData* CamCameraDev::decoderData(MediaType type, unsigned char* buffer, long size, long width,
                                     long height) {
    if (!buffer || size <= 0 || width <= 0 || height <= 0) return nullptr;
    // Formats other than MJPG are recorded as they arrive, before the size check and the decoding.
    // The lock ends with this block, because decoder_mutex is taken below and must not follow
    // ctrl_mutex.
    if (type != MEDIA_TYPE_MJPG) {
        std::lock_guard<std::mutex> l(ctrl_mutex);
        if (recordKey) {
            // Counted as fed whether or not the recorder accepts it, so the difference between the
            // two counters shows the refused frames.
            recordFed++;
            recordAccepted += qvxmuxer_muxer(recordKey, buffer, static_cast<int>(size), 0) ? 1 : 0;
        }
    }
    if (type == MEDIA_TYPE_YUY2) {
        // A short frame would be read past its end by the conversion.
        if (size < pictureBytes(VIDEO_FORMAT_YUYV422, width, height)) {
            ZV_LOG_ERROR("decoderData short YUY2 frame: %ld bytes for %ldx%ld", size, width,
                         height);
            return nullptr;
        }
        // YUY2 needs no decoder and is queued as a plain copy, which works even without a
        // decoderKey. At two bytes a pixel a 640x480 frame takes 614400 bytes.
        std::lock_guard<std::mutex> l(decoder_mutex);
        unsigned char* copy = framePool.take(static_cast<size_t>(size));
        if (!copy) return nullptr;
        std::memcpy(copy, buffer, size);
        VideoData* v = newVideoData(copy, type, width, height, size, VIDEO_FORMAT_YUYV422, this);
        // A nonzero capacity marks the block as one of the pool's and is the size it must be given
        // back with.
        if (v) v->capacity = size;
        return v;
    }

    std::lock_guard<std::mutex> l(decoder_mutex);
    if (!decoderKey) return nullptr;
    unsigned char* out = nullptr;
    int outLen = 0, format = -1;
    long ret;
    long w = width, h = height;
    // The size to decode to: the reduced one while subsampling, else the size the camera reported.
    if (isSubsampling) {
        w = subsamplingWidth;
        h = subsamplingHeight;
    }
    long capacity = 0;
    if (type == MEDIA_TYPE_MJPG) {
        // The B, G, R picture of at most w x h goes into a block of the
        // stream's frame pool.
        const long long bytes = 3LL * w * h;
        // The decoder takes the block size as an int: 30000x30000 would need 2700000000 bytes,
        // more than an int holds, and is refused before anything is allocated.
        if (bytes > INT_MAX) return nullptr;
        out = framePool.take(static_cast<size_t>(bytes));
        if (!out) return nullptr;
        ret = qvxconvert_video_decode_format_into(decoderKey, buffer, static_cast<int>(size),
                                                  static_cast<int>(w), static_cast<int>(h), out,
                                                  static_cast<int>(bytes), outLen, format);
        if (ret <= 0 || outLen <= 0) {
            // Given back with the size it was taken with, so that the next frame can use the block
            // again.
            framePool.give(out, static_cast<size_t>(bytes));
            return nullptr;
        }
        capacity = static_cast<long>(bytes);
    } else if (isSubsampling) {
        ret = qvxconvert_video_subsampling_decode_format(
            decoderKey, buffer, static_cast<int>(size), static_cast<int>(w), static_cast<int>(h),
            &out, outLen, format);
    } else {
        ret = qvxconvert_video_decode_format(decoderKey, buffer, static_cast<int>(size), &out,
                                             outLen, format);
    }
    // A failed MJPG decode has already returned above, so the free here meets only pictures
    // allocated by the decoding library and never a pool block.
    if (ret <= 0 || outLen <= 0 || !out) {
        std::free(out);
        return nullptr;
    }
    VideoData* v = newVideoData(out, type, w, h, outLen, format, this);
    if (!v) return nullptr;
    // Zero for a picture the decoding library allocated, which tells releaseFrame to leave it to
    // freeVideoData.
    v->capacity = capacity;
    if (isSubsampling) {
        // The compressed frame is kept beside the reduced picture as the source of full-size
        // stills. If this allocation fails the frame is still shown, but a capture request that
        // meets it ends with empty names.
        v->srcData = static_cast<unsigned char*>(std::malloc(size));
        if (v->srcData) {
            std::memcpy(v->srcData, buffer, size);
            v->srcSize = size;
        }
    }
    if (type == MEDIA_TYPE_MJPG) {
        // MJPG is recorded from the decoded picture, hence after decoding. Here ctrl_mutex is
        // taken inside decoder_mutex, which is the permitted order.
        std::lock_guard<std::mutex> c(ctrl_mutex);
        if (recordKey) {
            recordFed++;
            recordAccepted += qvxmuxer_muxer(recordKey, out, outLen, 0) ? 1 : 0;
        }
    }
    return v;
}

// Returns the frame as a packed B, G, R picture, cut to the zoom window. The size it reports
// equals the block size requested, which is what the caller needs to give a pool block back.
unsigned char* CamCameraDev::convertYUV2BGR(VideoData* data, int& width, int& height, int& size,
                                            zv::FrameBufferPool* pool) {
    if (!data || !data->data || data->width <= 0 || data->height <= 0) return nullptr;
    int zoom;
    {
        std::lock_guard<std::mutex> l(ctrl_mutex);
        // Read once, so that a zoom change during the conversion cannot make the sizes and the
        // crop disagree.
        zoom = zoomValue;
    }
    if (zoom <= 0) zoom = 100;
    const int w = static_cast<int>(data->width);
    const int h = static_cast<int>(data->height);
    const long long need = pictureBytes(data->format, w, h);
    // Checked before any pixel is read: a frame shorter than its format demands would be read past
    // its end.
    if (need < 0 || data->size < need) {
        ZV_LOG_ERROR("convertYUV2BGR frame of %ld bytes, format %ld does not hold %dx%d",
                     data->size, data->format, w, h);
        return nullptr;
    }
    int outW = w, outH = h;
    if (zoom < 100) {
        // Rounded down to even numbers: 1280x720 at zoom 83 gives 1062 and 597, and the height
        // becomes 596. Values of 100 and above leave the whole frame.
        outW = (w * zoom / 100) & ~1;
        outH = (h * zoom / 100) & ~1;
        // A tiny frame can shrink to nothing: 10 pixels at zoom 10 give 1, which rounds down to 0.
        if (outW <= 0 || outH <= 0) return nullptr;
    }
    const size_t full = static_cast<size_t>(w) * h * 3;
    const size_t cropped = static_cast<size_t>(outW) * outH * 3;
    const bool zoomed = outW != w || outH != h;
    // These two belong together: a block goes back to where it came from, the pool or the heap.
    auto picture = [pool](size_t bytes) {
        return pool ? pool->take(bytes) : static_cast<unsigned char*>(std::malloc(bytes));
    };
    auto drop = [pool](unsigned char* p, size_t bytes) {
        if (pool) pool->give(p, bytes);
        else std::free(p);
    };
    if (data->format == VIDEO_FORMAT_PACKED3) {
        // The decoders' packed pictures are B, G, R already: copied as they
        // are, or just the zoom window of them.
        unsigned char* out = picture(zoomed ? cropped : full);
        if (!out) return nullptr;
        if (zoomed) RGB24_crop(data->data, w, h, out, outW, outH);
        else std::memcpy(out, data->data, full);
        width = outW;
        height = outH;
        size = static_cast<int>(zoomed ? cropped : full);
        return out;
    }
    // Unzoomed, the converted frame is the picture.
    unsigned char* buf = zoomed ? static_cast<unsigned char*>(std::malloc(full)) : picture(full);
    if (!buf) return nullptr;
    if (qvxconvert_convert(data->data, w, h, static_cast<int>(data->format), buf, w, h,
                           VIDEO_FORMAT_BGR24) == 0) {
        // The release has to follow the same choice as the allocation above: heap when zoomed,
        // otherwise the pool if there is one.
        if (zoomed) std::free(buf);
        else drop(buf, full);
        return nullptr;
    }
    if (!zoomed) {
        width = w;
        height = h;
        size = static_cast<int>(full);
        return buf;
    }
    unsigned char* win = picture(cropped);
    if (!win) {
        std::free(buf);
        return nullptr;
    }
    RGB24_crop(buf, w, h, win, outW, outH);
    std::free(buf);
    width = outW;
    height = outH;
    size = static_cast<int>(cropped);
    return win;
}

void CamCameraDev::releaseFrame(VideoData* data) {
    if (!data) return;
    // The pool gets the capacity, not the size, since a decoded picture can be smaller than its
    // block. Clearing the pointer then leaves freeVideoData nothing but the rest of the record.
    if (data->capacity > 0) {
        framePool.give(data->data, static_cast<size_t>(data->capacity));
        data->data = nullptr;
    }
    freeVideoData(data);
}

void CamCameraDev::dropImageDataIfNeed() {
    std::lock_guard<std::mutex> l(data_mutex);
    const size_t n = videoDataList.size();
    // One or two waiting frames are all shown in turn; from three on, just the newest survives: of
    // four, the first three are released. This must run while no frame is being shown, as it does
    // not spare showingFrame.
    if (n < 3) return;
    for (size_t i = 0; i + 1 < n; ++i) releaseFrame(videoDataList[i]);
    videoDataList.erase(videoDataList.begin(), videoDataList.begin() + (n - 1));
}

void CamCameraDev::runConvertFun() {
    // Takes data_mutex inside my_mutex, the order the whole loop keeps.
    auto queued = [this] {
        std::lock_guard<std::mutex> l(data_mutex);
        return !videoDataList.empty();
    };
    while (runningConvert) {
        std::unique_lock<std::mutex> l(my_mutex);
        // The preview thread notifies without my_mutex; the timeout bounds a
        // missed wake-up to one slice.
        condition.wait_for(l, std::chrono::milliseconds(50),
                           [&] { return !runningConvert || queued(); });
        if (!runningConvert) break;
        dropImageDataIfNeed();
        VideoData* data = nullptr;
        {
            std::lock_guard<std::mutex> d(data_mutex);
            // The wait can end by its timeout with nothing queued.
            if (videoDataList.empty()) continue;
            data = videoDataList.front();
            // From here the preview thread must not release this frame although it is still in the
            // list; processCatpureData skips it when it drops the oldest.
            showingFrame = data;
        }
        // Runs without data_mutex, so the preview thread can go on queuing frames while this one
        // is converted, drawn and passed to the callbacks.
        processPreviewData(data);
        {
            std::lock_guard<std::mutex> d(data_mutex);
            // The mark and the list entry go under one lock; otherwise processCatpureData could
            // count the frame as waiting, pick it as the oldest and release it a second time.
            showingFrame = nullptr;
            for (auto it = videoDataList.begin(); it != videoDataList.end(); ++it) {
                if (*it == data) {
                    videoDataList.erase(it);
                    break;
                }
            }
        }
        releaseFrame(data);
    }
    {
        // Frames still queued when the loop ends are released here, as no later pass will show
        // them.
        std::lock_guard<std::mutex> d(data_mutex);
        for (VideoData* v : videoDataList) releaseFrame(v);
        videoDataList.clear();
    }
    // The renderer's drawing context lives on this thread once it has drawn
    // here: it is released here too, before the decoder goes.
    std::lock_guard<std::mutex> r(decoder_mutex);
    if (renderKey) {
        qvxrender_release_render(renderKey);
        std::free(renderKey);
        renderKey = nullptr;
    }
}

void CamCameraDev::processPreviewData(VideoData* data) {
    {
        std::lock_guard<std::mutex> l(ctrl_mutex);
        // Paused frames are dropped before anything else, so capture requests stay pending until a
        // resume or their timeout, and a requested start or stop of automatic capture is not
        // carried out meanwhile.
        if (pausePreview) return;
    }
    int w = 0, h = 0, size = 0;
    unsigned char* picture = convertYUV2BGR(data, w, h, size, &picturePool);
    if (!picture) return;
    // Kept apart because the pool wants the size that was taken, whatever the steps below do to
    // size.
    const size_t takenBytes = static_cast<size_t>(size);

    int cropType, rotate;
    AutoCaptureStatus status;
    {
        std::lock_guard<std::mutex> l(ctrl_mutex);
        cropType = imageParam.nCropType;
        rotate = imageParam.nRotate;
        if (mCKImageHelper) {
            // The state is advanced before it is copied to status, so the frame that switches
            // automatic capture on is also the first to be compared.
            if (acStatus == STATUS_PRE_RUN) {
                mCKImageHelper->setAutoCaptureCallback(acCallback, AutoCaptureParam);
                acStatus = STATUS_RUNNING;
            } else if (acStatus == STATUS_STOP) {
                mCKImageHelper->setAutoCaptureCallback(nullptr, 0);
                acStatus = STATUS_IDLE;
            }
        }
        status = acStatus;
    }

    bool pending;
    {
        // Looked at before the rotation, since the extra copy is worth making only for a waiting
        // request. One that arrives after a negative answer is served by the next frame.
        std::lock_guard<std::mutex> l(photo_user_mutex);
        pending = captureBook || !captureImage.empty();
    }
    // The still gets the picture as it was before the preview rotation.
    unsigned char* still = nullptr;
    const int stillW = w, stillH = h, stillSize = size;
    // Not needed while subsampling, where the job copies the compressed frame instead.
    if (pending && !isSubsampling) {
        still = static_cast<unsigned char*>(std::malloc(size));
        if (still) std::memcpy(still, picture, size);
    }

    // The remainder of a negative number is negative in C++, so 4 is added before reducing again:
    // -1 becomes 3, a turn of 270 degrees, and 5 becomes 1.
    const int quarter = ((rotate % 4) + 4) % 4;
    if (quarter && mCKImageHelper)
        mCKImageHelper->rotateImage(reinterpret_cast<char*>(picture), size, w, h, quarter * 90);
    // Compared after the rotation but before the crop lines are drawn, so the lines cannot count
    // as a change in the picture.
    if (status == STATUS_RUNNING && mCKImageHelper) mCKImageHelper->CompareImgae(picture, w, h, size);

    if (pending) {
        // A job per request: the frame's compressed full-size copy while
        // subsampling, else the zoomed picture before the rotation.
        auto makeJob = [&](const std::shared_ptr<CamCaptureRequest>& req) -> CamPhotoJob* {
            CamPhotoJob* job = new (std::nothrow) CamPhotoJob;
            if (!job) return nullptr;
            job->req = req;
            job->data.isBook = req->book ? 1 : 0;
            const unsigned char* src = isSubsampling ? data->srcData : still;
            const long len = isSubsampling ? data->srcSize : stillSize;
            if (src && len > 0) job->data.data = static_cast<unsigned char*>(std::malloc(len));
            // Missing source data and a failed allocation end alike: no job, and the request keeps
            // its paths and is reported as failed further down.
            if (!job->data.data) {
                delete job;
                return nullptr;
            }
            std::memcpy(job->data.data, src, len);
            job->data.size = len;
            job->data.isMjpeg = isSubsampling ? 1 : 0;
            job->data.width = isSubsampling ? data->width : stillW;
            job->data.height = isSubsampling ? data->height : stillH;
            if (req->book) {
                job->data.bookLeft = req->left;
                job->data.bookRight = req->right;
                // The path buffers move to the job, which then is their one owner; clearing the
                // request's pointers prevents a double free.
                req->left = req->right = nullptr;
            } else {
                job->data.path = req->path;
                req->path = nullptr;
            }
            // Set with photo_user_mutex held by the calling code; from then on waitRequest no
            // longer withdraws the request but waits for its job.
            req->taken = true;
            return job;
        };
        // Collected first and completed after the block, because completeRequest locks
        // photo_user_mutex itself and would deadlock inside it.
        std::vector<std::shared_ptr<CamCaptureRequest>> failed;
        {
            std::lock_guard<std::mutex> l(photo_user_mutex);
            if (captureBook && captureBookRequest) {
                CamPhotoJob* job = makeJob(captureBookRequest);
                if (job) queuePhotoJob(job);
                else failed.push_back(captureBookRequest);
                captureBookRequest.reset();
                captureBook = false;
            }
            // Each request gets its own copy of the same frame, as the photo thread frees jobs one
            // by one; two requests at 1280x720 copy 2764800 bytes each.
            for (auto& req : captureImage) {
                CamPhotoJob* job = makeJob(req);
                if (!job) {
                    failed.push_back(req);
                    continue;
                }
                ZV_LOG_INFO("##########  add photo task  w:%d  h:%d size:%d   isSubsampling:%d",
                            static_cast<int>(job->data.width), static_cast<int>(job->data.height),
                            static_cast<int>(job->data.size), isSubsampling ? 1 : 0);
                queuePhotoJob(job);
            }
            captureImage.clear();
        }
        for (auto& req : failed) completeRequest(req, "", "");
    }
    std::free(still);

    if (cropType && mCKImageHelper)
        mCKImageHelper->drawCropLine(reinterpret_cast<char*>(picture), size, w, h, cropType);

    {
        // The renderer is used under decoder_mutex, the lock under which runConvertFun also
        // releases it.
        std::lock_guard<std::mutex> l(decoder_mutex);
        if (renderKey) {
            if ((w != renderWidth || h != renderHeight) && render_window) {
                // Zoom and rotation change the picture's size: the renderer
                // follows it.
                qvxrender_release_render(renderKey);
                std::memset(renderKey, 0, kKeySize);
                if (qvxrender_create_render(renderKey, 0, COLORSPACE_TYPE_BGR24, w, h,
                                            render_window) == 0) {
                    ZV_LOG_ERROR("processPreviewData create render %dx%d error", w, h);
                    // Without a key later frames are no longer drawn, but the callback below still
                    // receives them.
                    std::free(renderKey);
                    renderKey = nullptr;
                } else {
                    renderWidth = w;
                    renderHeight = h;
                }
            }
            if (renderKey) qvxrender_render(renderKey, picture, size);
        }
    }

    callBackPreviewImage cb = previewCallback.load();
    if (cb) {
        // The callback gets the address of a copy, so it cannot alter the camera's own index.
        long idx = usrIndex;
        cb(picture, w, h, size, &idx);
    }
    // The block is reused for later pictures: the pointer passed to the callback is valid only
    // during the call.
    picturePool.give(picture, takenBytes);
}

// ---- recording -------------------------------------------------------------

long CamCameraDev::startRecord(int audioIndex, int isRecordSubDev, char* path) {
    if (isRecordSubDev) {
        ZV_LOG_ERROR("startUVCRecord  not support subDev !");
        return ERR_NONSUPPORT;
    }
    if (!path) return ERR_PARAM;
    if (!openTest()) return ERR_UNOPENED;
    // A quick refusal; the binding test comes below under ctrl_mutex.
    if (isRecording()) return ERR_EXISTED;
    long subtype = 0, width = 0, height = 0, fps = 0;
    if (getPreviewResolution(subtype, width, height, fps) != ERR_NONE) {
        ZV_LOG_ERROR("startUVCRecord get camera preview params error");
        return ERR_UNKNOW;
    }
    ZV_LOG_INFO("get preview parm width:%ld height:%ld fps:%ld type:%ld", width, height, fps,
                subtype);
    char* key = static_cast<char*>(std::calloc(kKeySize, 1));
    if (!key) {
        ZV_LOG_ERROR("startUVCRecord  malloc error");
        return ERR_UNKNOW;
    }
    // The decoded frames fed to the recorder have the reduced size while subsampling, so the
    // recorder is created with that size.
    if (isSubsampling) {
        width = subsamplingWidth;
        height = subsamplingHeight;
    }
    // Only whether the index is negative matters: any other value turns the sound track on, and
    // the index itself is not passed on.
    const long audio = audioIndex >= 0 ? 1 : 0;
    if (qvxmuxer_create_muxer(key, path, static_cast<int>(width), static_cast<int>(height),
                              static_cast<MediaType>(subtype), static_cast<int>(fps), 30, audio, 2,
                              96000, 16) == 0) {
        ZV_LOG_ERROR("startUVCRecord  create muxer error");
        std::free(key);
        return ERR_UNKNOW;
    }
    // The muxer was created without this lock so that the preview thread, which needs it for every
    // frame, is not held up. The price is the second test and the release of a muxer that came too
    // late.
    std::lock_guard<std::mutex> l(ctrl_mutex);
    if (recordKey) {
        // Another caller started one meanwhile.
        qvxmuxer_release_muxer(key);
        std::free(key);
        return ERR_EXISTED;
    }
    // Once this is set and the lock is released, decoderData feeds the frames to the recorder. The
    // counters restart here and not in stopRecord, so they can still be read after a recording has
    // ended.
    recordKey = key;
    recordPath = path;
    recordFed = recordAccepted = 0;
    return ERR_NONE;
}

void CamCameraDev::recordCounts(long& fed, long& accepted) {
    std::lock_guard<std::mutex> l(ctrl_mutex);
    fed = recordFed;
    accepted = recordAccepted;
}

long CamCameraDev::stopRecord() {
    // Held until the key is cleared: decoderData feeds the recorder under the same lock and so
    // cannot use a muxer that is being released. Frame recording waits while the file is
    // completed.
    std::lock_guard<std::mutex> l(ctrl_mutex);
    if (!recordKey) return ERR_UNKNOW;
    const bool saved = qvxmuxer_release_muxer(recordKey) == 1;
    std::free(recordKey);
    recordKey = nullptr;
    std::string path;
    // Empties the stored path and keeps the name for the message below.
    path.swap(recordPath);
    if (!saved) {
        ZV_LOG_ERROR("stopUVCRecord the recording was not saved: %s", path.c_str());
        return ERR_INVALIDPATH;
    }
    return ERR_NONE;
}

// Frames from outside are not accepted; a recording is fed by decoderData alone.
long CamCameraDev::pushRecordFrame(unsigned char*, int, int, int, int) { return ERR_NONSUPPORT; }
