// The probe's screen under mutter (scripts/with-mutter.sh), which lists no windows and offers no
// screen copies but through its screen casts: a ScreenCast session of its monitor
// (org.gnome.Mutter.ScreenCast on the session bus, RecordMonitor), whose frames come through
// PipeWire. Each buffer carries the moment mutter showed that frame (its header's pts, on
// CLOCK_MONOTONIC); mutter sends a frame whenever the monitor's picture changes, so each
// reading is one frame the monitor showed, and the picture changes nowhere in between.
// The window is found on the first frames: the box that differs from mutter's background, which
// only the window under measure covers; its title cannot be read, so no frame rate comes from it
// (run.sh takes the program's from its clock log).
// Leaves out: cursors, monitors other than the first, DMA buffers (the session asks for memory
// it can map).
// Stands on: GIO's D-Bus, libpipewire (VANTREL_TEST_CAST_REMOTE: mutter's own daemon's socket,
// which scripts/with-mutter.sh gives).
#include <gio/gio.h>
#include <pipewire/pipewire.h>
#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "av_sync_common.h"
#include "av_sync_screen.h"

static struct {
    pw_thread_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    spa_hook listener{};
    spa_video_info_raw format{};
    bool formatted = false;
    std::mutex lock;
    // What the first frames said of the window, and where the patch is once it is found.
    bool found = false;
    int box[4] = {0, 0, 0, 0};
    int region[4] = {0, 0, 0, 0};
    double fx = 0.0, fy = 0.0;
    double box_since = -1.0;  // since when the first frames have shown the box as it is
    double last_frame = 0.0;
    std::vector<PatchSeen> seen;
    std::vector<double> lags;  // the reading after the frame's moment
} screen_mu;

static void screen_mu_param_changed(void *, uint32_t id, const spa_pod *param)
{
    if (!param || id != SPA_PARAM_Format)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0)
        return;
    {
        std::lock_guard<std::mutex> hold(screen_mu.lock);
        screen_mu.format = info;
        screen_mu.formatted = true;
    }
    // Buffers with a header: it carries the moment mutter showed the frame.
    uint8_t room[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
    const spa_pod *meta = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    pw_stream_update_params(screen_mu.stream, &meta, 1);
}

// Pixels of 32 bits; where red lies in them.
static int screen_mu_red_byte(void)
{
    switch (screen_mu.format.format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
        return 2;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
        return 0;
    default:
        return -1;
    }
}

// Whether a pixel differs clearly from the background, a smooth gradient that the window leaves
// bare at both ends of its row.
static bool screen_mu_apart(const uint8_t *row, int width, int x)
{
    const uint8_t *end = row + 4 * (width - 1), *p = row + 4 * x;
    double along = double(x) / double(width - 1), off = 0.0;
    for (int c = 0; c < 3; c++)
        off += std::fabs(double(p[c]) - (row[c] + along * (double(end[c]) - row[c])));
    return off > 40.0;
}

// The window's box on a frame: the rows and columns most of whose pixels stand apart from the
// background (a shadow's fading edge does not). Without decorations (run.sh starts the programs
// with none) the box is the window's own picture.
static bool screen_mu_find(const uint8_t *pixels, int width, int height, int stride)
{
    std::vector<int> rows(size_t(height), 0), columns(size_t(width), 0);
    for (int y = 0; y < height; y++) {
        const uint8_t *row = pixels + size_t(y) * size_t(stride);
        for (int x = 1; x < width - 1; x++)
            if (screen_mu_apart(row, width, x)) {
                rows[size_t(y)]++;
                columns[size_t(x)]++;
            }
    }
    int most_row = *std::max_element(rows.begin(), rows.end());
    int most_column = *std::max_element(columns.begin(), columns.end());
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; y++)
        if (rows[size_t(y)] * 2 > most_row) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    for (int x = 0; x < width; x++)
        if (columns[size_t(x)] * 2 > most_column) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    if (right - left < 64 || bottom - top < 64)
        return false;
    int box[4] = {left, top, right + 1 - left, bottom + 1 - top};
    memcpy(screen_mu.box, box, sizeof box);
    screen_mu.region[0] = std::clamp(box[0] + int(screen_mu.fx * box[2]) - 4, 0, width - 8);
    screen_mu.region[1] = std::clamp(box[1] + int(screen_mu.fy * box[3]) - 4, 0, height - 8);
    screen_mu.region[2] = screen_mu.region[3] = 8;
    return true;
}

