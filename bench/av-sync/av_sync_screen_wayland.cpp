// The probe's screen on Wayland, under sway or another wlroots compositor that offers
// wlr-screencopy: the window is found in sway's tree (swaymsg and jq) by its title, its box in
// the output's logical units; then a patch of 8x8 logical units over it is copied from the
// output frame after frame (capture_output_region, one copy asked for as soon as the last one
// is in, so that no frame the output shows is missed). Each copy asks the compositor for a
// frame of its own, so the output draws every frame while the probe watches.
// Each reading is placed at the moment the compositor gives in its `ready` event: the moment it
// committed the output's frame that the copy was taken from, on CLOCK_MONOTONIC (wlroots),
// the moment that frame was shown. The moment of reading would add the copy and the answer's
// way to the probe. That the two clocks agree is checked: the reading must come after the frame,
// by less than a tenth of a second; else the moments of reading are taken, as polls.
// The title is read from the tree every half second on a thread of its own, so that the copies
// go on meanwhile.
// Leaves out: dmabuf copies, outputs other than the first one offered (the compositor's rig has
// one output).
// Stands on: libwayland-client, the wlr-screencopy protocol's generated code, swaymsg and jq.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "av_sync_common.h"
#include "av_sync_screen.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

static struct {
    wl_display *display = nullptr;
    wl_output *output = nullptr;
    wl_shm *shm = nullptr;
    zwlr_screencopy_manager_v1 *manager = nullptr;
    uint32_t manager_version = 0;
    int32_t refresh_mhz = 0;  // the output's current mode
    // The frame at hand: what the compositor offers for it, and how it ended.
    bool shm_offered = false, offers_done = false, ready = false, failed = false;
    uint32_t format = 0, width = 0, height = 0, stride = 0;
    double shown = 0.0;
    // The buffer copied into, kept from frame to frame while the offer stays the same.
    wl_buffer *buffer = nullptr;
    void *pixels = nullptr;
    size_t size = 0;
    uint32_t buffer_format = 0, buffer_width = 0, buffer_height = 0, buffer_stride = 0;
} screen_wl;

static void screen_wl_global(void *, wl_registry *registry, uint32_t name, const char *interface,
                             uint32_t version)
{
    if (strcmp(interface, wl_output_interface.name) == 0 && !screen_wl.output)
        screen_wl.output = static_cast<wl_output *>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        screen_wl.shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
        screen_wl.manager_version = std::min<uint32_t>(version, 3);
        screen_wl.manager = static_cast<zwlr_screencopy_manager_v1 *>(wl_registry_bind(
            registry, name, &zwlr_screencopy_manager_v1_interface, screen_wl.manager_version));
    }
}

static void screen_wl_global_remove(void *, wl_registry *, uint32_t) {}

static const wl_registry_listener screen_wl_registry = {screen_wl_global, screen_wl_global_remove};

static void screen_wl_geometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t,
                               const char *, const char *, int32_t) {}

static void screen_wl_mode(void *, wl_output *, uint32_t flags, int32_t, int32_t, int32_t refresh)
{
    if (flags & WL_OUTPUT_MODE_CURRENT)
        screen_wl.refresh_mhz = refresh;
}

static void screen_wl_done(void *, wl_output *) {}
static void screen_wl_scale(void *, wl_output *, int32_t) {}

static const wl_output_listener screen_wl_output = {screen_wl_geometry, screen_wl_mode,
                                                    screen_wl_done, screen_wl_scale, nullptr,
                                                    nullptr};

static void screen_wl_buffer(void *, zwlr_screencopy_frame_v1 *, uint32_t format, uint32_t width,
                             uint32_t height, uint32_t stride)
{
    screen_wl.shm_offered = true;
    screen_wl.format = format;
    screen_wl.width = width;
    screen_wl.height = height;
    screen_wl.stride = stride;
}

static void screen_wl_flags(void *, zwlr_screencopy_frame_v1 *, uint32_t) {}

static void screen_wl_ready(void *, zwlr_screencopy_frame_v1 *, uint32_t sec_hi, uint32_t sec_lo,
                            uint32_t nsec)
{
    screen_wl.ready = true;
    screen_wl.shown = double((uint64_t(sec_hi) << 32) | sec_lo) + double(nsec) * 1e-9;
}

static void screen_wl_failed(void *, zwlr_screencopy_frame_v1 *)
{
    screen_wl.failed = true;
}

static void screen_wl_damage(void *, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t,
                             uint32_t) {}
static void screen_wl_dmabuf(void *, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t) {}

static void screen_wl_offers_done(void *, zwlr_screencopy_frame_v1 *)
{
    screen_wl.offers_done = true;
}

static const zwlr_screencopy_frame_v1_listener screen_wl_frame = {
    screen_wl_buffer, screen_wl_flags,  screen_wl_ready,      screen_wl_failed,
    screen_wl_damage, screen_wl_dmabuf, screen_wl_offers_done};

