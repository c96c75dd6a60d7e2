// What each part draws: its quads in order through feedback mode (placement, size, turn and
// opacity, even where the window clips them), the spectrum-driven sprite, the OpenGL state a
// part leaves behind, and whole frames read back as pixels.
#include <cmath>
#include <string>
#include <vector>

#include "driver/main_loop.h"
#include "parts_fixture.h"

namespace {

struct ExpectedQuad {
    double centre_x, centre_y, width, height, angle;
    float alpha;
};

struct DrawingCase {
    const char *name;
    RenderPart render;
    int screen_width, screen_height, bar_height;
    std::vector<ExpectedQuad> quads;
};

// Records as the drawing cases find them: every sprite at half strength, not fading, each at an
// angle of its own; `drift` 100; frame time 0.5 s.
void prepare_records()
{
    Sprite *sprites[] = {&sprite_rays, &sprite_title, &sprite_logo, &sprite_a, &sprite_b, &sprite_c};
    for (int i = 0; i < 6; i++) {
        sprites[i]->alpha = 0.5f;
        sprites[i]->fade_speed = 0.0f;
        sprites[i]->angle = 10.0f * (i + 1);
    }
    mask_layer.alpha = 0.5f;
    mask_layer.fade_speed = 0.0f;
    drift = 100.0f;
}

const double frame_time = 0.5;
const double mask_w = 1000 / 0.98, mask_h = 500 / 0.98; // 0.01 to 0.99 of the texture
const ExpectedQuad backdrop_800 = {400, 300, 800, 420, 0, 1.0f};
const ExpectedQuad mask_800 = {500, 312.5, mask_w, mask_h, 0, 0.5f};

const DrawingCase drawing_cases[] = {
    {"part one", render_part_1, 800, 600, 90,
     {backdrop_800, mask_800,
      {600, 300, 256, 256, 11.5, 0.5f},    // rays: drift / 2 + 550, turned 3 degrees a second
      {500, 250, 512, 512, 20, 0.5f}}},    // title: drift + 400
    {"part two", render_part_2, 800, 600, 90,
     {backdrop_800, mask_800,
      {260, 400, 409.6, 409.6, 11.5, 0.5f},
      {580, 270, 460.8, 460.8, 30, 0.5f}}},
    {"part three", render_part_3, 800, 600, 90,
     {backdrop_800, mask_800,
      {550, 450, 256, 256, 50.75, 0.5f},
      {650, 200, 600, 600, 43.5, 0.5f},
      {240, 300, 400, 400, 60, 0.5f}}},
    {"part four", render_part_4, 800, 600, 90,
     {backdrop_800, mask_800,
      {550, 450, 256, 256, 50, 0.5f},
      {650, 200, 600, 600, 43.5, 0.5f},
      {240, 300, 400, 400, 60, 0.5f}}},
    {"part five", render_part_5, 800, 600, 90,
     {backdrop_800, mask_800,
      {400, 300, 512, 512, 0, 0.5f},
      {650, 200, 600, 600, 43.5, 0.5f},
      {240, 300, 400, 400, 60, 0.5f}}},
    {"part six", render_part_6, 800, 600, 90,
     {{400, 300, 256, 256, 20.75, 0.5f},
      {400, 300, 409.6, 409.6, 0, 0.5f}}},
    // Sprites keep their pixel places in a larger window; the band and the mask layer follow it.
    {"part one in 1024 by 768", render_part_1, 1024, 768, 115,
     {{512, 384, 1024, 538, 0, 1.0f},
      {640, 400, mask_w * 1.28, mask_h * 1.28, 0, 0.5f},
      {600, 300, 256, 256, 11.5, 0.5f},
      {500, 250, 512, 512, 20, 0.5f}}},
    {"part six in 1024 by 768", render_part_6, 1024, 768, 115,
     {{400, 300, 256, 256, 20.75, 0.5f},
      {400, 300, 409.6, 409.6, 0, 0.5f}}},
};

double angle_difference(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 360.0);
    return std::fmin(d, 360.0 - d);
}

class PartDrawing : public PartsTest, public ::testing::WithParamInterface<DrawingCase> {};

