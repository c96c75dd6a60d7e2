// The offscreen target and how a window shows it: the picture the show drew, fitted into a
// framebuffer of any size with its shape kept, centred, black around it, and an exact copy when
// the sizes match; the show's framebuffer and state untouched by the showing. Both layouts of
// the target: the headless backend's (opened by glfwOpenWindow) and the window backend's, and
// both present paths, which also match each other. A framebuffer object of the window's size
// stands in for the window's own framebuffer.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "glfw2.h"
#include "glfw2_internal.h"
#include "headless.h"
#include "support/window_framebuffer.h"

namespace {

const Pixel black{0, 0, 0};

// The show's picture: a quarter of it in each of red, green, blue and white, so that a filtered
// copy keeps each colour exactly away from the middle lines.
void draw_quarters(void)
{
    glEnable(GL_SCISSOR_TEST);
    const struct { int x, y; float r, g, b; } quarters[] = {
        {0, 0, 1, 0, 0}, {400, 0, 0, 1, 0}, {0, 300, 0, 0, 1}, {400, 300, 1, 1, 1}};
    for (const auto &q : quarters) {
        glScissor(q.x, q.y, 400, 300);
        glClearColor(q.r, q.g, q.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

Glfw2Proc egl_proc(const char *name) { return gl_proc<Glfw2Proc>(name); }

const Glfw2TargetLayout layouts[] = {GLFW2_TARGET_READ_BACK, GLFW2_TARGET_SHOWN};
const Glfw2PresentPath *const paths[] = {&glfw2_present_gl, &glfw2_present_cpu};

// A picture with smooth ramps and sharp detail: stripes one pixel wide and a diagonal edge.
std::vector<unsigned char> detailed_picture(void)
{
    std::vector<unsigned char> picture(800 * 600 * 4);
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) {
            unsigned char *p = &picture[(std::size_t(y) * 800 + x) * 4];
            p[0] = (unsigned char)(x * 255 / 799);
            p[1] = (unsigned char)(y * 255 / 599);
            p[2] = x > 500 && y < 200 ? ((x + y) % 2) * 255 : (x > y ? 200 : 40);
            p[3] = 255;
        }
    return picture;
}

void draw_picture(const std::vector<unsigned char> &picture)
{
    glRasterPos2f(-1, -1);
    glDrawPixels(800, 600, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
}

class OffscreenTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(glfwInit());
        ASSERT_TRUE(glfwOpenWindow(800, 600, 8, 8, 8, 8, 24, 16, GLFW_WINDOW));
    }
    void TearDown() override { glfwTerminate(); }

    // Gives the show a target in `layout` (glfwOpenWindow made the read-back one).
    void open_target(Glfw2TargetLayout layout)
    {
        if (layout != GLFW2_TARGET_READ_BACK) {
            ASSERT_TRUE(glfw2_target_open(800, 600, layout, egl_proc, "test"));
        }
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
        ASSERT_NE(target, 0);
    }
    GLint target = 0;
};

TEST_F(OffscreenTarget, PictureFitsAnyFramebufferCentredWithBlackAround)
{
    struct Case {
        int width, height;  // the window's framebuffer
        Glfw2Rect picture;  // where the picture must land, from the bottom-left
    } cases[] = {
        {800, 600, {0, 0, 800, 600}},       // the size asked for
        {1920, 1080, {240, 0, 1440, 1080}}, // a wide screen: black columns left and right
        {1024, 768, {0, 0, 1024, 768}},     // a 4:3 screen: filled
        {1600, 1200, {0, 0, 1600, 1200}},   // the window on a screen scaled twice
        {1000, 500, {166, 0, 667, 500}},    // a resized window, odd margin to the right
        {640, 900, {0, 210, 640, 480}},     // a tall one: black rows above and below
    };
    for (Glfw2TargetLayout layout : layouts) {
        open_target(layout);
        draw_quarters();
        for (const Glfw2PresentPath *path : paths)
        for (const Case &c : cases) {
            glfw2_target_use_present(path);
            SCOPED_TRACE(::testing::Message() << "layout " << layout << ", path " << path->name
                                              << ", " << c.width << "x" << c.height);
            const Glfw2Rect &p = c.picture;
            GLuint window = make_window_framebuffer(c.width, c.height);
            glfw2_target_present(window, c.width, c.height);
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            std::vector<Pixel> shown = read_framebuffer(window, c.width, c.height);
            auto at = [&](int x, int y) { return shown[std::size_t(y) * c.width + x]; };

            // Each corner of the picture in its quarter's colour, one pixel in.
            EXPECT_EQ(at(p.x + 1, p.y + 1), (Pixel{255, 0, 0}));
            EXPECT_EQ(at(p.x + p.width - 2, p.y + 1), (Pixel{0, 255, 0}));
            EXPECT_EQ(at(p.x + 1, p.y + p.height - 2), (Pixel{0, 0, 255}));
            EXPECT_EQ(at(p.x + p.width - 2, p.y + p.height - 2), (Pixel{255, 255, 255}));
            // Everything outside the picture black.
            long stray = 0;
            for (int y = 0; y < c.height; y++)
                for (int x = 0; x < c.width; x++)
                    if ((x < p.x || x >= p.x + p.width || y < p.y || y >= p.y + p.height) &&
                        at(x, y) != black)
                        stray++;
            EXPECT_EQ(stray, 0);
        }
    }
}

TEST_F(OffscreenTarget, SameSizeIsAnExactCopy)
{
    for (Glfw2TargetLayout layout : layouts)
    for (const Glfw2PresentPath *path : paths) {
        SCOPED_TRACE(::testing::Message() << "layout " << layout << ", path " << path->name);
        open_target(layout);
        glfw2_target_use_present(path);
        std::vector<unsigned char> picture(800 * 600 * 4);
        for (int y = 0; y < 600; y++)
            for (int x = 0; x < 800; x++) {
                unsigned char *p = &picture[(std::size_t(y) * 800 + x) * 4];
                p[0] = (unsigned char)x;
                p[1] = (unsigned char)y;
                p[2] = (unsigned char)((x >> 8) * 16 + (y >> 8));
                p[3] = 255;
            }
        glRasterPos2f(-1, -1);
        glDrawPixels(800, 600, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
        GLuint window = make_window_framebuffer(800, 600);
        glfw2_target_present(window, 800, 600);
        std::vector<Pixel> shown = read_framebuffer(window, 800, 600);
        long different = 0;
        for (std::size_t i = 0; i < shown.size(); i++)
            if (shown[i] != Pixel{picture[i * 4], picture[i * 4 + 1], picture[i * 4 + 2]})
                different++;
        EXPECT_EQ(different, 0);
    }
}

TEST_F(OffscreenTarget, ShowingLeavesTheShowsFramebufferAndStateAsTheyWere)
{
    for (const Glfw2PresentPath *path : paths) {
    SCOPED_TRACE(path->name);
    open_target(GLFW2_TARGET_SHOWN);
    glfw2_target_use_present(path);
    // The show binds texture names of its own choosing, 1 among them, and expects none bound.
    GLint texture;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    EXPECT_EQ(texture, 0);
    EXPECT_FALSE(glIsTexture(1));
    GLuint window = make_window_framebuffer(1920, 1080);
    // State of the show's that clears and blits obey.
    glEnable(GL_SCISSOR_TEST);
    glScissor(10, 10, 20, 20);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    glfw2_target_present(window, 1920, 1080);
    glfw2_target_present(window, 0, 0);  // a minimised window: nothing to show
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    GLint draw, read, box[4];
    GLfloat clear[4];
    GLboolean mask[4];
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    EXPECT_EQ(draw, target);
    EXPECT_EQ(read, target);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ((std::array<GLint, 4>{box[0], box[1], box[2], box[3]}),
              (std::array<GLint, 4>{10, 10, 20, 20}));
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ((std::array<GLfloat, 4>{clear[0], clear[1], clear[2], clear[3]}),
              (std::array<GLfloat, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ((std::array<GLboolean, 4>{mask[0], mask[1], mask[2], mask[3]}),
              (std::array<GLboolean, 4>{GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE}));

    // Neither the show's scissor box nor its colour mask kept the black columns from the window.
    std::vector<Pixel> shown = read_framebuffer(window, 1920, 1080);
    EXPECT_EQ(shown[std::size_t(500) * 1920 + 100], black);
    EXPECT_EQ(shown[std::size_t(500) * 1920 + 1800], black);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    }
}

// The processor's scaling shows the same picture as the renderer's, but for the rounding of
// their bilinear filters: PSNR of at least 40 dB over the whole framebuffer, margins included.
// A second frame at the same size and one at another size show the new picture, not the old.
TEST_F(OffscreenTarget, CpuPathMatchesGlPath)
{
    const struct { int width, height; } sizes[] = {
        {1920, 1080}, {2560, 1440}, {1000, 500}, {640, 900}, {1366, 768}, {1920, 1080}};
    std::vector<unsigned char> picture = detailed_picture();
    double lowest = 99.0;
    for (Glfw2TargetLayout layout : layouts) {
        open_target(layout);
        for (std::size_t i = 0; i < std::size(sizes); i++) {
            int width = sizes[i].width, height = sizes[i].height;
            SCOPED_TRACE(::testing::Message() << "layout " << layout << ", " << width << "x"
                                              << height);
            // Each size a picture of its own: a stale frame would not match.
            std::vector<unsigned char> frame = picture;
            for (std::size_t p = 0; p < frame.size(); p += 4)
                frame[p + 1] = (unsigned char)(frame[p + 1] + 37 * i);
            draw_picture(frame);
            std::vector<Pixel> shown[2];
            for (int k = 0; k < 2; k++) {
                glfw2_target_use_present(paths[k]);
                GLuint window = make_window_framebuffer(width, height);
                glfw2_target_present(window, width, height);
                ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
                shown[k] = read_framebuffer(window, width, height);
            }
            double squares = 0;
            for (std::size_t p = 0; p < shown[0].size(); p++)
                for (int c = 0; c < 3; c++) {
                    double d = double(shown[0][p][c]) - shown[1][p][c];
                    squares += d * d;
                }
            double mse = squares / (3.0 * shown[0].size());
            double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
            EXPECT_GE(psnr, 40.0);
            lowest = std::min(lowest, psnr);
        }
    }
    RecordProperty("lowest_psnr_db", std::to_string(lowest));
}

TEST(PresentPath, ChosenForTheRendererUnlessForced)
{
    const struct {
        const char *renderer, *forced, *chosen;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", nullptr, "cpu"},
        {"softpipe", "", "cpu"},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", nullptr, "gl"},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", nullptr, "gl"},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "gl", "gl"},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "cpu", "cpu"},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "fast", "cpu"},  // reported, then as unforced
        {nullptr, nullptr, "gl"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.renderer ? c.renderer : "(none)") << " forced "
                                          << (c.forced ? c.forced : "(none)"));
        EXPECT_STREQ(glfw2_present_choose(c.renderer, c.forced, "test")->name, c.chosen);
    }
}

