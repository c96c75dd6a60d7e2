// The sound card through a PulseAudio stream of our own: on PulseAudio, and on PipeWire's
// stand-in for it when PipeWire's own stream cannot be had.
// Stands on: libpulse's asynchronous API on a threaded main loop of its own. The server asks for
// sound when its buffer for the stream has room (about 70 ms in all); the stream starts at once
// and does not wait for a full buffer, so that sound that comes late is dropped rather than
// heard late. Twenty times a second, on a timer of the loop's (the server may ask for nothing a
// while), the stream's owner asks the server for the stream's timing: how far the server's read
// index lags the sound written, and how long the sink takes to play what it reads. The last
// frame written, less both, is what is heard as the server answers.
// A sink latency of zero (which PipeWire's stand-in gives for every sink) is no measure: the
// clock then keeps to the buffer the server asks us to fill.
// Leaves out: choosing a sink (the server's default, followed when it changes).
#include <pulse/pulseaudio.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "fsound_internal.h"

static const int fsound_pulse_block = 1024;              // frames mixed at a time
static const int fsound_pulse_held = 3 * 1024;          // frames the server holds for us
static const double fsound_pulse_connect_most = 2.0;    // seconds
static const double fsound_pulse_ask_every = 0.05;      // seconds between questions of timing
static const double fsound_pulse_prompt = 0.004;        // seconds a usable answer may take

static struct {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    pa_time_event *asker = nullptr;
    int rate = 44100;
    std::atomic<bool> failed{false};
    bool timed_out = false;  // under the loop's lock, while connecting
    // On the loop's thread only.
    std::vector<short> block;
    int64_t written_end = 0;  // timeline frame after the last one written
    bool asking = false;
    double asked_at = -1e300;
} fsound_pa;

static void fsound_pa_context_state(pa_context *context, void *)
{
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        fsound_pa.failed = true;
    pa_threaded_mainloop_signal(fsound_pa.loop, 0);
}

static void fsound_pa_stream_state(pa_stream *stream, void *)
{
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        fsound_pa.failed = true;
    pa_threaded_mainloop_signal(fsound_pa.loop, 0);
}

static void fsound_pa_timing(pa_stream *stream, int success, void *)
{
    fsound_pa.asking = false;
    double answered = fsound_monotonic_seconds();
    const pa_timing_info *timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (!timing || answered - fsound_pa.asked_at > fsound_pulse_prompt)
        return;
    // A stream not yet playing is measured all the same: the sink says when it will play what
    // it holds (a sink that wakes from a long sleep takes a while).
    if (timing->write_index_corrupt || timing->read_index_corrupt || timing->sink_usec == 0 ||
        timing->sink_usec > 5000000)
        return;
    // The write index counts every byte written up to this moment, on this thread: the frame
    // after it is `written_end`.
    double queued = double(timing->write_index - timing->read_index) / (2 * sizeof(short));
    double heard = double(fsound_pa.written_end) - queued - timing->sink_usec * 1e-6 * fsound_pa.rate;
    fsound_device_measured(std::llround(heard), 0.5 * (fsound_pa.asked_at + answered));
}

static void fsound_pa_write(pa_stream *stream, size_t bytes, void *)
{
    const size_t frame_bytes = 2 * sizeof(short);
    bool flushed = false;
    while (bytes >= frame_bytes) {
        int frames = int(std::min<size_t>(bytes / frame_bytes, fsound_pulse_block));
        bool rejoined;
        fsound_pa.block.resize(size_t(frames) * 2);
        int64_t first = fsound_device_pull(fsound_pa.block.data(), frames,
                                           fsound_monotonic_seconds(), rejoined);
        // What the server still holds from before the stand-in played in our place is stale.
        if (rejoined && !flushed) {
            pa_operation *flush = pa_stream_flush(stream, nullptr, nullptr);
            if (flush)
                pa_operation_unref(flush);
            flushed = true;
        }
        if (pa_stream_write(stream, fsound_pa.block.data(), size_t(frames) * frame_bytes, nullptr, 0,
                            PA_SEEK_RELATIVE) < 0)
            break;
        fsound_pa.written_end = first + frames;
        bytes -= size_t(frames) * frame_bytes;
    }
}

// Asks for the stream's timing every so often, whether or not the server asks for sound (a sink
// that sleeps, or one suspended, asks for none).
static void fsound_pa_ask(pa_mainloop_api *api, pa_time_event *timer, const struct timeval *, void *)
{
    if (fsound_pa.stream && !fsound_pa.asking &&
        pa_stream_get_state(fsound_pa.stream) == PA_STREAM_READY) {
        pa_operation *asking = pa_stream_update_timing_info(fsound_pa.stream, fsound_pa_timing, nullptr);
        if (asking) {
            fsound_pa.asking = true;
            fsound_pa.asked_at = fsound_monotonic_seconds();
            pa_operation_unref(asking);
        }
    }
    struct timeval next;
    api->time_restart(timer, pa_timeval_add(pa_gettimeofday(&next),
                                            pa_usec_t(fsound_pulse_ask_every * 1e6)));
}