TEST_P(PartDrawing, QuadsInOrder)
{
    const DrawingCase &c = GetParam();
    screen_width = c.screen_width;
    screen_height = c.screen_height;
    bar_height = c.bar_height;
    band_height = c.screen_height - 2 * c.bar_height;
    prepare_records();
    auto quads = textured_quads(capture_feedback([&] { c.render(frame_time); }));
    ASSERT_EQ(quads.size(), c.quads.size());
    for (size_t i = 0; i < quads.size(); i++) {
        SCOPED_TRACE("quad " + std::to_string(i));
        const ExpectedQuad &e = c.quads[i];
        EXPECT_NEAR(quads[i].centre_x(), e.centre_x, 0.02);
        EXPECT_NEAR(quads[i].centre_y(), e.centre_y, 0.02);
        EXPECT_NEAR(quads[i].width(), e.width, 0.02);
        EXPECT_NEAR(quads[i].height(), e.height, 0.02);
        EXPECT_NEAR(angle_difference(quads[i].angle(), e.angle), 0.0, 0.01);
        EXPECT_FLOAT_EQ(quads[i].alpha, e.alpha);
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, PartDrawing, ::testing::ValuesIn(drawing_cases),
                         case_name<DrawingCase>);

struct SpectrumCase {
    const char *name;
    RenderPart render;
    float entry_5;
    double first_sprite_size;
};

const SpectrumCase spectrum_cases[] = {
    {"part three at 0", render_part_3, 0.0f, 256},
    {"part three at 0.5", render_part_3, 0.5f, 384},
    {"part four at 0.5", render_part_4, 0.5f, 384},
    {"part five ignores it", render_part_5, 0.5f, 512},
};

class SpectrumScale : public PartsTest, public ::testing::WithParamInterface<SpectrumCase> {};

TEST_P(SpectrumScale, FirstSpriteFollowsEntryFive)
{
    const SpectrumCase &c = GetParam();
    parts_test_spectrum[5] = c.entry_5;
    parts_test_spectrum[4] = parts_test_spectrum[6] = 0.9f;
    auto quads = textured_quads(capture_feedback([&] { c.render(0.0); }));
    ASSERT_GE(quads.size(), 3u);
    EXPECT_NEAR(quads[2].width(), c.first_sprite_size, 0.02);
    EXPECT_NEAR(quads[2].height(), c.first_sprite_size, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Parts, SpectrumScale, ::testing::ValuesIn(spectrum_cases),
                         case_name<SpectrumCase>);

struct LeftStateCase {
    const char *name;
    RenderPart render;
    GLenum depth_func_on_entry, depth_func_after;
    float clear_red;
};

// Depth testing and texturing on, blending off, matrices balanced; parts two to five switch the
// depth function to GL_LEQUAL for good and nothing sets it back.
const LeftStateCase left_state_cases[] = {
    {"part one", render_part_1, GL_LESS, GL_LESS, 0.0f},
    {"part one after a middle part", render_part_1, GL_LEQUAL, GL_LEQUAL, 0.0f},
    {"part two", render_part_2, GL_LESS, GL_LEQUAL, 1.0f},
    {"part three", render_part_3, GL_LESS, GL_LEQUAL, 1.0f},
    {"part four", render_part_4, GL_LESS, GL_LEQUAL, 1.0f},
    {"part five", render_part_5, GL_LESS, GL_LEQUAL, 1.0f},
    {"part six", render_part_6, GL_LESS, GL_LESS, 0.0f},
};

class LeftState : public PartsTest, public ::testing::WithParamInterface<LeftStateCase> {};

TEST_P(LeftState, AfterAFrame)
{
    const LeftStateCase &c = GetParam();
    glDepthFunc(c.depth_func_on_entry);
    glMatrixMode(GL_MODELVIEW);
    GLint projection_depth, modelview_depth;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projection_depth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelview_depth);
    glGetError();
    c.render(1.0 / 60);
    // A stack overflow here would mean the nested overlay bracket lost a matrix.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    GLint value;
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GLint(c.depth_func_after));
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_MODELVIEW);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &value);
    EXPECT_EQ(value, projection_depth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &value);
    EXPECT_EQ(value, modelview_depth);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], c.clear_red);
    EXPECT_EQ(clear[1] + clear[2] + clear[3], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Parts, LeftState, ::testing::ValuesIn(left_state_cases),
                         case_name<LeftStateCase>);

// Whole frames, through the window settings as the timeline calls them, read back as pixels.
using PlayWindow = void (*)(unsigned int, double);

