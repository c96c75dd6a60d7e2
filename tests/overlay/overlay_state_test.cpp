// What each overlay primitive sets in the OpenGL state and what it leaves as the caller had it,
// from two opposite entry states; inactive records make no call at all. Layers at alpha 0 change
// no pixel and leave the scissor test as they found it; the band clip ends with the bars.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "render/overlay.h"

namespace {

// A snapshot of the state the primitives may touch, taken before and after a call so that the two
// can be compared member by member.
struct GlState {
    bool blend, texture, depth;
    GLint blend_src, blend_dst, binding, matrix_mode, projection_depth, modelview_depth;
    std::array<float, 4> colour;
    std::array<GLint, 4> viewport;
    std::array<float, 16> projection, modelview;
};

GlState read_state()
{
    GlState s;
    s.blend = glIsEnabled(GL_BLEND);
    s.texture = glIsEnabled(GL_TEXTURE_2D);
    s.depth = glIsEnabled(GL_DEPTH_TEST);
    glGetIntegerv(GL_BLEND_SRC, &s.blend_src);
    glGetIntegerv(GL_BLEND_DST, &s.blend_dst);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.binding);
    glGetIntegerv(GL_MATRIX_MODE, &s.matrix_mode);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projection_depth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelview_depth);
    glGetFloatv(GL_CURRENT_COLOR, s.colour.data());
    glGetIntegerv(GL_VIEWPORT, s.viewport.data());
    glGetFloatv(GL_PROJECTION_MATRIX, s.projection.data());
    glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview.data());
    return s;
}

struct EntryState {
    const char *name;
    bool on;
    GLenum blend_src, blend_dst;
    GLuint binding;
    std::array<float, 4> colour;
    std::array<GLint, 4> viewport;
};

// One entry state could not tell a value that was set from one that was left alone. A sprite, for
// example, ends with blending off; starting from "everything off" that proves nothing, while
// starting from "everything on" it shows the switch.
const EntryState entry_states[] = {
    {"everything on", true, GL_ONE, GL_ONE, 42, {0.2f, 0.3f, 0.4f, 0.5f}, {1, 2, 300, 200}},
    {"everything off", false, GL_DST_COLOR, GL_ZERO, 43, {0.6f, 0.7f, 0.8f, 0.9f}, {3, 4, 500, 400}},
};

// Ends in GL_MODELVIEW mode. A case that wants to prove that a primitive selects that mode has to
// switch to GL_PROJECTION itself before the call.
void enter(const EntryState &e)
{
    auto set = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
    set(GL_BLEND, e.on);
    set(GL_TEXTURE_2D, e.on);
    set(GL_DEPTH_TEST, e.on);
    glBlendFunc(e.blend_src, e.blend_dst);
    glBindTexture(GL_TEXTURE_2D, e.binding);
    glColor4fv(e.colour.data());
    glViewport(e.viewport[0], e.viewport[1], e.viewport[2], e.viewport[3]);
    // Matrices unlike anything a primitive loads, so that a restore shows.
    glMatrixMode(GL_PROJECTION);
    // glFrustum and glTranslatef multiply the current matrix, so without the identity first the
    // result would depend on the previous case.
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(5.0f, 6.0f, 7.0f);
}

// The alpha of 0.25 reappears as the expected colour in the table. Fade speed and drift are not
// zero, so an inactive layer that was advanced anyway would differ from its copy.
FadeLayer test_layer(int active)
{
    return FadeLayer{7, active, 0.25f, -0.5f, 1.0f, 1.0f, 100.0f, 100.0f, 40.0f, 40.0f, 3.0f, 4.0f};
}

Sprite test_sprite(int active) { return Sprite{9, active, 0.75f, 0.5f, 30.0f, 0.0f, 1.0f}; }

using Colour = std::array<float, 4>;

// One call and the state it should leave. The optional members fall back to the snapshot taken
// before the call.
struct PrimitiveCase {
    const char *name;
    std::function<void()> call;
    // Unset: left as the caller had it.
    std::optional<bool> blend, texture, depth;
    std::optional<std::pair<GLint, GLint>> blend_func;
    std::optional<GLint> binding;
    std::optional<Colour> colour;
    std::optional<std::array<GLint, 4>> viewport;
    std::optional<GLint> matrix_mode;
    // Matrices the call leaves on each stack. A call that pushes and pops again counts as 0, as in
    // the end_overlay case.
    int projection_pushes, modelview_pushes;
    // Whether the top matrix equals the one on entry. This is separate from the pushes:
    // draw_sprite pushes nothing, yet leaves the modelview matrix changed.
    bool projection_kept, modelview_kept;
};

