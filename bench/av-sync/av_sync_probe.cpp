// Measures, end to end, when the picture changes against when the matching sound is heard, on one
// monotonic clock. Watches an 8x8 patch of a window (av_sync_screen.h: on X11 read back with
// XGetImage about every millisecond; on Wayland copied from every frame the compositor's output
// shows, each at the moment it was shown) and records what the sound server's sink plays, with
// the moment each recorded sample was played: on PulseAudio from the sink's monitor and the
// server's timing updates (libpulse);
// on PipeWire from a native capture of the sink, each buffer placed by the time of the graph
// cycle that played it (pw_stream_get_time_n), since PipeWire's pulse stand-in does not say.
// Afterwards it finds each event of the music (a cut of the show) in the recording by matching
// the decoded music sample for sample, takes the moment it was played, and the moment the patch
// crossed from its level before the event to its level after it. It reads the window's title,
// "_Vantrel_ (N FPS)", every half second, for the frame rate around each event.
//   av_sync_probe --music FILE.ogg --seconds N [--server pulseaudio|pipewire] [--window PREFIX]
//                 [--display x11|wayland] [--sink NAME] [--patch FX,FY] [--events MS,MS...]
//                 [--label TEXT] [--dump FILE]
//   av_sync_probe --look [--display x11|wayland] [--window PREFIX] [--patch FX,FY]
// --server defaults to VANTREL_SOUND_SERVER, else pulseaudio; --sink to vantrel_null; --display
// to x11 (Wayland: under sway, found by WAYLAND_DISPLAY and SWAYSOCK). --look watches the patch
// for 0.3 s, prints "level L" as last seen and how it was read, and ends: no sound, no music.
// The patch (FX,FY: its centre as fractions of the window, 0.36,0.57 unless given) is a spot
// where the show's picture steps from one level to another at each of its cuts at 10, 29 and
// 52 s, fully in the first frame after the cut, and holds each level for 0.8 s either side.
// Prints, per event, picture minus sound in milliseconds with the rig's own uncertainty (half
// the polling gap around the change, and the spread of the play clock around the event), and a
// line "RESULT label event offset poll clock sound picture fps frame" for scripts (milliseconds,
// then the two moments in monotonic seconds, then the frame rate the title gave last before the
// event, 0 when it gave none, and the output's frame period in milliseconds, 0 on X11), and
// "FPS label median lowest highest" over the run. Exit code 0 when every event was measured, 1
// when one was not, 2 on bad arguments or when the window or the server is missing. --dump
// writes every patch reading and every reading of the play clock to FILE.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "av_sync_common.h"
#include "av_sync_pipewire.h"
#include "av_sync_screen.h"
#include "heard_music.h"

static double median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

static double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1))];
}

// ---- the sink's monitor ------------------------------------------------------------------------

// One read of the monitor: the recording frame it starts at, and the moment that frame was
// played by the sink (monotonic seconds).
struct PlayedAt {
    int64_t frame;
    double played;
};

static struct {
    AvSyncServer server;
    pa_stream *stream = nullptr;
    pa_operation *timing = nullptr;  // the timing update asked for last
    AvSyncPipewire pipewire;
    StereoFrames recording;  // room for the whole run is made first: never reallocated meanwhile
    std::vector<PlayedAt> clock;
} monitor;

static void monitor_read(pa_stream *stream, size_t, void *)
{
    // A timing update with every piece read, about every 12 to 50 ms.
    av_sync_ask_timing(stream, monitor.timing);
    const void *data;
    size_t bytes;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        size_t samples = bytes / sizeof(short);
        if (data) {
            const short *from = static_cast<const short *>(data);
            monitor.recording.samples.insert(monitor.recording.samples.end(), from, from + samples);
        } else {
            monitor.recording.samples.insert(monitor.recording.samples.end(), samples, 0);
        }
        pa_stream_drop(stream);
    }
}

