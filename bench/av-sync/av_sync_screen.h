// What the probe sees of the screen: a small patch of a window, read over and over for a while,
// and the window's title now and then, on the probe's monotonic clock. One source per display
// system, each in a file of its own: av_sync_screen_x11.cpp reads the patch back from the X
// server (XGetImage about every millisecond); av_sync_screen_wayland.cpp copies it from every
// frame a wlroots compositor shows (wlr-screencopy) and finds the window in sway's tree;
// av_sync_screen_mutter.cpp takes every frame of mutter's monitor from its screen cast.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct PatchSeen {
    double at;    // the moment the patch was seen with this level
    double half;  // half the time the reading took
    double level; // mean luminance, 0 to 255
};

// The window's title as read at a moment, and the frame rate it gives ("_Vantrel_ (N FPS)"), or 0.
struct TitleSeen {
    double at;
    std::string text;
    double fps;
};

struct ScreenAsk {
    std::string prefix;  // the window's title starts with this
    double fx, fy;       // the patch's centre, as fractions of the window
    double seconds;      // how long to watch; 0: one reading only
};

struct ScreenWatch {
    std::vector<PatchSeen> seen;
    std::vector<TitleSeen> titles;
    // 0 when each reading is a poll of a picture that may change at any moment between two
    // (X11); else the output's frame period in seconds: each reading is one frame the output
    // showed, at the moment it showed it, and the picture changes nowhere in between.
    double frame = 0.0;
    std::string about;   // a line on how the patch was read
};

inline TitleSeen av_sync_title(double at, const char *text)
{
    TitleSeen title{at, text, 0.0};
    if (sscanf(text, "_Vantrel_ (%lf FPS)", &title.fps) != 1)
        title.fps = 0.0;
    return title;
}

inline double av_sync_luminance(double red, double green, double blue)
{
    return 0.299 * red + 0.587 * green + 0.114 * blue;
}

// Each waits up to a minute for the window, then watches it; false, with `error` said, when
// there is no display, no such window, or the patch cannot be read.
bool av_sync_screen_x11(const ScreenAsk &ask, ScreenWatch &watch, std::string &error);
bool av_sync_screen_wayland(const ScreenAsk &ask, ScreenWatch &watch, std::string &error);
bool av_sync_screen_mutter(const ScreenAsk &ask, ScreenWatch &watch, std::string &error);
