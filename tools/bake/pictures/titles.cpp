// The title, the closing words and the glyph grid.
#include <cmath>

#include "lettering.h"
#include "pictures.h"

// Sets a line centred on (cx, cy): a wide gold halo, a close white glow, then the letters.
static void title_line(Canvas &c, const Mask &text, int cx, int cy, float halo) {
  const int x0 = cx - text.width / 2, y0 = cy - text.height / 2;
  if (halo > 0.0f) {
    mask_stamp(c, mask_blur(text, 14), x0, y0, light_gold, 0.9f * halo, true);
    mask_stamp(c, mask_blur(text, 4), x0, y0, light_white, 0.7f * halo, true);
  }
  mask_stamp(c, text, x0, y0, light_white, 1.0f, false);
}

// A thin horizontal rule that fades out towards its ends.
static void title_rule(Canvas &c, int cx, int cy, int half_length) {
  for (int x = -half_length; x <= half_length; ++x) {
    float fade = smooth_step(1.0f, 0.55f, std::fabs(static_cast<float>(x)) / half_length);
    canvas_glow(c, cx + x, cy, light_white, 0.9f * fade);
    canvas_glow(c, cx + x, cy - 1, light_gold, 0.25f * fade);
    canvas_glow(c, cx + x, cy + 1, light_gold, 0.25f * fade);
  }
}

Canvas paint_title(int side) {
  Canvas c = canvas_new(side, side, Rgba{0, 0, 0, 0});
  const int pad = 48;
  Mask title = lettering_line(FONT_SANS_BOLD, "VANTREL", side * 86 / 512, side / 64, pad);
  Mask sub = lettering_line(FONT_SANS, "a real-time show in six parts", side * 17 / 512, 2, pad);
  const int cx = side / 2;
  // The sprite is drawn centred below the middle of the screen: lift the title to meet it.
  const int title_y = side * 40 / 100;
  title_line(c, title, cx, title_y, 1.0f);
  title_rule(c, cx, title_y + side * 62 / 512, side * 190 / 512);
  title_line(c, sub, cx, title_y + side * 88 / 512, 0.5f);
  return c;
}

Canvas paint_end(int side) {
  Canvas c = canvas_new(side, side, Rgba{0, 0, 0, 0});
  const int pad = 48;
  Mask words = lettering_line(FONT_SANS_BOLD, "THE END", side * 78 / 512, side / 64, pad);
  Mask credits = lettering_line(FONT_SANS, "code, pictures and music made in code", side * 17 / 512, 1, pad);
  // The rule runs through the middle, where the turning rays behind meet it.
  const int cx = side / 2, y = side * 39 / 100;
  title_line(c, words, cx, y, 1.0f);
  title_rule(c, cx, side / 2, side * 170 / 512);
  title_line(c, credits, cx, side / 2 + side * 26 / 512, 0.5f);
  return c;
}

Canvas paint_font(int cell) {
  Mask grid = lettering_grid(FONT_MONO_BOLD, cell, cell * 7 / 8);
  Canvas c = canvas_new(16 * cell, 16 * cell, Rgba{0, 0, 0, 0});
  mask_stamp(c, grid, 0, 0, Rgba{1, 1, 1, 1}, 1.0f, false);
  return c;
}
