// A native PipeWire stream for the probe and the calibration source, beside the libpulse ones of
// av_sync_common.h: stereo 16-bit at 44100 Hz, on a thread loop of its own, its process callback
// run in PipeWire's realtime thread within the graph's cycle, so that the stream's time
// (pw_stream_get_time_n: the cycle's monotonic time, its delay to the device, what is queued)
// belongs to the buffer at hand. PipeWire's pulse stand-in does not say when a sample is heard;
// this does.
#pragma once

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <ctime>

struct AvSyncPipewire {
    pw_thread_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    spa_hook listener{};
    pw_stream_events events{};
    void (*process)(pw_stream *stream) = nullptr;
    pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
};

inline void av_sync_pw_state(void *user, pw_stream_state, pw_stream_state state, const char *)
{
    auto *pw = static_cast<AvSyncPipewire *>(user);
    pw->state = state;
    pw_thread_loop_signal(pw->loop, false);
}

inline void av_sync_pw_process(void *user)
{
    auto *pw = static_cast<AvSyncPipewire *>(user);
    pw->process(pw->stream);
}

// Connects a stream: with `capture_sink`, a recording of what that sink plays (its monitor),
// else playback to the default sink. `latency` is the node's latency ("1024/44100"): the graph
// runs at the shortest any node asks for. True once the stream runs.
inline bool av_sync_pw_start(AvSyncPipewire &pw, const char *name, const char *capture_sink,
                             const char *latency, void (*process)(pw_stream *))
{
    pw_init(nullptr, nullptr);
    pw.process = process;
    pw.loop = pw_thread_loop_new(name, nullptr);
    if (!pw.loop)
        return false;
    pw_properties *properties = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, capture_sink ? "Capture" : "Playback",
        PW_KEY_MEDIA_ROLE, "Production", PW_KEY_NODE_LATENCY, latency, nullptr);
    if (capture_sink) {
        pw_properties_set(properties, PW_KEY_STREAM_CAPTURE_SINK, "true");
        pw_properties_set(properties, PW_KEY_TARGET_OBJECT, capture_sink);
    }
    pw.events.version = PW_VERSION_STREAM_EVENTS;
    pw.events.state_changed = av_sync_pw_state;
    pw.events.process = av_sync_pw_process;
    pw_thread_loop_lock(pw.loop);
    pw.stream = pw_stream_new_simple(pw_thread_loop_get_loop(pw.loop), name, properties,
                                     &pw.events, &pw);
    uint8_t pod[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof pod);
    spa_audio_info_raw format{};
    format.format = SPA_AUDIO_FORMAT_S16_LE;
    format.rate = 44100;
    format.channels = 2;
    format.position[0] = SPA_AUDIO_CHANNEL_FL;
    format.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod *params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    bool ok = pw.stream &&
              pw_stream_connect(pw.stream, capture_sink ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT,
                                PW_ID_ANY,
                                pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT |
                                                PW_STREAM_FLAG_MAP_BUFFERS |
                                                PW_STREAM_FLAG_RT_PROCESS),
                                params, 1) == 0 &&
              pw_thread_loop_start(pw.loop) == 0;
    timespec give_up;
    pw_thread_loop_get_time(pw.loop, &give_up, 10 * SPA_NSEC_PER_SEC);
    while (ok && pw.state != PW_STREAM_STATE_STREAMING) {
        if (pw.state == PW_STREAM_STATE_ERROR || pw_thread_loop_timed_wait_full(pw.loop, &give_up) != 0)
            ok = false;
    }
    pw_thread_loop_unlock(pw.loop);
    return ok;
}

inline void av_sync_pw_stop(AvSyncPipewire &pw)
{
    if (!pw.loop)
        return;
    pw_thread_loop_lock(pw.loop);
    if (pw.stream)
        pw_stream_disconnect(pw.stream);
    pw_thread_loop_unlock(pw.loop);
    pw_thread_loop_stop(pw.loop);
}
