// The backdrops and the mask layer.
#include <cmath>
#include <vector>

#include "pictures.h"

SkyStyle sky_style_dusk() {
  SkyStyle s;
  s.zenith = {0.05f, 0.02f, 0.12f, 1};
  s.middle = {0.30f, 0.08f, 0.36f, 1};
  s.horizon = {1.00f, 0.52f, 0.62f, 1};
  s.ground = {0.10f, 0.03f, 0.12f, 1};
  s.veil = {0.55f, 0.20f, 0.50f, 1};
  s.horizon_at = 0.60f;
  s.clouds = 0.9f;
  s.aurora = 0.0f;
  s.stars = 0.6f;
  s.seed = 11;
  return s;
}

SkyStyle sky_style_aurora() {
  SkyStyle s;
  s.zenith = {0.01f, 0.05f, 0.07f, 1};
  s.middle = {0.03f, 0.18f, 0.20f, 1};
  s.horizon = {0.55f, 0.95f, 0.70f, 1};
  s.ground = {0.02f, 0.08f, 0.07f, 1};
  s.veil = {0.25f, 1.00f, 0.60f, 1};
  s.horizon_at = 0.66f;
  s.clouds = 0.25f;
  s.aurora = 1.0f;
  s.stars = 0.8f;
  s.seed = 23;
  return s;
}

SkyStyle sky_style_deep() {
  SkyStyle s;
  s.zenith = {0.00f, 0.01f, 0.07f, 1};
  s.middle = {0.02f, 0.10f, 0.32f, 1};
  s.horizon = {0.45f, 0.90f, 1.00f, 1};
  s.ground = {0.01f, 0.04f, 0.12f, 1};
  s.veil = {0.20f, 0.60f, 1.00f, 1};
  s.horizon_at = 0.62f;
  s.clouds = 0.5f;
  s.aurora = 0.45f;
  s.stars = 1.0f;
  s.seed = 37;
  return s;
}

static Rgba add_rgb(Rgba a, Rgba b, float k) { return Rgba{a.r + b.r * k, a.g + b.g * k, a.b + b.b * k, 1.0f}; }

// Aurora: curtains bright at a wavy lower edge, fading upwards, streaked by vertical rays.
static float aurora_curtain(float u, float v, float base, float amp, float freq, uint32_t seed) {
  float edge = base + amp * std::sin(u * freq + static_cast<float>(seed % 7)) +
               0.10f * (noise_fbm(u * 5.0f, 0.5f, 3, seed) - 0.5f);
  float shape = v > edge ? std::exp(-std::pow((v - edge) / 0.035f, 2.0f)) : std::exp(-(edge - v) / 0.07f);
  float streaks = 0.3f + 0.7f * noise_fbm(u * 70.0f, v * 1.5f, 3, seed + 7);
  float fold = smooth_step(0.38f, 0.62f, noise_fbm(u * 2.5f + 10.0f, 2.0f, 4, seed + 3));
  return shape * streaks * fold;
}

static float aurora_at(float u, float v, uint32_t seed) {
  return aurora_curtain(u, v, 0.36f, 0.04f, 17.0f, seed) + 0.7f * aurora_curtain(u, v, 0.22f, 0.05f, 9.0f, seed + 40);
}

// How a star's light is shared among the density x density texels of its cell: a round spot
// as wide as the cell, with soft edges, whose texels add up to the cell's count (at density 1,
// the one texel takes it all).
static std::vector<float> star_spot(int density) {
  std::vector<float> spot(static_cast<size_t>(density) * density, 1.0f);
  if (density == 1) return spot;
  float sum = 0.0f;
  const float radius = density * 0.5f;
  for (int y = 0; y < density; ++y)
    for (int x = 0; x < density; ++x) {
      float r = std::hypot(x + 0.5f - radius, y + 0.5f - radius);
      sum += spot[static_cast<size_t>(y) * density + x] = edge_coverage(r - radius * 0.8f, 1.2f);
    }
  for (float &v : spot) v *= static_cast<float>(density * density) / sum;
  return spot;
}

