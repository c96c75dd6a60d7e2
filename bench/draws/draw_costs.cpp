// Where a frame's time goes, part by part and draw by draw: the whole show on the headless
// backends (virtual clock, offline sound), as vantrel-capture runs it, with each frame read back.
//
//   draw_costs [--fps N] [--draws] [--data DIR]
//
// Without --draws: each frame's wall time, from one swap to the next (the show's first frame
// from its first call); per part the median frame, and the part's first frame against its
// neighbours (the median of the 10 frames before it and the 10 after it, together).
// With --draws: the renderer is made to finish (glFinish) between the show's drawing calls, and
// the time from one call to the next is given to the earlier one: the clear, each quad (from its
// glBegin), the scene's display lists, lib3ds's keyframe evaluation, the frame's read-back, and
// the show's own work before its first call. Finishing after every draw costs some time of its
// own, so the sum is above the plain frame time; the shares are what this is for.
// The show's OpenGL and lib3ds calls reach this program's wrappers because a definition in the
// program takes precedence over the shared library's at link time; each wrapper calls the real
// function, found with dlsym(RTLD_NEXT).
#include <dlfcn.h>
#include <unistd.h>

#include <GL/gl.h>
#include <lib3ds/file.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/main_loop.h"
#include "driver/show.h"
#include "headless.h"
#include "offline.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Frame {
    int part;
    double ms;
    std::vector<std::pair<std::string, double>> draws;  // in the order of the calls
};

struct {
    bool draws = false;
    int fps = 30;
    bool compiling = false;  // inside glNewList: calls are recorded, not drawn
    Clock::time_point frame_start;
    Clock::time_point mark;
    std::string label;
    std::vector<std::pair<std::string, double>> current;
    std::vector<Frame> frames;
    std::string renderer;
    bool started = false;
    bool hash = false;
    uint64_t colour_hash[7] = {};
    uint64_t alpha_hash[7] = {};
} costs;

template <typename F>
F real(const char *name)
{
    void *f = dlsym(RTLD_NEXT, name);
    if (!f) {
        fprintf(stderr, "draw_costs: no %s to wrap\n", name);
        exit(1);
    }
    return reinterpret_cast<F>(f);
}

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Ends the interval under way (once the renderer has finished it) and starts one for `label`.
void draw_mark(const std::string &label)
{
    if (!costs.draws || costs.compiling)
        return;
    static auto finish = real<void (*)(void)>("glFinish");
    finish();
    Clock::time_point now = Clock::now();
    if (!costs.label.empty())
        costs.current.emplace_back(costs.label, ms_between(costs.mark, now));
    costs.label = label;
    costs.mark = now;
}

const char *blend_name(GLint f)
{
    switch (f) {
    case GL_ZERO: return "0";
    case GL_ONE: return "1";
    case GL_SRC_ALPHA: return "As";
    case GL_ONE_MINUS_SRC_ALPHA: return "1-As";
    case GL_ONE_MINUS_SRC_COLOR: return "1-Cs";
    default: return "?";
    }
}

// What a quad is drawn with: its texture, blending and depth test.
std::string quad_label(void)
{
    char text[96];
    GLint texture = 0, source = 0, destination = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    std::string blend = glIsEnabled(GL_BLEND)
                            ? std::string(" blend ") + blend_name(source) + "," +
                                  blend_name(destination)
                            : "";
    snprintf(text, sizeof text, "quad %s%s%s colour %.2f",
             glIsEnabled(GL_TEXTURE_2D) ? ("tex " + std::to_string(texture)).c_str() : "flat",
             blend.c_str(), glIsEnabled(GL_DEPTH_TEST) ? " depth" : "", colour[3]);
    return text;
}

void after_swap(double now, void *)
{
    Clock::time_point end = Clock::now();
    fsound_offline_advance(1.0 / costs.fps);
    if (costs.renderer.empty())
        costs.renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    if (costs.draws) {
        if (!costs.label.empty())
            costs.current.emplace_back(costs.label, ms_between(costs.mark, end));
        costs.label = "before the first call (status line, settings)";
    }
    costs.frames.push_back({timeline_window(stream_time), ms_between(costs.frame_start, end),
                            std::move(costs.current)});
    costs.current.clear();
    costs.frame_start = costs.mark = Clock::now();
    if (now * 1000.0 >= 103000.0)
        running = 0;
}