// Each timing update the server sends, as it is (libpulse's smoothing of it goes astray for a
// while when the sink rewinds): by its timestamp, the server had written `write_index` bytes of
// the monitor into our stream, the monitor held `source_usec` more, the sink `sink_usec` more
// not yet played, and the answer took `transport_usec` to come; so the stream's frame at
// write_index + transport + source - sink was being played at that moment.
static void monitor_timing(pa_stream *stream, void *)
{
    const pa_timing_info *timing = pa_stream_get_timing_info(stream);
    if (!timing || timing->write_index_corrupt || timing->write_index < 0)
        return;
    const double age = av_sync_timing_age(timing);
    const double playing = double(timing->write_index) / 4.0 +
                           1e-6 * 44100.0 * (double(timing->transport_usec) + double(timing->source_usec) -
                                             double(timing->sink_usec));
    const int64_t frame = int64_t(std::floor(playing));
    monitor.clock.push_back({frame, av_sync_seconds() - age - (playing - double(frame)) / 44100.0});
}

static bool monitor_start_pulseaudio(const std::string &sink)
{
    const std::string source = sink + ".monitor";
    AvSyncServer &server = monitor.server;
    bool ok = av_sync_connect(server, "av_sync_probe");
    if (ok) {
        pa_sample_spec format{PA_SAMPLE_S16LE, 44100, 2};
        monitor.stream = pa_stream_new(server.context, "av_sync_probe monitor", &format, nullptr);
        pa_stream_set_read_callback(monitor.stream, monitor_read, nullptr);
        pa_stream_set_latency_update_callback(monitor.stream, monitor_timing, nullptr);
        pa_stream_set_state_callback(monitor.stream, av_sync_stream_signal, &server);
        // Fragments of 50 ms and no latency adjustment: the probe must not make the sink run
        // with less buffering than the program alone would give it.
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        attr.fragsize = 2205 * 4;
        ok = pa_stream_connect_record(
                 monitor.stream, source.c_str(), &attr,
                 PA_STREAM_AUTO_TIMING_UPDATE) == 0 &&
             av_sync_stream_ready(server, monitor.stream);
    }
    pa_threaded_mainloop_unlock(server.loop);
    return ok;
}

// In PipeWire's realtime thread, once a graph cycle: the sink, which drives the graph, takes
// what its streams give it at the end of its cycle, so its monitor hands its followers, this
// capture among them, what it played in the cycle before: a buffer's first frame was played one
// buffer's length before this cycle's time. (Measured: a stream linked straight to a player gets
// the player's buffer in the cycle it was written; the monitor, one cycle later.) A null sink
// plays at its cycle's time; it has no device to add a delay.
static void monitor_pipewire_process(pw_stream *stream)
{
    pw_buffer *buffer = pw_stream_dequeue_buffer(stream);
    while (buffer) {
        // A buffer left from a cycle this thread missed comes first; only the last one is this
        // cycle's, and only its time is known.
        pw_buffer *next = pw_stream_dequeue_buffer(stream);
        pw_time time{};
        const spa_data &data = buffer->buffer->datas[0];
        const uint32_t offset = std::min(data.chunk->offset, data.maxsize);
        const size_t samples = std::min(data.chunk->size, data.maxsize - offset) / sizeof(short);
        std::vector<short> &recording = monitor.recording.samples;
        if (recording.size() + samples <= recording.capacity() &&
            monitor.clock.size() < monitor.clock.capacity()) {
            if (!next && pw_stream_get_time_n(stream, &time, sizeof time) == 0 && time.now > 0)
                monitor.clock.push_back({monitor.recording.frames(),
                                         time.now * 1e-9 - double(samples / 2) / 44100.0});
            if (data.data) {
                const short *from = reinterpret_cast<const short *>(
                    static_cast<const uint8_t *>(data.data) + offset);
                recording.insert(recording.end(), from, from + samples);
            } else {
                recording.insert(recording.end(), samples, 0);
            }
        }
        pw_stream_queue_buffer(stream, buffer);
        buffer = next;
    }
}

