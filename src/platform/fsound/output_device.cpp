// The sound card, the `vantrel` program's output: a table of backends tried in order at start-up,
// and again whenever the sound has gone: a PipeWire stream of our own, a PulseAudio stream of our
// own (through libpulse, on PulseAudio or on PipeWire's stand-in for it), then SDL2 for every
// other driver (ALSA and the rest); on Windows, WASAPI's shared mode, then SDL2. Each measures
// what is heard in its own way and tells the play clock. VANTREL_SOUND_OUTPUT=pipewire|pulse|
// sdl|none (on Windows wasapi|sdl|none) forces one (none: no sound at all); SDL_AUDIODRIVER,
// when set, is a choice among SDL's drivers, and leaves SDL alone in the table.
// Beside the backend runs the stand-in, a thread of ours that keeps the music going in real time
// wherever the backend cannot: from the start when no backend opens, once the server has gone,
// and while the device takes nothing (a suspended sink, a stalled server). It consumes the mix
// silently on the monotonic clock, so that play time, callbacks and the end of the music keep
// their pace; it looks for a backend again twice a second, and steps back as soon as the device
// takes sound again, so that the sound rejoins at the music's current position, in step.
// Stands on: std::thread, the monotonic clock, the backends' files. Leaves out: choosing among
// several devices (the server's default is used, and followed when it changes).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fsound_internal.h"

static const int fsound_standin_block = 1024;
static const double fsound_retry_every = 0.5;     // seconds between looks for a backend
static const double fsound_watch_every = 0.01;    // seconds between looks at the backend
static const double fsound_stall_quiet = 0.1;     // seconds without a pull before a stall counts
static const double fsound_stall_dry = 0.05;      // seconds the device must have run dry by
static const double fsound_stall_blind = 0.4;     // seconds without a pull, with no reports
static const int fsound_stall_steady = 8;         // pulls before a device counts as started
static const double fsound_stall_starting = 2.5;  // seconds a device may take to start
static const double fsound_catch_up_most = 2.0;   // seconds

static struct {
    int rate = 44100;
    std::vector<const FsoundBackend *> table;
    const FsoundBackend *backend = nullptr;  // the one open, if any; the watcher's alone

    std::thread watcher;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;

    // Guarded by fsound.lock.
    bool standing_in = false;
    double last_pull_at = 0.0;  // the backend's
    int pulls = 0;              // the backend's, since it opened or rejoined
    int backend_lag = 0;
    bool backend_bounds = false;
    const char *backend_name = "";
    // Why the stand-in plays, for what is said when a backend takes sound again.
    bool stalled = false;  // the backend is open but took nothing
    bool lost = false;     // the backend went away; another may have opened since
} fsound_device;

const FsoundBackend *fsound_backend_only = nullptr;

void fsound_device_clock(int lag, bool pulls_bound)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    fsound_device.backend_lag = lag;
    fsound_device.backend_bounds = pulls_bound;
    fsound_device.last_pull_at = fsound_monotonic_seconds();
    fsound_device.pulls = 0;
    if (!fsound_device.standing_in)
        fsound_clock_source(lag, pulls_bound);
}

void fsound_device_measured(int64_t frame, double at)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    if (!fsound_device.standing_in)
        fsound_clock_measured(frame, at);
}

// How far the music is behind where the clock says it is heard by now (the stand-in's clock runs
// on when the stand-in is held up): the frames to drop to be in step again, two seconds at most.
static int64_t fsound_behind_clock(double now)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    double line;
    if (!fsound_heard_line(fsound.clock, now, fsound.rate, line))
        return 0;
    return std::clamp<int64_t>(int64_t(line) - fsound.handed, 0,
                               int64_t(fsound_catch_up_most * fsound.rate));
}

// With the gate held: mixes `frames` frames into nothing.
static void fsound_skip(int64_t frames, double now)
{
    std::vector<short> dropped(2 * fsound_standin_block);
    while (frames > 0) {
        int block = int(std::min<int64_t>(frames, fsound_standin_block));
        fsound_pull(dropped.data(), block, now);
        frames -= block;
    }
}