TEST(TargetSize, ChosenForTheRendererUnlessForced)
{
    const char *llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    const char *radeon = "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)";
    const struct {
        const char *renderer, *resolution, *samples;
        int framebuffer_width, framebuffer_height;  // where the picture is shown
        int width, height, samples_chosen;          // the target it gets
    } cases[] = {
        // A software renderer keeps the window's size and scales it as it shows it.
        {llvmpipe, nullptr, nullptr, 1920, 1080, 800, 600, 1},
        {"softpipe", "", "", 3840, 2160, 800, 600, 1},
        // Hardware: the size the picture fills, never below the window's own, 4 samples.
        {radeon, nullptr, nullptr, 1920, 1080, 1440, 1080, 4},
        {radeon, nullptr, nullptr, 3840, 2160, 2880, 2160, 4},
        {radeon, nullptr, nullptr, 2560, 1600, 2133, 1600, 4},  // HiDPI window framebuffer
        {radeon, nullptr, nullptr, 640, 480, 800, 600, 4},
        {nullptr, nullptr, nullptr, 1024, 768, 1024, 768, 4},
        // Forced.
        {llvmpipe, "fit", "4", 1920, 1080, 1440, 1080, 4},
        {radeon, "800x600", "1", 1920, 1080, 800, 600, 1},
        {llvmpipe, "1920x1080", nullptr, 800, 600, 1440, 1080, 1},  // fitted to 4:3
        {llvmpipe, "1001x751", "2", 800, 600, 1001, 751, 2},
        // Bad values are said and ignored.
        {llvmpipe, "huge", "many", 1920, 1080, 800, 600, 1},
        {radeon, "640x480", "0", 1920, 1080, 1440, 1080, 4},
        {radeon, "1920x1080 ", "-4", 1920, 1080, 1440, 1080, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.renderer ? c.renderer : "(none)") << " VANTREL_RESOLUTION="
                     << (c.resolution ? c.resolution : "(unset)") << " VANTREL_AA="
                     << (c.samples ? c.samples : "(unset)") << " framebuffer "
                     << c.framebuffer_width << "x" << c.framebuffer_height);
        Glfw2TargetChoice choice = glfw2_target_choose(c.renderer, c.resolution, c.samples, "test");
        Glfw2TargetSize size =
            glfw2_target_size(choice, 800, 600, c.framebuffer_width, c.framebuffer_height);
        EXPECT_EQ(size.design_width, 800);
        EXPECT_EQ(size.design_height, 600);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_EQ(size.samples, c.samples_chosen);
    }
}