static void fsound_pa_time_out(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *)
{
    fsound_pa.timed_out = true;
    pa_threaded_mainloop_signal(fsound_pa.loop, 0);
}

static void fsound_pa_close(void)
{
    if (fsound_pa.loop)
        pa_threaded_mainloop_stop(fsound_pa.loop);
    if (fsound_pa.asker) {
        pa_threaded_mainloop_get_api(fsound_pa.loop)->time_free(fsound_pa.asker);
        fsound_pa.asker = nullptr;
    }
    if (fsound_pa.stream) {
        pa_stream_disconnect(fsound_pa.stream);
        pa_stream_unref(fsound_pa.stream);
        fsound_pa.stream = nullptr;
    }
    if (fsound_pa.context) {
        pa_context_disconnect(fsound_pa.context);
        pa_context_unref(fsound_pa.context);
        fsound_pa.context = nullptr;
    }
    if (fsound_pa.loop) {
        pa_threaded_mainloop_free(fsound_pa.loop);
        fsound_pa.loop = nullptr;
    }
}

// With the loop's lock held: waits until `ready` or a failure, or until the time is up.
template <typename Ready>
static bool fsound_pa_wait(Ready ready)
{
    while (!ready()) {
        if (fsound_pa.failed || fsound_pa.timed_out)
            return false;
        pa_threaded_mainloop_wait(fsound_pa.loop);
    }
    return true;
}

static bool fsound_pa_open(int rate, std::string &reason)
{
    fsound_pa.rate = rate;
    fsound_pa.failed = false;
    fsound_pa.timed_out = false;
    fsound_pa.written_end = 0;
    fsound_pa.asking = false;
    fsound_pa.asked_at = -1e300;
    fsound_pa.loop = pa_threaded_mainloop_new();
    if (!fsound_pa.loop) {
        reason = "no main loop";
        return false;
    }
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(fsound_pa.loop);
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Vantrel");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    fsound_pa.context = pa_context_new_with_proplist(api, "Vantrel", properties);
    pa_proplist_free(properties);
    if (!fsound_pa.context) {
        reason = "no context";
        fsound_pa_close();
        return false;
    }
    pa_context_set_state_callback(fsound_pa.context, fsound_pa_context_state, nullptr);
    pa_threaded_mainloop_lock(fsound_pa.loop);
    bool ready = false;
    if (pa_context_connect(fsound_pa.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        reason = pa_strerror(pa_context_errno(fsound_pa.context));
    } else if (pa_threaded_mainloop_start(fsound_pa.loop) < 0) {
        reason = "cannot start its thread";
    } else {
        struct timeval give_up;
        pa_timeval_add(pa_gettimeofday(&give_up), pa_usec_t(fsound_pulse_connect_most * 1e6));
        pa_time_event *timer = api->time_new(api, &give_up, fsound_pa_time_out, nullptr);
        ready = fsound_pa_wait([] {
            return pa_context_get_state(fsound_pa.context) == PA_CONTEXT_READY;
        });
        if (!ready) {
            reason = fsound_pa.timed_out ? "the server does not answer"
                                         : pa_strerror(pa_context_errno(fsound_pa.context));
        } else {
            pa_sample_spec format{PA_SAMPLE_S16LE, uint32_t(rate), 2};
            fsound_pa.stream = pa_stream_new(fsound_pa.context, "Vantrel", &format, nullptr);
            pa_buffer_attr buffer;
            buffer.maxlength = uint32_t(-1);
            buffer.tlength = uint32_t(fsound_pulse_held * 2 * sizeof(short));
            buffer.prebuf = 0;
            buffer.minreq = uint32_t(fsound_pulse_block * 2 * sizeof(short));
            buffer.fragsize = uint32_t(-1);
            fsound_device_clock(fsound_pulse_held, false);
            ready = fsound_pa.stream != nullptr;
            if (ready) {
                pa_stream_set_state_callback(fsound_pa.stream, fsound_pa_stream_state, nullptr);
                pa_stream_set_write_callback(fsound_pa.stream, fsound_pa_write, nullptr);
                ready = pa_stream_connect_playback(fsound_pa.stream, nullptr, &buffer,
                                                   PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) == 0 &&
                        fsound_pa_wait([] {
                            return pa_stream_get_state(fsound_pa.stream) == PA_STREAM_READY;
                        });
            }
            if (!ready)
                reason = fsound_pa.timed_out ? "the server does not answer"
                                             : pa_strerror(pa_context_errno(fsound_pa.context));
        }
        api->time_free(timer);
        if (ready) {
            struct timeval now;
            fsound_pa.asker = api->time_new(api, pa_gettimeofday(&now), fsound_pa_ask, nullptr);
        }
    }
    pa_threaded_mainloop_unlock(fsound_pa.loop);
    if (!ready)
        fsound_pa_close();
    return ready;
}

static bool fsound_pa_alive(void)
{
    return !fsound_pa.failed;
}

const FsoundBackend fsound_backend_pulse = {"pulse", fsound_pa_open, fsound_pa_close,
                                            fsound_pa_alive};
