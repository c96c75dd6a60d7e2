// Test helper for the window tests under Xvfb, where no window manager runs:
//   x11_window_probe close WINDOW    asks the window to close, as a window manager's close
//                                    button does (a WM_DELETE_WINDOW client message)
//   x11_window_probe picture WINDOW  prints "WIDTH HEIGHT LEFT TOP RIGHT BOTTOM": the window's
//                                    size and the smallest box that holds every pixel of it that
//                                    is not pure black (RIGHT and BOTTOM exclusive, rows from
//                                    the top), or "WIDTH HEIGHT none" when all of it is black
//   x11_window_probe stale-manager   leaves on the root window the name of a window manager's
//                                    window that is no more, as a window manager that crashed
//                                    leaves it (_NET_SUPPORTING_WM_CHECK)
// WINDOW is a window id as xdotool prints it, or "root" for the whole screen.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static int probe_close(Display *display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &event)) {
        fprintf(stderr, "x11_window_probe: cannot send the close request\n");
        return 1;
    }
    XSync(display, False);
    return 0;
}

static int probe_picture(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        fprintf(stderr, "x11_window_probe: no such window\n");
        return 1;
    }
    int width = attributes.width, height = attributes.height;
    XImage *image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes,
                              ZPixmap);
    if (!image) {
        fprintf(stderr, "x11_window_probe: cannot read the window's pixels\n");
        return 1;
    }
    unsigned long colour = image->red_mask | image->green_mask | image->blue_mask;
    int left = width, top = height, right = 0, bottom = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (XGetPixel(image, x, y) & colour) {
                if (x < left) left = x;
                if (x >= right) right = x + 1;
                if (y < top) top = y;
                if (y >= bottom) bottom = y + 1;
            }
    XDestroyImage(image);
    if (right == 0)
        printf("%d %d none\n", width, height);
    else
        printf("%d %d %d %d %d %d\n", width, height, left, top, right, bottom);
    return 0;
}

static int probe_stale_manager(Display *display)
{
    Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(display, DefaultRootWindow(display), check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&gone), 1);
    XDestroyWindow(display, gone);
    XSync(display, False);
    return 0;
}

int main(int argc, char **argv)
{
    bool stale = argc == 2 && strcmp(argv[1], "stale-manager") == 0;
    if (!stale &&
        (argc != 3 || (strcmp(argv[1], "close") != 0 && strcmp(argv[1], "picture") != 0))) {
        fprintf(stderr, "usage: x11_window_probe close|picture WINDOW | stale-manager\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "x11_window_probe: no X display\n");
        return 1;
    }
    if (stale) {
        int code = probe_stale_manager(display);
        XCloseDisplay(display);
        return code;
    }
    Window window = strcmp(argv[2], "root") == 0 ? DefaultRootWindow(display)
                                                  : Window(strtoul(argv[2], nullptr, 0));
    int code = strcmp(argv[1], "close") == 0 ? probe_close(display, window)
                                               : probe_picture(display, window);
    XCloseDisplay(display);
    return code;
}
