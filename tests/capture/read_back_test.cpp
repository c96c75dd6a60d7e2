// The headless backend's frame read-back, at each swap and some swaps late through pixel buffer
// objects: every frame reaches the sink once, in order, bottom row first, the last one at the
// latest when the library is released.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <vector>

#include "glfw2.h"
#include "headless.h"

namespace {

struct Delivery {
    int bottom;       // red of the bottom-left pixel: the frame's number
    int top;          // red of the top-left pixel: the frame's number + 100
    long at_swap;     // swaps done when the sink ran
};

std::vector<Delivery> deliveries;
long swaps_seen;

void record(const unsigned char *rgba, int width, int height, void *)
{
    deliveries.push_back({rgba[0], rgba[(std::size_t(height) - 1) * std::size_t(width) * 4],
                          swaps_seen});
}

void count_swap(double, void *) { swaps_seen++; }

// Draws frame n: the lower half red n, the upper half red n + 100.
void draw_frame(int n)
{
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 800, 300);
    glClearColor(n / 255.0f, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 300, 800, 300);
    glClearColor((n + 100) / 255.0f, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

struct ReadBackCase {
    int frames_late;
    bool flush_before_terminate;
};

TEST(HeadlessReadBack, EveryFrameReachesTheSinkOnceInOrder)
{
    const ReadBackCase cases[] = {
        {0, false},
        {1, false},
        {1, true},
        {3, false},
    };
    const int frames = 5;
    for (const ReadBackCase &c : cases) {
        deliveries.clear();
        swaps_seen = 0;
        glfw2_headless_set_read_back(c.frames_late);
        glfw2_headless_set_frame_sink(record, nullptr);
        glfw2_headless_set_swap_hook(count_swap, nullptr);
        ASSERT_TRUE(glfwInit());
        ASSERT_TRUE(glfwOpenWindow(800, 600, 8, 8, 8, 8, 24, 16, GLFW_WINDOW));
        for (int n = 0; n < frames; n++) {
            draw_frame(n);
            glfwSwapBuffers();
        }
        if (c.flush_before_terminate) {
            glfw2_headless_flush_frames();
            EXPECT_EQ(deliveries.size(), std::size_t(frames));
            glfw2_headless_flush_frames();
        }
        glfwTerminate();

        ASSERT_EQ(deliveries.size(), std::size_t(frames)) << "late " << c.frames_late;
        for (int n = 0; n < frames; n++) {
            EXPECT_EQ(deliveries[n].bottom, n) << "late " << c.frames_late;
            EXPECT_EQ(deliveries[n].top, n + 100) << "late " << c.frames_late;
            // The sink runs inside a swap, before the swap hook counts it; the frames still
            // held at the end come after every swap.
            EXPECT_EQ(deliveries[n].at_swap, std::min<long>(n + c.frames_late, frames))
                << "late " << c.frames_late << " frame " << n;
        }
    }
    glfw2_headless_set_read_back(0);
    glfw2_headless_set_frame_sink(nullptr, nullptr);
    glfw2_headless_set_swap_hook(nullptr, nullptr);
}

}  // namespace
