/*
 * Encodes pictures to H.264 and PCM to AAC on a worker thread and passes the packets to a muxer;
 * data that is already compressed goes to the muxer directly. create opens the encoders and starts
 * the thread, write copies raw input into the queues, and close queues end markers, joins the
 * thread and closes the muxer. queueMutex_ guards the queues and the stop flags. writerMutex_
 * keeps the caller and the worker from writing to the muxer at once.
 */
#include "EncoderFFmpeg.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "Helper/zv_log.h"
#include "MuxerFFmpeg.h"
#include "ffmpeg_calls.h"

namespace {

// The buffer comes from av_malloc and the record from new, so each needs its own release. A null
// record is the queue's end marker and is skipped.
void freeVideo(const qvxff::Codec* av, VideoData* rec) {
    if (!rec) return;
    av->av_free(rec->buf);
    delete rec;
}

void freeAudio(const qvxff::Codec* av, AudioData* rec) {
    if (!rec) return;
    av->av_free(rec->buf);
    delete rec;
}

// Any other depth, including 16, is read as signed 16-bit samples.
AVSampleFormat inputSampleFormat(int bitsPerSample) {
    switch (bitsPerSample) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 32: return AV_SAMPLE_FMT_S32;
    case 64: return AV_SAMPLE_FMT_S64;
    default: return AV_SAMPLE_FMT_S16;
    }
}

}  // namespace

EncoderFFmpeg::EncoderFFmpeg() = default;

EncoderFFmpeg::~EncoderFFmpeg() {
    // The worker must be gone before anything it uses is freed. Abandoning leaves queued records
    // unencoded; they are freed below.
    stopThread(true);
    delete muxer_;
    muxer_ = nullptr;
    if (!av_) return;  // create() never opened FFmpeg: nothing was made
    for (VideoData* rec : videoQueue_) freeVideo(av_, rec);
    for (AudioData* rec : audioQueue_) freeAudio(av_, rec);
    videoQueue_.clear();
    audioQueue_.clear();
    // create may have failed halfway, so some of these pointers can still be null; the FFmpeg free
    // functions accept that.
    av_->av_frame_free(&videoFrame_);
    av_->av_frame_free(&audioFrame_);
    av_->avcodec_free_context(&videoCtx_);
    av_->avcodec_free_context(&audioCtx_);
    avc_->swr_free(&swr_);
    av_->sws_freeContext(callerSws_);
    av_->sws_freeContext(threadSws_);
}

bool EncoderFFmpeg::encodesVideo() const {
    return mode_ == ENCODE_TYPE_H264 || mode_ == ENCODE_TYPE_H264_AUDIO_COPY ||
           mode_ == ENCODE_TYPE_H264_AAC;
}

bool EncoderFFmpeg::encodesAudio() const {
    return mode_ == ENCODE_TYPE_VIDEO_COPY_AAC || mode_ == ENCODE_TYPE_H264_AAC ||
           mode_ == ENCODE_TYPE_AAC;
}

