// The show's pictures, each painted at the size it is stored at.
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
Canvas paint_sky(int width, int height, const SkyStyle &style);
// The mask layer: a vignette that is mid grey where the screen's centre falls and bright
// towards the screen's edges, with grain and scan lines.
Canvas paint_vignette(int width, int height);

Canvas paint_particle(int side);
Canvas paint_rays(int side);
// The astrolabe ring as a brightness field, to be stored through a palette.
Mask paint_astrolabe(int side);
Canvas paint_sigil_hexagram(int side);
Canvas paint_sigil_compass(int side);
Canvas paint_sigil_heptagram(int side);
Canvas paint_flower(int side);

Canvas paint_title(int side);
Canvas paint_end(int side);
// The glyph grid: white, with the lettering as alpha.
Canvas paint_font(int cell);

// Colours the sprites share: white light turning to gold.
extern const Rgba light_white;
extern const Rgba light_gold;
