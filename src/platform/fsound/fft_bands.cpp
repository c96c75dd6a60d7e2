// The spectrum unit: the magnitude of a Hann-windowed 1024-point FFT (kissfft) of the mono mix
// up to the moment the play time stands at (heard now offline; heard when the frame being drawn
// is seen on a device), in 512 bands of rate/1024 Hz each, lowest first. A full-scale sine at a
// band's centre reads 1.0; values are clamped to [0, 1].
#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <cmath>

#include "fsound_internal.h"

struct FSOUND_DSPUNIT {
    int kind;
};

static const int fsound_fft_size = 2 * FSOUND_SPECTRUM_BANDS;

static struct {
    FSOUND_DSPUNIT unit{1};
    kiss_fftr_cfg fft = nullptr;
    float window[fsound_fft_size];
    float input[fsound_fft_size];
    kiss_fft_cpx bins[fsound_fft_size / 2 + 1];
    float bands[FSOUND_SPECTRUM_BANDS];
} fsound_spectrum;

void fsound_spectrum_reset(int history_frames)
{
    fsound.history.assign(size_t(history_frames), 0.0f);
}

void fsound_spectrum_record(const float *stereo, int frames, int64_t first_timeline_frame)
{
    size_t size = fsound.history.size();
    if (size == 0)
        return;
    for (int i = 0; i < frames; i++)
        fsound.history[size_t(first_timeline_frame + i) % size] =
            0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
}

FSOUND_DSPUNIT *FSOUND_DSP_GetFFTUnit(void)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    return fsound.initialised ? &fsound_spectrum.unit : nullptr;
}

void FSOUND_DSP_SetActive(FSOUND_DSPUNIT *unit, signed char active)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    if (fsound.initialised && unit == &fsound_spectrum.unit)
        fsound.fft_active = active != 0;
}

// Copies the window of mono mix that ends where the play time stands (play_clock.cpp); false when
// nothing plays.
static bool fsound_spectrum_take_window(float *into)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    bool playing = std::any_of(fsound.streams.begin(), fsound.streams.end(),
                               [](FSOUND_STREAM *stream) { return stream->playing; });
    size_t size = fsound.history.size();
    if (!fsound.initialised || !fsound.fft_active || !playing || size == 0)
        return false;
    int64_t end = fsound_spectrum_frame();
    for (int i = 0; i < fsound_fft_size; i++) {
        int64_t frame = end - fsound_fft_size + i;
        into[i] = frame < 0 ? 0.0f : fsound.history[size_t(frame) % size];
    }
    return true;
}

float *FSOUND_DSP_GetSpectrum(void)
{
    auto &s = fsound_spectrum;
    if (!s.fft) {
        s.fft = kiss_fftr_alloc(fsound_fft_size, 0, nullptr, nullptr);
        for (int i = 0; i < fsound_fft_size; i++)
            s.window[i] = 0.5f - 0.5f * std::cos(2.0f * float(M_PI) * i / fsound_fft_size);
    }
    if (!s.fft || !fsound_spectrum_take_window(s.input)) {
        std::fill(std::begin(s.bands), std::end(s.bands), 0.0f);
        return s.bands;
    }
    for (int i = 0; i < fsound_fft_size; i++)
        s.input[i] *= s.window[i];
    kiss_fftr(s.fft, s.input, s.bins);
    // A sine of amplitude a on a band's centre gives a magnitude of a * N / 4 under this window.
    const float scale = 4.0f / fsound_fft_size;
    for (int i = 0; i < FSOUND_SPECTRUM_BANDS; i++) {
        float magnitude = std::hypot(s.bins[i].r, s.bins[i].i) * scale;
        s.bands[i] = std::min(magnitude, 1.0f);
    }
    return s.bands;
}
