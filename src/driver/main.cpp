// The program's entry: the show, ended by SIGINT, SIGTERM or SIGHUP the way Esc ends it.
// The first such signal clears `running`: the frame under way completes, the music stops and
// the sound and the window shut down in their usual order; the process then dies of that same
// signal, as shells expect (status 128 + its number). A second signal while stopping ends the
// process at once. A signal ignored when the program starts (nohup, a background job) stays
// ignored.
#include <signal.h>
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

int main(int argc, char **argv)
{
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
