// A source whose picture and sound are in step by construction, to check the probe: a plain
// window named "_Vantrel_ calibration" and a stream of the show's music around each event (two
// seconds either side). The window turns from light to dark, or back, at the moment the server's
// own play clock for the stream, polled every quarter of a millisecond, reaches the event's
// sample; the change is drawn at once: on X11 an Xlib window, filled and synced with the X
// server; on Wayland an SDL window (app id vantrel-calibration) cleared with OpenGL and swapped
// without waiting for the compositor's frame, so that the change is committed at once and
// shown with the output's next frame. So that the rig's own error can be told from the time the
// change takes to reach the screen, the source says for each event when its change was on the
// screen, by its own clocks: on X11 when the X server had drawn it (XSync returned); on Wayland
// when the compositor drew the output's frame that has it, as the frame callback asked for with
// the change says (its time in whole milliseconds of CLOCK_MONOTONIC under sway, taken as the
// middle of its millisecond; sway's headless outputs send no presentation feedback); against when
// the event's sample was played, as a line "SHOWN event_ms shown_minus_sound_ms" (nothing for an
// event whose frame callback did not come within a fifth of a second). The play clock is, on
// PulseAudio, the stream's timing as the server reports it (pa_stream_get_timing_info); on
// PipeWire, whose pulse stand-in does not say when a sample is heard, a native stream's: each
// buffer it fills is played at the time of the graph cycle, plus the delay to the device and
// what is queued before it (pw_stream_get_time_n). Measured by av_sync_probe, picture minus
// sound should be 0 within the rig's uncertainty.
//   av_sync_calibrate --music FILE.ogg [--server pulseaudio|pipewire] [--events MS,MS...]
//                     [--display x11|wayland]
//   av_sync_calibrate --still [--display x11|wayland]
// --server defaults to VANTREL_SOUND_SERVER, else pulseaudio; --display to x11. --still shows
// the window without sound until it is ended, blue 200 (red and green 40) but for a square of
// 24x24 around the probe's patch, red 200 (green and blue 40, luminance 87.8): a patch of known
// level, in its place, for checking the probe's eyes.
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <wayland-client.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "av_sync_common.h"
#include "av_sync_pipewire.h"
#include "heard_music.h"

static struct {
    AvSyncServer server;
    pa_stream *stream = nullptr;
    pa_operation *timing = nullptr;  // the timing update asked for last
    std::vector<short> sound;  // interleaved stereo
    size_t written = 0;        // samples
    // On PipeWire: the stream's first frame was played at `start`, monotonic seconds, as the
    // last buffer written says; NAN until one was.
    AvSyncPipewire pipewire;
    std::atomic<double> start{NAN};
} player;

// In PipeWire's realtime thread: the next buffer, and when its first frame will be played.
static void player_pipewire_process(pw_stream *stream)
{
    pw_buffer *buffer = pw_stream_dequeue_buffer(stream);
    if (!buffer)
        return;
    spa_data &data = buffer->buffer->datas[0];
    pw_time time{};
    if (!data.data || pw_stream_get_time_n(stream, &time, sizeof time) != 0 || time.rate.denom == 0) {
        pw_stream_queue_buffer(stream, buffer);
        return;
    }
    size_t frames = data.maxsize / (2 * sizeof(short));
    if (buffer->requested > 0)
        frames = std::min<size_t>(frames, buffer->requested);
    short *to = static_cast<short *>(data.data);
    const size_t first = player.written / 2;
    for (size_t i = 0; i < 2 * frames; i++, player.written++)
        to[i] = player.written < player.sound.size() ? player.sound[player.written] : 0;
    data.chunk->offset = 0;
    data.chunk->stride = 2 * sizeof(short);
    data.chunk->size = uint32_t(frames * 2 * sizeof(short));
    buffer->size = frames;
    // Queued and buffered are counted in frames of the stream, the delay in the graph's ticks.
    const double tick = double(time.rate.num) / double(time.rate.denom);
    const double played = time.now * 1e-9 + double(time.delay) * tick +
                          double(time.queued + time.buffered) / 44100.0;
    player.start.store(played - double(first) / 44100.0);
    pw_stream_queue_buffer(stream, buffer);
}

