// The title, the closing words and the glyph grid. Places, sizes, radii and tracking are reckoned
// in texels of density 1; a denser picture draws the same at `density` texels for each.
#include <cmath>

#include "lettering.h"
#include "pictures.h"

// Sets a line centred on (cx, cy): a wide gold halo, a close white glow, then the letters.
static void title_line(Canvas &c, const Mask &text, int cx, int cy, float halo, int density) {
  const int x0 = (cx - text.width / density / 2) * density, y0 = (cy - text.height / density / 2) * density;
  if (halo > 0.0f) {
    mask_stamp(c, mask_blur_dense(text, 14, density), x0, y0, light_gold, 0.9f * halo, true);
    mask_stamp(c, mask_blur_dense(text, 4, density), x0, y0, light_white, 0.7f * halo, true);
  }
  mask_stamp(c, text, x0, y0, light_white, 1.0f, false);
}

// A thin horizontal rule that fades out towards its ends: three rows of density 1, white
// between two of gold.
static void title_rule(Canvas &c, int cx, int cy, int half_length, int density) {
  const float step = 1.0f / static_cast<float>(density);
  for (int x = -half_length * density; x < (half_length + 1) * density; ++x) {
    // The texel's centre, in texels of density 1 from the rule's middle.
    const float at = density == 1 ? static_cast<float>(x) : (x + 0.5f) * step - 0.5f;
    float fade = smooth_step(1.0f, 0.55f, std::fabs(at) / half_length);
    for (int row = 0; row < density; ++row) {
      const int tx = cx * density + x, ty = cy * density + row;
      canvas_glow(c, tx, ty, light_white, 0.9f * fade);
      canvas_glow(c, tx, ty - density, light_gold, 0.25f * fade);
      canvas_glow(c, tx, ty + density, light_gold, 0.25f * fade);
    }
  }
}

Canvas paint_title(int side, int density) {
  Canvas c = canvas_new(side * density, side * density, Rgba{0, 0, 0, 0});
  const int pad = 48;
  Mask title = lettering_line(FONT_SANS_BOLD, "VANTREL", side * 86 / 512, side / 64, pad, density);
  Mask sub = lettering_line(FONT_SANS, "a real-time show in six parts", side * 17 / 512, 2, pad, density);
  const int cx = side / 2;
  // The sprite is drawn centred below the middle of the screen: lift the title to meet it.
  const int title_y = side * 40 / 100;
  title_line(c, title, cx, title_y, 1.0f, density);
  title_rule(c, cx, title_y + side * 62 / 512, side * 190 / 512, density);
  title_line(c, sub, cx, title_y + side * 88 / 512, 0.5f, density);
  return c;
}

Canvas paint_end(int side, int density) {
  Canvas c = canvas_new(side * density, side * density, Rgba{0, 0, 0, 0});
  const int pad = 48;
  Mask words = lettering_line(FONT_SANS_BOLD, "THE END", side * 78 / 512, side / 64, pad, density);
  Mask credits = lettering_line(FONT_SANS, "code, pictures and music made in code", side * 17 / 512, 1, pad, density);
  // The rule runs through the middle, where the turning rays behind meet it.
  const int cx = side / 2, y = side * 39 / 100;
  title_line(c, words, cx, y, 1.0f, density);
  title_rule(c, cx, side / 2, side * 170 / 512, density);
  title_line(c, credits, cx, side / 2 + side * 26 / 512, 0.5f, density);
  return c;
}

Canvas paint_font(int cell, int density) {
  Mask grid = lettering_grid(FONT_MONO_BOLD, cell, cell * 7 / 8, density);
  Canvas c = canvas_new(16 * cell * density, 16 * cell * density, Rgba{0, 0, 0, 0});
  mask_stamp(c, grid, 0, 0, Rgba{1, 1, 1, 1}, 1.0f, false);
  return c;
}
