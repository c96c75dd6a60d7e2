// Test helper for the key tests under Xvfb: a small window on our GLFW 2 window layer that, after
// each swap, reads the show's three keys as the show's loop does and prints a line
// "FRAME PAGEUP PAGEDOWN ESC" (1 when the key reads as held). It ends after the frame in which
// Esc reads as held, or when its window is closed.
#include <unistd.h>

#include <cstdio>

#include "glfw2.h"

int main()
{
    if (!glfwInit() || !glfwOpenWindow(160, 120, 8, 8, 8, 0, 24, 8, GLFW_WINDOW)) {
        fprintf(stderr, "window_keys_probe: no window\n");
        return 1;
    }
    // Titled as the show's window is, for the tests' helpers that look for it.
    glfwSetWindowTitle("_Vantrel_ (keys probe)");
    for (long frame = 0; glfwGetWindowParam(GLFW_OPENED); frame++) {
        glfwSwapBuffers();
        int escape = glfwGetKey(GLFW_KEY_ESC) ? 1 : 0;
        printf("%ld %d %d %d\n", frame, glfwGetKey(GLFW_KEY_PAGEUP) ? 1 : 0,
               glfwGetKey(GLFW_KEY_PAGEDOWN) ? 1 : 0, escape);
        fflush(stdout);
        if (escape)
            break;
        // Frames at least as long as the show's quickest on a machine without a GPU, so that a
        // tap falls within one frame rather than across several.
        usleep(20000);
    }
    glfwTerminate();
    return 0;
}
