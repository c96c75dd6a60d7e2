// Test helper for the key and full-screen tests under Xvfb, where no window manager runs:
//   x11_keys_probe tap WINDOW KEYSYM  sends the key's press and release to the window at once,
//                                     as one request pair, so that both arrive between two of
//                                     its frames (a tap shorter than any frame)
//   x11_keys_probe pointer            prints "hidden" when the pointer's image has no visible
//                                     pixel, "shown" otherwise
//   x11_keys_probe sum WINDOW         prints a checksum of the window's pixels
// WINDOW is a window id as xdotool prints it, or "root" for the whole screen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static int probe_tap(Display *display, Window window, const char *name)
{
    KeySym keysym = XStringToKeysym(name);
    KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (!keycode) {
        fprintf(stderr, "x11_keys_probe: no key %s\n", name);
        return 1;
    }
    XEvent event = {};
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = keycode;
    event.xkey.type = KeyPress;
    bool sent = XSendEvent(display, window, True, KeyPressMask, &event);
    event.xkey.type = KeyRelease;
    sent = XSendEvent(display, window, True, KeyReleaseMask, &event) && sent;
    XSync(display, False);
    if (!sent) {
        fprintf(stderr, "x11_keys_probe: cannot send the key\n");
        return 1;
    }
    return 0;
}

static int probe_pointer(Display *display)
{
    int event_base, error_base;
    if (!XFixesQueryExtension(display, &event_base, &error_base)) {
        fprintf(stderr, "x11_keys_probe: the server has no XFIXES\n");
        return 1;
    }
    XFixesCursorImage *cursor = XFixesGetCursorImage(display);
    if (!cursor) {
        fprintf(stderr, "x11_keys_probe: cannot read the pointer's image\n");
        return 1;
    }
    bool visible = false;
    for (int i = 0; i < cursor->width * cursor->height; i++)
        if (cursor->pixels[i] & 0xff000000ul)
            visible = true;
    XFree(cursor);
    printf("%s\n", visible ? "shown" : "hidden");
    return 0;
}

static int probe_sum(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        fprintf(stderr, "x11_keys_probe: no such window\n");
        return 1;
    }
    XImage *image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image) {
        fprintf(stderr, "x11_keys_probe: cannot read the window's pixels\n");
        return 1;
    }
    unsigned long long sum = 0;
    for (int y = 0; y < attributes.height; y++)
        for (int x = 0; x < attributes.width; x++)
            sum = sum * 31 + XGetPixel(image, x, y);
    XDestroyImage(image);
    printf("%llu\n", sum);
    return 0;
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    bool usage_ok = (strcmp(mode, "tap") == 0 && argc == 4) ||
                    (strcmp(mode, "pointer") == 0 && argc == 2) ||
                    (strcmp(mode, "sum") == 0 && argc == 3);
    if (!usage_ok) {
        fprintf(stderr, "usage: x11_keys_probe tap WINDOW KEYSYM | pointer | sum WINDOW\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "x11_keys_probe: no X display\n");
        return 1;
    }
    Window window = argc < 3 || strcmp(argv[2], "root") == 0
                        ? DefaultRootWindow(display)
                        : Window(strtoul(argv[2], nullptr, 0));
    int code = strcmp(mode, "tap") == 0       ? probe_tap(display, window, argv[3])
               : strcmp(mode, "pointer") == 0 ? probe_pointer(display)
                                              : probe_sum(display, window);
    XCloseDisplay(display);
    return code;
}