// The first window in sway's tree whose title starts with `prefix`: its box in its output's
// logical units and its title, one line "X Y WIDTH HEIGHT TITLE"; false when there is none.
static bool screen_wl_find(const std::string &prefix, int box[4], std::string &title)
{
    setenv("AV_SYNC_WINDOW", prefix.c_str(), 1);
    FILE *tree = popen(
        "swaymsg -t get_tree -r 2>/dev/null | jq -r '.nodes[] | select(.type == \"output\") |"
        " . as $output | .. | objects | select(.type? == \"con\" or .type? == \"floating_con\") |"
        " select((.name // \"\") | startswith($ENV.AV_SYNC_WINDOW)) |"
        " \"\\(.rect.x - $output.rect.x) \\(.rect.y - $output.rect.y) \\(.rect.width)"
        " \\(.rect.height) \\(.name)\"' 2>/dev/null",
        "r");
    if (!tree)
        return false;
    char line[1024];
    bool found = false;
    if (fgets(line, sizeof line, tree)) {
        int used = 0;
        if (sscanf(line, "%d %d %d %d %n", &box[0], &box[1], &box[2], &box[3], &used) == 4 &&
            box[2] > 0 && box[3] > 0) {
            title = line + used;
            while (!title.empty() && title.back() == '\n')
                title.pop_back();
            found = true;
        }
    }
    while (fgets(line, sizeof line, tree)) {}
    pclose(tree);
    return found;
}

// A shared-memory buffer for the frame at hand, unless the last one has its size and format.
static bool screen_wl_make_buffer(void)
{
    if (screen_wl.buffer && screen_wl.buffer_format == screen_wl.format &&
        screen_wl.buffer_width == screen_wl.width && screen_wl.buffer_height == screen_wl.height &&
        screen_wl.buffer_stride == screen_wl.stride)
        return true;
    if (screen_wl.buffer) {
        wl_buffer_destroy(screen_wl.buffer);
        munmap(screen_wl.pixels, screen_wl.size);
        screen_wl.buffer = nullptr;
    }
    screen_wl.size = size_t(screen_wl.stride) * screen_wl.height;
    int fd = memfd_create("av_sync_probe", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(screen_wl.size)) != 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    screen_wl.pixels = mmap(nullptr, screen_wl.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (screen_wl.pixels == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool *pool = wl_shm_create_pool(screen_wl.shm, fd, int32_t(screen_wl.size));
    screen_wl.buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(screen_wl.width),
                                                 int32_t(screen_wl.height),
                                                 int32_t(screen_wl.stride), screen_wl.format);
    wl_shm_pool_destroy(pool);
    close(fd);
    screen_wl.buffer_format = screen_wl.format;
    screen_wl.buffer_width = screen_wl.width;
    screen_wl.buffer_height = screen_wl.height;
    screen_wl.buffer_stride = screen_wl.stride;
    return true;
}

// The copied patch's mean luminance, or a negative number for a format it does not know.
static double screen_wl_level(void)
{
    // Little-endian words: XRGB8888 holds red in bits 16 to 23, XBGR8888 in bits 0 to 7.
    int red_shift;
    switch (screen_wl.format) {
    case WL_SHM_FORMAT_ARGB8888:
    case WL_SHM_FORMAT_XRGB8888:
        red_shift = 16;
        break;
    case WL_SHM_FORMAT_ABGR8888:
    case WL_SHM_FORMAT_XBGR8888:
        red_shift = 0;
        break;
    default:
        return -1.0;
    }
    double sum = 0.0;
    for (uint32_t y = 0; y < screen_wl.height; y++) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(
            static_cast<const uint8_t *>(screen_wl.pixels) + size_t(y) * screen_wl.stride);
        for (uint32_t x = 0; x < screen_wl.width; x++)
            sum += av_sync_luminance((row[x] >> red_shift) & 255, (row[x] >> 8) & 255,
                                     (row[x] >> (16 - red_shift)) & 255);
    }
    return sum / double(screen_wl.width * screen_wl.height);
}

// One copy of the region from the next frame the output shows: false with `error` said when
// the compositor refused it or went away.
static bool screen_wl_copy(const int region[4], std::string &error)
{
    zwlr_screencopy_frame_v1 *frame = zwlr_screencopy_manager_v1_capture_output_region(
        screen_wl.manager, 0, screen_wl.output, region[0], region[1], region[2], region[3]);
    screen_wl.shm_offered = screen_wl.offers_done = screen_wl.ready = screen_wl.failed = false;
    zwlr_screencopy_frame_v1_add_listener(frame, &screen_wl_frame, nullptr);
    // Before version 3 the shared-memory offer is all there is.
    while (!screen_wl.failed &&
           !(screen_wl.shm_offered && (screen_wl.offers_done || screen_wl.manager_version < 3)) &&
           !(screen_wl.offers_done && !screen_wl.shm_offered))
        if (wl_display_dispatch(screen_wl.display) < 0) {
            error = "the compositor closed the connection";
            return false;
        }
    bool ok = !screen_wl.failed && screen_wl.shm_offered;
    if (!ok)
        error = "the compositor offers no shared-memory copy of its output";
    else if (!(ok = screen_wl_make_buffer()))
        error = "no shared memory for the copy";
    if (ok) {
        zwlr_screencopy_frame_v1_copy(frame, screen_wl.buffer);
        while (!screen_wl.ready && !screen_wl.failed)
            if (wl_display_dispatch(screen_wl.display) < 0) {
                error = "the compositor closed the connection";
                return false;
            }
        if (!(ok = screen_wl.ready))
            error = "the compositor failed to copy its output";
    }
    zwlr_screencopy_frame_v1_destroy(frame);
    return ok;
}

