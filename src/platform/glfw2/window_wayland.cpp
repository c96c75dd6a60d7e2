// The SDL2 window backend's own talk with a Wayland compositor, where SDL says nothing.
// Stands on: libwayland-client, SDL's wl_display and wl_surface (SDL_GetWindowWMInfo) and the
// stable presentation-time protocol.
// - Before SDL's Wayland driver is chosen, whether the compositor has a seat (wl_seat): SDL 2.26
//   writes through a null seat when there is none (weston's headless backend), so the window
//   layer takes X11, or no display, instead.
// - When frames are shown: wp_presentation on an event queue of our own, so that nothing of SDL's
//   or Mesa's is dispatched here. Each swap asks feedback for the commit it makes; the compositor
//   answers "presented" (at a time on its clock) or "discarded" (a frame never seen, which says
//   nothing). The time from the swap's return to the presentation goes to screen_delay.h. A
//   compositor that advertises the protocol and never answers (sway 1.7 headless) is asked no more
//   once a few frames wait.
// Leaves out: the output's refresh and sequence counts, which the play clock does not need.
#include "window_wayland.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <wayland-client.h>

#include <cstring>
#include <ctime>

#include "glfw2_internal.h"
#include "presentation-time-client-protocol.h"
#include "screen_delay.h"

// ---- the seat ---------------------------------------------------------------------------------

static void glfw2_wayland_seat_global(void *data, wl_registry *, uint32_t, const char *interface,
                                      uint32_t)
{
    if (strcmp(interface, wl_seat_interface.name) == 0)
        *static_cast<bool *>(data) = true;
}

static void glfw2_wayland_global_gone(void *, wl_registry *, uint32_t) {}

bool glfw2_wayland_has_seat(void)
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool seat = false;
    static const wl_registry_listener listener = {glfw2_wayland_seat_global,
                                                  glfw2_wayland_global_gone};
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &seat);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return seat;
}

// ---- presentation feedback --------------------------------------------------------------------

// Frames asked about and not yet answered: a compositor that lets this many wait answers none.
enum { GLFW2_WAYLAND_WAITING_MOST = 8 };

struct Glfw2WaylandFrame {
    struct wp_presentation_feedback *feedback;
    double swapped;  // the swap's return on the compositor's presentation clock; <0 until then
};

static struct {
    wl_display *display;
    wl_surface *surface;
    wl_event_queue *queue;
    wl_registry *registry;
    wp_presentation *presentation;
    clockid_t clock;
    bool clock_known;
    Glfw2WaylandFrame waiting[GLFW2_WAYLAND_WAITING_MOST];
    int asked;  // the frame asked for the swap under way, or -1
} glfw2_wayland;