static void screen_mu_process(void *)
{
    pw_buffer *buffer = pw_stream_dequeue_buffer(screen_mu.stream);
    if (!buffer)
        return;
    double answered = av_sync_seconds();
    spa_buffer *b = buffer->buffer;
    spa_meta_header *header =
        static_cast<spa_meta_header *>(spa_buffer_find_meta_data(b, SPA_META_Header, sizeof *header));
    const uint8_t *pixels = static_cast<const uint8_t *>(b->datas[0].data);
    std::lock_guard<std::mutex> hold(screen_mu.lock);
    int width = int(screen_mu.format.size.width), height = int(screen_mu.format.size.height);
    int stride = b->datas[0].chunk ? b->datas[0].chunk->stride : 0;
    int red = screen_mu_red_byte();
    if (pixels && screen_mu.formatted && red >= 0 && stride >= 4 * width && width > 16 &&
        height > 16 && b->datas[0].chunk->size > 0) {
        pixels += b->datas[0].chunk->offset;
        // mutter brings a window in with an animation: the box counts once it has stood still
        // for half a second, frames coming or not; what was read in a box that moved is dropped.
        if (!screen_mu.found) {
            int before[4];
            memcpy(before, screen_mu.box, sizeof before);
            if (!screen_mu_find(pixels, width, height, stride)) {
                screen_mu.box_since = -1.0;
            } else if (memcmp(before, screen_mu.box, sizeof before) != 0 || screen_mu.box_since < 0.0) {
                screen_mu.box_since = answered;
                screen_mu.seen.clear();
                screen_mu.lags.clear();
            } else {
                screen_mu.found = answered - screen_mu.box_since >= 0.5;
            }
        }
        screen_mu.last_frame = answered;
        if (screen_mu.box_since >= 0.0) {
            double sum = 0.0;
            for (int y = 0; y < 8; y++) {
                const uint8_t *row = pixels + size_t(screen_mu.region[1] + y) * size_t(stride) +
                                     4 * size_t(screen_mu.region[0]);
                for (int x = 0; x < 8; x++)
                    sum += av_sync_luminance(row[4 * x + red], row[4 * x + 1], row[4 * x + 2 - red]);
            }
            double shown = header && header->pts > 0 ? double(header->pts) * 1e-9 : answered;
            screen_mu.lags.push_back(answered - shown);
            screen_mu.seen.push_back({shown, 0.0, sum / 64.0});
        }
    }
    pw_stream_queue_buffer(screen_mu.stream, buffer);
}

static const pw_stream_events screen_mu_events = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.param_changed = screen_mu_param_changed;
    events.process = screen_mu_process;
    return events;
}();

static void screen_mu_stream_added(GDBusConnection *, const char *, const char *, const char *,
                                   const char *, GVariant *parameters, gpointer data)
{
    g_variant_get(parameters, "(u)", static_cast<guint32 *>(data));
}

static GVariant *screen_mu_call(GDBusConnection *bus, const char *path, const char *interface,
                                const char *method, GVariant *args, std::string &error)
{
    GError *failure = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(bus, "org.gnome.Mutter.ScreenCast", path,
                                                  interface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure);
    if (!reply) {
        error = std::string("mutter's ScreenCast ") + method + ": " + failure->message;
        g_error_free(failure);
    }
    return reply;
}

// The PipeWire node of a cast of the first monitor, or 0 with `error` said.
static guint32 screen_mu_cast(GDBusConnection *bus, std::string &error)
{
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("a{sv}"));
    GVariant *made = screen_mu_call(bus, "/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast",
                                    "CreateSession", g_variant_new("(a{sv})", &none), error);
    if (!made)
        return 0;
    const char *session_path;
    g_variant_get(made, "(&o)", &session_path);
    std::string session = session_path;
    g_variant_unref(made);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "cursor-mode", g_variant_new_uint32(0));
    GVariant *recorded = screen_mu_call(bus, session.c_str(), "org.gnome.Mutter.ScreenCast.Session",
                                        "RecordMonitor", g_variant_new("(sa{sv})", "", &properties),
                                        error);
    if (!recorded)
        return 0;
    const char *stream_path;
    g_variant_get(recorded, "(&o)", &stream_path);
    guint32 node = 0;
    guint watch = g_dbus_connection_signal_subscribe(
        bus, nullptr, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", stream_path,
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, screen_mu_stream_added, &node, nullptr);
    g_variant_unref(recorded);
    GVariant *started = screen_mu_call(bus, session.c_str(), "org.gnome.Mutter.ScreenCast.Session",
                                       "Start", nullptr, error);
    if (!started)
        return 0;
    g_variant_unref(started);
    double give_up = av_sync_seconds() + 10.0;
    while (!node && av_sync_seconds() < give_up)
        g_main_context_iteration(nullptr, FALSE) || (av_sync_sleep_until(av_sync_seconds() + 0.005), true);
    g_dbus_connection_signal_unsubscribe(bus, watch);
    if (!node)
        error = "mutter's screen cast gave no PipeWire stream";
    return node;
}

