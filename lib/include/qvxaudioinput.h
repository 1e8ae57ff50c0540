#ifndef QVXAUDIOINPUT_H
#define QVXAUDIOINPUT_H
// libqvxaudioinput: PCM capture from ALSA cards, one period at a time, to a
// registered callback. Functions return 1 for success, 0 for failure.

// Size of the buffers that receive the version or a card name.
#define QVXAUDIOINPUT_VERSION_SIZE 8
#define QVXAUDIOINPUT_NAME_SIZE 80

// Called on the read thread with each period (interleaved samples in the
// requested format), and once more with (devId, nullptr, 0) when the recording
// has ended. The data is valid only during the call.
typedef void (*AudioDataCallback)(long devId, unsigned char* data, long len);

long qvxaudioinput_init();
void qvxaudioinput_uninit();
long qvxaudioinput_get_version(char* version);
long qvxaudioinput_get_device_count(long& count);
long qvxaudioinput_get_device_name(long devId, char* name);
long qvxaudioinput_set_callback(AudioDataCallback callback);
// bitsPerSample: 8 (S8), 16 (S16_LE), 32 (S32_LE) or 64 (FLOAT64_LE).
long qvxaudioinput_start_recording(long devId, long channels, long sampleRate, long bitsPerSample);
long qvxaudioinput_stop_recording();
long qvxaudioinput_is_recording(long& recording);
// Loudness of a block of 16-bit little-endian samples; 0 for len below 2.
long qvxaudioinput_calculate_volume(unsigned char* pcm, long len, long& volume);

#endif
