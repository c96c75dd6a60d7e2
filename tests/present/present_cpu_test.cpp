// The cpu present path as a window uses it: one path frame after frame, never reset, into
// framebuffers that keep what the last frame left, as a window's do, while the picture and the
// framebuffer's size change. Each frame must show that frame's picture in every row (compared
// with the gl path's, which the path does not share), with nothing of an earlier frame or an
// earlier size left in the picture or its black margins; on one core (no helpers), on two and
// on all the process has.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <sched.h>

#include <array>
#include <cstdlib>
#include <map>
#include <vector>

#include "glfw2.h"
#include "glfw2_internal.h"
#include "support/window_framebuffer.h"

namespace {

Glfw2Proc egl_proc(const char *name) { return gl_proc<Glfw2Proc>(name); }

// Frame `frame`'s picture: ramps, one-pixel stripes and an edge, its colours turned about with
// each frame, so that a row left from the frame before stands out.
void draw_picture(int frame)
{
    std::vector<unsigned char> picture(800 * 600 * 4);
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) {
            unsigned char *p = &picture[(std::size_t(y) * 800 + x) * 4];
            unsigned char ramp_x = (unsigned char)(x * 255 / 799);
            unsigned char ramp_y = (unsigned char)(y * 255 / 599);
            p[0] = frame % 2 ? 255 - ramp_x : ramp_x;
            p[1] = (unsigned char)(ramp_y + 85 * frame);
            p[2] = x > 500 && y < 200 ? ((x + y) % 2) * 255 : (x > y ? 200 : 40);
            p[3] = 255;
        }
    glRasterPos2f(-1, -1);
    glDrawPixels(800, 600, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
}

// The gl path's picture for the target as it stands, called as glfw2_target_present calls a
// path, but without making it the target's path (which would close the cpu path).
std::vector<Pixel> shown_by_gl_path(int width, int height)
{
    auto bind_framebuffer = gl_proc<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    GLuint window = make_window_framebuffer(width, height);
    bind_framebuffer(GL_READ_FRAMEBUFFER, glfw2_target.framebuffer);
    bind_framebuffer(GL_DRAW_FRAMEBUFFER, window);
    glfw2_present_gl.present(window, width, height,
                             glfw2_target_fit(glfw2_target.width, glfw2_target.height, width,
                                              height));
    bind_framebuffer(GL_FRAMEBUFFER, glfw2_target.framebuffer);
    return read_framebuffer(window, width, height);
}

class PresentCpu : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sched_getaffinity(0, sizeof all_cores, &all_cores), 0);
        ASSERT_TRUE(glfwInit());
        ASSERT_TRUE(glfwOpenWindow(800, 600, 8, 8, 8, 8, 24, 16, GLFW_WINDOW));
        // The window backend's layout of the target, as a window shows it.
        ASSERT_TRUE(glfw2_target_open(800, 600, GLFW2_TARGET_SHOWN, egl_proc, "test"));
    }
    void TearDown() override
    {
        glfwTerminate();
        sched_setaffinity(0, sizeof all_cores, &all_cores);
    }
    // This thread (and so the helpers it starts) on the first `cores` of its cores; 0 for all.
    void use_cores(int cores)
    {
        cpu_set_t set = all_cores;
        if (cores > 0) {
            CPU_ZERO(&set);
            for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < cores; cpu++)
                if (CPU_ISSET(cpu, &all_cores)) {
                    CPU_SET(cpu, &set);
                    kept++;
                }
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    }
    cpu_set_t all_cores;
};

TEST_F(PresentCpu, EachFrameShowsItsOwnPictureWhateverCameBefore)
{
    const struct { int width, height; } frames[] = {
        {1920, 1080}, {1920, 1080}, {1366, 768}, {640, 900}, {1000, 500}, {1001, 1081},
        {1920, 1080}, {1024, 768}, {1920, 1080}};
    for (int cores : {1, 2, 0}) {
        use_cores(cores);
        glfw2_target_use_present(&glfw2_present_cpu);  // started afresh for these cores
        std::map<std::pair<int, int>, GLuint> windows;  // each size's, kept from frame to frame
        for (int frame = 0; frame < int(std::size(frames)); frame++) {
            int width = frames[frame].width, height = frames[frame].height;
            SCOPED_TRACE(::testing::Message() << "cores " << cores << ", frame " << frame << ", "
                                              << width << "x" << height);
            draw_picture(frame);
            GLuint &window = windows[{width, height}];
            if (!window)
                window = make_window_framebuffer(width, height);
            glfw2_target_present(window, width, height);
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            std::vector<Pixel> shown = read_framebuffer(window, width, height);
            std::vector<Pixel> expected = shown_by_gl_path(width, height);

            // Margins exactly black; in the picture, each row near the gl path's (the filters
            // round apart, by a few levels, more on the one-pixel stripes, never by a frame).
            Glfw2Rect p = glfw2_target_fit(800, 600, width, height);
            long stray = 0;
            int worst_row = -1;
            double worst = 0;
            for (int y = 0; y < height; y++) {
                double squares = 0;
                for (int x = 0; x < width; x++) {
                    const Pixel &a = shown[std::size_t(y) * width + x];
                    const Pixel &b = expected[std::size_t(y) * width + x];
                    if (x < p.x || x >= p.x + p.width || y < p.y || y >= p.y + p.height) {
                        stray += a != Pixel{0, 0, 0};
                        continue;
                    }
                    for (int c = 0; c < 3; c++)
                        squares += (double(a[c]) - b[c]) * (double(a[c]) - b[c]);
                }
                double mse = squares / (3.0 * p.width);
                if (mse > worst) {
                    worst = mse;
                    worst_row = y;
                }
            }
            EXPECT_EQ(stray, 0);
            // 30 dB a row: a row of another frame, or a band out of place, is far below.
            EXPECT_LE(worst, 255.0 * 255.0 / 1000.0) << "row " << worst_row;
        }
        auto delete_framebuffers =
            gl_proc<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers");
        for (auto &[size, window] : windows)
            delete_framebuffers(1, &window);
    }
}

}  // namespace