static bool monitor_start(const std::string &server, const std::string &sink, double seconds)
{
    // Everything the run can record, and a clock reading for every graph cycle of 64 frames.
    monitor.recording.samples.reserve(size_t((seconds + 30.0) * 44100) * 2);
    monitor.clock.reserve(size_t((seconds + 30.0) * 44100 / 64));
    if (server == "pipewire")
        // As long a cycle as the program's own stream allows: the probe must not make the graph
        // run with less buffering than the program alone would give it.
        return av_sync_pw_start(monitor.pipewire, "av_sync_probe", sink.c_str(), "2048/44100",
                                monitor_pipewire_process);
    return monitor_start_pulseaudio(sink);
}

static void monitor_stop(void)
{
    if (monitor.pipewire.loop) {
        av_sync_pw_stop(monitor.pipewire);
        return;
    }
    pa_threaded_mainloop_lock(monitor.server.loop);
    if (monitor.stream)
        pa_stream_disconnect(monitor.stream);
    pa_threaded_mainloop_unlock(monitor.server.loop);
    pa_threaded_mainloop_stop(monitor.server.loop);
}

// ---- the events --------------------------------------------------------------------------------

struct Measured {
    bool ok = false;
    std::string why;
    double sound = 0.0, picture = 0.0;  // monotonic seconds
    double poll = 0.0;                  // half the gap between the polls around the change
    double clock = 0.0;                 // spread of the play clock around the event
};

static Measured measure_event(int event_ms, const DecodedMusic &music, const ScreenWatch &watch)
{
    const std::vector<PatchSeen> &seen = watch.seen;
    Measured result;
    const StereoFrames &recording = monitor.recording;
    int64_t event = int64_t(event_ms) * 441 / 10;
    // The music around the event, sample for sample; shorter stretches when the server ran dry
    // close to it.
    int64_t at = -1;
    for (int64_t half : {22050, 4410, 1024, 256, 64}) {
        int64_t from = std::max<int64_t>(event - half, 0);
        int64_t found = find_music_in_recording(recording, music.sound, from, event + half - from, 0,
                                                recording.frames());
        if (found >= 0) {
            at = found + (event - from);
            break;
        }
    }
    if (at < 0) {
        result.why = "the music around the event is not in the recording";
        return result;
    }
    // When the recording's frame 0 was played, as the play clock reads around the event.
    std::vector<double> offsets;
    double offset = NAN;
    if (monitor.pipewire.loop) {
        // Each buffer has the time of its own graph cycle: the one that holds the event says
        // when it was played, whatever the capture missed before or after it. Its neighbours'
        // readings show how far the clock holds around it.
        auto after = std::upper_bound(monitor.clock.begin(), monitor.clock.end(), at,
                                      [](int64_t frame, const PlayedAt &read) { return frame < read.frame; });
        if (after != monitor.clock.begin()) {
            const size_t holding = size_t(after - monitor.clock.begin()) - 1;
            const PlayedAt &read = monitor.clock[holding];
            offset = read.played - double(read.frame) / 44100.0;
            for (size_t i = holding < 2 ? 0 : holding - 2; i < monitor.clock.size() && i <= holding + 2; i++)
                offsets.push_back(monitor.clock[i].played - double(monitor.clock[i].frame) / 44100.0);
        }
    } else {
        // The server's timing updates, ten a second: their median within a second of the event.
        for (const PlayedAt &read : monitor.clock)
            if (std::llabs(read.frame - at) < 44100)
                offsets.push_back(read.played - double(read.frame) / 44100.0);
        if (offsets.size() >= 5)
            offset = median(offsets);
    }
    if (std::isnan(offset)) {
        result.why = "too few readings of the play clock around the event";
        return result;
    }
    result.sound = offset + double(at) / 44100.0;
    result.clock = 0.5 * (percentile(offsets, 0.9) - percentile(offsets, 0.1));

    auto level_between = [&seen, &result](double from, double to) {
        std::vector<double> levels;
        for (const PatchSeen &patch : seen)
            if (patch.at >= result.sound + from && patch.at <= result.sound + to)
                levels.push_back(patch.level);
        return median(levels);
    };
    // The patch's level well before and well after: the picture may change up to a quarter of a
    // second either side of the sound and still be measured.
    double before = level_between(-0.8, -0.3), after = level_between(0.3, 0.8);
    if (!(std::fabs(after - before) >= 20.0)) {
        result.why = "the patch does not change clearly around the event";
        return result;
    }
    double middle = 0.5 * (before + after);
    auto past = [&](const PatchSeen &patch) {
        return after > before ? patch.level > middle : patch.level < middle;
    };
    // The first poll past the middle, staying there for three more polls.
    for (size_t i = 1; i + 3 < seen.size(); i++) {
        if (seen[i].at < result.sound - 0.3)
            continue;
        if (seen[i].at > result.sound + 0.3)
            break;
        if (past(seen[i]) && past(seen[i + 1]) && past(seen[i + 2]) && past(seen[i + 3])) {
            if (watch.frame > 0.0) {
                // Frames of the output: the picture was shown with the first frame that has it,
                // unless frames between the two readings went unseen.
                const double first = seen[i].at - seen[i - 1].at <= 1.5 * watch.frame
                                         ? seen[i].at
                                         : seen[i - 1].at + watch.frame;
                result.picture = 0.5 * (first + seen[i].at);
                result.poll = 0.5 * (seen[i].at - first);
            } else {
                result.picture = 0.5 * (seen[i - 1].at + seen[i].at);
                result.poll = 0.5 * (seen[i].at - seen[i - 1].at) + seen[i].half;
            }
            result.ok = true;
            return result;
        }
    }
    result.why = "the patch does not change within 300 ms of the sound";
    return result;
}