static void player_write(pa_stream *stream, size_t bytes, void *)
{
    std::vector<short> silence;
    while (bytes > 0) {
        size_t samples = bytes / sizeof(short);
        const short *from;
        if (player.written < player.sound.size()) {
            samples = std::min(samples, player.sound.size() - player.written);
            from = player.sound.data() + player.written;
        } else {
            silence.assign(samples, 0);
            from = silence.data();
        }
        pa_stream_write(stream, from, samples * sizeof(short), nullptr, 0, PA_SEEK_RELATIVE);
        player.written += samples;
        bytes -= samples * sizeof(short);
    }
}

static bool player_start(const std::string &kind)
{
    if (kind == "pipewire")
        // About the buffering of a game or a player, as on PulseAudio.
        return av_sync_pw_start(player.pipewire, "av_sync_calibrate", nullptr, "1024/44100",
                                player_pipewire_process);
    AvSyncServer &server = player.server;
    bool ok = av_sync_connect(server, "av_sync_calibrate");
    if (ok) {
        pa_sample_spec format{PA_SAMPLE_S16LE, 44100, 2};
        player.stream = pa_stream_new(server.context, "av_sync_calibrate", &format, nullptr);
        pa_stream_set_write_callback(player.stream, player_write, nullptr);
        pa_stream_set_state_callback(player.stream, av_sync_stream_signal, &server);
        // About the buffering of a game or a player: 50 ms in all.
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = 2205 * 4;
        attr.prebuf = attr.minreq = attr.fragsize = uint32_t(-1);
        ok = pa_stream_connect_playback(
                 player.stream, nullptr, &attr,
                 pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE |
                                   PA_STREAM_ADJUST_LATENCY),
                 nullptr, nullptr) == 0 &&
             av_sync_stream_ready(server, player.stream);
    }
    pa_threaded_mainloop_unlock(server.loop);
    return ok;
}

// Seconds of the stream played by now, on the server's clock; negative before it starts. On
// PulseAudio, from the server's last timing update as it is (libpulse's smoothing of it may go
// astray for a while): by its timestamp, the sink had read `read_index` bytes of the stream and
// held `sink_usec` of them not yet played, the answer taking `transport_usec` to come. A new
// update is asked for at every look.
static double player_time(void)
{
    if (player.pipewire.loop) {
        double start = player.start.load();
        return std::isnan(start) ? -1.0 : av_sync_seconds() - start;
    }
    double played = -1.0;
    pa_threaded_mainloop_lock(player.server.loop);
    av_sync_ask_timing(player.stream, player.timing);
    const pa_timing_info *timing = pa_stream_get_timing_info(player.stream);
    if (timing && !timing->read_index_corrupt && timing->read_index > 0 && timing->playing)
        played = double(timing->read_index) / (4.0 * 44100.0) +
                 1e-6 * (double(timing->transport_usec) - double(timing->sink_usec)) +
                 av_sync_timing_age(timing);
    pa_threaded_mainloop_unlock(player.server.loop);
    return played;
}

// ---- the window -------------------------------------------------------------------------------

static struct {
    bool wayland = false;
    Display *display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    SDL_Window *sdl = nullptr;
    // On Wayland, SDL's connection and surface, and the frame callback asked for on a queue of
    // our own, beside SDL's.
    wl_display *connection = nullptr;
    wl_surface *surface = nullptr;  // a wrapper of SDL's, on our queue
    wl_event_queue *queue = nullptr;
    bool drawn = false;
    uint32_t drawn_ms = 0;
} shown;

static void window_drawn(void *, wl_callback *callback, uint32_t ms)
{
    shown.drawn = true;
    shown.drawn_ms = ms;
    wl_callback_destroy(callback);
}

static const wl_callback_listener window_frame = {window_drawn};

static void window_feedback_open(void)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(shown.sdl, &info) || info.subsystem != SDL_SYSWM_WAYLAND)
        return;
    shown.connection = info.info.wl.display;
    shown.queue = wl_display_create_queue(shown.connection);
    shown.surface = static_cast<wl_surface *>(wl_proxy_create_wrapper(info.info.wl.surface));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(shown.surface), shown.queue);
}