bool av_sync_screen_mutter(const ScreenAsk &ask, ScreenWatch &watch, std::string &error)
{
    GError *failure = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (!bus) {
        error = std::string("no session bus: ") + failure->message;
        return false;
    }
    guint32 node = screen_mu_cast(bus, error);
    if (!node)
        return false;
    screen_mu.fx = ask.fx;
    screen_mu.fy = ask.fy;
    pw_init(nullptr, nullptr);
    screen_mu.loop = pw_thread_loop_new("av_sync_probe", nullptr);
    pw_thread_loop_lock(screen_mu.loop);
    pw_thread_loop_start(screen_mu.loop);
    // mutter's PipeWire, which is not the sound server's.
    const char *remote = getenv("VANTREL_TEST_CAST_REMOTE");
    pw_context *context = pw_context_new(pw_thread_loop_get_loop(screen_mu.loop), nullptr, 0);
    pw_core *core = context ? pw_context_connect(context,
                                                 remote && *remote
                                                     ? pw_properties_new(PW_KEY_REMOTE_NAME, remote, nullptr)
                                                     : nullptr,
                                                 0)
                            : nullptr;
    if (!core) {
        pw_thread_loop_unlock(screen_mu.loop);
        error = std::string("no PipeWire at ") + (remote ? remote : "the default socket");
        return false;
    }
    screen_mu.stream = pw_stream_new(core, "av_sync_probe",
                                     pw_properties_new(PW_KEY_MEDIA_TYPE, "Video",
                                                       PW_KEY_MEDIA_CATEGORY, "Capture",
                                                       PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    pw_stream_add_listener(screen_mu.stream, &screen_mu.listener, &screen_mu_events, nullptr);
    uint8_t room[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
    spa_rectangle least = SPA_RECTANGLE(1, 1), most = SPA_RECTANGLE(8192, 8192),
                  size = SPA_RECTANGLE(1024, 768);
    spa_fraction rate = SPA_FRACTION(60, 1), no_rate = SPA_FRACTION(0, 1),
                 top_rate = SPA_FRACTION(1000, 1);
    const spa_pod *params[1] = {static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                                                         SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx,
                                                         SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &least, &most),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &no_rate, &top_rate)))};
    int connected = pw_stream_connect(screen_mu.stream, PW_DIRECTION_INPUT, node,
                                      pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT |
                                                      PW_STREAM_FLAG_MAP_BUFFERS),
                                      params, 1);
    pw_thread_loop_unlock(screen_mu.loop);
    if (connected < 0) {
        error = "cannot take mutter's screen cast from PipeWire (PIPEWIRE_RUNTIME_DIR)";
        return false;
    }
    double give_up = av_sync_seconds() + 60.0;
    while (av_sync_seconds() < give_up) {
        {
            std::lock_guard<std::mutex> hold(screen_mu.lock);
            if (!screen_mu.found && screen_mu.box_since >= 0.0 &&
                av_sync_seconds() - screen_mu.last_frame >= 0.5)
                screen_mu.found = true;
            if (screen_mu.found)
                break;
        }
        av_sync_sleep_until(av_sync_seconds() + 0.02);
    }
    bool found;
    {
        std::lock_guard<std::mutex> hold(screen_mu.lock);
        found = screen_mu.found;
    }
    if (!found) {
        error = "no window on mutter's monitor: nothing there but its background";
        return false;
    }
    watch.titles.push_back(av_sync_title(av_sync_seconds(), ask.prefix.c_str()));
    av_sync_sleep_until(av_sync_seconds() + std::max(ask.seconds, 0.1));
    pw_thread_loop_lock(screen_mu.loop);
    pw_stream_disconnect(screen_mu.stream);
    pw_thread_loop_unlock(screen_mu.loop);
    std::lock_guard<std::mutex> hold(screen_mu.lock);
    if (screen_mu.seen.empty()) {
        error = "mutter's screen cast sent no frame";
        return false;
    }
    // A frame comes only when the monitor's picture changes; in between it shows the last one,
    // read again here at every refresh.
    const double refresh = 1.0 / 60.0;
    for (size_t i = 0; i < screen_mu.seen.size(); i++) {
        watch.seen.push_back(screen_mu.seen[i]);
        double next = i + 1 < screen_mu.seen.size() ? screen_mu.seen[i + 1].at : screen_mu.seen[i].at;
        for (double at = screen_mu.seen[i].at + refresh; at < next - 0.5 * refresh; at += refresh)
            watch.seen.push_back({at, 0.0, screen_mu.seen[i].level});
    }
    std::vector<double> lags = screen_mu.lags;
    std::sort(lags.begin(), lags.end());
    const double lag = lags[lags.size() / 2], worst = lags.back();
    const bool our_clock = lags.front() >= 0.0 && worst < 0.1;
    watch.frame = our_clock ? refresh : 0.0;
    char about[320];
    snprintf(about, sizeof about,
             "8x8 pixels at %d,%d of the window at %d,%d %dx%d on mutter's monitor, from its screen "
             "cast; each frame in %.1f ms after mutter showed it (at most %.1f): %s",
             screen_mu.region[0], screen_mu.region[1], screen_mu.box[0], screen_mu.box[1],
             screen_mu.box[2], screen_mu.box[3], lag * 1000.0, worst * 1000.0,
             our_clock ? "each placed at its frame's moment" : "each placed where it was read");
    watch.about = about;
    return true;
}