// Shared with the lambdas in the table below, which capture nothing. The inactive cases clear the
// active flag here, so the test body rebuilds both records before each call.
FadeLayer layer;
Sprite sprite;

const PrimitiveCase primitive_cases[] = {
    {"begin_overlay", [] { begin_overlay(); }, {}, {}, {}, {}, {}, {}, {}, GL_MODELVIEW, 1, 1,
     false, false},
    {"end_overlay", [] { begin_overlay(); glMatrixMode(GL_PROJECTION); end_overlay(); }, {}, {},
     {}, {}, {}, {}, {}, GL_MODELVIEW, 0, 0, true, true},
    {"draw_backdrop",
     [] {
         // enter() leaves GL_MODELVIEW selected, so the mode is moved away first; otherwise the
         // expected GL_MODELVIEW would hold even if the backdrop never set it.
         glMatrixMode(GL_PROJECTION);
         draw_backdrop(layer, 800, 600, 90, 420);
     },
     {}, false, true, {}, 7, Colour{1, 1, 1, 1}, std::array<GLint, 4>{0, 0, 800, 600},
     GL_MODELVIEW, 0, 0, true, true},
    {"draw_fade_layer", [] { draw_fade_layer(layer, 800, 0.0); }, {}, {}, {},
     std::pair<GLint, GLint>{GL_ZERO, GL_ONE_MINUS_SRC_COLOR}, 7,
     Colour{0.25f, 0.25f, 0.25f, 0.25f}, {}, {}, 0, 0, true, true},
    {"draw_sprite", [] { draw_sprite(sprite, 100, 100, 64, 64, 1.0f, 0.0); }, false, true, {},
     std::pair<GLint, GLint>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, 9,
     Colour{0.75f, 0.75f, 0.75f, 0.75f}, {}, {}, 0, 0, true, false},
    {"draw_letterbox", [] { draw_letterbox(800, 600, 90, 420); }, {}, {}, {}, {}, {},
     Colour{0, 0, 0, 1}, {}, {}, 0, 0, true, true},
    {"inactive draw_fade_layer",
     [] {
         layer.active = 0;
         draw_fade_layer(layer, 800, 0.5);
     },
     {}, {}, {}, {}, {}, {}, {}, {}, 0, 0, true, true},
    {"inactive draw_sprite",
     [] {
         sprite.active = 0;
         draw_sprite(sprite, 100, 100, 64, 64, 1.0f, 0.5);
     },
     {}, {}, {}, {}, {}, {}, {}, {}, 0, 0, true, true},
};

class PrimitiveState : public ::testing::TestWithParam<std::tuple<PrimitiveCase, EntryState>> {};

// Runs the 8 cases from both entry states, 16 tests in all. The records are reset and the state
// entered before the first snapshot, so that the difference between snapshots comes from the call
// alone.
TEST_P(PrimitiveState, SetsItsStateAndLeavesTheRest)
{
    const auto &[c, e] = GetParam();
    layer = test_layer(1);
    sprite = test_sprite(1);
    enter(e);
    GlState before = read_state();
    c.call();
    GlState after = read_state();
    // Also reports an error raised by enter() or read_state(), because nothing clears the error
    // flag before the call.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    EXPECT_EQ(after.blend, c.blend.value_or(before.blend));
    EXPECT_EQ(after.texture, c.texture.value_or(before.texture));
    EXPECT_EQ(after.depth, c.depth.value_or(before.depth));
    auto func = c.blend_func.value_or(std::pair<GLint, GLint>{before.blend_src, before.blend_dst});
    EXPECT_EQ(after.blend_src, func.first);
    EXPECT_EQ(after.blend_dst, func.second);
    EXPECT_EQ(after.binding, c.binding.value_or(before.binding));
    Colour colour = c.colour.value_or(before.colour);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(after.colour[i], colour[i]) << "colour component " << i;
    EXPECT_EQ(after.viewport, c.viewport.value_or(before.viewport));
    EXPECT_EQ(after.matrix_mode, c.matrix_mode.value_or(before.matrix_mode));
    EXPECT_EQ(after.projection_depth, before.projection_depth + c.projection_pushes);
    EXPECT_EQ(after.modelview_depth, before.modelview_depth + c.modelview_pushes);
    // Comparing the equality with a bool checks both directions: a matrix expected to change fails
    // the test if it stays the same.
    EXPECT_EQ(after.projection == before.projection, c.projection_kept);
    EXPECT_EQ(after.modelview == before.modelview, c.modelview_kept);

    // Leave the stacks as found for the next case in this process.
    for (int i = 0; i < c.projection_pushes; i++)
        end_overlay();
}