// Dispatches our queue until the frame callback came, a fifth of a second at most.
static void window_wait_drawn(void)
{
    const double give_up = av_sync_seconds() + 0.2;
    while (!shown.drawn && av_sync_seconds() < give_up) {
        while (wl_display_prepare_read_queue(shown.connection, shown.queue) != 0)
            wl_display_dispatch_queue_pending(shown.connection, shown.queue);
        wl_display_flush(shown.connection);
        pollfd fd{wl_display_get_fd(shown.connection), POLLIN, 0};
        if (poll(&fd, 1, 10) > 0)
            wl_display_read_events(shown.connection);
        else
            wl_display_cancel_read(shown.connection);
        wl_display_dispatch_queue_pending(shown.connection, shown.queue);
    }
}

static bool window_open(bool wayland)
{
    shown.wayland = wayland;
    if (wayland) {
        setenv("SDL_VIDEODRIVER", "wayland", 1);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", "vantrel-calibration", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            fprintf(stderr, "av_sync_calibrate: no Wayland window: %s\n", SDL_GetError());
            return false;
        }
        shown.sdl = SDL_CreateWindow("_Vantrel_ calibration", SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, 800, 600, SDL_WINDOW_OPENGL);
        if (!shown.sdl || !SDL_GL_CreateContext(shown.sdl)) {
            fprintf(stderr, "av_sync_calibrate: no Wayland window: %s\n", SDL_GetError());
            return false;
        }
        SDL_GL_SetSwapInterval(0);
        window_feedback_open();
        return true;
    }
    shown.display = XOpenDisplay(nullptr);
    if (!shown.display) {
        fprintf(stderr, "av_sync_calibrate: no X display\n");
        return false;
    }
    int screen = DefaultScreen(shown.display);
    shown.window = XCreateSimpleWindow(shown.display, RootWindow(shown.display, screen), 0, 0, 800,
                                       600, 0, BlackPixel(shown.display, screen),
                                       BlackPixel(shown.display, screen));
    XStoreName(shown.display, shown.window, "_Vantrel_ calibration");
    XMapWindow(shown.display, shown.window);
    shown.gc = XCreateGC(shown.display, shown.window, 0, nullptr);
    return true;
}

// The probe's patch, 8x8 around 36 % across and 57 % down the window, with 8 to spare each side.
static const int patch_box[4] = {276, 330, 24, 24};

// The whole window in one colour, 0xRRGGBB, on the screen when it returns (X11) or handed to the
// compositor (Wayland); with `patch`, the square around the probe's patch in that one. With
// `when`: the moment it was on the screen, NAN when not known.
static void window_paint(unsigned long colour, long patch = -1, double *when = nullptr)
{
    if (when)
        *when = NAN;
    if (shown.wayland) {
        const bool feedback = when && shown.surface;
        if (feedback) {
            shown.drawn = false;
            wl_callback_add_listener(wl_surface_frame(shown.surface), &window_frame, nullptr);
        }
        auto clear = [](unsigned long rgb) {
            glClearColor(float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f,
                         float(rgb & 255) / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        };
        clear(colour);
        if (patch >= 0) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(patch_box[0], 600 - patch_box[1] - patch_box[3], patch_box[2], patch_box[3]);
            clear((unsigned long)patch);
            glDisable(GL_SCISSOR_TEST);
        }
        SDL_GL_SwapWindow(shown.sdl);
        if (feedback) {
            window_wait_drawn();
            if (shown.drawn) {
                // Back from whole milliseconds to our clock: the callback came a moment ago.
                const uint64_t now_ms = uint64_t(av_sync_seconds() * 1000.0);
                const int32_t ago = int32_t(uint32_t(now_ms) - shown.drawn_ms);
                *when = (double(now_ms) - double(ago) + 0.5) / 1000.0;
            }
        }
        return;
    }
    XSetForeground(shown.display, shown.gc, colour);
    XFillRectangle(shown.display, shown.window, shown.gc, 0, 0, 800, 600);
    if (patch >= 0) {
        XSetForeground(shown.display, shown.gc, (unsigned long)patch);
        XFillRectangle(shown.display, shown.window, shown.gc, patch_box[0], patch_box[1],
                       patch_box[2], patch_box[3]);
    }
    XSync(shown.display, False);
    if (when)
        *when = av_sync_seconds();
}

