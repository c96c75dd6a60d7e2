// Sound card output through SDL2's audio subsystem (no SDL video, no window).
// Stands on: SDL_OpenAudioDevice on the default device at the mixing rate, stereo 16-bit, in
// blocks of 1024 frames, with SDL converting to whatever the device really takes. When no device
// opens (no sound card, no sound server) it hands over to the silent output (output_silent.cpp),
// which keeps real time on its own clock; SDL's "dummy" driver is never chosen, as it drifts.
// SDL asks for a block when the device has room for one: it then still holds about a block, a
// bound the play clock takes from every callback; through PulseAudio the server's own figures
// replace it (output_sdl_pulse.cpp).
// ALSA's own complaints while SDL looks for a device are kept quiet (SDL's error carries the
// reason), through ALSA's error hook in the copy of the library that SDL has loaded, if any.
#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "fsound_internal.h"

bool fsound_silent_open(int rate);
void fsound_silent_close(void);
bool fsound_pulse_clock_open(int rate);
void fsound_pulse_clock_close(void);
void fsound_pulse_clock_pulled(int64_t first, double at);

static struct {
    SDL_AudioDeviceID device = 0;
    bool silent = false;
    bool pulse_clock = false;
} fsound_sdl;

typedef void (*FsoundAlsaErrorHandler)(const char *, int, const char *, int, const char *, ...);

static void fsound_alsa_quiet(const char *, int, const char *, int, const char *, ...) {}

static void fsound_sdl_quiet_alsa(bool quiet)
{
    void *alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!alsa)
        return;
    auto set_handler = reinterpret_cast<int (*)(FsoundAlsaErrorHandler)>(
        dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler)
        set_handler(quiet ? fsound_alsa_quiet : nullptr);
    dlclose(alsa);
}

static void fsound_sdl_callback(void *, Uint8 *stream, int bytes)
{
    int frames = bytes / int(2 * sizeof(short));
    int64_t first = fsound_pull(reinterpret_cast<short *>(stream), frames, fsound_monotonic_seconds());
    if (fsound_sdl.pulse_clock)
        fsound_pulse_clock_pulled(first, fsound_monotonic_seconds());
}

bool fsound_output_open(int rate)
{
    std::string reason;
    // Audio brings up SDL's event subsystem, which would catch SIGINT and SIGTERM and turn them
    // into quit events that nobody reads: the program handles its signals itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{}, have{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = fsound_sdl_callback;
        fsound_sdl_quiet_alsa(true);
        fsound_sdl.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        fsound_sdl_quiet_alsa(false);
        if (fsound_sdl.device) {
            fsound_set_clock(have.samples, true);
            const char *driver = SDL_GetCurrentAudioDriver();
            fsound_sdl.pulse_clock = driver && strcmp(driver, "pulseaudio") == 0 &&
                                     fsound_pulse_clock_open(rate);
            SDL_PauseAudioDevice(fsound_sdl.device, 0);
            return true;
        }
        reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else {
        reason = SDL_GetError();
    }
    fsound_report("SDL audio", "no output device (%s): playing silently", reason.c_str());
    fsound_sdl.silent = fsound_silent_open(rate);
    return fsound_sdl.silent;
}

void fsound_output_close(void)
{
    if (fsound_sdl.device) {
        SDL_CloseAudioDevice(fsound_sdl.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        fsound_sdl.device = 0;
    }
    if (fsound_sdl.pulse_clock) {
        fsound_pulse_clock_close();
        fsound_sdl.pulse_clock = false;
    }
    if (fsound_sdl.silent) {
        fsound_silent_close();
        fsound_sdl.silent = false;
    }
}
