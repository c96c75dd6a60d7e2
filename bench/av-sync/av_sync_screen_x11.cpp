// The probe's screen on X11: the first window whose name starts with the prefix, an 8x8 patch of
// the root window over it read back with XGetImage about every millisecond, each reading placed
// at the middle of its round trip; the window's name read every half second.
// Stands on: Xlib.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

#include "av_sync_common.h"
#include "av_sync_screen.h"

// Xlib's default handler ends the process on a protocol error. With this one a failed request only
// shows in its call's result, so a window that closes during the search or the watch does not stop
// the probe.
static int screen_x11_error(Display *, XErrorEvent *)
{
    return 0;
}

// Depth first, each window tested before its children, so an outer window wins over a matching one
// inside it. 0 means no match in this subtree.
static Window screen_x11_find(Display *display, Window under, const char *prefix)
{
    char *name = nullptr;
    if (XFetchName(display, under, &name) && name) {
        bool match = strncmp(name, prefix, strlen(prefix)) == 0;
        XFree(name);
        if (match)
            return under;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; i++)
            found = screen_x11_find(display, children[i], prefix);
        if (children)
            XFree(children);
    }
    return found;
}

static void screen_x11_title(Display *display, Window window, std::vector<TitleSeen> &titles)
{
    char *name = nullptr;
    if (!XFetchName(display, window, &name) || !name)
        return;
    titles.push_back(av_sync_title(av_sync_seconds(), name));
    XFree(name);
}

// Mean luminance over the patch, each channel first scaled to 0..255 by the image's own masks, so
// the depth need not be 8 bits a channel.
static double screen_x11_level(XImage *image)
{
    double sum = 0.0;
    for (int y = 0; y < image->height; y++)
        for (int x = 0; x < image->width; x++) {
            unsigned long pixel = XGetPixel(image, x, y);
            auto channel = [pixel](unsigned long mask) {
                // A zero mask has no lowest set bit to find, and would make the divisor zero.
                if (!mask)
                    return 0.0;
                // With a green mask of 0x7e0 the shift is 5 and the largest value 63, so a stored
                // 63 becomes 255.
                int shift = __builtin_ctzl(mask);
                return double((pixel & mask) >> shift) * 255.0 / double(mask >> shift);
            };
            sum += av_sync_luminance(channel(image->red_mask), channel(image->green_mask),
                                     channel(image->blue_mask));
        }
    return sum / (image->width * image->height);
}

bool av_sync_screen_x11(const ScreenAsk &ask, ScreenWatch &watch, std::string &error)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        error = "no X display";
        return false;
    }
    XSetErrorHandler(screen_x11_error);
    Window root = DefaultRootWindow(display);
    Window window = 0;
    double give_up = av_sync_seconds() + 60.0;
    while (!(window = screen_x11_find(display, root, ask.prefix.c_str())) &&
           av_sync_seconds() < give_up)
        av_sync_sleep_until(av_sync_seconds() + 0.05);
    if (!window) {
        error = "no window named " + ask.prefix + "...";
        return false;
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    Window child;
    // The window may sit inside a window manager's frame, so its origin is asked for in root
    // coordinates, the ones XGetImage on the root takes.
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    // Less 4 to centre the 8-pixel patch: fx 0.5 of a 640-wide window gives 316, covering 316 to
    // 323.
    x += int(ask.fx * attributes.width) - 4;
    y += int(ask.fy * attributes.height) - 4;
    watch.about = "8x8 pixels at " + std::to_string(x) + "," + std::to_string(y) +
                  " read back with XGetImage";

    watch.seen.reserve(size_t(ask.seconds * 1200) + 16);
    double start = av_sync_seconds(), next_title = start;
    // Polls are planned from the previous planned time, not from the moment of waking, so small
    // oversleeps do not add up.
    for (double next = start;; next += 0.001) {
        av_sync_sleep_until(next);
        if (next >= next_title) {
            screen_x11_title(display, window, watch.titles);
            next_title += 0.5;
        }
        double asked = av_sync_seconds();
        XImage *image = XGetImage(display, root, x, y, 8, 8, AllPlanes, ZPixmap);
        double answered = av_sync_seconds();
        if (image) {
            // Asked at 2.0000 and answered at 2.0004 gives 2.0002, give or take 0.0002.
            watch.seen.push_back({0.5 * (asked + answered), 0.5 * (answered - asked),
                                  screen_x11_level(image)});
            XDestroyImage(image);
        }
        // Tested after the reading, so zero seconds still makes one poll.
        if (!(ask.seconds > 0.0) || next >= start + ask.seconds)
            break;
        // Behind by more than a few polls (the machine is busy): go on from now.
        if (answered > next + 0.005)
            next = answered;
    }
    // One more title after the last poll, to cover the stretch since the last half-second reading.
    screen_x11_title(display, window, watch.titles);
    XCloseDisplay(display);
    if (watch.seen.empty()) {
        error = "the patch could not be read";
        return false;
    }
    return true;
}