// Answers the window system now and then; false once the window was asked to close.
static bool window_events(void)
{
    if (!shown.wayland)
        return true;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (event.type == SDL_QUIT)
            return false;
    return true;
}

int main(int argc, char **argv)
{
    const char *kind = getenv("VANTREL_SOUND_SERVER");
    std::string music_path, server = kind && *kind ? kind : "pulseaudio", display = "x11";
    std::vector<int> events = {10000, 29000, 52000};
    bool still = false, usage = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--still") == 0)
            still = true;
        else if (i + 1 >= argc)
            usage = true;
        else if (strcmp(argv[i], "--music") == 0)
            music_path = argv[++i];
        else if (strcmp(argv[i], "--events") == 0)
            events = av_sync_events(argv[++i]);
        else if (strcmp(argv[i], "--server") == 0)
            server = argv[++i];
        else if (strcmp(argv[i], "--display") == 0)
            display = argv[++i];
        else
            usage = true;
    }
    DecodedMusic music;
    std::string error;
    if (usage || (display != "x11" && display != "wayland") ||
        (!still && (music_path.empty() || (server != "pulseaudio" && server != "pipewire") ||
                    !decode_music(music_path, music, error)))) {
        fprintf(stderr, "av_sync_calibrate: %s\n",
                error.empty() ? "usage: av_sync_calibrate --music FILE.ogg "
                                "[--server pulseaudio|pipewire] [--events MS,...] "
                                "[--display x11|wayland]\n"
                                "       av_sync_calibrate --still [--display x11|wayland]"
                              : error.c_str());
        return 2;
    }
    if (still) {
        if (!window_open(display == "wayland"))
            return 2;
        // Painted again now and then: a window manager may have cleared it meanwhile.
        while (window_events()) {
            window_paint(0x2828C8, 0xC82828);
            timespec tick{0, 100000000};
            nanosleep(&tick, nullptr);
        }
        return 0;
    }

    // Half a second of silence, then two seconds of music either side of each event.
    const int64_t rate = 44100, lead = rate / 2, half = 2 * rate;
    std::vector<double> event_at;
    player.sound.assign(size_t(lead) * 2, 0);
    for (int event : events) {
        int64_t centre = int64_t(event) * rate / 1000;
        int64_t from = std::max<int64_t>(centre - half, 0);
        int64_t to = std::min<int64_t>(centre + half, music.sound.frames());
        event_at.push_back(double(player.sound.size() / 2 + size_t(centre - from)) / rate);
        player.sound.insert(player.sound.end(), music.sound.samples.begin() + 2 * from,
                            music.sound.samples.begin() + 2 * to);
    }
    double length = double(player.sound.size() / 2) / rate;

    if (!window_open(display == "wayland"))
        return 2;
    bool light = true;
    window_paint(0xC8C8C8);
    // Give the probe time to find the window before the sound starts.
    timespec pause{1, 0};
    nanosleep(&pause, nullptr);

    if (!player_start(server)) {
        fprintf(stderr, "av_sync_calibrate: cannot play through the sound server\n");
        return 2;
    }
    size_t next = 0;
    unsigned looks = 0;
    std::vector<double> shown_after(event_at.size(), NAN);  // on the screen, after the sound
    double give_up = av_sync_seconds() + length + 10.0;
    while (av_sync_seconds() < give_up) {
        double played = player_time();
        if (next < event_at.size() && played >= event_at[next]) {
            // When the event's sample was played, by the stream's clock as just read.
            const double sound = av_sync_seconds() - (played - event_at[next]);
            light = !light;
            double on_screen;
            window_paint(light ? 0xC8C8C8 : 0x101010, -1, &on_screen);
            shown_after[next] = on_screen - sound;
            next++;
        }
        if (played > length + 0.5)
            break;
        if (++looks % 40 == 0)
            window_events();
        timespec tick{0, 250000};
        nanosleep(&tick, nullptr);
    }
    for (size_t i = 0; i < next; i++)
        if (!std::isnan(shown_after[i]))
            printf("SHOWN %d %.2f\n", events[i], shown_after[i] * 1000.0);
    printf("calibration: %zu of %zu events shown\n", next, event_at.size());
    fflush(stdout);
    _exit(next == event_at.size() ? 0 : 1);
}
