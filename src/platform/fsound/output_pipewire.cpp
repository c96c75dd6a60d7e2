// The sound card through a PipeWire stream of our own, on a PipeWire desktop.
// Stands on: libpipewire-0.3: a thread loop of its own, a context set up as PipeWire's clients
// that play in real time are (client-rt.conf: the data thread gets a real-time priority where the
// system grants one, so that a busy machine does not make it miss the graph's cycles), and a
// playback stream that the session manager links to the default sink (and moves when the
// default changes). The stream is processed on that data thread: each graph cycle asks for one
// buffer, mixed then and there and played in that cycle. pw_stream_get_time_n says when the
// cycle began and how long the first sample of a new buffer waits to be played (the delay to the
// device, and what the stream and its converter still hold): every cycle thus tells the play
// clock when the first frame it mixes is heard, in the server's own figures.
// Leaves out: servers that are not PipeWire (the connection is refused at once), and choosing a
// sink.
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "fsound_internal.h"

static const double fsound_pw_start_most = 2.0;  // seconds for the stream to start playing

static struct {
    bool library = false;
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    spa_hook listener{};
    spa_hook core_listener{};
    int rate = 44100;
    uint32_t quantum = 1024;  // frames a cycle, as last asked
    // Written on PipeWire's threads, read by the device output's watcher.
    std::atomic<bool> streaming{false};
    std::atomic<bool> failed{false};
    std::string error;  // under the loop's lock
} fsound_pw;

static void fsound_pw_state(void *, pw_stream_state, pw_stream_state state, const char *error)
{
    if (state == PW_STREAM_STATE_STREAMING)
        fsound_pw.streaming = true;
    if (state == PW_STREAM_STATE_ERROR || (state == PW_STREAM_STATE_UNCONNECTED && fsound_pw.streaming)) {
        fsound_pw.error = error ? error : "the stream was disconnected";
        fsound_pw.failed = true;
    }
    pw_thread_loop_signal(fsound_pw.loop, false);
}

// When the first sample of a buffer queued now is played: from the cycle's start, the delay to
// the device and what the stream still holds. False when the stream cannot say.
static bool fsound_pw_heard_at(double &at)
{
    pw_time time{};
    if (pw_stream_get_time_n(fsound_pw.stream, &time, sizeof time) < 0)
        return false;
    if (time.now <= 0 || time.rate.num == 0 || time.rate.denom == 0 || time.delay < 0)
        return false;
    double began = double(time.now) * 1e-9;
    // A cycle more than a second old is no cycle of now.
    if (std::fabs(began - fsound_monotonic_seconds()) > 1.0)
        return false;
    at = began + double(time.delay) * time.rate.num / time.rate.denom +
         double(time.queued + time.buffered) / fsound_pw.rate;
    return true;
}

static void fsound_pw_process(void *)
{
    pw_buffer *buffer = pw_stream_dequeue_buffer(fsound_pw.stream);
    if (!buffer)
        return;
    spa_data &data = buffer->buffer->datas[0];
    const uint32_t stride = 2 * sizeof(short);
    if (buffer->requested > 0)
        fsound_pw.quantum = uint32_t(buffer->requested);
    uint32_t frames = std::min(fsound_pw.quantum, data.maxsize / stride);
    if (!data.data || frames == 0) {
        pw_stream_queue_buffer(fsound_pw.stream, buffer);
        return;
    }
    double heard_at = 0.0;
    bool timed = fsound_pw_heard_at(heard_at);
    bool rejoined;
    int64_t first = fsound_device_pull(static_cast<short *>(data.data), int(frames),
                                       fsound_monotonic_seconds(), rejoined);
    data.chunk->offset = 0;
    data.chunk->stride = int32_t(stride);
    data.chunk->size = frames * stride;
    buffer->size = frames;
    pw_stream_queue_buffer(fsound_pw.stream, buffer);
    if (timed)
        fsound_device_measured(first, heard_at);
}

// The server has gone (the connection broke), or refused us.
static void fsound_pw_core_error(void *, uint32_t id, int, int result, const char *message)
{
    if (id != PW_ID_CORE)
        return;
    fsound_pw.error = message ? message : strerror(-result);
    fsound_pw.failed = true;
    pw_thread_loop_signal(fsound_pw.loop, false);
}

static pw_core_events fsound_pw_core_events_of(void)
{
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = fsound_pw_core_error;
    return events;
}

static const pw_core_events fsound_pw_core_events = fsound_pw_core_events_of();

