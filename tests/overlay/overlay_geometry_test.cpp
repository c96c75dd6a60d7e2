// Geometry the primitives send, read back through feedback mode; fades and drift.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl_test_support.h"
#include "render/overlay.h"

namespace {

struct Corner {
    float x, y, s, t;
};

// Window coordinates = drawing coordinates + 1024 on both axes, with room for the quads that
// reach past the 800 x 600 window, so that nothing is clipped.
const float margin = 1024.0f;

// Viewport and projection both span 4096, so one drawing unit stays one pixel and only the origin
// moves: x = -128 lands at window x 896. Call it before the capture, and pass `margin` as the
// offset when comparing.
void roomy_projection()
{
    glViewport(0, 0, 4096, 4096);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-margin, 4096 - margin, -margin, 4096 - margin, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Compares corners in any order, since the driver may split and reorder the quad. The equal count
// also catches extra corners, such as those clipping would add. `offset` is what the projection
// added to both axes. A failed ASSERT leaves only this helper, so the calling test goes on.
void expect_corners(const std::vector<FeedbackTriangle> &drawn, const std::vector<Corner> &expected,
                    float offset)
{
    auto corners = distinct_corners(drawn);
    ASSERT_EQ(corners.size(), expected.size());
    for (const Corner &e : expected) {
        const FeedbackVertex *match = nullptr;
        for (const auto &c : corners)
            if (std::fabs(c.x - offset - e.x) < 0.01f && std::fabs(c.y - offset - e.y) < 0.01f)
                match = &c;
        ASSERT_NE(match, nullptr) << "no corner at (" << e.x << ", " << e.y << ")";
        EXPECT_NEAR(match->s, e.s, 1e-5) << "s at (" << e.x << ", " << e.y << ")";
        EXPECT_NEAR(match->t, e.t, 1e-5) << "t at (" << e.x << ", " << e.y << ")";
    }
}

// One draw of a layer: the input record, the window width and frame time, then the expected quad
// in window pixels. `x_after` and `y_after` are the centre left in the record, in design units.
struct FadeLayerCase {
    const char *name;
    FadeLayer layer;
    int screen_width;
    double frame_time;
    std::vector<Corner> corners;
    float x_after, y_after;
};

// The design is 640 units wide, so 800 pixels scale by 1.25: centre (400, 250) becomes (500,
// 312.5) and size 800 x 400 becomes 1000 x 500, giving x from 0 to 1000 and y from 62.5 to 562.5.
// Texture coordinates run from 0.01 to 0.99 times the repeat count, so 2 repeats end at 1.98. In
// the drift case x moves to 10 + 4 * 0.5 = 12, then doubles to 24 on 1280 pixels.
const FadeLayerCase fade_layer_cases[] = {
    {"starting values on 800 pixels",
     {5, 1, 1.0f, 0.0f, 1.0f, 1.0f, 400.0f, 250.0f, 800.0f, 400.0f, 0.0f, 0.0f},
     800, 0.016,
     {{0, 62.5f, 0.01f, 0.01f}, {1000, 62.5f, 0.99f, 0.01f}, {1000, 562.5f, 0.99f, 0.99f},
      {0, 562.5f, 0.01f, 0.99f}},
     400.0f, 250.0f},
    {"repeats on 640 pixels",
     {5, 1, 1.0f, 0.0f, 2.0f, 3.0f, 100.0f, 50.0f, 40.0f, 20.0f, 0.0f, 0.0f},
     640, 0.016,
     {{80, 40, 0.01f, 0.01f}, {120, 40, 1.98f, 0.01f}, {120, 60, 1.98f, 2.97f},
      {80, 60, 0.01f, 2.97f}},
     100.0f, 50.0f},
    // Drift moves the centre in design units before it is scaled, by frame time.
    {"drift on 1280 pixels",
     {5, 1, 1.0f, 0.0f, 1.0f, 1.0f, 10.0f, 20.0f, 10.0f, 10.0f, 4.0f, -2.0f},
     1280, 0.5,
     {{14, 28, 0.01f, 0.01f}, {34, 28, 0.99f, 0.01f}, {34, 48, 0.99f, 0.99f},
      {14, 48, 0.01f, 0.99f}},
     12.0f, 19.0f},
    {"drift with no frame time",
     {5, 1, 1.0f, 0.0f, 1.0f, 1.0f, 10.0f, 20.0f, 10.0f, 10.0f, 4.0f, -2.0f},
     640, 0.0,
     {{5, 15, 0.01f, 0.01f}, {15, 15, 0.99f, 0.01f}, {15, 25, 0.99f, 0.99f},
      {5, 25, 0.01f, 0.99f}},
     10.0f, 20.0f},
};

class FadeLayerGeometry : public ::testing::TestWithParam<FadeLayerCase> {};

TEST_P(FadeLayerGeometry, QuadInDesignUnitsScaledByWindowWidth)
{
    const FadeLayerCase &c = GetParam();
    // Drawing writes the drifted centre back, so it works on a copy of the constant table entry.
    FadeLayer layer = c.layer;
    roomy_projection();
    auto drawn = capture_feedback([&] { draw_fade_layer(layer, c.screen_width, c.frame_time); });
    expect_corners(drawn, c.corners, margin);
    EXPECT_FLOAT_EQ(layer.x, c.x_after);
    EXPECT_FLOAT_EQ(layer.y, c.y_after);
}

// case_name turns each character that is not a letter or digit into an underscore, as GoogleTest
// test names need. Case names must therefore still differ after that change.
INSTANTIATE_TEST_SUITE_P(Overlay, FadeLayerGeometry, ::testing::ValuesIn(fade_layer_cases),
                         case_name<FadeLayerCase>);

struct SpriteCase {
    const char *name;
    float angle, u_offset, u_span;
    float x, y, width, height, scale;
    std::vector<Corner> corners;
};

// Half the size is truncated to a whole number before the scale applies: 257 gives 128, -3 gives
// -1 and so a mirrored quad, and 511 at scale 0.5 gives 255 * 0.5 = 127.5. In the last case the
// half size 50 x 25 doubles to 100 x 50, the corner (-100, -50) turns to (50, -100), and the move
// puts it at (450, 200).
const SpriteCase sprite_cases[] = {
    {"odd width truncated", 0, 0.25f, 0.5f, 0, 0, 257, 512, 1.0f,
     {{-128, -256, 0.25f, 0}, {128, -256, 0.75f, 0}, {128, 256, 0.75f, 1}, {-128, 256, 0.25f, 1}}},
    {"negative width truncated toward zero", 0, 0, 1, 0, 0, -3, 4, 1.0f,
     {{1, -2, 0, 0}, {-1, -2, 1, 0}, {-1, 2, 1, 1}, {1, 2, 0, 1}}},
    {"truncated before scaling", 0, 0, 1, 0, 0, 511, 511, 0.5f,
     {{-127.5f, -127.5f, 0, 0}, {127.5f, -127.5f, 1, 0}, {127.5f, 127.5f, 1, 1},
      {-127.5f, 127.5f, 0, 1}}},
    // Scaled about the centre, turned counter-clockwise, then moved.
    {"scaled, turned a quarter and moved", 90, 0, 1, 400, 300, 100, 50, 2.0f,
     {{450, 200, 0, 0}, {450, 400, 1, 0}, {350, 400, 1, 1}, {350, 200, 0, 1}}},
};

class SpriteGeometry : public ::testing::TestWithParam<SpriteCase> {};

TEST_P(SpriteGeometry, QuadAboutItsCentre)
{
    const SpriteCase &c = GetParam();
    Sprite sprite{3, 1, 1.0f, 0.0f, c.angle, c.u_offset, c.u_span};
    roomy_projection();
    // draw_sprite loads its own modelview: move the projection instead for the margin.
    auto drawn = capture_feedback(
        [&] { draw_sprite(sprite, c.x, c.y, c.width, c.height, c.scale, 0.0); });
    expect_corners(drawn, c.corners, margin);
}

INSTANTIATE_TEST_SUITE_P(Overlay, SpriteGeometry, ::testing::ValuesIn(sprite_cases),
                         case_name<SpriteCase>);

TEST(Overlay, BackdropFillsTheBandAtFullBrightnessEvenWhenInactive)
{
    // Alpha, fade speed, repeats and drift all hold values that would show in the colour, texture
    // range or record if the backdrop used them.
    FadeLayer layer{8, 0, 0.2f, -0.5f, 3.0f, 3.0f, 0, 0, 1, 1, 5, 5};
    FadeLayer before = layer;
    auto drawn = capture_feedback([&] { draw_backdrop(layer, 800, 600, 90, 420); });
    expect_corners(drawn, {{0, 90, 0, 0}, {800, 90, 1, 0}, {800, 510, 1, 1}, {0, 510, 0, 1}}, 0);
    for (const auto &tri : drawn)
        for (const auto &v : tri)
            for (float c : v.colour)
                EXPECT_FLOAT_EQ(c, 1.0f);
    // Comparing the whole record shows that drawing the backdrop neither fades nor drifts it.
    EXPECT_EQ(std::memcmp(&layer, &before, sizeof layer), 0);
}

TEST(Overlay, LetterboxBarsMeetTheBandAndTheWindowEdges)
{
    roomy_projection();
    auto drawn = capture_feedback([] { draw_letterbox(800, 600, 90, 420); });
    auto corners = distinct_corners(drawn);
    // Two bars of four corners each. The band starts at 90 and is 420 high, so the upper bar runs
    // from 90 + 420 = 510 to 600.
    ASSERT_EQ(corners.size(), 8u);
    const float expected[8][2] = {{0, 0}, {800, 0}, {800, 90}, {0, 90},
                                  {0, 510}, {800, 510}, {800, 600}, {0, 600}};
    for (const auto &e : expected) {
        bool found = false;
        for (const auto &c : corners)
            found = found || (std::fabs(c.x - margin - e[0]) < 0.01f &&
                              std::fabs(c.y - margin - e[1]) < 0.01f);
        EXPECT_TRUE(found) << "no corner at (" << e[0] << ", " << e[1] << ")";
    }
    for (const auto &tri : drawn)
        for (const auto &v : tri) {
            // Colour components lie between 0 and 1, so a sum of 0 means that each one is 0.
            EXPECT_EQ(v.colour[0] + v.colour[1] + v.colour[2], 0.0f);
            EXPECT_EQ(v.colour[3], 1.0f);
        }
}

TEST(Overlay, LetterboxWithoutBarsLeavesEveryPixel)
{
    glViewport(0, 0, 800, 600);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    begin_overlay();
    // A band of 600 from 0 fills the window, which leaves both bars with no height.
    draw_letterbox(800, 600, 0, 600);
    end_overlay();
    std::vector<unsigned char> pixels(800 * 600 * 4);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int changed = 0;
    // The window was cleared to red, so a black bar pixel would show as a red byte other than 255.
    // One byte in four is enough to look at.
    for (size_t i = 0; i < pixels.size(); i += 4)
        changed += pixels[i] != 255;
    EXPECT_EQ(changed, 0);
}

struct FadeCase {
    const char *name;
    float alpha, fade_speed;
    double frame_time;
    float expected;
};

// The expected value is alpha + fade_speed * frame_time held within 0 and 1: 0.25 + 0.5 * 0.5 =
// 0.5, while 0.9 + 1.0 * 0.2 = 1.1 is held at 1.
const FadeCase fade_cases[] = {
    {"no frame time", 0.4f, -0.5f, 0.0, 0.4f},
    {"speed 0 holds", 0.4f, 0.0f, 1.0, 0.4f},
    {"fading in", 0.25f, 0.5f, 0.5, 0.5f},
    {"fading out", 0.75f, -0.5f, 0.5, 0.5f},
    {"overshoot held at 1", 0.9f, 1.0f, 0.2, 1.0f},
    {"overshoot held at 0", 0.1f, -1.0f, 0.2, 0.0f},
    {"at 1 pushing outwards", 1.0f, 0.5f, 1.0, 1.0f},
    {"at 0 pushing outwards", 0.0f, -0.5f, 1.0, 0.0f},
};

class FadeStep : public ::testing::TestWithParam<FadeCase> {};

// Both records fade alike, and the drawn colour is (alpha, alpha, alpha, alpha).
TEST_P(FadeStep, AlphaMovesByFrameTimeWithinBounds)
{
    const FadeCase &c = GetParam();
    FadeLayer layer{5, 1, c.alpha, c.fade_speed, 1, 1, 100, 100, 10, 10, 0, 0};
    Sprite sprite{3, 1, c.alpha, c.fade_speed, 0, 0, 1};
    roomy_projection();
    auto layer_drawn = capture_feedback([&] { draw_fade_layer(layer, 640, c.frame_time); });
    auto sprite_drawn =
        capture_feedback([&] { draw_sprite(sprite, 0, 0, 10, 10, 1.0f, c.frame_time); });
    EXPECT_FLOAT_EQ(layer.alpha, c.expected);
    EXPECT_FLOAT_EQ(sprite.alpha, c.expected);
    // Reaching a bound must not clear or reverse the speed.
    EXPECT_FLOAT_EQ(layer.fade_speed, c.fade_speed);
    EXPECT_FLOAT_EQ(sprite.fade_speed, c.fade_speed);
    // The drawn colour is compared with the alpha after the step, so the fade has to be applied
    // before the quad is sent. A quad is expected even at alpha 0.
    for (const auto *drawn : {&layer_drawn, &sprite_drawn}) {
        ASSERT_FALSE(drawn->empty());
        for (float component : (*drawn)[0][0].colour)
            EXPECT_NEAR(component, c.expected, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Overlay, FadeStep, ::testing::ValuesIn(fade_cases),
                         case_name<FadeCase>);

TEST(Overlay, FadeOutReachesZeroAfterTwoSecondsAndIsStillDrawn)
{
    FadeLayer layer{5, 1, 1.0f, -0.5f, 1, 1, 100, 100, 10, 10, 0, 0};
    roomy_projection();
    // Each draw of 0.5 s at speed -0.5 takes off 0.25, so the fourth reaches 0. The last two check
    // that alpha stays there and geometry is still sent.
    const float expected[] = {0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f};
    for (float alpha : expected) {
        auto drawn = capture_feedback([&] { draw_fade_layer(layer, 640, 0.5); });
        EXPECT_FLOAT_EQ(layer.alpha, alpha);
        ASSERT_FALSE(drawn.empty());
        EXPECT_FLOAT_EQ(drawn[0][0].colour[3], alpha);
    }
    // A finished fade leaves the layer active with its speed unchanged; drawing does not switch it
    // off.
    EXPECT_EQ(layer.active, 1);
    EXPECT_FLOAT_EQ(layer.fade_speed, -0.5f);
}

} // namespace
