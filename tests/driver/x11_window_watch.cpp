// Test helper for the window tests under Xvfb:
//   x11_window_watch COMMAND [ARG...]
// runs COMMAND while watching the screen's root window, and prints "windows N": how many
// windows were made on the screen while it ran (whether or not they were still there when it
// ended). Exits with COMMAND's exit status (128 + the signal when a signal ended it), or 125
// when the display cannot be watched or COMMAND cannot be run.
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: x11_window_watch COMMAND [ARG...]\n");
        return 125;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "x11_window_watch: cannot open the display\n");
        return 125;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    pid_t child = fork();
    if (child < 0) {
        perror("x11_window_watch: fork");
        return 125;
    }
    if (child == 0) {
        close(ConnectionNumber(display));
        execvp(argv[1], argv + 1);
        perror("x11_window_watch: cannot run the command");
        _exit(125);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    // Every event the command caused is in the server's queue for us once a round trip is done.
    XSync(display, False);
    int windows = 0;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify)
            windows++;
    }
    printf("windows %d\n", windows);
    XCloseDisplay(display);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
