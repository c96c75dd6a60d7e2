// Bakes the show's fourteen pictures into the folder given on the command line.
// Usage: bake_pictures DATAS_DIR
#include <cstdio>
#include <string>

#include "pictures.h"
#include "tga_write.h"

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

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bake_pictures DATAS_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const Rgba gold_fringe = light_gold, white_fringe = {1, 1, 1, 1};
  struct Entry {
    const char *stem;
    TgaPicture picture;
  };
  // Kinds vary on purpose: the loader reads every one of them. bgd_g is the one picture whose
  // sides are not powers of two; it is made smaller than its texture (480x240 grows to 512x256)
  // so that the backdrop is magnified on screen: a minified texture takes the slower trilinear
  // path of a software renderer for every pixel of the band.
  const Entry entries[] = {
      {"bgd_g", picture_rgb(paint_sky(480, 240, sky_style_aurora()), false, true)},
      {"cache", picture_grey(paint_vignette(256, 256))},
      {"particle1", picture_rgba(paint_particle(64), gold_fringe, false, false)},
      {"bgd_m", picture_rgb(paint_sky(512, 256, sky_style_dusk()), true, false)},
      {"font", picture_rgba(paint_font(16), white_fringe, true, true)},
      {"bgd_b", picture_rgb(paint_sky(512, 256, sky_style_deep()), false, false)},
      {"korvua", picture_rgba(paint_sigil_heptagram(512), gold_fringe, true, true)},
      {"tlife", picture_rgba(paint_flower(512), gold_fringe, true, false)},
      {"rays", picture_rgba(paint_rays(512), gold_fringe, true, false)},
      {"korvuB", picture_rgba(paint_sigil_hexagram(512), gold_fringe, true, true)},
      {"korvuC", picture_rgba(paint_sigil_compass(512), gold_fringe, false, false)},
      {"korvuD", picture_mapped(paint_astrolabe(512))},
      {"start", picture_rgba(paint_title(512), white_fringe, true, true)},
      {"end", picture_rgba(paint_end(512), white_fringe, true, false)},
  };
  for (const Entry &e : entries) {
    const std::string path = dir + "/" + e.stem + ".tga";
    if (!tga_write(path, e.picture)) {
      std::fprintf(stderr, "bake_pictures: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