int64_t fsound_device_pull(short *out, int frames, double at, bool &rejoined)
{
    std::lock_guard<std::recursive_mutex> gate(fsound.gate);
    bool was_stalled, was_lost;
    const char *name;
    {
        std::lock_guard<std::mutex> hold(fsound.lock);
        fsound_device.last_pull_at = at;
        rejoined = fsound_device.standing_in;
        fsound_device.pulls = rejoined ? 1 : fsound_device.pulls + 1;
        was_stalled = fsound_device.stalled;
        was_lost = fsound_device.lost;
        name = fsound_device.backend_name;
        if (rejoined) {
            fsound_device.standing_in = false;
            fsound_device.stalled = false;
            fsound_device.lost = false;
        }
    }
    if (rejoined) {
        // The first pull after the stand-in: the music moves on to where the stand-in's clock
        // stands (it may have fallen behind it while the backend was being opened), then the
        // clock is the backend's.
        fsound_skip(fsound_behind_clock(at), at);
        std::lock_guard<std::mutex> hold(fsound.lock);
        fsound_clock_source(fsound_device.backend_lag, fsound_device.backend_bounds);
    }
    if (rejoined && was_lost)
        fsound_report("FSOUND", "sound back through %s", name);
    else if (rejoined && was_stalled)
        fsound_report("FSOUND", "the sound output (%s) takes sound again", name);
    return fsound_pull(out, frames, at);
}

// The backends the program may use, in the order they are tried. PipeWire and PulseAudio are
// Linux's sound servers, WASAPI is Windows' own; SDL plays on every system.
static const FsoundBackend *const fsound_device_all[] = {
#if defined(_WIN32)
    &fsound_backend_wasapi,
#else
    &fsound_backend_pipewire, &fsound_backend_pulse,
#endif
    &fsound_backend_sdl,
};

static std::vector<const FsoundBackend *> fsound_device_table(void)
{
    if (fsound_backend_only)
        return {fsound_backend_only};
    const char *forced = getenv("VANTREL_SOUND_OUTPUT");
    std::vector<const FsoundBackend *> table;
    if (forced && *forced) {
        std::string names;
        for (const FsoundBackend *backend : fsound_device_all) {
            if (strcmp(forced, backend->name) == 0)
                table.push_back(backend);
            names += std::string(backend->name) + ", ";
        }
        if (table.empty() && strcmp(forced, "none") != 0)
            fsound_report("FSOUND", "VANTREL_SOUND_OUTPUT=%s is none of %snone: playing silently",
                          forced, names.c_str());
        return table;
    }
    const char *driver = getenv("SDL_AUDIODRIVER");
    if (driver && *driver)
        return {&fsound_backend_sdl};
    return std::vector<const FsoundBackend *>(std::begin(fsound_device_all),
                                              std::end(fsound_device_all));
}

// Opens the first backend of the table that opens; the reasons of the others in `reasons`.
static const FsoundBackend *fsound_device_find(int rate, std::string &reasons)
{
    for (const FsoundBackend *backend : fsound_device.table) {
        std::string reason;
        {
            std::lock_guard<std::mutex> hold(fsound.lock);
            fsound_device.backend_name = backend->name;
        }
        if (backend->open(rate, reason))
            return backend;
        reasons += (reasons.empty() ? "" : "; ") + std::string(backend->name) + ": " + reason;
    }
    return nullptr;
}

// With the gate held: the stand-in takes over. The music is moved on to where the clock says it
// is heard by now, so that the play time goes on from there without a jump back.
static void fsound_standin_begin(double now, bool stalled)
{
    int64_t behind = fsound_behind_clock(now);
    {
        std::lock_guard<std::mutex> hold(fsound.lock);
        fsound_device.standing_in = true;
        fsound_device.stalled = stalled;
    }
    fsound_skip(behind, now);
    std::lock_guard<std::mutex> hold(fsound.lock);
    fsound_clock_source(0, true, true);
}

// Whether the open backend has stopped taking sound: no pull for a while, and the clock says
// that it must have played all it was given. A device that has only just begun may wait a while
// before it plays (PulseAudio's null sink sleeps up to two seconds as it starts).
static bool fsound_device_stalled(double now)
{
    std::lock_guard<std::mutex> hold(fsound.lock);
    if (fsound_device.standing_in)
        return false;
    double quiet = now - fsound_device.last_pull_at;
    if (fsound_device.pulls < fsound_stall_steady)
        return quiet > fsound_stall_starting;
    double line;
    if (!fsound_heard_line(fsound.clock, now, fsound.rate, line))
        return quiet > fsound_stall_blind;
    return quiet > fsound_stall_quiet &&
           line > double(fsound.handed) + fsound_stall_dry * fsound.rate;
}

static void fsound_device_close_backend(void)
{
    if (fsound_device.backend) {
        fsound_device.backend->close();
        fsound_device.backend = nullptr;
    }
}