struct FrameCase {
    const char *name;
    PlayWindow play;
    unsigned int stream_time;
    bool band_shows_backdrop;
};

const FrameCase frame_cases[] = {
    {"part one at 2000", play_window_1, 2000, true},
    {"part two at 20000", play_window_2, 20000, true},
    {"part three at 40000", play_window_3, 40000, true},
    {"part four at 60000", play_window_4, 60000, true},
    {"part five at 80000", play_window_5, 80000, true},
    {"part six at 90000", play_window_6, 90000, false},
};

struct Frame {
    std::vector<unsigned char> rgba;
    const unsigned char *at(int x, int y) const { return &rgba[(size_t(y) * 800 + x) * 4]; }
};

Frame read_frame()
{
    Frame f{std::vector<unsigned char>(800 * 600 * 4)};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, f.rgba.data());
    return f;
}

class WholeFrame : public PartsTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(WholeFrame, BarsBlackAndNoClearColourInTheBand)
{
    const FrameCase &c = GetParam();
    c.play(c.stream_time, 1.0 / 60);
    Frame f = read_frame();

    int lit_in_bars = 0, red = 0;
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) {
            const unsigned char *p = f.at(x, y);
            if ((y < 90 || y >= 510) && (p[0] || p[1] || p[2]))
                lit_in_bars++;
            red += p[0] != 0;
        }
    EXPECT_EQ(lit_in_bars, 0);
    // No texture holds red: any red is the clear colour showing through.
    EXPECT_EQ(red, 0);
    if (c.band_shows_backdrop) {
        // Column 5 is clear of every sprite: the band starts and ends exactly at the bars.
        EXPECT_NE(f.at(5, 90)[1], 0);
        EXPECT_NE(f.at(5, 509)[1], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, WholeFrame, ::testing::ValuesIn(frame_cases),
                         case_name<FrameCase>);

// The bounding box of the pixels where `channel` is lit.
struct Box {
    int x0 = 800, y0 = 600, x1 = -1, y1 = -1;
};

Box lit_box(const Frame &f, int channel)
{
    Box b;
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++)
            if (f.at(x, y)[channel]) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

// The title shows the green rays picture at half size, the half-transparent blue end picture
// over it at 0.8: both boxes are centred on the pixel (400, 300).
TEST_F(PartsTest, PartSixSpritesCentredOnTheWindowCentre)
{
    play_window_6(90000, 1.0 / 60);
    Frame f = read_frame();
    Box title = lit_box(f, 1), end = lit_box(f, 2);
    for (const Box &b : {title, end}) {
        EXPECT_NEAR((b.x0 + b.x1 + 1) / 2.0, 400.0, 1.0);
        EXPECT_NEAR((b.y0 + b.y1 + 1) / 2.0, 300.0, 1.0);
    }
    EXPECT_NEAR(title.x1 + 1 - title.x0, 256, 3);
    EXPECT_NEAR(end.x1 + 1 - end.x0, 410, 2);
    EXPECT_NEAR(end.y1 + 1 - end.y0, 410, 2);
}

// The whole timeline at a frame every second of play time: every frame keeps its bars black and
// never shows the red clear colour; by the end every set-up has run, the pool is empty and the
// show has stopped.
TEST_F(PartsTest, TimelineFromStartToEnd)
{
    for (int i = 0; i < 4; i++)
        billboards[i].in_use = 1;
    int bad_frames = 0;
    for (unsigned int time = 0; time <= 103000; time += 1000) {
        run_timeline(time, 1.0 / 60);
        Frame f = read_frame();
        bool bad = false;
        for (int y = 0; y < 600 && !bad; y++)
            for (int x = 0; x < 800 && !bad; x++) {
                const unsigned char *p = f.at(x, y);
                bad = p[0] != 0 || ((y < 90 || y >= 510) && (p[1] || p[2]));
            }
        if (bad && bad_frames++ < 5)
            ADD_FAILURE() << "frame at " << time << " ms shows red or a lit bar";
    }
    EXPECT_EQ(bad_frames, 0);
    EXPECT_EQ(part2_started + part3_started + part4_started + part5_started, 4);
    EXPECT_EQ(billboards[0].in_use + billboards[3].in_use, 0);
    EXPECT_EQ(running, 0);
    running = 1;
}

} // namespace
