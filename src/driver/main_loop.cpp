// The frame loop: timer, frame rate, status line, the timeline, the swap and the keys.
#include "main_loop.h"

#include <unistd.h>

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#endif

#include "driver/show.h"
#include "glfw2.h"
#include "music/music_stream.h"
#include "parts/parts.h"

std::atomic<int> running{1};
double frame_delta = 0.0;
unsigned int stream_time = 0;

int timeline_window(unsigned int time)
{
    if (time < 10000)
        return 1;
    if (time > 10000 && time < 29000)
        return 2;
    if (time > 29000 && time < 52000)
        return 3;
    if (time > 52000 && time < 75000)
        return 4;
    if (time > 75000 && time < 86000)
        return 5;
    if (time > 86000 && time < 103000)
        return 6;
    return 0;
}

void run_timeline(unsigned int time, double delta)
{
    switch (timeline_window(time)) {
    case 1: play_window_1(time, delta); break;
    case 2: play_window_2(time, delta); break;
    case 3: play_window_3(time, delta); break;
    case 4: play_window_4(time, delta); break;
    case 5: play_window_5(time, delta); break;
    case 6: play_window_6(time, delta); break;
    default:
        // The five boundaries draw nothing; past the last window the show is over.
        if (time > 101000)
            running = 0;
        break;
    }
}

// On a terminal the line shows as each frame writes it; elsewhere the output stays buffered.
static void print_status_line(bool terminal)
{
    unsigned int position = FSOUND_Stream_GetPosition(music_stream);
    int length = FSOUND_Stream_GetLength(music_stream);
    int time_ms = FSOUND_Stream_GetTime(music_stream);
    int length_ms = FSOUND_Stream_GetLengthMs(music_stream);
    float cpu = FSOUND_GetCPUUsage();
    printf("pos %6d/%6d time %02d:%02d/%02d:%02d cpu %5.02f%%   \r", static_cast<int>(position),
           length, time_ms / 1000 / 60, (time_ms / 1000) % 60, length_ms / 1000 / 60,
           (length_ms / 1000) % 60, cpu);
    if (terminal)
        fflush(stdout);
}

bool stream_reaches(FILE *stream)
{
#if defined(_WIN32)
    intptr_t handle = _get_osfhandle(_fileno(stream));
    return handle != -1 && handle != -2 && handle != 0;
#else
    (void)stream;
    return true;
#endif
}

void main_loop(double start_time)
{
    double last_time = start_time;
    double fps_time = start_time;
    int frame_count = 0;
    char title_text[64] = "";
    const bool terminal = isatty(STDOUT_FILENO);
    // With no standard output at all the status line is not even formatted.
    const bool status_line = stream_reaches(stdout);

    do {
        double now = glfwGetTime();
        frame_delta = now - last_time;
        if (now - fps_time > 1.0) {
            snprintf(title_text, sizeof title_text, "_Vantrel_ (%.1f FPS)",
                     frame_count / (now - fps_time));
            fps_time = now;
            frame_count = 0;
        }
        frame_count++;
        last_time = now;

        if (status_line)
            print_status_line(terminal);
        glfwSetWindowTitle(title_text);

        stream_time = static_cast<unsigned int>(FSOUND_Stream_GetTime(music_stream));
        run_timeline(stream_time, frame_delta);

        glfwSwapBuffers();

        if (glfwGetKey(GLFW_KEY_PAGEUP))
            FSOUND_Stream_SetPosition(music_stream, FSOUND_Stream_GetPosition(music_stream) + 200);
        if (glfwGetKey(GLFW_KEY_PAGEDOWN))
            FSOUND_Stream_SetPosition(music_stream, FSOUND_Stream_GetPosition(music_stream) - 200);
        if (glfwGetKey(GLFW_KEY_ESC) && glfwGetWindowParam(GLFW_OPENED))
            running = 0;
        // A window closed by its user ends the show as Esc does.
        if (!glfwGetWindowParam(GLFW_OPENED))
            running = 0;
    } while (running);

    if (FSOUND_Stream_Close(music_stream))
        FSOUND_Close();
    glfwTerminate();
    // The status line ends in a carriage return: end its terminal line for what comes after.
    if (terminal) {
        fputc('\n', stdout);
        fflush(stdout);
    }
}