static pw_stream_events fsound_pw_events_of(void)
{
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = fsound_pw_state;
    events.process = fsound_pw_process;
    return events;
}

static const pw_stream_events fsound_pw_events = fsound_pw_events_of();

static void fsound_pw_close(void)
{
    if (fsound_pw.loop)
        pw_thread_loop_stop(fsound_pw.loop);
    if (fsound_pw.stream) {
        pw_stream_destroy(fsound_pw.stream);
        fsound_pw.stream = nullptr;
    }
    if (fsound_pw.core) {
        spa_hook_remove(&fsound_pw.core_listener);
        pw_core_disconnect(fsound_pw.core);
        fsound_pw.core = nullptr;
    }
    if (fsound_pw.context) {
        pw_context_destroy(fsound_pw.context);
        fsound_pw.context = nullptr;
    }
    if (fsound_pw.loop) {
        pw_thread_loop_destroy(fsound_pw.loop);
        fsound_pw.loop = nullptr;
    }
    fsound_pw.streaming = false;
    fsound_pw.failed = false;
}

static bool fsound_pw_open(int rate, std::string &reason)
{
    if (!fsound_pw.library) {
        pw_init(nullptr, nullptr);
        fsound_pw.library = true;
    }
    fsound_pw.rate = rate;
    fsound_pw.quantum = 1024;
    fsound_pw.streaming = false;
    fsound_pw.failed = false;
    fsound_pw.loop = pw_thread_loop_new("fsound-pipewire", nullptr);
    if (!fsound_pw.loop) {
        reason = "no thread loop";
        return false;
    }
    char latency[32];
    snprintf(latency, sizeof latency, "1024/%d", rate);
    pw_properties *properties = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
        PW_KEY_APP_NAME, "Vantrel", PW_KEY_NODE_NAME, "vantrel", PW_KEY_NODE_LATENCY, latency,
        nullptr);
    pw_thread_loop_lock(fsound_pw.loop);
    fsound_pw.context = pw_context_new(pw_thread_loop_get_loop(fsound_pw.loop),
                                       pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr),
                                       0);
    if (fsound_pw.context)
        fsound_pw.core = pw_context_connect(fsound_pw.context, nullptr, 0);
    if (fsound_pw.core) {
        pw_core_add_listener(fsound_pw.core, &fsound_pw.core_listener, &fsound_pw_core_events, nullptr);
        fsound_pw.stream = pw_stream_new(fsound_pw.core, "Vantrel", properties);
        properties = nullptr;
    }
    if (properties)
        pw_properties_free(properties);
    if (fsound_pw.stream)
        pw_stream_add_listener(fsound_pw.stream, &fsound_pw.listener, &fsound_pw_events, nullptr);
    bool ready = false;
    if (!fsound_pw.core) {
        reason = std::string("no server: ") + strerror(errno);
    } else if (!fsound_pw.stream) {
        reason = std::string("no stream: ") + strerror(errno);
    } else {
        uint8_t room[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
        spa_audio_info_raw format{};
        format.format = SPA_AUDIO_FORMAT_S16_LE;
        format.rate = uint32_t(rate);
        format.channels = 2;
        format.position[0] = SPA_AUDIO_CHANNEL_FL;
        format.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod *params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
        int connected = pw_stream_connect(
            fsound_pw.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                            PW_STREAM_FLAG_RT_PROCESS),
            params, 1);
        if (connected >= 0)
            fsound_device_clock(int(fsound_pw.quantum), false);
        if (connected < 0) {
            reason = std::string("cannot connect: ") + strerror(-connected);
        } else if (pw_thread_loop_start(fsound_pw.loop) < 0) {
            reason = "cannot start its thread";
        } else {
            // Playing once the session manager has linked the stream to a sink.
            double give_up = fsound_monotonic_seconds() + fsound_pw_start_most;
            while (!fsound_pw.streaming && !fsound_pw.failed &&
                   fsound_monotonic_seconds() < give_up)
                pw_thread_loop_timed_wait(fsound_pw.loop, 1);
            ready = fsound_pw.streaming && !fsound_pw.failed;
            if (!ready)
                reason = fsound_pw.failed ? fsound_pw.error : "no sink took the stream";
        }
    }
    pw_thread_loop_unlock(fsound_pw.loop);
    if (!ready)
        fsound_pw_close();
    return ready;
}

static bool fsound_pw_alive(void)
{
    return !fsound_pw.failed;
}

const FsoundBackend fsound_backend_pipewire = {"pipewire", fsound_pw_open, fsound_pw_close,
                                               fsound_pw_alive};
