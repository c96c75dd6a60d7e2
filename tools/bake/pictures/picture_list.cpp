#include "picture_list.h"

#include "lettering.h"
#include "pictures.h"

static TgaPicture picture_rgba(const Canvas &c, Rgba fringe, bool rle, bool top_left) {
  TgaPicture p;
  p.width = c.width;
  p.height = c.height;
  p.kind = TGA_TRUE_COLOUR;
  p.bytes_per_pixel = 4;
  p.pixels = canvas_bytes_rgba(c, fringe);
  p.rle = rle;
  p.top_left = top_left;
  return p;
}

static TgaPicture picture_rgb(const Canvas &c, bool rle, bool top_left) {
  TgaPicture p;
  p.width = c.width;
  p.height = c.height;
  p.kind = TGA_TRUE_COLOUR;
  p.bytes_per_pixel = 3;
  p.pixels = canvas_bytes_rgb(c);
  p.rle = rle;
  p.top_left = top_left;
  return p;
}

static TgaPicture picture_grey(const Canvas &c) {
  TgaPicture p;
  p.width = c.width;
  p.height = c.height;
  p.kind = TGA_GREY;
  p.bytes_per_pixel = 1;
  p.pixels = canvas_bytes_grey(c);
  return p;
}

// A brightness field through a 256-entry RGBA palette running from clear gold to white light.
static TgaPicture picture_mapped(const Mask &m) {
  TgaPicture p;
  p.width = m.width;
  p.height = m.height;
  p.kind = TGA_MAPPED;
  p.bytes_per_pixel = 1;
  p.palette_entry_bytes = 4;
  for (int i = 0; i < 256; ++i) {
    float v = i / 255.0f;
    Rgba col = mix_rgba(light_gold, light_white, v * v);
    for (float ch : {col.r, col.g, col.b, v}) p.palette.push_back(static_cast<uint8_t>(ch * 255.0f + 0.5f));
  }
  for (float v : m.values) p.pixels.push_back(static_cast<uint8_t>(clamp01(v) * 255.0f + 0.5f));
  p.rle = true;
  return p;
}

const std::vector<PictureEntry> &picture_entries() {
  static const Rgba gold_fringe = light_gold, white_fringe = {1, 1, 1, 1};
  // Kinds vary on purpose: the loader reads every one of them. bgd_g is the one picture whose
  // sides are not powers of two; it is made smaller than its texture (480x240 grows to 512x256)
  // so that the backdrop is magnified on screen: a minified texture takes the slower trilinear
  // path of a software renderer for every pixel of the band.
  static const std::vector<PictureEntry> entries = {
      {"bgd_g", true, [](int d) { return picture_rgb(paint_sky(480, 240, sky_style_aurora(), d), false, true); }},
      {"cache", true, [](int d) { return picture_grey(paint_vignette(256, 256, d)); }},
      {"particle1", false, [](int d) { return picture_rgba(paint_particle(64, d), gold_fringe, false, false); }},
      {"bgd_m", true, [](int d) { return picture_rgb(paint_sky(512, 256, sky_style_dusk(), d), true, false); }},
      {"font", false, [](int d) { return picture_rgba(paint_font(16, d), white_fringe, true, true); }},
      {"bgd_b", true, [](int d) { return picture_rgb(paint_sky(512, 256, sky_style_deep(), d), false, false); }},
      {"korvua", true, [](int d) { return picture_rgba(paint_sigil_heptagram(512, d), gold_fringe, true, true); }},
      {"tlife", true, [](int d) { return picture_rgba(paint_flower(512, d), gold_fringe, true, false); }},
      {"rays", true, [](int d) { return picture_rgba(paint_rays(512, d), gold_fringe, true, false); }},
      {"korvuB", true, [](int d) { return picture_rgba(paint_sigil_hexagram(512, d), gold_fringe, true, true); }},
      {"korvuC", true, [](int d) { return picture_rgba(paint_sigil_compass(512, d), gold_fringe, false, false); }},
      {"korvuD", true, [](int d) { return picture_mapped(paint_astrolabe(512, d, FONT_SANS)); }},
      {"start", true, [](int d) { return picture_rgba(paint_title(512, d), white_fringe, true, true); }},
      {"end", true, [](int d) { return picture_rgba(paint_end(512, d), white_fringe, true, false); }},
  };
  return entries;
}
