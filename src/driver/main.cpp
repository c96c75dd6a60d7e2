// The program's entry (main on Linux; on Windows WinMain, which reads the process's command line
// itself): the show, ended by SIGINT, SIGTERM or SIGHUP the way Esc ends it.
// The first such signal clears `running`: the frame under way completes, the music stops and
// the sound and the window shut down in their usual order; the process then dies of that same
// signal, as shells expect (status 128 + its number). A second signal while stopping ends the
// process at once. A signal ignored when the program starts (nohup, a background job) stays
// ignored. --help (or -h) and --version are answered before anything starts: no log, no window,
// no sound. On Windows, a GUI program, they are printed where there is a console or a redirect,
// and shown in a message box where there is neither.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "driver/main_loop.h"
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

#if defined(_WIN32)
// Windows has neither sigaction nor SIGHUP: a console's Ctrl-C and Ctrl-Break come as SIGINT and
// SIGBREAK, handled once each (the C library resets the handler).
static void watch_stop_signals(void)
{
    stdout_is_terminal = isatty(STDOUT_FILENO);
    for (int number : {SIGINT, SIGTERM, SIGBREAK})
        if (signal(number, on_stop_signal) == SIG_IGN)
            signal(number, SIG_IGN);
}
#else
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
#endif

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
#if !defined(_WIN32)
    "  VANTREL_VIDEO=wayland|x11\n"
    "                           the desktop to open the window on; by default\n"
    "                           Wayland where a compositor answers, else X11\n"
    "                           (SDL_VIDEODRIVER, when set, chooses instead)\n"
#endif
    "  VANTREL_SWAP_INTERVAL=N  screen refreshes per frame shown; default 1,\n"
    "                           0 to measure how fast the show renders\n"
    "  VANTREL_PRESENT=gl|cpu   how a scaled picture is shown: scaled by OpenGL,\n"
    "                           or on the processor (the default with a\n"
    "                           software renderer)\n"
#if defined(_WIN32)
    "  VANTREL_SOUND_OUTPUT=wasapi|sdl|none\n"
    "                           the sound output; by default WASAPI, then SDL\n"
    "                           (SDL alone when SDL_AUDIODRIVER is set)\n"
#else
    "  VANTREL_SOUND_OUTPUT=pipewire|pulse|sdl|none\n"
    "                           the sound output; by default PipeWire, then\n"
    "                           PulseAudio, then SDL (SDL alone when\n"
    "                           SDL_AUDIODRIVER is set)\n"
#endif
    "  VANTREL_RESOLUTION=fit|800x600|WxH\n"
    "                           the pixel size the show draws at; by default fit\n"
    "                           (the size shown) on a hardware renderer, 800x600\n"
    "                           on a software renderer\n"
    "  VANTREL_AA=N             samples per pixel, 1 for none; by default 4 on a\n"
    "                           hardware renderer, 1 on a software renderer;\n"
    "                           lowered to what the renderer offers\n"
    "  VANTREL_PICTURES=1|2|4   the pictures' density: 1 as painted for 800x600,\n"
    "                           2 or 4 times as many texels a side; by default\n"
    "                           what the largest picture drawn needs (1 on a\n"
    "                           software renderer)\n"
    "  VANTREL_AV_OFFSET_MS=N   shows the picture N ms later against the sound\n"
    "                           (-1000 to 1000): positive when the sound reaches\n"
    "                           you late (a receiver), negative when the picture\n"
    "                           does (a television's processing)\n"
    "  VANTREL_CLOCK_LOG=FILE   for developers: a line per frame on the play clock\n"
    "\n"
    "The show reads datas/ and quenvarde.ogg from its working folder and writes\n"
    "its log _vtl_.log there. Exit codes: 0 at the end, 1 when a scene file cannot\n"
    "be loaded. See vantrel(6).\n";

// The pieces of the command line (split as start-up splits it, the program's path skipped) that
// are questions about the program; any other piece keeps the show's own rule (a first letter W
// or w chooses the window). Null when there is none, else the answer.
static const char *question_answer(const char *command_line)
{
    const char *end = command_line;
    if (!command_piece(command_line, &end))
        return nullptr;
    for (const char *p; (p = command_piece(end, &end));) {
        std::string piece(p, end);
        if (piece == "--help" || piece == "-h")
            return help_text;
        if (piece == "--version")
            return "vantrel " VANTREL_VERSION "\n";
    }
    return nullptr;
}

static int print_answer(const char *text)
{
    fputs(text, stdout);
    return fflush(stdout) == 0 ? 0 : 1;
}

// The show, then the way it ended: a stop signal's own death, as shells expect, or its code.
static int play_show(const char *command_line)
{
    watch_stop_signals();
    int code = show_run(command_line);
    if (int number = stop_signal) {
        fflush(nullptr);
        signal(number, SIG_DFL);
        raise(number);
        return 128 + number;
    }
    return code;
}

#if defined(_WIN32)
// A GUI program started from a console (cmd.exe, PowerShell) is given no console of its own:
// standard output and error that reach nothing are sent to the starter's console, where there
// is one. A redirect stays as it is.
static void windows_attach_console(void)
{
    bool out = stream_reaches(stdout), err = stream_reaches(stderr);
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!out)
        freopen("CONOUT$", "w", stdout);
    if (!err)
        freopen("CONOUT$", "w", stderr);
}

// The whole command line of the process as Windows keeps it, in UTF-8: the show reads it itself,
// as one line, program path first.
static std::string windows_command_line(void)
{
    const wchar_t *wide = GetCommandLineW();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return std::string();
    std::string line(std::size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &line[0], bytes, nullptr, nullptr);
    line.resize(std::size_t(bytes) - 1);
    return line;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    std::string command_line = windows_command_line();
    windows_attach_console();
    if (const char *answer = question_answer(command_line.c_str())) {
        if (stream_reaches(stdout))
            return print_answer(answer);
        // Double-clicked, or started from a shortcut: nowhere to print, so a message box.
        MessageBoxA(nullptr, answer, "Vantrel", MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    return play_show(command_line.c_str());
}
#else
int main(int argc, char **argv)
{
    std::string command_line = join_arguments(argc, argv);
    if (const char *answer = question_answer(command_line.c_str()))
        return print_answer(answer);
    return play_show(command_line.c_str());
}
#endif