// Boxes given in the show's 800x600 meet exactly on the target's pixels at any scale: the bars
// and the band between them cover every row once, and a primitive drawn to glfw2_pixel_edge_y
// ends on the very row where the scissor box does.
TEST(TargetSize, DesignBoxesMeetExactlyOnTheTargetsPixels)
{
    const struct {
        int width, height;
    } sizes[] = {{800, 600}, {1000, 750}, {1440, 1080}, {1920, 1440}, {1001, 751}, {1200, 900}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        glfw2_headless_set_target(size.width, size.height, 1);
        ASSERT_TRUE(glfwInit());
        ASSERT_TRUE(glfwOpenWindow(800, 600, 8, 8, 8, 8, 24, 16, GLFW_WINDOW));
        ASSERT_EQ(glfw2_target.width, size.width);
        ASSERT_EQ(glfw2_target.height, size.height);
        // Rows: the lower bar, the band, the upper bar; columns: three unequal pieces.
        const int rows[] = {0, 90, 510, 600}, columns[] = {0, 133, 467, 800};
        int bottom = 0, left = 0;
        for (int i = 0; i < 3; i++) {
            GLint box[4];
            glfw2_scissor(columns[i], rows[i], columns[i + 1] - columns[i], rows[i + 1] - rows[i]);
            glGetIntegerv(GL_SCISSOR_BOX, box);
            EXPECT_EQ(box[0], left);
            EXPECT_EQ(box[1], bottom);
            left = box[0] + box[2];
            bottom = box[1] + box[3];
            double edge = glfw2_pixel_edge_y(rows[i + 1]) * size.height / 600.0;
            EXPECT_NEAR(edge, bottom, 1e-3);
        }
        EXPECT_EQ(left, size.width);
        EXPECT_EQ(bottom, size.height);
        GLint viewport[4];
        glfw2_viewport(0, 0, 800, 600);
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], size.width);
        EXPECT_EQ(viewport[3], size.height);
        glfwTerminate();
    }
    glfw2_headless_set_target(0, 0, 1);
}

}  // namespace
