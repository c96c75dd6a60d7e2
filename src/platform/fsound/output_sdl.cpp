// The sound card through SDL2's audio subsystem (no SDL video, no window), for every driver that
// has no backend of our own (ALSA and the rest), and whenever SDL_AUDIODRIVER asks for one.
// Stands on: SDL_OpenAudioDevice on the default device at the mixing rate, stereo 16-bit, in
// blocks of 1024 frames, with SDL converting to whatever the device really takes. SDL asks for a
// block when the device has room for one: it then still holds about a block, a bound the play
// clock takes from every callback. A device that SDL finds gone (the sound server ended) is
// reported gone, and so is one that has called back for nothing for two seconds: SDL's PipeWire
// driver never tells that its server has gone. SDL's "dummy" driver is never chosen, as it
// drifts.
// ALSA's own complaints while SDL looks for a device are kept quiet (SDL's error carries the
// reason), through ALSA's error hook in the copy of the library that SDL has loaded, if any;
// Windows has no ALSA.
#include <SDL2/SDL.h>
#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <atomic>
#include <string>

#include "fsound_internal.h"

static const double fsound_sdl_silent_most = 2.0;  // seconds without a callback

static struct {
    SDL_AudioDeviceID device = 0;
    std::atomic<double> called_at{0.0};
} fsound_sdl;

#if defined(_WIN32)
static void fsound_sdl_quiet_alsa(bool) {}
#else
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
#endif

static void fsound_sdl_callback(void *, Uint8 *stream, int bytes)
{
    bool rejoined;
    double now = fsound_monotonic_seconds();
    fsound_sdl.called_at = now;
    fsound_device_pull(reinterpret_cast<short *>(stream), bytes / int(2 * sizeof(short)), now,
                       rejoined);
}

static bool fsound_sdl_open_here(int rate, std::string &reason)
{
    // Audio brings up SDL's event subsystem, which would catch SIGINT and SIGTERM and turn them
    // into quit events that nobody reads: the program handles its signals itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        reason = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = fsound_sdl_callback;
    fsound_sdl_quiet_alsa(true);
    fsound_sdl.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    fsound_sdl_quiet_alsa(false);
    if (!fsound_sdl.device) {
        reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    fsound_device_clock(have.samples, true);
    fsound_sdl.called_at = fsound_monotonic_seconds();
    SDL_PauseAudioDevice(fsound_sdl.device, 0);
    return true;
}

// SDL keeps its error text in storage of the calling thread's, which it frees only for threads
// of its own making. The device is opened and closed from the watcher thread too, which ends
// without SDL knowing: each call leaves nothing of SDL's behind on its thread. Except on the
// thread where the window's OpenGL context is current: SDL keeps that context there too, and
// the window would no longer be shown.
static void fsound_sdl_leave_thread(void)
{
    if (!SDL_GL_GetCurrentWindow())
        SDL_TLSCleanup();
}

static bool fsound_sdl_open(int rate, std::string &reason)
{
    bool opened = fsound_sdl_open_here(rate, reason);
    fsound_sdl_leave_thread();
    return opened;
}

static void fsound_sdl_close(void)
{
    if (fsound_sdl.device) {
        SDL_CloseAudioDevice(fsound_sdl.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        fsound_sdl.device = 0;
    }
    fsound_sdl_leave_thread();
}

static bool fsound_sdl_alive(void)
{
    return SDL_GetAudioDeviceStatus(fsound_sdl.device) != SDL_AUDIO_STOPPED &&
           fsound_monotonic_seconds() - fsound_sdl.called_at < fsound_sdl_silent_most;
}

const FsoundBackend fsound_backend_sdl = {"sdl", fsound_sdl_open, fsound_sdl_close,
                                          fsound_sdl_alive};
