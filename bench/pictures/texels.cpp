// Texels per screen pixel of each picture where the show draws it: the whole show on the
// headless backends (virtual clock, offline sound), as vantrel-capture runs it at a size.
//
//   texels [--size WxH] [--fps N] [--data DIR]
//
// For every textured quad of the overlay that is seen (alpha above 0), the texels of its
// texture's level 0 that one pixel of the target spans along each of the quad's sides: the
// texture's width times the span of s along a side, over that side's length in pixels (and t
// with the height). Below 1 the picture is magnified on screen, and soft. Per picture, the
// lowest and highest over the show. The pictures are those that the loader took for that size,
// so VANTREL_PICTURES=1 gives the figures of the pictures of density 1.
// The show's OpenGL calls reach this program's wrappers as in bench/draws/draw_costs.cpp.
#include <dlfcn.h>
#include <unistd.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "driver/show.h"
#include "headless.h"
#include "offline.h"

namespace {

struct Corner {
    double s, t, x, y;
};

struct Range {
    double low = 1e9, high = 0;
    int width = 0, height = 0;
};

struct {
    int fps = 2;
    bool quad = false;  // inside a glBegin of a seen, textured quad
    double s = 0, t = 0;
    double modelview[16], projection[16];
    GLint viewport[4];
    GLint texture = 0, width = 0, height = 0;
    std::vector<Corner> corners;
    std::map<int, Range> pictures;  // by texture name
} texels;

template <typename F>
F real(const char *name)
{
    void *f = dlsym(RTLD_NEXT, name);
    if (!f) {
        fprintf(stderr, "texels: no %s to wrap\n", name);
        exit(1);
    }
    return reinterpret_cast<F>(f);
}

// Object coordinates to the target's pixels, as OpenGL maps them.
void to_pixels(double x, double y, double *px, double *py)
{
    const double *m = texels.modelview, *p = texels.projection;
    double eye[4], clip[4];
    for (int r = 0; r < 4; r++)
        eye[r] = m[r] * x + m[4 + r] * y + m[12 + r];
    for (int r = 0; r < 4; r++)
        clip[r] = p[r] * eye[0] + p[4 + r] * eye[1] + p[8 + r] * eye[2] + p[12 + r] * eye[3];
    *px = texels.viewport[0] + (clip[0] / clip[3] + 1) * 0.5 * texels.viewport[2];
    *py = texels.viewport[1] + (clip[1] / clip[3] + 1) * 0.5 * texels.viewport[3];
}

void quad_done(void)
{
    if (texels.corners.size() != 4)
        return;
    Range &range = texels.pictures[texels.texture];
    range.width = texels.width;
    range.height = texels.height;
    for (int side = 0; side < 2; side++) {
        const Corner &a = texels.corners[side], &b = texels.corners[side + 1];
        const double pixels = std::hypot(b.x - a.x, b.y - a.y);
        const double spanned = std::hypot((b.s - a.s) * texels.width, (b.t - a.t) * texels.height);
        if (pixels < 1)
            continue;
        range.low = std::min(range.low, spanned / pixels);
        range.high = std::max(range.high, spanned / pixels);
    }
}

void after_swap(double now, void *)
{
    fsound_offline_advance(1.0 / texels.fps);
    if (now * 1000.0 >= 103000.0)
        running = 0;
}

}  // namespace

extern "C" {
void glBegin(GLenum mode)
{
    static auto f = real<void (*)(GLenum)>("glBegin");
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texels.texture);
    texels.quad = mode == GL_QUADS && glIsEnabled(GL_TEXTURE_2D) && colour[3] > 0 &&
                  texels.texture >= 2 && texels.texture <= 18;
    if (texels.quad) {
        glGetDoublev(GL_MODELVIEW_MATRIX, texels.modelview);
        glGetDoublev(GL_PROJECTION_MATRIX, texels.projection);
        glGetIntegerv(GL_VIEWPORT, texels.viewport);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texels.width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texels.height);
        texels.quad = texels.width > 0;
        texels.corners.clear();
    }
    f(mode);
}

void glEnd(void)
{
    static auto f = real<void (*)(void)>("glEnd");
    f();
    if (texels.quad)
        quad_done();
    texels.quad = false;
}

void glTexCoord2f(GLfloat s, GLfloat t)
{
    static auto f = real<void (*)(GLfloat, GLfloat)>("glTexCoord2f");
    texels.s = s;
    texels.t = t;
    f(s, t);
}

void glTexCoord2d(GLdouble s, GLdouble t)
{
    static auto f = real<void (*)(GLdouble, GLdouble)>("glTexCoord2d");
    texels.s = s;
    texels.t = t;
    f(s, t);
}

void glVertex2f(GLfloat x, GLfloat y)
{
    static auto f = real<void (*)(GLfloat, GLfloat)>("glVertex2f");
    if (texels.quad) {
        Corner c = {texels.s, texels.t, 0, 0};
        to_pixels(x, y, &c.x, &c.y);
        texels.corners.push_back(c);
    }
    f(x, y);
}
}

int main(int argc, char **argv)
{
    const char *data = nullptr;
    int width = 0, height = 0;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--fps") && i + 1 < argc)
            texels.fps = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--size") && i + 1 < argc &&
                 sscanf(argv[i + 1], "%dx%d", &width, &height) == 2)
            i++;
        else if (!strcmp(argv[i], "--data") && i + 1 < argc)
            data = argv[++i];
        else {
            fprintf(stderr, "usage: texels [--size WxH] [--fps N] [--data DIR]\n");
            return 2;
        }
    }
    if (texels.fps < 1 || texels.fps > 240 || (data && chdir(data) < 0)) {
        fprintf(stderr, "texels: bad --fps or --data\n");
        return 2;
    }
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    if (!out || !freopen("/dev/null", "w", stdout))
        return 1;
    glfw2_headless_set_frame_step(1.0 / texels.fps);
    glfw2_headless_set_target(width, height, 1);
    glfw2_headless_set_swap_hook(after_swap, nullptr);
    char *show_argv[] = {argv[0], nullptr};
    int code = show_main(1, show_argv);
    if (code != 0)
        return code;
    const char *stems[19] = {};
    const struct {
        int name;
        const char *stem;
    } slots[] = {{2, "bgd_g"},  {5, "cache"},   {7, "particle1"}, {8, "bgd_m"},   {9, "font"},
                 {10, "korvua"}, {11, "bgd_b"}, {12, "tlife"},    {13, "rays"},   {14, "korvuB"},
                 {15, "korvuC"}, {16, "korvuD"}, {17, "start"},   {18, "end"}};
    for (const auto &slot : slots)
        stems[slot.name] = slot.stem;
    fprintf(out, "picture    texture     texels per pixel (lowest-highest)\n");
    for (const auto &[name, range] : texels.pictures)
        fprintf(out, "%-10s %4dx%-4d   %.2f-%.2f\n", stems[name] ? stems[name] : "?", range.width,
                range.height, range.low, range.high);
    fclose(out);
    return 0;
}
