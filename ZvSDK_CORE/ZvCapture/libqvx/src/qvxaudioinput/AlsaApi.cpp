/*
 * Holds the table of real ALSA functions and an atomic pointer to the table in use, which alsa()
 * reads and setAlsaApi() swaps.
 */
#include "AlsaApi.h"

#include <atomic>

namespace qvxaudio {

namespace {

// Filled by position: the order must match the fields of AlsaApi, and two neighbours of the same
// type could be swapped without a compile error.
const AlsaApi kReal = {
    snd_card_next,
    snd_strerror,
    snd_ctl_open,
    snd_ctl_close,
    snd_ctl_card_info_malloc,
    snd_ctl_card_info_free,
    snd_ctl_card_info,
    snd_ctl_card_info_get_id,
    snd_ctl_card_info_get_name,
    snd_ctl_pcm_next_device,
    snd_pcm_info_malloc,
    snd_pcm_info_free,
    snd_pcm_info_set_device,
    snd_pcm_info_set_subdevice,
    snd_pcm_info_set_stream,
    snd_ctl_pcm_info,
    snd_pcm_open,
    snd_pcm_close,
    snd_pcm_nonblock,
    snd_pcm_hw_params_malloc,
    snd_pcm_hw_params_free,
    snd_pcm_hw_params_any,
    snd_pcm_hw_params_set_access,
    snd_pcm_hw_params_set_format,
    snd_pcm_hw_params_set_channels,
    snd_pcm_hw_params_set_rate_near,
    snd_pcm_hw_params_set_period_size_near,
    snd_pcm_hw_params,
    snd_pcm_hw_params_get_period_size,
    snd_pcm_readi,
    snd_pcm_prepare,
    snd_pcm_drain,
};

std::atomic<const AlsaApi*> g_api{&kReal};

}  // namespace

const AlsaApi& alsa() { return *g_api.load(); }
// Only the pointer is stored, so an installed table must outlive its use.
void setAlsaApi(const AlsaApi* api) { g_api.store(api ? api : &kReal); }

}  // namespace qvxaudio