int EncoderFFmpeg::create(char* path, EncodeType mode, int width, int height, int fps, int gop,
                          int channels, int sampleRate, int bitsPerSample) {
    // A set muxer_ marks an object that has already been created, so a second create is refused.
    if (muxer_ || !path || width <= 0 || height <= 0 || fps <= 0) {
        ZV_LOG_ERROR("EncoderFFmpeg create invalid parameters\n");
        return ENCODER_ERR_LENGTH;
    }
    const qvxff::Codec* av = qvxff::codec();
    const qvxff::Container* avc = av ? qvxff::container() : nullptr;
    if (!avc) {
        ZV_LOG_ERROR("Cannot find any endcoder.\n");
        return -100;
    }
    // Stored only once both function tables are available, so a set av_ tells the destructor that
    // avc_ can be used too.
    av_ = av;
    avc_ = avc;
    mode_ = mode;
    width_ = width;
    height_ = height;
    fps_ = fps;
    if (encodesVideo()) {
        int ret = openVideo(width, height, fps, gop);
        // What was opened so far stays in the members and is released by the destructor.
        if (ret < 0) return ret;
    }
    if (encodesAudio()) {
        int ret = openAudio(channels, sampleRate, bitsPerSample);
        if (ret < 0) return ret;
    }
    if (videoCtx_ || audioCtx_) {
        ZV_LOG_INFO("EncoderFFmpeg pthread_create !");
        try {
            // The worker finds empty queues and waits. write accepts nothing while muxer_ is null,
            // so muxer_ is set before the first record can reach the worker.
            thread_ = std::thread(&EncoderFFmpeg::runEncoder, this);
        } catch (const std::system_error&) {
            return ENCODER_ERR_THREAD;
        }
    }
    // The context of a stream that is not encoded here is null.
    muxer_ = new MuxerFFmpeg(audioCtx_, videoCtx_);
    channels_ = channels;
    pacer_.reset(fps);
    return muxer_->create(path, mode, width, height, fps, gop, channels, sampleRate, bitsPerSample);
}

int EncoderFFmpeg::openVideo(int width, int height, int fps, int gop) {
    const AVCodec* codec = av_->avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        ZV_LOG_ERROR("Cannot find any endcoder.\n");
        return -100;
    }
    videoCtx_ = av_->avcodec_alloc_context3(codec);
    if (!videoCtx_) {
        ZV_LOG_ERROR("Cannot alloc video context.\n");
        return -101;
    }
    videoCtx_->pix_fmt = AV_PIX_FMT_YUV420P;
    videoCtx_->width = width;
    videoCtx_->height = height;
    // One tick is one picture, matching the pts counter in encodeVideo: at 25 fps, pts 50 lies at
    // two seconds.
    videoCtx_->time_base = AVRational{1, fps};
    videoCtx_->framerate = AVRational{fps, 1};
    // 0.15 bits per pixel: 1280x720 at 25 fps gives 3456000 bits per second.
    videoCtx_->bit_rate = static_cast<int64_t>(static_cast<double>(fps * width * height) * 0.15);
    videoCtx_->gop_size = gop;
    // Without B-frames the packets leave in picture order. drainPackets relies on this when it
    // drops all append flags up to the current pts.
    videoCtx_->max_b_frames = 0;
    videoCtx_->profile = FF_PROFILE_H264_MAIN;
    // Puts the parameter sets into the context's extradata instead of repeating them in the
    // stream. Like the options below, it has to be set before avcodec_open2.
    videoCtx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    videoCtx_->qmin = 10;
    videoCtx_->qmax = 51;
    videoCtx_->qcompress = 0.6f;
    av_->av_opt_set(videoCtx_->priv_data, "tune", "zerolatency", 0);
    av_->av_opt_set(videoCtx_->priv_data, "preset", "ultrafast", 0);
    int ret = av_->avcodec_open2(videoCtx_, codec, nullptr);
    if (ret < 0) {
        ZV_LOG_ERROR("Open video encoder failed. %d\n", ret);
        return -102;
    }
    videoFrame_ = av_->av_frame_alloc();
    if (!videoFrame_) {
        ZV_LOG_ERROR("alloc video frame failed.\n");
        return -105;
    }
    videoFrame_->width = width;
    videoFrame_->height = height;
    videoFrame_->format = AV_PIX_FMT_YUV420P;
    // With a null source this only works out the line sizes. The frame owns no picture memory;
    // encodeVideo points it at each record's buffer.
    ret = av_->av_image_fill_arrays(videoFrame_->data, videoFrame_->linesize, nullptr,
                               AV_PIX_FMT_YUV420P, width, height, 1);
    if (ret < 0) {
        ZV_LOG_ERROR("av_image_fill_arrays failed.  %d \n", ret);
        return -107;
    }
    lumaSize_ = width * height;
    // Byte counts without row padding, by which write recognises a planar picture: 640x480 gives
    // 460800 for 4:2:0 and 614400 for 4:2:2.
    pictureSize_ = av_->av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width, height, 1);
    picture422Size_ = av_->av_image_get_buffer_size(AV_PIX_FMT_YUVJ422P, width, height, 1);
    return 0;
}

