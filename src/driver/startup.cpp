// Start-up: the fixed order of stages from the first log line to the first frame.
#include "show.h"

#include <GL/gl.h>

#include <cstdio>
#include <string>

#include "driver/log.h"
#include "driver/main_loop.h"
#include "glfw2.h"
#include "music/music_stream.h"
#include "render/billboards.h"
#include "render/overlay.h"
#include "render/scene.h"
#include "resources/glyph_lists.h"
#include "resources/textures.h"

// Reads the command line, opens the window, loads what the show draws and plays, then hands over
// to the frame loop. show_run holds the order: window_mode must be settled before the window
// opens, and the GL calls need the context that comes with it. The bar sizes stay 0 until
// glSetCinemascope runs, just before playback.
int screen_width = 800;
int screen_height = 600;
int window_mode = GLFW_FULLSCREEN;
float cinemascope_percent = 15.0f;
int bar_height = 0;
int band_height = 0;

// A to Z or a to z only, whatever the C library's locale counts as a letter.
static bool is_latin_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// `at` is a copy, so callers can pass the same pointer as `at` and through `end` to walk the line.
// When no piece is left, *end is untouched.
const char *command_piece(const char *at, const char **end)
{
    while (*at == ' ')
        at++;
    if (!*at)
        return nullptr;
    const char *piece_end = at;
    while (*piece_end && *piece_end != ' ')
        piece_end++;
    *end = piece_end;
    return at;
}

void read_command_line(const char *command_line)
{
    const char *end = command_line;
    // The first piece is the start of the program's path.
    if (!command_piece(command_line, &end))
        return;
    for (const char *p; (p = command_piece(end, &end));) {
        const char *letter = p;
        // Skips dashes, digits and other signs: --window is judged by its w, while -800x600 is
        // judged by its x and changes nothing.
        while (letter < end && !is_latin_letter(*letter))
            letter++;
        if (letter < end && (*letter == 'W' || *letter == 'w')) {
            window_mode = GLFW_WINDOW;
            log_message("- _Vantrel_ \tswitch to windowed mode\n");
            log_message("- _Vantrel_ \trez is 800*600\n");
        }
    }
}

// Adds no quotes, so an argument that holds a space is split again by command_piece.
std::string join_arguments(int argc, char **argv)
{
    std::string command_line;
    for (int i = 0; i < argc; i++) {
        if (i > 0)
            command_line += ' ';
        command_line += argv[i];
    }
    return command_line;
}

void glSetCinemascope(void)
{
    // With 600 lines and 15 percent, each bar is 90 and the band 420. The cast drops any fraction,
    // and the band takes up the difference, so the three heights add up to screen_height.
    bar_height = static_cast<int>(screen_height * cinemascope_percent / 100.0f);
    band_height = screen_height - 2 * bar_height;
    printf("\n#Call glSetCinemascope %d \n\r ", bar_height);
}

static void set_fixed_gl_state(void)
{
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    glPolygonMode(GL_FRONT, GL_FILL);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
}

int show_main(int argc, char **argv)
{
    return show_run(join_arguments(argc, argv).c_str());
}

int show_run(const char *command_line)
{
    log_message("- _Vantrel_ Win32\tstarting\n");
    read_command_line(command_line);

    glfwInit();
    if (!glfwOpenWindow(screen_width, screen_height, 8, 8, 8, 8, 24, 16, window_mode)) {
        glfwTerminate();
        return 0;
    }
    set_fixed_gl_state();

    load_textures();
    init_layers();
    register_billboards();
    build_glyph_lists(0);
    soundStream_Init("quenvarde.ogg");
    if (int code = load_scenes())
        return code;

    glSetCinemascope();
    log_message("- _Vantrel_ Setting cinemascope\n");

    // Read before playback starts, so the first frame's delta includes the time start_playback
    // takes.
    double start_time = glfwGetTime();
    start_playback();

    main_loop(start_time);
    return 0;
}
