// The show's pictures. Each painter takes the size the picture has at density 1, where it is
// stored as the show has always had it, and a density (1, 2, 4 or 8): the same picture painted
// with that many texels for each texel of density 1, every length, radius and place in units
// of the picture, so that the denser picture averaged down is the picture of density 1.
#pragma once
#include <cstdint>
#include <vector>

#include "canvas.h"

// A sky for the picture band: gradient, glowing horizon, clouds or aurora, faint stars.
struct SkyStyle {
  Rgba zenith, middle, horizon, ground;
  Rgba veil;            // colour of the clouds or aurora
  float horizon_at;     // height of the horizon from the top, 0 to 1
  float clouds;         // strength of soft clouds
  float aurora;         // strength of aurora curtains
  float stars;          // strength of the star field
  uint32_t seed;
};

SkyStyle sky_style_dusk();
SkyStyle sky_style_aurora();
SkyStyle sky_style_deep();
Canvas paint_sky(int width, int height, const SkyStyle &style, int density);
// The mask layer: a vignette that is mid grey where the screen's centre falls and bright
// towards the screen's edges, with grain and scan lines.
Canvas paint_vignette(int width, int height, int density);

Canvas paint_particle(int side, int density);
Canvas paint_rays(int side, int density);
// The astrolabe ring as a brightness field, to be stored through a palette; its zodiac signs
// come from the font at font_path.
Mask paint_astrolabe(int side, int density, const char *font_path);
Canvas paint_sigil_hexagram(int side, int density);
Canvas paint_sigil_compass(int side, int density);
Canvas paint_sigil_heptagram(int side, int density);
Canvas paint_flower(int side, int density);

Canvas paint_title(int side, int density);
Canvas paint_end(int side, int density);
// The glyph grid: white, with the lettering as alpha.
Canvas paint_font(int cell, int density);

// Colours the sprites share: white light turning to gold.
extern const Rgba light_white;
extern const Rgba light_gold;