// Gradient, glows, clouds and aurora are functions of the picture's coordinates; each star and
// each grain of the dither belongs to a texel of the picture at density 1, whose cell it keeps.
Canvas paint_sky(int width, int height, const SkyStyle &style, int density) {
  const int w = width * density, h_texels = height * density;
  Canvas c = canvas_new(w, h_texels, Rgba{0, 0, 0, 1});
  const float aspect = static_cast<float>(w) / static_cast<float>(h_texels);
  const std::vector<float> spot = star_spot(density);
  paint_rows(h_texels, [&](int y) {
    const float v = (y + 0.5f) / h_texels;  // 0 at the top
    const int cy = y / density;
    const float cell_v = (cy + 0.5f) / height;
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w;
      const int cx = x / density;
      Rgba col;
      const float h = style.horizon_at;
      if (v < h) {
        float t = v / h;  // 0 at the zenith, 1 at the horizon
        col = t < 0.6f ? mix_rgba(style.zenith, style.middle, smooth_step(0.0f, 0.6f, t))
                       : mix_rgba(style.middle, style.horizon, std::pow((t - 0.6f) / 0.4f, 2.2f));
      } else {
        col = mix_rgba(style.horizon, style.ground, smooth_step(h, h + 0.12f, v));
      }
      // A wide glow over the middle of the horizon, and a thin bright line on it.
      float du = (u - 0.5f) * aspect * 0.55f, dv = (v - h) * 2.2f;
      float glow = std::exp(-(du * du + dv * dv) * 3.0f);
      col = add_rgb(col, style.horizon, 0.35f * glow);
      col = add_rgb(col, style.horizon, 0.25f * std::exp(-std::pow((v - h) / 0.012f, 2.0f)));

      if (style.clouds > 0.0f && v < h + 0.02f) {
        float n = noise_fbm(u * 5.0f * aspect * 0.5f, v * 14.0f, 5, style.seed);
        float d = smooth_step(0.48f, 0.78f, n) * smooth_step(0.0f, 0.35f, v) * style.clouds;
        // Clouds near the horizon catch its light; higher ones are dark veils.
        float lit = std::pow(clamp01(v / h), 3.0f);
        Rgba cloud = mix_rgba(Rgba{col.r * 0.55f, col.g * 0.5f, col.b * 0.6f, 1}, mix_rgba(style.veil, style.horizon, 0.5f), lit);
        col = mix_rgba(col, cloud, d * 0.8f);
      }
      if (style.aurora > 0.0f && v < h) {
        float a = aurora_at(u, v, style.seed) * style.aurora * smooth_step(h, h - 0.1f, v);
        Rgba upper = Rgba{style.veil.b * 0.6f, style.veil.r * 0.4f, style.veil.g, 1};
        col = add_rgb(col, mix_rgba(style.veil, upper, smooth_step(0.3f, 0.0f, v)), 0.75f * a);
      }
      if (style.stars > 0.0f && cell_v < h - 0.05f) {
        float s = noise_hash(cx, cy, style.seed + 99);
        if (s > 0.9955f) {
          float bright = (s - 0.9955f) / 0.0045f;
          float fade = smooth_step(h - 0.05f, 0.1f, cell_v);
          float k = style.stars * fade * (0.25f + 0.75f * bright * bright);
          if (density > 1) k *= spot[static_cast<size_t>(y - cy * density) * density + (x - cx * density)];
          col = add_rgb(col, Rgba{0.9f, 0.9f, 1.0f, 1}, k);
        }
      }
      // Dither against banding in the 8-bit gradient.
      float grain = (noise_hash(cx, cy, style.seed + 5) - 0.5f) / 255.0f;
      col = Rgba{col.r + grain, col.g + grain, col.b + grain, 1.0f};
      canvas_over(c, x, y, col, 1.0f);
    }
  });
  return c;
}

// The grain is a value for each texel of density 1, between whose centres a denser picture
// passes smoothly; each scan line is a row of density 1.
Canvas paint_vignette(int width, int height, int density) {
  const int w = width * density, h = height * density;
  Canvas c = canvas_new(w, h, Rgba{0, 0, 0, 1});
  // The layer's quad reaches past the right edge of the screen: the screen's centre falls at
  // s 0.40, t 0.475, and its picture band spans s 0.01-0.79 and t 0.06-0.89.
  const float cs = 0.402f, ct = 0.475f, hs = 0.392f, ht = 0.41f;
  const float step = 1.0f / static_cast<float>(density);
  paint_rows(h, [&](int y) {
    const float t = 1.0f - (y + 0.5f) / h;  // from the bottom, as the texture sees it
    const float grain_y = (y + 0.5f) * step - 0.5f;
    for (int x = 0; x < w; ++x) {
      const float s = (x + 0.5f) / w;
      float dx = (s - cs) / hs, dy = (t - ct) / ht;
      float r = std::sqrt(dx * dx + dy * dy);
      float g = 0.42f + 0.58f * smooth_step(0.25f, 1.2f, r);
      g += 0.06f * (noise_value((x + 0.5f) * step - 0.5f, grain_y, 71) - 0.5f);
      g += 0.03f * (noise_fbm(s * 24.0f, t * 24.0f, 2, 73) - 0.5f);
      if (y / density % 2 == 1) g += 0.05f;
      canvas_over(c, x, y, Rgba{g, g, g, 1}, 1.0f);
    }
  });
  return c;
}