static double glfw2_wayland_seconds(clockid_t clock)
{
    timespec now;
    clock_gettime(clock, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

static void glfw2_wayland_forget(struct wp_presentation_feedback *feedback)
{
    for (Glfw2WaylandFrame &frame : glfw2_wayland.waiting)
        if (frame.feedback == feedback)
            frame.feedback = nullptr;
    wp_presentation_feedback_destroy(feedback);
}

static void glfw2_wayland_sync_output(void *, struct wp_presentation_feedback *, wl_output *) {}

static void glfw2_wayland_presented(void *data, struct wp_presentation_feedback *feedback,
                                    uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec, uint32_t,
                                    uint32_t, uint32_t, uint32_t)
{
    const Glfw2WaylandFrame *frame = static_cast<const Glfw2WaylandFrame *>(data);
    double shown = double((uint64_t(sec_hi) << 32) | sec_lo) + 1e-9 * double(nsec);
    // Shown a moment before the swap's return was read: no delay at all.
    if (frame->swapped >= 0.0)
        screen_delay_shown(shown > frame->swapped ? shown - frame->swapped : 0.0);
    glfw2_wayland_forget(feedback);
}

static void glfw2_wayland_discarded(void *, struct wp_presentation_feedback *feedback)
{
    glfw2_wayland_forget(feedback);
}

static const wp_presentation_feedback_listener glfw2_wayland_feedback_listener = {
    glfw2_wayland_sync_output, glfw2_wayland_presented, glfw2_wayland_discarded};

static void glfw2_wayland_clock_id(void *, wp_presentation *, uint32_t clock)
{
    glfw2_wayland.clock = clockid_t(clock);
    glfw2_wayland.clock_known = true;
}

static const wp_presentation_listener glfw2_wayland_presentation_listener = {
    glfw2_wayland_clock_id};

static void glfw2_wayland_global(void *, wl_registry *registry, uint32_t name,
                                 const char *interface, uint32_t)
{
    if (strcmp(interface, wp_presentation_interface.name) != 0 || glfw2_wayland.presentation)
        return;
    glfw2_wayland.presentation = static_cast<wp_presentation *>(
        wl_registry_bind(registry, name, &wp_presentation_interface, 1));
    wp_presentation_add_listener(glfw2_wayland.presentation, &glfw2_wayland_presentation_listener,
                                 nullptr);
}

static const wl_registry_listener glfw2_wayland_registry_listener = {glfw2_wayland_global,
                                                                     glfw2_wayland_global_gone};

void glfw2_wayland_feedback_begin(SDL_Window *window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND)
        return;
    glfw2_wayland = {};
    glfw2_wayland.asked = -1;
    glfw2_wayland.display = info.info.wl.display;
    glfw2_wayland.surface = info.info.wl.surface;
    glfw2_wayland.queue = wl_display_create_queue(glfw2_wayland.display);
    // The registry through a wrapper on our queue: what it binds answers there too.
    wl_display *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(glfw2_wayland.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), glfw2_wayland.queue);
    glfw2_wayland.registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(glfw2_wayland.registry, &glfw2_wayland_registry_listener, nullptr);
    // The globals, then the presentation clock's id.
    wl_display_roundtrip_queue(glfw2_wayland.display, glfw2_wayland.queue);
    if (glfw2_wayland.presentation)
        wl_display_roundtrip_queue(glfw2_wayland.display, glfw2_wayland.queue);
    if (!glfw2_wayland.presentation || !glfw2_wayland.clock_known)
        glfw2_wayland_feedback_end();
}

void glfw2_wayland_feedback_ask(void)
{
    glfw2_wayland.asked = -1;
    if (!glfw2_wayland.presentation)
        return;
    for (int i = 0; i < GLFW2_WAYLAND_WAITING_MOST; i++) {
        Glfw2WaylandFrame &frame = glfw2_wayland.waiting[i];
        if (frame.feedback)
            continue;
        frame.swapped = -1.0;
        frame.feedback = wp_presentation_feedback(glfw2_wayland.presentation, glfw2_wayland.surface);
        wp_presentation_feedback_add_listener(frame.feedback, &glfw2_wayland_feedback_listener,
                                              &frame);
        glfw2_wayland.asked = i;
        return;
    }
}

// Reads what has come for our queue without waiting: SDL's event pump and Mesa's swap read the
// connection too, and whatever they read for us waits in our queue.
static void glfw2_wayland_read(void)
{
    wl_display *display = glfw2_wayland.display;
    // A connection that failed dispatches nothing more: SDL says so in its own way.
    while (wl_display_prepare_read_queue(display, glfw2_wayland.queue) != 0)
        if (wl_display_dispatch_queue_pending(display, glfw2_wayland.queue) < 0) {
            glfw2_wayland_feedback_end();
            return;
        }
    wl_display_flush(display);
    pollfd ready = {wl_display_get_fd(display), POLLIN, 0};
    if (poll(&ready, 1, 0) > 0)
        wl_display_read_events(display);
    else
        wl_display_cancel_read(display);
    wl_display_dispatch_queue_pending(display, glfw2_wayland.queue);
}

void glfw2_wayland_feedback_swapped(void)
{
    if (!glfw2_wayland.presentation)
        return;
    if (glfw2_wayland.asked >= 0)
        glfw2_wayland.waiting[glfw2_wayland.asked].swapped = glfw2_wayland_seconds(glfw2_wayland.clock);
    glfw2_wayland_read();
}

void glfw2_wayland_feedback_end(void)
{
    for (Glfw2WaylandFrame &frame : glfw2_wayland.waiting)
        if (frame.feedback)
            wp_presentation_feedback_destroy(frame.feedback);
    if (glfw2_wayland.presentation)
        wp_presentation_destroy(glfw2_wayland.presentation);
    if (glfw2_wayland.registry)
        wl_registry_destroy(glfw2_wayland.registry);
    if (glfw2_wayland.queue)
        wl_event_queue_destroy(glfw2_wayland.queue);
    glfw2_wayland = {};
    glfw2_wayland.asked = -1;
}
