// What a PulseAudio server (or PipeWire's stand-in for one) holds of our sound, asked of the
// server itself while SDL plays through it, for the play clock.
// Stands on: libpulse (a threaded main loop of its own, and the server's list of sink inputs, of
// which ours is the one our process opened), and on how SDL's PulseAudio driver feeds the
// server: it calls back for a block only once the block before is written. Right after a
// callback the server therefore holds every frame handed before that block, and its queue for
// our stream plus the sink's own latency is how long the last of them waits to be heard. Asked a
// few times a second, right after a callback; an answer that comes late, or after another
// callback (SDL may have written more by then), is dropped.
// Leaves out: every other SDL driver, where the bound from SDL's buffer size stays the estimate.
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "fsound_internal.h"

static const double fsound_pulse_prompt = 0.002;  // seconds from a callback to a usable answer

static struct {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    // Guarded by the main loop's lock.
    uint32_t input = PA_INVALID_INDEX;
    bool found = false;
    double latency = 0.0;

    std::thread asker;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    uint64_t pulls = 0;
    int64_t first = 0;  // timeline frame of the last block SDL took
    double at = 0.0;    // when the callback that took it returned
} fsound_pulse;

static void fsound_pulse_state(pa_context *, void *)
{
    pa_threaded_mainloop_signal(fsound_pulse.loop, 0);
}

static void fsound_pulse_input(pa_context *, const pa_sink_input_info *info, int last, void *)
{
    if (last) {
        pa_threaded_mainloop_signal(fsound_pulse.loop, 0);
        return;
    }
    if (!info || fsound_pulse.found)
        return;
    const char *pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid || atol(pid) != long(getpid()))
        return;
    fsound_pulse.found = true;
    fsound_pulse.input = info->index;
    fsound_pulse.latency = double(info->buffer_usec + info->sink_usec) * 1e-6;
}

// How long the newest frame the server holds of ours waits to be heard, in seconds.
static bool fsound_pulse_ask(double &latency)
{
    pa_threaded_mainloop_lock(fsound_pulse.loop);
    fsound_pulse.found = false;
    pa_operation *asking =
        fsound_pulse.input != PA_INVALID_INDEX
            ? pa_context_get_sink_input_info(fsound_pulse.context, fsound_pulse.input,
                                             fsound_pulse_input, nullptr)
            : pa_context_get_sink_input_info_list(fsound_pulse.context, fsound_pulse_input, nullptr);
    if (asking) {
        while (pa_operation_get_state(asking) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(fsound_pulse.loop);
        pa_operation_unref(asking);
    }
    bool found = fsound_pulse.found;
    if (!found)
        fsound_pulse.input = PA_INVALID_INDEX;  // gone, or never seen: look it up again
    latency = fsound_pulse.latency;
    pa_threaded_mainloop_unlock(fsound_pulse.loop);
    return found;
}

static void fsound_pulse_run(int rate)
{
    uint64_t asked_after = 0;
    for (;;) {
        int64_t first;
        double pulled_at;
        uint64_t pull;
        {
            std::unique_lock<std::mutex> hold(fsound_pulse.lock);
            fsound_pulse.wake.wait(hold, [asked_after] {
                return fsound_pulse.stop || fsound_pulse.pulls >= asked_after + 4;
            });
            if (fsound_pulse.stop)
                return;
            asked_after = pull = fsound_pulse.pulls;
            first = fsound_pulse.first;
            pulled_at = fsound_pulse.at;
        }
        double asked = fsound_monotonic_seconds();
        double latency;
        if (asked - pulled_at > fsound_pulse_prompt || !fsound_pulse_ask(latency))
            continue;
        double answered = fsound_monotonic_seconds();
        if (answered - pulled_at > fsound_pulse_prompt || !(latency >= 0.0 && latency < 10.0))
            continue;
        // A callback in between (SDL takes two blocks at once when the server asks for two)
        // may have written more than the frames before the block asked after.
        {
            std::lock_guard<std::mutex> hold(fsound_pulse.lock);
            if (fsound_pulse.pulls != pull)
                continue;
        }
        // The queue drains as the sink plays, so the frame it reaches is heard whenever in
        // between the server answered.
        std::lock_guard<std::mutex> hold(fsound.lock);
        fsound_clock_measured(first - std::llround(latency * rate), 0.5 * (asked + answered));
    }
}

void fsound_pulse_clock_close(void)
{
    if (fsound_pulse.asker.joinable()) {
        {
            std::lock_guard<std::mutex> hold(fsound_pulse.lock);
            fsound_pulse.stop = true;
        }
        fsound_pulse.wake.notify_all();
        fsound_pulse.asker.join();
    }
    if (fsound_pulse.loop)
        pa_threaded_mainloop_stop(fsound_pulse.loop);
    if (fsound_pulse.context) {
        pa_context_disconnect(fsound_pulse.context);
        pa_context_unref(fsound_pulse.context);
        fsound_pulse.context = nullptr;
    }
    if (fsound_pulse.loop) {
        pa_threaded_mainloop_free(fsound_pulse.loop);
        fsound_pulse.loop = nullptr;
    }
}

bool fsound_pulse_clock_open(int rate)
{
    fsound_pulse.loop = pa_threaded_mainloop_new();
    if (!fsound_pulse.loop)
        return false;
    fsound_pulse.context =
        pa_context_new(pa_threaded_mainloop_get_api(fsound_pulse.loop), "fsound play clock");
    bool ready = false;
    if (fsound_pulse.context) {
        pa_context_set_state_callback(fsound_pulse.context, fsound_pulse_state, nullptr);
        if (pa_context_connect(fsound_pulse.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
            pa_threaded_mainloop_start(fsound_pulse.loop) >= 0) {
            pa_threaded_mainloop_lock(fsound_pulse.loop);
            pa_context_state_t state;
            while ((state = pa_context_get_state(fsound_pulse.context)) != PA_CONTEXT_READY &&
                   PA_CONTEXT_IS_GOOD(state))
                pa_threaded_mainloop_wait(fsound_pulse.loop);
            ready = state == PA_CONTEXT_READY;
            pa_threaded_mainloop_unlock(fsound_pulse.loop);
        }
    }
    if (ready) {
        fsound_pulse.stop = false;
        fsound_pulse.pulls = 0;
        fsound_pulse.input = PA_INVALID_INDEX;
        try {
            fsound_pulse.asker = std::thread(fsound_pulse_run, rate);
        } catch (const std::system_error &) {
            ready = false;
        }
    }
    if (!ready) {
        fsound_pulse_clock_close();
        return false;
    }
    return true;
}

void fsound_pulse_clock_pulled(int64_t first, double at)
{
    {
        std::lock_guard<std::mutex> hold(fsound_pulse.lock);
        fsound_pulse.pulls++;
        fsound_pulse.first = first;
        fsound_pulse.at = at;
    }
    fsound_pulse.wake.notify_one();
}