int EncoderFFmpeg::openAudio(int channels, int sampleRate, int bitsPerSample) {
    const AVCodec* codec = av_->avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        ZV_LOG_ERROR("AAC编码器寻找失败 \n");
        return -200;
    }
    ZV_LOG_INFO("AAC编码器 :%s ", codec->name);
    if (channels <= 0 || channels > 8 || sampleRate <= 0) {
        ZV_LOG_ERROR("AAC编码器上下文创建失败\n");
        return -201;
    }
    audioCtx_ = av_->avcodec_alloc_context3(codec);
    if (!audioCtx_) {
        ZV_LOG_ERROR("AAC编码器上下文创建失败\n");
        return -201;
    }
    av_->av_channel_layout_default(&audioCtx_->ch_layout, channels);
    audioCtx_->sample_rate = sampleRate;
    audioCtx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // One tick is one sample, so audio pts values count samples.
    audioCtx_->time_base = AVRational{1, sampleRate};
    audioCtx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_->av_opt_set(audioCtx_->priv_data, "tune", "zerolatency", 0);
    int ret = av_->avcodec_open2(audioCtx_, codec, nullptr);
    if (ret != 0) {
        ZV_LOG_ERROR("打开编码器失败 %d \n", ret);
        return -202;
    }
    const AVSampleFormat inFmt = inputSampleFormat(bitsPerSample);
    bytesPerSample_ = av_->av_get_bytes_per_sample(inFmt);
    // Layout and rate are the same on both sides; only the interleaved input format changes to the
    // planar float the encoder was opened with.
    if (avc_->swr_alloc_set_opts2(&swr_, &audioCtx_->ch_layout, AV_SAMPLE_FMT_FLTP, sampleRate,
                            &audioCtx_->ch_layout, inFmt, sampleRate, 0, nullptr) < 0 || !swr_) {
        ZV_LOG_ERROR("SwrContext参数设置失败\n");
        return -203;
    }
    if (avc_->swr_init(swr_) < 0) {
        ZV_LOG_ERROR("SwrContext初始化失败\n");
        return -204;
    }
    audioFrame_ = av_->av_frame_alloc();
    if (!audioFrame_) {
        ZV_LOG_ERROR("audioFrame 初始化失败\n");
        return -205;
    }
    // A frame_size of 0 means the encoder sets no fixed size, and 1024 is used. Stereo 16-bit
    // input then gives blocks of 2 * 1024 * 2 = 4096 bytes.
    const int frameSize = audioCtx_->frame_size > 0 ? audioCtx_->frame_size : 1024;
    audioFrame_->format = AV_SAMPLE_FMT_FLTP;
    av_->av_channel_layout_copy(&audioFrame_->ch_layout, &audioCtx_->ch_layout);
    audioFrame_->sample_rate = sampleRate;
    audioFrame_->nb_samples = frameSize;
    if (av_->av_frame_get_buffer(audioFrame_, 0) < 0) {
        ZV_LOG_ERROR("audioFrame创建失败\n");
        return -206;
    }
    // One block is one AAC frame of interleaved input samples.
    blockSize_ = channels * frameSize * bytesPerSample_;
    return 0;
}

// Asked before a picture is copied or converted, so a refused one costs no work. The picture being
// encoded still counts, as it is removed only afterwards.
bool EncoderFFmpeg::pictureQueueFull() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return static_cast<int>(videoQueue_.size()) >= kMaxPictures;
}

