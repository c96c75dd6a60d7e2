// The program's entry: the show, ended by SIGINT, SIGTERM or SIGHUP the way Esc ends it.
// The first such signal clears `running`: the frame under way completes, the music stops and
// the sound and the window shut down in their usual order; the process then dies of that same
// signal, as shells expect (status 128 + its number). A second signal while stopping ends the
// process at once. A signal ignored when the program starts (nohup, a background job) stays
// ignored. --help (or -h) and --version are answered before anything starts: no log, no window,
// no sound.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

#include "driver/show.h"

static volatile sig_atomic_t stop_signal = 0;
static volatile sig_atomic_t stdout_is_terminal = 0;

static void on_stop_signal(int number)
{
    if (stop_signal) {
        // Stopping takes too long for the user: end the status line and die at once.
        if (stdout_is_terminal)
            (void)!write(STDOUT_FILENO, "\n", 1);
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    stop_signal = number;
    running = 0;
}

static void watch_stop_signals(void)
{
    stdout_is_terminal = isatty(STDOUT_FILENO);
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, number);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous;
        if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(number, &action, nullptr);
    }
}

static const char help_text[] =
    "usage: vantrel [-w]\n"
    "       vantrel --help | -h | --version\n"
    "Vantrel is a self-running real-time audiovisual show, a demo: about 103\n"
    "seconds of OpenGL pictures, 3D scenes and sprites that follow an Ogg Vorbis\n"
    "soundtrack.\n"
    "\n"
    "It plays full screen. An argument whose first letter is W or w (-w, w,\n"
    "--window, Windowed) plays it in a window instead; any other argument does\n"
    "nothing.\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Keys:\n"
    "  Esc          end the show (so do closing the window and Ctrl-C)\n"
    "  Page Up      move the music, and the picture with it, forwards\n"
    "  Page Down    move them backwards\n"
    "  F11, Alt+Enter  switch between the window and full screen\n"
    "\n"
    "Environment:\n"
    "  VANTREL_VIDEO=wayland|x11\n"
    "                           the desktop to open the window on; by default\n"
    "                           Wayland where a compositor answers, else X11\n"
    "                           (SDL_VIDEODRIVER, when set, chooses instead)\n"
    "  VANTREL_SWAP_INTERVAL=N  screen refreshes per frame shown; default 1,\n"
    "                           0 to measure how fast the show renders\n"
    "  VANTREL_PRESENT=gl|cpu   how a scaled picture is shown: scaled by OpenGL,\n"
    "                           or on the processor (the default with a\n"
    "                           software renderer)\n"
    "  VANTREL_SOUND_OUTPUT=pipewire|pulse|sdl|none\n"
    "                           the sound output; by default PipeWire, then\n"
    "                           PulseAudio, then SDL (SDL alone when\n"
    "                           SDL_AUDIODRIVER is set)\n"
    "  VANTREL_RESOLUTION=fit|800x600|WxH\n"
    "                           the pixel size the show draws at; by default fit\n"
    "                           (the size shown) on a hardware renderer, 800x600\n"
    "                           on a software renderer\n"
    "  VANTREL_AA=N             samples per pixel, 1 for none; by default 4 on a\n"
    "                           hardware renderer, 1 on a software renderer;\n"
    "                           lowered to what the renderer offers\n"
    "  VANTREL_CLOCK_LOG=FILE   for developers: a line per frame on the play clock\n"
    "\n"
    "The show reads datas/ and quenvarde.ogg from its working folder and writes\n"
    "its log _vtl_.log there. Exit codes: 0 at the end, 1 when a scene file cannot\n"
    "be loaded. See vantrel(6).\n";

// The arguments that are questions about the program; any other argument keeps the show's own
// rule (a first letter W or w chooses the window). Returns -1 when there is none, else the
// exit code once answered.
static int answer_question(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *text = nullptr;
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0)
            text = help_text;
        else if (strcmp(argv[i], "--version") == 0)
            text = "vantrel " VANTREL_VERSION "\n";
        if (text) {
            fputs(text, stdout);
            return fflush(stdout) == 0 ? 0 : 1;
        }
    }
    return -1;
}

int main(int argc, char **argv)
{
    if (int code = answer_question(argc, argv); code >= 0)
        return code;
    watch_stop_signals();
    int code = show_main(argc, argv);
    if (int number = stop_signal) {
        fflush(nullptr);
        signal(number, SIG_DFL);
        raise(number);
        return 128 + number;
    }
    return code;
}