static void fsound_device_watch(void)
{
    using clock = std::chrono::steady_clock;
    const int rate = fsound_device.rate;
    std::vector<short> dropped(2 * fsound_standin_block);
    double next_try = fsound_monotonic_seconds() + fsound_retry_every;
    double standin_from = 0.0;  // deadline of the stand-in's first block
    int64_t standin_blocks = 0;
    bool was_standing_in = false;
    for (;;) {
        double now = fsound_monotonic_seconds();
        bool standing_in;
        {
            std::lock_guard<std::mutex> hold(fsound.lock);
            standing_in = fsound_device.standing_in;
        }
        if (standing_in && !was_standing_in) {
            standin_from = now;
            standin_blocks = 0;
        }
        was_standing_in = standing_in;
        double wait = fsound_watch_every;
        if (standing_in) {
            double due = standin_from + double(standin_blocks) * fsound_standin_block / rate;
            wait = std::min(wait, due - now);
        }
        {
            std::unique_lock<std::mutex> hold(fsound_device.lock);
            auto until = clock::now() + std::chrono::duration_cast<clock::duration>(
                                            std::chrono::duration<double>(std::max(wait, 0.0)));
            if (fsound_device.wake.wait_until(hold, until, [] { return fsound_device.stop; }))
                return;
        }
        now = fsound_monotonic_seconds();

        if (fsound_device.backend && !fsound_device.backend->alive()) {
            // Said once: a backend that opens again but never plays goes quietly.
            bool said;
            {
                std::lock_guard<std::mutex> hold(fsound.lock);
                said = fsound_device.lost;
            }
            if (!said)
                fsound_report("FSOUND", "the sound output (%s) has gone: playing on silently",
                              fsound_device.backend->name);
            fsound_device_close_backend();
            std::lock_guard<std::recursive_mutex> gate(fsound.gate);
            bool standing_in_already;
            {
                std::lock_guard<std::mutex> hold(fsound.lock);
                standing_in_already = fsound_device.standing_in;
                fsound_device.stalled = false;
                fsound_device.lost = true;
            }
            if (!standing_in_already)
                fsound_standin_begin(now, false);
            next_try = now + fsound_retry_every;
            continue;
        }
        if (fsound_device.backend && fsound_device_stalled(now)) {
            fsound_report("FSOUND", "the sound output (%s) takes no sound: playing on silently",
                          fsound_device.backend->name);
            std::lock_guard<std::recursive_mutex> gate(fsound.gate);
            fsound_standin_begin(now, true);
            continue;
        }
        if (!fsound_device.backend && now >= next_try && !fsound_device.table.empty()) {
            std::string reasons;
            fsound_device.backend = fsound_device_find(rate, reasons);
            next_try = fsound_monotonic_seconds() + fsound_retry_every;
        }

        // The stand-in's blocks, each on its deadline, so that the pace does not drift.
        std::lock_guard<std::recursive_mutex> gate(fsound.gate);
        for (;;) {
            double due = standin_from + double(standin_blocks) * fsound_standin_block / rate;
            bool still;
            {
                std::lock_guard<std::mutex> hold(fsound.lock);
                still = fsound_device.standing_in;
            }
            if (!still || due > fsound_monotonic_seconds())
                break;
            fsound_pull(dropped.data(), fsound_standin_block, due);
            standin_blocks++;
        }
    }
}

bool fsound_output_open(int rate)
{
    fsound_set_clock(0, true);
    fsound_device.rate = rate;
    fsound_device.table = fsound_device_table();
    std::string reasons;
    fsound_device.backend = fsound_device_find(rate, reasons);
    if (!fsound_device.backend) {
        if (!fsound_device.table.empty())
            fsound_report("FSOUND", "no sound output (%s): playing silently", reasons.c_str());
        std::lock_guard<std::recursive_mutex> gate(fsound.gate);
        fsound_standin_begin(fsound_monotonic_seconds(), false);
    }
    fsound_device.stop = false;
    try {
        fsound_device.watcher = std::thread(fsound_device_watch);
    } catch (const std::system_error &error) {
        fsound_report("FSOUND", "cannot start the stand-in's thread: %s", error.what());
        fsound_device_close_backend();
        return false;
    }
    return true;
}

void fsound_output_close(void)
{
    {
        std::lock_guard<std::mutex> hold(fsound_device.lock);
        fsound_device.stop = true;
    }
    fsound_device.wake.notify_all();
    if (fsound_device.watcher.joinable())
        fsound_device.watcher.join();
    fsound_device_close_backend();
    std::lock_guard<std::mutex> hold(fsound.lock);
    fsound_device.standing_in = false;
    fsound_device.stalled = false;
}