// Takes over buf, which must come from av_malloc, and frees it if no record can be made.
int EncoderFFmpeg::queuePicture(unsigned char* buf, int is422) {
    VideoData* rec = new (std::nothrow) VideoData;
    if (!rec) {
        av_->av_free(buf);
        return ENCODER_ERR_ALLOC;
    }
    rec->buf = buf;
    rec->is422 = is422;
    // The pacer is asked when the picture arrives, not when it is encoded, so waiting in the queue
    // does not affect the result. The value travels with the record to the muxer.
    rec->append = pacer_.next(FramePacer::nowMs());
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        videoQueue_.push_back(rec);
    }
    queueCond_.notify_all();
    return 0;
}

// Converts one picture to 4:2:0 at the same size, with unpadded rows on both sides. The caller and
// the worker each pass their own context, since both may convert at once; the cached context is
// rebuilt only when its parameters change.
bool EncoderFFmpeg::scalePicture(SwsContext** sws, const unsigned char* src, int srcFormat,
                                 unsigned char* dst) {
    *sws = av_->sws_getCachedContext(*sws, width_, height_, static_cast<AVPixelFormat>(srcFormat), width_,
                                height_, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    uint8_t* srcData[4];
    int srcLines[4];
    uint8_t* dstData[4];
    int dstLines[4];
    if (!*sws ||
        av_->av_image_fill_arrays(srcData, srcLines, src, static_cast<AVPixelFormat>(srcFormat), width_,
                             height_, 1) < 0 ||
        av_->av_image_fill_arrays(dstData, dstLines, dst, AV_PIX_FMT_YUV420P, width_, height_, 1) < 0)
        return false;
    av_->sws_scale(*sws, srcData, srcLines, 0, height_, dstData, dstLines);
    return true;
}

int EncoderFFmpeg::convertPicture(const unsigned char* src, int srcFormat, unsigned char** out) {
    *out = static_cast<unsigned char*>(av_->av_malloc(pictureSize_));
    if (!*out) {
        ZV_LOG_ERROR("EncoderFFmpeg writeData video data  av_malloc failed!\n");
        return ENCODER_ERR_ALLOC;
    }
    if (!scalePicture(&callerSws_, src, srcFormat, *out)) {
        // Frees the buffer and sets the caller's pointer to null, so there is nothing left to
        // release after an error.
        av_->av_freep(out);
        return ENCODER_ERR_ALLOC;
    }
    return 0;
}

// Sorts input by type: pictures and PCM are copied into queues for the worker, compressed data
// goes to the muxer within the call. For queued input a 0 means accepted, not yet encoded.
int EncoderFFmpeg::write(EncoderDataType type, unsigned char* data, int len) {
    if (len <= 0 || !data) {
        ZV_LOG_ERROR("EncoderFFmpeg writeData len invalid!\n");
        return ENCODER_ERR_LENGTH;
    }
    if (closed_ || !muxer_) return MUXER_ERR_NO_CONTEXT;
    switch (type) {
    case ENCODER_DATA_YUVJ:
    case ENCODER_DATA_YUYV: {
        if (!videoCtx_) return MUXER_ERR_NO_STREAM;
        // Planar 4:2:0 or 4:2:2 as the JPEG decoder gives them, or its
        // 3-byte B,G,R picture; each recognised by its exact length.
        const int64_t bgrSize = static_cast<int64_t>(width_) * height_ * 3;
        // At 640x480 this is 614400 bytes, the same as planar 4:2:2, so the type and not the
        // length has to tell the two apart.
        const int64_t yuyvSize = static_cast<int64_t>(width_) * height_ * 2;
        // Stays -1 for planar input, which is copied as it is; 4:2:2 is only marked here and
        // converted later on the worker. YUYV and BGR are converted before queueing.
        int srcFormat = -1;
        int is422 = 0;
        if (type == ENCODER_DATA_YUYV) {
            // A longer buffer is accepted and its tail ignored, unlike the exact lengths required
            // of the other layouts.
            if (len < yuyvSize) {
                ZV_LOG_ERROR("EncoderFFmpeg writeData request len %lld, but input len %d\n",
                             static_cast<long long>(yuyvSize), len);
                return ENCODER_ERR_LENGTH;
            }
            srcFormat = AV_PIX_FMT_YUYV422;
        } else if (len == pictureSize_) {
        } else if (len == picture422Size_) {
            is422 = 1;
        } else if (len == bgrSize) {
            srcFormat = AV_PIX_FMT_BGR24;
        } else {
            ZV_LOG_ERROR("EncoderFFmpeg writeData request len %lld, but input len %d\n",
                         static_cast<long long>(pictureSize_), len);
            return ENCODER_ERR_LENGTH;
        }
        if (pictureQueueFull()) {
            ZV_LOG_ERROR("EncoderFFmpeg writeData video queue is large, please wait and try again\n");
            return ENCODER_ERR_QUEUE_FULL;
        }
        unsigned char* buf = nullptr;
        if (srcFormat >= 0) {
            int ret = convertPicture(data, srcFormat, &buf);
            if (ret < 0) return ret;
        } else {
            buf = static_cast<unsigned char*>(av_->av_malloc(len));
            if (!buf) {
                ZV_LOG_ERROR("EncoderFFmpeg writeData video data  av_malloc failed!\n");
                return ENCODER_ERR_ALLOC;
            }
            std::memcpy(buf, data, len);
        }
        return queuePicture(buf, is422);
    }
    case ENCODER_DATA_H264:
    case ENCODER_DATA_H265:
    case ENCODER_DATA_AUDIO_PACKET: {
        // Only video goes through the pacer; audio packets pass 0.
        int append = type == ENCODER_DATA_AUDIO_PACKET ? 0 : pacer_.next(FramePacer::nowMs());
        // The worker may be writing packets of the other stream at the same moment, for example
        // when copied video is combined with encoded AAC.
        std::lock_guard<std::mutex> lock(writerMutex_);
        return muxer_->write(type, data, len, append);
    }
    case ENCODER_DATA_PCM:
        return writePcm(data, len);
    }
    ZV_LOG_ERROR("EncoderFFmpeg writeData unknown data type %d\n", static_cast<int>(type));
    return ENCODER_ERR_LENGTH;
}

// Cuts PCM of any length into blocks of blockSize_ bytes. With 4096-byte blocks, two writes of
// 3000 bytes leave one full block and one holding 1904.
int EncoderFFmpeg::writePcm(const unsigned char* data, int len) {
    if (!audioCtx_) {
        ZV_LOG_ERROR("Error write frame EncoderType do not contains audio.\n");
        return MUXER_ERR_NO_AUDIO;
    }
    std::unique_lock<std::mutex> lock(queueMutex_);
    // Tested once per call, before anything is stored, so a refused call can be repeated with the
    // same data.
    if (static_cast<int>(audioQueue_.size()) >= kMaxAudioBlocks) {
        ZV_LOG_ERROR("EncoderFFmpeg writeData audio queue is large, please wait and try again\n");
        return ENCODER_ERR_QUEUE_FULL;
    }
    int pos = 0;
    // The worker does not take a partly filled block before close begins, so the last one can be
    // topped up under the lock. A null at the back is the end marker.
    if (!audioQueue_.empty() && audioQueue_.back() && audioQueue_.back()->filled < blockSize_) {
        AudioData* last = audioQueue_.back();
        int n = std::min(blockSize_ - last->filled, len);
        std::memcpy(last->buf + last->filled, data, n);
        last->filled += n;
        pos = n;
        if (last->filled == blockSize_) queueCond_.notify_all();
    }
    while (pos < len) {
        int n = std::min(blockSize_, len - pos);
        AudioData* rec = new (std::nothrow) AudioData;
        unsigned char* buf = static_cast<unsigned char*>(av_->av_malloc(blockSize_));
        // Either allocation may have failed; both releases accept null. Blocks queued earlier in
        // this call stay queued.
        if (!rec || !buf) {
            delete rec;
            av_->av_free(buf);
            ZV_LOG_ERROR("EncoderFFmpeg writeData audio data  av_malloc failed!\n");
            return ENCODER_ERR_ALLOC;
        }
        std::memcpy(buf, data + pos, n);
        rec->buf = buf;
        rec->filled = n;
        audioQueue_.push_back(rec);
        pos += n;
        queueCond_.notify_all();
    }
    return 0;
}

int EncoderFFmpeg::queuedPictures() {
    std::lock_guard<std::mutex> lock(queueMutex_);
    return static_cast<int>(videoQueue_.size());
}

// Either pointer may be null. lastFilled gets 0 when the queue is empty or ends with the end
// marker.
void EncoderFFmpeg::queuedAudio(int* blocks, int* lastFilled) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (blocks) *blocks = static_cast<int>(audioQueue_.size());
    if (lastFilled)
        *lastFilled = audioQueue_.empty() || !audioQueue_.back() ? 0 : audioQueue_.back()->filled;
}

