#pragma once
// Every ALSA call the audio library makes goes through this table, so that a
// simulated card (sim/) can stand in for the sound system.
#include <alsa/asoundlib.h>

namespace qvxaudio {

struct AlsaApi {
    int (*card_next)(int* card);
    const char* (*strerror)(int errnum);

    int (*ctl_open)(snd_ctl_t** ctl, const char* name, int mode);
    int (*ctl_close)(snd_ctl_t* ctl);
    int (*ctl_card_info_malloc)(snd_ctl_card_info_t** info);
    void (*ctl_card_info_free)(snd_ctl_card_info_t* info);
    int (*ctl_card_info)(snd_ctl_t* ctl, snd_ctl_card_info_t* info);
    const char* (*ctl_card_info_get_id)(const snd_ctl_card_info_t* info);
    const char* (*ctl_card_info_get_name)(const snd_ctl_card_info_t* info);
    int (*ctl_pcm_next_device)(snd_ctl_t* ctl, int* device);
    int (*pcm_info_malloc)(snd_pcm_info_t** info);
    void (*pcm_info_free)(snd_pcm_info_t* info);
    void (*pcm_info_set_device)(snd_pcm_info_t* info, unsigned int device);
    void (*pcm_info_set_subdevice)(snd_pcm_info_t* info, unsigned int subdevice);
    void (*pcm_info_set_stream)(snd_pcm_info_t* info, snd_pcm_stream_t stream);
    int (*ctl_pcm_info)(snd_ctl_t* ctl, snd_pcm_info_t* info);

    int (*pcm_open)(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode);
    int (*pcm_close)(snd_pcm_t* pcm);
    int (*pcm_nonblock)(snd_pcm_t* pcm, int nonblock);
    int (*pcm_hw_params_malloc)(snd_pcm_hw_params_t** params);
    void (*pcm_hw_params_free)(snd_pcm_hw_params_t* params);
    int (*pcm_hw_params_any)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params);
    int (*pcm_hw_params_set_access)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params,
                                    snd_pcm_access_t access);
    int (*pcm_hw_params_set_format)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params,
                                    snd_pcm_format_t format);
    int (*pcm_hw_params_set_channels)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params,
                                      unsigned int channels);
    int (*pcm_hw_params_set_rate_near)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params,
                                       unsigned int* rate, int* dir);
    int (*pcm_hw_params_set_period_size_near)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params,
                                              snd_pcm_uframes_t* frames, int* dir);
    int (*pcm_hw_params)(snd_pcm_t* pcm, snd_pcm_hw_params_t* params);
    int (*pcm_hw_params_get_period_size)(const snd_pcm_hw_params_t* params,
                                         snd_pcm_uframes_t* frames, int* dir);
    snd_pcm_sframes_t (*pcm_readi)(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t size);
    int (*pcm_prepare)(snd_pcm_t* pcm);
    int (*pcm_drain)(snd_pcm_t* pcm);
};

// The table in use: the real ALSA unless a test installed another one.
const AlsaApi& alsa();
// Installs a table (nullptr restores the real ALSA). Only while the module is
// not initialised.
void setAlsaApi(const AlsaApi* api);

}  // namespace qvxaudio