// The patch's sources, one a display system.
static const struct {
    const char *name;
    bool (*watch)(const ScreenAsk &ask, ScreenWatch &watch, std::string &error);
} screens[] = {{"x11", av_sync_screen_x11},
               {"wayland", av_sync_screen_wayland},
               {"mutter", av_sync_screen_mutter}};

int main(int argc, char **argv)
{
    const char *kind = getenv("VANTREL_SOUND_SERVER");
    std::string music_path, prefix = "_Vantrel_", sink = "vantrel_null", label = "run";
    std::string dump, server = kind && *kind ? kind : "pulseaudio", display = "x11";
    double seconds = 0.0, fx = 0.36, fy = 0.57;
    bool look = false, usage = false;
    std::vector<int> events = {10000, 29000, 52000};
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        if (option == "--look") {
            look = true;
            continue;
        }
        if (i + 1 >= argc) {
            usage = true;
            break;
        }
        std::string value = argv[++i];
        if (option == "--music")
            music_path = value;
        else if (option == "--seconds")
            seconds = atof(value.c_str());
        else if (option == "--window")
            prefix = value;
        else if (option == "--display")
            display = value;
        else if (option == "--sink")
            sink = value;
        else if (option == "--server")
            server = value;
        else if (option == "--label")
            label = value;
        else if (option == "--dump")
            dump = value;
        else if (option == "--patch")
            usage |= sscanf(value.c_str(), "%lf,%lf", &fx, &fy) != 2;
        else if (option == "--events")
            events = av_sync_events(value.c_str());
        else {
            fprintf(stderr, "av_sync_probe: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    auto screen = std::find_if(std::begin(screens), std::end(screens),
                               [&display](const auto &s) { return display == s.name; });
    if (usage || screen == std::end(screens) ||
        (!look && (music_path.empty() || !(seconds > 0.0) ||
                   (server != "pulseaudio" && server != "pipewire")))) {
        fprintf(stderr, "usage: av_sync_probe --music FILE.ogg --seconds N [--server pulseaudio|pipewire] "
                        "[--display x11|wayland] [--window PREFIX] [--sink NAME] [--patch FX,FY] "
                        "[--events MS,MS...] [--label TEXT] [--dump FILE]\n"
                        "       av_sync_probe --look [--display x11|wayland] [--window PREFIX] "
                        "[--patch FX,FY]\n");
        return 2;
    }
    ScreenWatch watch;
    std::string error;
    if (look) {
        // The window may be known a frame or two before it is on the screen.
        if (!screen->watch({prefix, fx, fy, 0.3}, watch, error)) {
            fprintf(stderr, "av_sync_probe: %s\n", error.c_str());
            return 2;
        }
        printf("level %.1f\n%s\n", watch.seen.back().level, watch.about.c_str());
        return 0;
    }
    DecodedMusic music;
    if (!decode_music(music_path, music, error)) {
        fprintf(stderr, "av_sync_probe: %s\n", error.c_str());
        return 2;
    }
    if (!monitor_start(server, sink, seconds)) {
        fprintf(stderr, "av_sync_probe: cannot record %s on %s\n", sink.c_str(), server.c_str());
        return 2;
    }
    if (!screen->watch({prefix, fx, fy, seconds}, watch, error)) {
        fprintf(stderr, "av_sync_probe: %s\n", error.c_str());
        _exit(2);
    }
    monitor_stop();
    const std::vector<PatchSeen> &seen = watch.seen;
    const std::vector<TitleSeen> &titles = watch.titles;

    if (!dump.empty()) {
        if (FILE *file = fopen(dump.c_str(), "w")) {
            for (const PatchSeen &patch : seen)
                fprintf(file, "patch %.6f %.1f\n", patch.at, patch.level);
            for (const PlayedAt &read : monitor.clock)
                fprintf(file, "played %lld %.6f\n", static_cast<long long>(read.frame), read.played);
            fclose(file);
        }
    }
    double gaps = 0.0;
    for (size_t i = 1; i < seen.size(); i++)
        gaps = std::max(gaps, seen[i].at - seen[i - 1].at);
    std::vector<double> rates;
    for (const TitleSeen &title : titles)
        if (title.fps > 0.0)
            rates.push_back(title.fps);
    printf("%s: on %s and %s, window \"%s\", patch polled %zu times in %.1f s (longest gap %.1f ms), "
           "%.1f s of sound recorded\n  patch: %s\n",
           label.c_str(), server.c_str(), display.c_str(),
           titles.empty() ? "" : titles.back().text.c_str(), seen.size(), seconds, gaps * 1000.0,
           double(monitor.recording.frames()) / 44100.0, watch.about.c_str());
    if (!rates.empty()) {
        printf("  frame rate from the title: median %.1f, from %.1f to %.1f\n", median(rates),
               percentile(rates, 0.0), percentile(rates, 1.0));
        printf("FPS %s %.1f %.1f %.1f\n", label.c_str(), median(rates), percentile(rates, 0.0),
               percentile(rates, 1.0));
    }
    int failed = 0;
    for (int event : events) {
        Measured m = measure_event(event, music, watch);
        if (!m.ok) {
            printf("  event %6d ms: not measured: %s\n", event, m.why.c_str());
            failed++;
            continue;
        }
        double offset = (m.picture - m.sound) * 1000.0;
        // The frame rate the title gave last before the event.
        double fps = 0.0;
        for (const TitleSeen &title : titles)
            if (title.at <= m.sound && title.fps > 0.0)
                fps = title.fps;
        printf("  event %6d ms: picture - sound = %+6.1f ms  (rig: polling +-%.1f ms, play clock "
               "+-%.1f ms)",
               event, offset, m.poll * 1000.0, m.clock * 1000.0);
        if (fps > 0.0)
            printf(" at %.1f FPS", fps);
        printf("\n");
        printf("RESULT %s %d %.2f %.2f %.2f %.6f %.6f %.1f %.2f\n", label.c_str(), event, offset,
               m.poll * 1000.0, m.clock * 1000.0, m.sound, m.picture, fps, watch.frame * 1000.0);
    }
    fflush(stdout);
    // The server's threads are left to the process's end.
    _exit(failed ? 1 : 0);
}