// Worker loop: waits for a record, encodes it without holding queueMutex_, then removes and frees
// it. It ends when both streams have reached their null marker, or at once when abandoned.
void EncoderFFmpeg::runEncoder() {
    // A stream without an encoder gets no end marker, so it counts as finished from the start.
    bool videoDone = !videoCtx_;
    bool audioDone = !audioCtx_;
    for (;;) {
        VideoData* video = nullptr;
        AudioData* audio = nullptr;
        bool isVideo = false;
        {
            std::unique_lock<std::mutex> lock(queueMutex_);
            // Audio is ready when its head is the end marker or a full block. Once close has set
            // audioEnding_, a short block will do as well.
            auto audioReady = [this] {
                if (audioQueue_.empty()) return false;
                AudioData* head = audioQueue_.front();
                return !head || head->filled == blockSize_ || audioEnding_;
            };
            queueCond_.wait(lock, [&] { return abandon_ || !videoQueue_.empty() || audioReady(); });
            if (abandon_) return;
            // Pictures go first; audio gets its turn when no picture is waiting.
            if (!videoQueue_.empty()) {
                // The record stays in the queue while it is encoded. Only this thread removes
                // entries while it runs, so the head is still the same record at the pop below.
                video = videoQueue_.front();
                isVideo = true;
            } else {
                audio = audioQueue_.front();
            }
        }
        if (isVideo) {
            if (!videoCtx_ || !videoFrame_ || !muxer_) {
                ZV_LOG_ERROR("EncoderFFmpeg::runEncoder  video parameter NULL\n");
                return;
            }
            if (!video) {
                int ret = flushEncoder(ENCODER_DATA_YUVJ, videoCtx_);
                ZV_LOG_INFO("EncoderFFmpeg::flush_encoder() video %d", ret);
                videoDone = true;
            } else {
                // The result is not used: a picture that fails is dropped and the loop goes on
                // with the next record.
                encodeVideo(video);
            }
            std::lock_guard<std::mutex> lock(queueMutex_);
            videoQueue_.pop_front();
            freeVideo(av_, video);
        } else {
            if (!audioCtx_ || !swr_ || !audioFrame_ || !muxer_) {
                ZV_LOG_ERROR("EncoderFFmpeg::runEncoder  audio parameter NULL\n");
                return;
            }
            if (!audio) {
                int ret = flushEncoder(ENCODER_DATA_PCM, audioCtx_);
                ZV_LOG_INFO("EncoderFFmpeg::flush_encoder() audio %d", ret);
                audioDone = true;
            } else {
                encodeAudio(audio);
            }
            std::lock_guard<std::mutex> lock(queueMutex_);
            audioQueue_.pop_front();
            freeAudio(av_, audio);
        }
        if (videoDone && audioDone) return;
    }
}