// FNV-1a over each part's frames, colour and alpha apart: two builds that draw every frame
// alike give the same sums.
void hash_frame(const unsigned char *rgba, int width, int height, void *)
{
    if (!costs.hash)
        return;
    int part = timeline_window(stream_time);
    uint64_t &colour = costs.colour_hash[part], &alpha = costs.alpha_hash[part];
    if (!colour)
        colour = alpha = 1469598103934665603ull;
    size_t bytes = size_t(width) * size_t(height) * 4;
    for (size_t i = 0; i < bytes; i++) {
        uint64_t &h = (i & 3) == 3 ? alpha : colour;
        h = (h ^ rgba[i]) * 1099511628211ull;
    }
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void report_frames(FILE *out)
{
    fprintf(out, "part  frames  median ms  first ms  10 before  10 after  first - neighbours\n");
    for (int part = 1; part <= 6; part++) {
        std::vector<double> times;
        size_t first = costs.frames.size();
        for (size_t i = 0; i < costs.frames.size(); i++)
            if (costs.frames[i].part == part) {
                times.push_back(costs.frames[i].ms);
                first = std::min(first, i);
            }
        if (first == costs.frames.size())
            continue;
        // The show's very first frame has nothing before it.
        std::vector<double> before, after;
        for (size_t i = first > 10 ? first - 10 : 0; i < first; i++)
            before.push_back(costs.frames[i].ms);
        for (size_t i = first + 1; i < std::min(first + 11, costs.frames.size()); i++)
            after.push_back(costs.frames[i].ms);
        std::vector<double> around = before;
        around.insert(around.end(), after.begin(), after.end());
        fprintf(out, "%4d  %6zu  %9.2f  %8.2f  %9.2f  %8.2f  %+18.2f\n", part, times.size(),
                median(times), costs.frames[first].ms, median(before), median(after),
                costs.frames[first].ms - median(around));
    }
}

void report_draws(FILE *out)
{
    for (int part = 1; part <= 6; part++) {
        // Per position in the frame: the label and its times; frames whose calls differ in
        // kind from the part's usual sequence are counted apart.
        std::map<std::vector<std::string>, std::vector<const Frame *>> by_sequence;
        bool first = true;
        for (const Frame &f : costs.frames) {
            if (f.part != part)
                continue;
            if (first) {  // the first frame builds lists and shaders: not a typical frame
                first = false;
                continue;
            }
            std::vector<std::string> sequence;
            for (const auto &d : f.draws)
                sequence.push_back(d.first.substr(0, d.first.find(" colour")));
            by_sequence[sequence].push_back(&f);
        }
        if (by_sequence.empty())
            continue;
        auto common = std::max_element(by_sequence.begin(), by_sequence.end(),
                                       [](const auto &a, const auto &b) {
                                           return a.second.size() < b.second.size();
                                       });
        const auto &frames = common->second;
        size_t all = 0;
        for (const auto &s : by_sequence)
            all += s.second.size();
        fprintf(out, "\npart %d: %zu of its %zu later frames draw this sequence (mean ms)\n",
                part, frames.size(), all);
        double total = 0.0;
        for (size_t k = 0; k < common->first.size(); k++) {
            double sum = 0.0;
            for (const Frame *f : frames)
                sum += f->draws[k].second;
            total += sum / frames.size();
            fprintf(out, "  %7.2f  %s\n", sum / frames.size(), frames[0]->draws[k].first.c_str());
        }
        fprintf(out, "  %7.2f  in all\n", total);
    }
}

}  // namespace

// The wrapped calls.
extern "C" {
void glClear(GLbitfield mask)
{
    static auto f = real<void (*)(GLbitfield)>("glClear");
    // Start-up clears nothing: the first frame is timed from its first call, its clear.
    if (costs.frames.empty() && !costs.started) {
        costs.frame_start = costs.mark = Clock::now();
        costs.started = true;
    }
    draw_mark("clear");
    f(mask);
}

void glBegin(GLenum mode)
{
    static auto f = real<void (*)(GLenum)>("glBegin");
    if (costs.draws && !costs.compiling)
        draw_mark(quad_label());
    f(mode);
}

void glCallList(GLuint list)
{
    static auto f = real<void (*)(GLuint)>("glCallList");
    if (costs.label != "scene display lists")
        draw_mark("scene display lists");
    f(list);
}

void glNewList(GLuint list, GLenum mode)
{
    static auto f = real<void (*)(GLuint, GLenum)>("glNewList");
    draw_mark("scene: compiling a display list");
    costs.compiling = true;
    f(list, mode);
}

void glEndList(void)
{
    static auto f = real<void (*)(void)>("glEndList");
    f();
    costs.compiling = false;
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                  void *pixels)
{
    static auto f =
        real<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void *)>("glReadPixels");
    draw_mark("read-back");
    f(x, y, width, height, format, type, pixels);
}

void lib3ds_file_eval(Lib3dsFile *file, Lib3dsFloat t)
{
    static auto f = real<void (*)(Lib3dsFile *, Lib3dsFloat)>("lib3ds_file_eval");
    draw_mark("scene: keyframe evaluation (lib3ds)");
    f(file, t);
}
}

int main(int argc, char **argv)
{
    const char *data = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--draws"))
            costs.draws = true;
        else if (!strcmp(argv[i], "--hash"))
            costs.hash = true;
        else if (!strcmp(argv[i], "--fps") && i + 1 < argc)
            costs.fps = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--data") && i + 1 < argc)
            data = argv[++i];
        else {
            fprintf(stderr, "usage: draw_costs [--fps N] [--draws | --hash] [--data DIR]\n");
            return 2;
        }
    }
    if (costs.fps < 1 || costs.fps > 240 || (data && chdir(data) < 0)) {
        fprintf(stderr, "draw_costs: bad --fps or --data\n");
        return 2;
    }
    // The report goes where standard output went; the show's own printing goes nowhere.
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    if (!out || !freopen("/dev/null", "w", stdout))
        return 1;

    glfw2_headless_set_frame_step(1.0 / costs.fps);
    glfw2_headless_set_frame_sink(hash_frame, nullptr);
    glfw2_headless_set_swap_hook(after_swap, nullptr);
    char *show_argv[] = {argv[0], nullptr};
    int code = show_main(1, show_argv);
    if (code != 0)
        return code;

    fprintf(out, "draw_costs: %zu frames at %d fps of show time, renderer %s\n",
            costs.frames.size(), costs.fps, costs.renderer.c_str());
    if (costs.hash)
        for (int part = 0; part <= 6; part++)
            fprintf(out, "part %d: colour %016llx alpha %016llx\n", part,
                    (unsigned long long)costs.colour_hash[part],
                    (unsigned long long)costs.alpha_hash[part]);
    else if (costs.draws)
        report_draws(out);
    else
        report_frames(out);
    fclose(out);
    return 0;
}
