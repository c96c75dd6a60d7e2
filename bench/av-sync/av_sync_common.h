// What the probe and the calibration source share: the monotonic clock both measure on, a
// connection to the sound server on a threaded main loop of libpulse, the server's timing updates
// taken as they are, and the list of events.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

inline double av_sync_seconds(void)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + now.tv_nsec * 1e-9;
}

inline void av_sync_sleep_until(double when)
{
    timespec at;
    at.tv_sec = time_t(when);
    at.tv_nsec = long((when - double(at.tv_sec)) * 1e9);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

// "10000,29000": milliseconds of the music.
inline std::vector<int> av_sync_events(const char *list)
{
    std::vector<int> events;
    for (const char *p = list; p && *p; p = strchr(p, ',') ? strchr(p, ',') + 1 : nullptr)
        events.push_back(atoi(p));
    return events;
}

struct AvSyncServer {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
};

inline void av_sync_signal(pa_context *, void *user)
{
    pa_threaded_mainloop_signal(static_cast<AvSyncServer *>(user)->loop, 0);
}

inline void av_sync_stream_signal(pa_stream *, void *user)
{
    pa_threaded_mainloop_signal(static_cast<AvSyncServer *>(user)->loop, 0);
}

// Connects to the default server (PULSE_SERVER) and starts the main loop; returns with the
// loop's lock held, true once the context is ready.
inline bool av_sync_connect(AvSyncServer &server, const char *name)
{
    server.loop = pa_threaded_mainloop_new();
    server.context = pa_context_new(pa_threaded_mainloop_get_api(server.loop), name);
    pa_context_set_state_callback(server.context, av_sync_signal, &server);
    pa_threaded_mainloop_lock(server.loop);
    if (pa_context_connect(server.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(server.loop) < 0)
        return false;
    pa_context_state_t state;
    while ((state = pa_context_get_state(server.context)) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(state))
        pa_threaded_mainloop_wait(server.loop);
    return state == PA_CONTEXT_READY;
}

// With the loop's lock held: waits until a stream just connected is ready.
inline bool av_sync_stream_ready(AvSyncServer &server, pa_stream *stream)
{
    pa_stream_state_t state;
    while ((state = pa_stream_get_state(stream)) != PA_STREAM_READY) {
        if (!PA_STREAM_IS_GOOD(state))
            return false;
        pa_threaded_mainloop_wait(server.loop);
    }
    return true;
}

// With the loop's lock held: asks the server for a timing update of the stream, unless the one
// asked for last (`pending`) is still under way. libpulse's own updates come a second and a
// half apart once a stream runs.
inline void av_sync_ask_timing(pa_stream *stream, pa_operation *&pending)
{
    if (pending && pa_operation_get_state(pending) == PA_OPERATION_RUNNING)
        return;
    if (pending)
        pa_operation_unref(pending);
    pending = pa_stream_update_timing_info(stream, nullptr, nullptr);
}

// Seconds since the server's timing update was taken (its timestamp is on the wall clock).
inline double av_sync_timing_age(const pa_timing_info *timing)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec - timing->timestamp.tv_sec) +
           1e-6 * double(now.tv_nsec / 1000 - timing->timestamp.tv_usec);
}