// Fetches packets until the encoder wants more input or is drained. A failed write does not stop
// the loop, so the encoder is still emptied; the last error is returned.
int EncoderFFmpeg::drainPackets(EncoderDataType type, AVCodecContext* ctx) {
    AVPacket* pkt = av_->av_packet_alloc();
    if (!pkt) return ENCODER_ERR_ALLOC;
    int result = 0;
    while (av_->avcodec_receive_packet(ctx, pkt) == 0) {
        // Types below ENCODER_DATA_AUDIO_PACKET are treated as video.
        if (type < ENCODER_DATA_AUDIO_PACKET) {
            // The writer reads the append flag from the pts.
            auto it = appendByPts_.find(pkt->pts);
            int append = it != appendByPts_.end() ? it->second : 0;
            // Drops this picture's flag and any older ones, so the map does not grow. After the
            // packet with pts 7, only entries from 8 on remain.
            appendByPts_.erase(appendByPts_.begin(), appendByPts_.upper_bound(pkt->pts));
            pkt->pts = append;
        }
        int ret;
        {
            std::lock_guard<std::mutex> lock(writerMutex_);
            // Locked for each packet, so the caller's compressed data can go in between.
            ret = muxer_->write(type, pkt);
        }
        if (ret < 0) {
            if (type < ENCODER_DATA_AUDIO_PACKET)
                ZV_LOG_ERROR("EncoderFFmpeg::muxerFFmpeg->write video error %d\n", ret);
            else
                ZV_LOG_ERROR("EncoderFFmpeg::muxerFFmpeg->write audio error %d\n", ret);
            result = ret;
        }
        av_->av_packet_unref(pkt);
    }
    av_->av_packet_free(&pkt);
    return result;
}