bool av_sync_screen_wayland(const ScreenAsk &ask, ScreenWatch &watch, std::string &error)
{
    screen_wl.display = wl_display_connect(nullptr);
    if (!screen_wl.display) {
        error = "no Wayland compositor (WAYLAND_DISPLAY)";
        return false;
    }
    wl_registry *registry = wl_display_get_registry(screen_wl.display);
    wl_registry_add_listener(registry, &screen_wl_registry, nullptr);
    wl_display_roundtrip(screen_wl.display);
    if (!screen_wl.output || !screen_wl.shm || !screen_wl.manager) {
        error = screen_wl.manager ? "the compositor offers no output"
                                  : "the compositor offers no screen copies (wlr-screencopy)";
        return false;
    }
    wl_output_add_listener(screen_wl.output, &screen_wl_output, nullptr);
    wl_display_roundtrip(screen_wl.display);

    int box[4];
    std::string title;
    double give_up = av_sync_seconds() + 60.0;
    bool found;
    while (!(found = screen_wl_find(ask.prefix, box, title)) && av_sync_seconds() < give_up)
        av_sync_sleep_until(av_sync_seconds() + 0.05);
    if (!found) {
        error = "no window titled " + ask.prefix + "... in sway's tree (swaymsg, SWAYSOCK)";
        return false;
    }
    const int region[4] = {box[0] + int(ask.fx * box[2]) - 4, box[1] + int(ask.fy * box[3]) - 4, 8,
                           8};
    watch.titles.push_back(av_sync_title(av_sync_seconds(), title.c_str()));

    // The title, every half second, while the copies go on.
    std::atomic<bool> watching{true};
    std::vector<TitleSeen> titles;
    std::thread reader([&]() {
        for (double next = av_sync_seconds() + 0.5; watching.load(); next += 0.5) {
            av_sync_sleep_until(next);
            int where[4];
            std::string now;
            double asked = av_sync_seconds();
            if (screen_wl_find(ask.prefix, where, now))
                titles.push_back(av_sync_title(0.5 * (asked + av_sync_seconds()), now.c_str()));
        }
    });

    watch.seen.reserve(size_t(ask.seconds * 250) + 16);
    std::vector<PatchSeen> read;  // the same readings placed where they were read
    std::vector<double> lags;     // the reading after the frame's moment
    double start = av_sync_seconds();
    bool ok = true;
    do {
        if (!(ok = screen_wl_copy(region, error)))
            break;
        double answered = av_sync_seconds();
        double level = screen_wl_level();
        if (level < 0.0) {
            char format[64];
            snprintf(format, sizeof format, "a pixel format it does not read (0x%08x)",
                     screen_wl.format);
            error = std::string("the compositor copies its output in ") + format;
            ok = false;
            break;
        }
        lags.push_back(answered - screen_wl.shown);
        watch.seen.push_back({screen_wl.shown, 0.0, level});
        read.push_back({answered, 0.0, level});
    } while (ask.seconds > 0.0 && av_sync_seconds() < start + ask.seconds);
    watching.store(false);
    reader.join();
    watch.titles.insert(watch.titles.end(), titles.begin(), titles.end());
    if (!ok)
        return false;

    std::sort(lags.begin(), lags.end());
    const double lag = lags[lags.size() / 2], worst = lags.back();
    const bool our_clock = lags.front() >= 0.0 && worst < 0.1;
    if (!our_clock)
        watch.seen = read;
    watch.frame = our_clock && screen_wl.refresh_mhz > 0 ? 1000.0 / screen_wl.refresh_mhz : 0.0;
    char about[320];
    snprintf(about, sizeof about,
             "%dx%d logical at %d,%d copied as %ux%u pixels from each frame of a %.2f Hz output; "
             "the copy in %.1f ms after the frame (at most %.1f): %s",
             region[2], region[3], region[0], region[1], screen_wl.width, screen_wl.height,
             screen_wl.refresh_mhz / 1000.0, lag * 1000.0, worst * 1000.0,
             our_clock ? "each placed at its frame's moment"
                       : "the frames' moments are not on our clock: each placed where it was read");
    watch.about = about;
    return true;
}