// gtest takes only letters, digits and underscores in parameter names, while these labels hold
// spaces, hence the pass through test_name().
INSTANTIATE_TEST_SUITE_P(
    Primitives, PrimitiveState,
    ::testing::Combine(::testing::ValuesIn(primitive_cases), ::testing::ValuesIn(entry_states)),
    [](const auto &info) {
        return test_name(std::string(std::get<0>(info.param).name) + " from " +
                         std::get<1>(info.param).name);
    });

TEST(Overlay, BeginOverlaySetsWindowPixelsWithOriginBottomLeft)
{
    // This entry state has a viewport of 300 by 200, so a projection taken from the viewport
    // instead of the 800 by 600 window would fail.
    enter(entry_states[0]);
    begin_overlay();
    GlState s = read_state();
    // The bracket is closed before the checks, so a failing one cannot leave the matrix stacks
    // unbalanced for later tests.
    end_overlay();
    // glOrtho(0, 800, 0, 600, -1, 1), column-major.
    const float ortho[16] = {2.0f / 800, 0, 0, 0, 0, 2.0f / 600, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The x scale is 2 / 800 and the offset -1, so pixel 0 maps to -1 and pixel 800 to 1. The
    // height of 600 works the same way.
    for (int i = 0; i < 16; i++) {
        EXPECT_FLOAT_EQ(s.projection[i], ortho[i]) << "projection element " << i;
        EXPECT_FLOAT_EQ(s.modelview[i], identity[i]) << "modelview element " << i;
    }
}

TEST(Overlay, InactiveRecordsDrawNothingAndStayAsTheyWere)
{
    FadeLayer inactive_layer = test_layer(0);
    Sprite inactive_sprite = test_sprite(0);
    FadeLayer layer_before = inactive_layer;
    Sprite sprite_before = inactive_sprite;
    begin_overlay();
    // Feedback mode returns the primitives instead of rasterising them, so an empty result means
    // no geometry was sent, not merely that none was visible.
    auto drawn = capture_feedback([&] {
        draw_fade_layer(inactive_layer, 800, 0.5);
        draw_sprite(inactive_sprite, 100, 100, 64, 64, 1.0f, 0.5);
    });
    end_overlay();
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(std::memcmp(&inactive_layer, &layer_before, sizeof layer_before), 0);
    EXPECT_EQ(std::memcmp(&inactive_sprite, &sprite_before, sizeof sprite_before), 0);
}

// Four bytes per pixel, rows from the bottom up: pixel (x, y) starts at (y * 800 + x) * 4, the
// index the tests below use.
std::vector<unsigned char> read_pixels()
{
    std::vector<unsigned char> pixels(800 * 600 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void grey_picture()
{
    // glClear obeys the scissor test, so a clip left on would confine the clear to its box. The
    // viewport does not limit the clear; it is set for the drawing that follows.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, 800, 600);
    glClearColor(0.5f, 0.25f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Drawn at alpha 0 through an empty scissor box: nothing changes, and the scissor test and box
// are as before, so that the next layer still shows. From no clip, and from the band clip.
TEST(Overlay, LayersAtAlphaZeroChangeNothingAndKeepTheScissor)
{
    upload_texture(7, 255, 255, 255, 255);
    for (bool band : {false, true}) {
        SCOPED_TRACE(band ? "inside the band clip" : "without a clip");
        grey_picture();
        if (band)
            clip_to_band(800, 90, 420);
        GLint box_before[4];
        // Read after the optional band clip, so the box compared later is the one the layers were
        // actually drawn under.
        glGetIntegerv(GL_SCISSOR_BOX, box_before);
        begin_overlay();
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        std::vector<unsigned char> before = read_pixels();
        // Layer records are laid out for a width of 640 and scaled by 800 / 640 = 1.25: the centre
        // (320, 240) lands on (400, 300) and the size becomes at least 800 by 600. The mask
        // therefore spans the window, and a wrong draw would show.
        FadeLayer mask{7, 1, 0.0f, 0.0f, 1, 1, 320, 240, 640, 480, 0, 0};
        Sprite faded{7, 1, 0.0f, 0.0f, 0, 0, 1};
        // The fade layer leaves the blend switch to its caller. With its factors the picture is
        // multiplied by one minus the source colour, so black at alpha 0 keeps it. The layer goes
        // before the sprite because draw_sprite switches blending off.
        glEnable(GL_BLEND);
        draw_fade_layer(mask, 800, 0.0);
        draw_sprite(faded, 400, 300, 512, 512, 1.0f, 0.0);
        EXPECT_EQ(read_pixels(), before);
        EXPECT_EQ(bool(glIsEnabled(GL_SCISSOR_TEST)), band);
        GLint box[4];
        glGetIntegerv(GL_SCISSOR_BOX, box);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(box[i], box_before[i]) << "scissor box " << i;

        Sprite shown{7, 1, 1.0f, 0.0f, 0, 0, 1};
        draw_sprite(shown, 400, 300, 64, 64, 1.0f, 0.0);
        // The green byte of pixel (400, 300), at the centre of the sprite. The clear left about a
        // quarter of full green there, so 255 can only come from the sprite; a scissor box left
        // empty would have blocked it.
        EXPECT_EQ(read_pixels()[(300 * 800 + 400) * 4 + 1], 255) << "a later sprite shows";
        end_overlay();
        // The second pass has the band clip on, so it is switched off here to keep it from
        // reaching later tests.
        glDisable(GL_SCISSOR_TEST);
    }
}

// Without blending a fade layer at alpha 0 draws black: it is drawn for real.
TEST(Overlay, UnblendedFadeLayerAtAlphaZeroIsDrawn)
{
    upload_texture(7, 255, 255, 255, 255);
    grey_picture();
    begin_overlay();
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    // With blending off the source replaces the picture, and white times alpha 0 is black.
    // Skipping the layer merely because its alpha is 0 would therefore leave the cleared colour in
    // place.
    glDisable(GL_BLEND);
    FadeLayer mask{7, 1, 0.0f, 0.0f, 1, 1, 320, 240, 640, 480, 0, 0};
    draw_fade_layer(mask, 800, 0.0);
    end_overlay();
    std::vector<unsigned char> pixels = read_pixels();
    const unsigned char *p = &pixels[(300 * 800 + 400) * 4];
    EXPECT_EQ(p[0] + p[1] + p[2], 0);
}

// The bars end the band clip, cover both bar rows in black whatever texture is bound, and leave
// texturing as they found it.
TEST(Overlay, LetterboxEndsTheBandClip)
{
    upload_texture(7, 255, 255, 255, 0);
    for (bool texturing : {true, false}) {
        SCOPED_TRACE(texturing ? "texturing on" : "texturing off");
        grey_picture();
        clip_to_band(800, 90, 420);
        begin_overlay();
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        texturing ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 7);
        // Reading pixels ignores the scissor test, so this copy holds the whole window although
        // the clip is still on.
        std::vector<unsigned char> before = read_pixels();
        draw_letterbox(800, 600, 90, 420);
        end_overlay();
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        EXPECT_EQ(bool(glIsEnabled(GL_TEXTURE_2D)), texturing);
        std::vector<unsigned char> pixels = read_pixels();
        long lit = 0, band_changed = 0;
        for (int y = 0; y < 600; y++)
            for (int x = 0; x < 800; x++) {
                std::size_t at = (std::size_t(y) * 800 + x) * 4;
                const unsigned char *p = &pixels[at];
                // The bars are rows 0 to 89 and 510 to 599, since 600 - 90 = 510; the 420 rows
                // between are the band. The sum binds tighter than the comparison, so lit counts
                // pixels rather than brightness. In the band three bytes are compared, which
                // leaves alpha out.
                if (y < 90 || y >= 510)
                    lit += p[0] + p[1] + p[2] != 0;
                else
                    band_changed += std::memcmp(p, &before[at], 3) != 0;
            }
        EXPECT_EQ(lit, 0);
        EXPECT_EQ(band_changed, 0);
    }
}

} // namespace