bool EncoderFFmpeg::encodeVideo(VideoData* rec) {
    // The slower 4:2:2 conversion is done here, off the caller's thread. If it fails, the record
    // keeps its original buffer and runEncoder frees that.
    if (rec->is422) {
        unsigned char* out = static_cast<unsigned char*>(av_->av_malloc(pictureSize_));
        if (!out) return false;
        if (!scalePicture(&threadSws_, rec->buf, AV_PIX_FMT_YUVJ422P, out)) {
            av_->av_free(out);
            return false;
        }
        // The record takes over the converted buffer, so it still owns exactly one and is released
        // as usual.
        av_->av_free(rec->buf);
        rec->buf = out;
        rec->is422 = 0;
    }
    // The frame only borrows the record's memory. As it is not reference-counted, libavcodec
    // copies the picture when it is sent, and the record can be freed afterwards.
    av_->av_image_fill_arrays(videoFrame_->data, videoFrame_->linesize, rec->buf, AV_PIX_FMT_YUV420P,
                         width_, height_, 1);
    videoFrame_->pts = nextVideoPts_++;
    // The encoder carries the pts through to the packet, and drainPackets uses it to find the flag
    // again.
    appendByPts_[videoFrame_->pts] = rec->append;
    int ret = av_->avcodec_send_frame(videoCtx_, videoFrame_);
    if (ret < 0) {
        ZV_LOG_ERROR("EncoderFFmpeg::runEncoder avcodec_send_frame video ret %d\n", ret);
        // No packet will come for this picture, so its flag would be left over.
        appendByPts_.erase(videoFrame_->pts);
        return false;
    }
    return drainPackets(ENCODER_DATA_YUVJ, videoCtx_) == 0;
}

