// The layer stage's starting values, over records that held something else before.
#include <gtest/gtest.h>

#include <cstring>

#include "render/overlay.h"

namespace {

// Ties one global sprite to the values init_layers() should leave in it. The record is a pointer
// to the live global, not a copy, so the test can overwrite it first and read it back afterwards.
struct SpriteStart {
    const char *name;
    Sprite *record;
    Sprite expected;
};

TEST(LayerStage, SpritesGetTheirStartingValues)
{
    // The expected values follow the field order of Sprite: texture, active, alpha, fade_speed,
    // angle, u_offset, u_span. So sprite_b starts with texture 16, active, invisible at alpha 0,
    // fading at 0.5 and turned to 90 degrees.
    const SpriteStart starts[] = {
        {"sprite_b", &sprite_b, {16, 1, 0.0f, 0.5f, 90.0f, 0.0f, 1.0f}},
        {"sprite_rays", &sprite_rays, {13, 1, 0.1f, 0.0f, 90.0f, 0.0f, 1.0f}},
        {"sprite_title", &sprite_title, {17, 1, 0.3f, 0.0f, 0.0f, 0.0f, 1.0f}},
        {"sprite_logo", &sprite_logo, {1, 1, 0.7f, 0.0f, 0.0f, 0.0f, 1.0f}},
        {"sprite_a", &sprite_a, {2, 1, 1.0f, 0.0f, 330.0f, 0.0f, 1.0f}},
        {"sprite_c", &sprite_c, {14, 1, 1.0f, 0.0f, 330.0f, 0.0f, 1.0f}},
    };
    // The fill comes before init_layers() so that a field it fails to write keeps the 0x5a pattern
    // and fails below. Without it, a zero left over from static storage or an earlier run could
    // pass for a starting value.
    for (const auto &s : starts)
        std::memset(s.record, 0x5a, sizeof(Sprite));
    init_layers();
    for (const auto &s : starts) {
        SCOPED_TRACE(s.name);
        const Sprite &r = *s.record;
        EXPECT_EQ(r.texture, s.expected.texture);
        EXPECT_EQ(r.active, s.expected.active);
        EXPECT_FLOAT_EQ(r.alpha, s.expected.alpha);
        EXPECT_FLOAT_EQ(r.fade_speed, s.expected.fade_speed);
        EXPECT_FLOAT_EQ(r.angle, s.expected.angle);
        EXPECT_FLOAT_EQ(r.u_offset, s.expected.u_offset);
        EXPECT_FLOAT_EQ(r.u_span, s.expected.u_span);
    }
}

TEST(LayerStage, FadeLayersStartAlikeButForTheirTexture)
{
    std::memset(&mask_layer, 0x5a, sizeof mask_layer);
    std::memset(&backdrop_layer, 0x5a, sizeof backdrop_layer);
    init_layers();
    EXPECT_EQ(mask_layer.texture, 5u);
    EXPECT_EQ(backdrop_layer.texture, 8u);
    for (const FadeLayer *layer : {&mask_layer, &backdrop_layer}) {
        EXPECT_EQ(layer->active, 1);
        EXPECT_FLOAT_EQ(layer->alpha, 1.0f);
        EXPECT_FLOAT_EQ(layer->fade_speed, -0.5f);
        EXPECT_FLOAT_EQ(layer->repeat_u, 1.0f);
        EXPECT_FLOAT_EQ(layer->repeat_v, 1.0f);
        EXPECT_FLOAT_EQ(layer->x, 400.0f);
        EXPECT_FLOAT_EQ(layer->y, 250.0f);
        EXPECT_FLOAT_EQ(layer->width, 800.0f);
        EXPECT_FLOAT_EQ(layer->height, 400.0f);
        EXPECT_FLOAT_EQ(layer->drift_x, 0.0f);
        EXPECT_FLOAT_EQ(layer->drift_y, 0.0f);
    }
}

// Every field 32 bits wide, in the documented order.
static_assert(sizeof(FadeLayer) == 12 * 4 && offsetof(FadeLayer, drift_y) == 11 * 4);
// Seven fields of 4 bytes make 28, with the last at offset 24, which leaves no room for padding or
// for an extra field.
static_assert(sizeof(Sprite) == 7 * 4 && offsetof(Sprite, u_span) == 6 * 4);

} // namespace