bool EncoderFFmpeg::encodeAudio(AudioData* rec) {
    const int frameSize = audioFrame_->nb_samples;
    // Samples per channel: 4096 bytes of 16-bit stereo give 4096 / (2 * 2) = 1024. Bytes that do
    // not make up a whole sample for all channels are ignored.
    const int samples = rec->filled / (channels_ * bytesPerSample_);
    if (samples <= 0) return true;
    // The encoder may still hold a reference to the previous contents; this gives the frame
    // buffers of its own before they are overwritten.
    if (av_->av_frame_make_writable(audioFrame_) < 0) return false;
    // Interleaved input has a single plane, so one pointer is enough.
    const uint8_t* in[1] = {rec->buf};
    int got = avc_->swr_convert(swr_, audioFrame_->data, frameSize, in, samples);
    if (got <= 0) {
        ZV_LOG_ERROR("EncoderFFmpeg::runEncoder swr_convert audio ret %d\n", got);
        return false;
    }
    // A short last block goes out as a short frame; the encoder pads it.
    audioFrame_->nb_samples = got;
    // Every block advances the time by a full frame: with 1024 samples the third block starts at
    // 2048.
    audioFrame_->pts = audioFrameCount_ * frameSize;
    ++audioFrameCount_;
    int ret = av_->avcodec_send_frame(audioCtx_, audioFrame_);
    // Set back to the full size because the next call reads it as the frame's capacity.
    audioFrame_->nb_samples = frameSize;
    if (ret < 0) {
        ZV_LOG_ERROR("EncoderFFmpeg::runEncoder avcodec_send_frame audio ret %d\n", ret);
        return false;
    }
    return drainPackets(ENCODER_DATA_PCM, audioCtx_) == 0;
}

// Sends a null frame to start draining, then writes out the packets the encoder still holds. The
// encoder takes no more input after that.
int EncoderFFmpeg::flushEncoder(EncoderDataType type, AVCodecContext* ctx) {
    if (!ctx) {
        ZV_LOG_ERROR("flush_encoder codecCtx null return.\n");
        return -108;
    }
    if (!muxer_) {
        ZV_LOG_ERROR("flush_encoder muxerFFmpeg null return.\n");
        return -10;
    }
    // An encoder without the delay capability holds nothing back, so there is nothing to drain.
    if (!(ctx->codec->capabilities & AV_CODEC_CAP_DELAY)) return 0;
    int ret = av_->avcodec_send_frame(ctx, nullptr);
    if (ret < 0) return ret;
    drainPackets(type, ctx);
    return ret;
}

// With abandon the worker leaves without emptying the queues. Otherwise it runs on to its end
// markers, which must already be queued or the join would not return.
void EncoderFFmpeg::stopThread(bool abandon) {
    // Covers a thread that was never started and one already joined, so the destructor may call
    // this after close.
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // Set under the lock so the worker cannot miss it between testing its condition and going
        // to sleep.
        if (abandon) abandon_ = true;
    }
    queueCond_.notify_all();
    thread_.join();
}

int EncoderFFmpeg::close() {
    if (closed_ || !muxer_) return MUXER_ERR_NO_CONTEXT;
    ZV_LOG_INFO("EncoderFFmpeg call stop");
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // The null goes behind the waiting pictures, so they are all handled before the encoder is
        // flushed.
        if (videoCtx_) videoQueue_.push_back(nullptr);
        if (audioCtx_) {
            // A partly filled last block is still encoded, as a short frame.
            audioEnding_ = true;
            audioQueue_.push_back(nullptr);
        }
    }
    // Returns only after the worker has finished, so its last packets reach the muxer before the
    // muxer is closed.
    stopThread(false);
    ZV_LOG_ERROR("EncoderFFmpeg::stop() muxer stop \n");
    int ret;
    {
        std::lock_guard<std::mutex> lock(writerMutex_);
        ret = muxer_->close();
    }
    // Set whatever the muxer returned; from here on write and close give MUXER_ERR_NO_CONTEXT.
    closed_ = true;
    ZV_LOG_INFO("EncoderFFmpeg::stop() end");
    pacer_.reset(fps_);
    return ret;
}
