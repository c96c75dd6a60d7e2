// The sprites' emblems, rays and glows: line art in white and gold light with soft halos.
#include <algorithm>
#include <cmath>
#include <vector>

#include "lettering.h"
#include "pictures.h"

const Rgba light_white = {1.0f, 0.98f, 0.92f, 1.0f};
const Rgba light_gold = {1.0f, 0.74f, 0.30f, 1.0f};

static const float kPi = 3.14159265358979f;

// Line art in units of the picture's half side, centre (0, 0), y upwards.
struct Arc {
  float cx, cy, r, width;
  float from, to;  // angles in radians; equal for a full circle
};
struct Segment {
  float ax, ay, bx, by, width;
};
struct Dot {
  float cx, cy, r;
};
struct LineArt {
  std::vector<Arc> arcs;
  std::vector<Segment> segments;
  std::vector<Dot> dots;
};

static void art_circle(LineArt &art, float cx, float cy, float r, float width) {
  art.arcs.push_back(Arc{cx, cy, r, width, 0.0f, 0.0f});
}

static void art_line(LineArt &art, float ax, float ay, float bx, float by, float width) {
  art.segments.push_back(Segment{ax, ay, bx, by, width});
}

// A closed star polygon {n/step} on radius r around (cx, cy), first point at angle start.
static void art_star(LineArt &art, int n, int step, float r, float start, float width, float cx = 0.0f,
                     float cy = 0.0f) {
  for (int i = 0; i < n; ++i) {
    float a = start + 2.0f * kPi * i / n, b = start + 2.0f * kPi * ((i + step) % n) / n;
    art_line(art, cx + r * std::cos(a), cy + r * std::sin(a), cx + r * std::cos(b), cy + r * std::sin(b), width);
  }
}

static float arc_distance(const Arc &arc, float x, float y) {
  float dx = x - arc.cx, dy = y - arc.cy;
  float d = std::sqrt(dx * dx + dy * dy);
  if (arc.from == arc.to) return std::fabs(d - arc.r);
  float a = std::atan2(dy, dx);
  float span = arc.to - arc.from;
  float rel = std::fmod(a - arc.from + 4.0f * kPi, 2.0f * kPi);
  if (rel <= span) return std::fabs(d - arc.r);
  float ex0 = arc.cx + arc.r * std::cos(arc.from), ey0 = arc.cy + arc.r * std::sin(arc.from);
  float ex1 = arc.cx + arc.r * std::cos(arc.to), ey1 = arc.cy + arc.r * std::sin(arc.to);
  return std::fmin(std::hypot(x - ex0, y - ey0), std::hypot(x - ex1, y - ey1));
}

// The texels of a picture n texels a side whose centres lie within the box (x0, y0)-(x1, y1)
// of half sides, y upwards, with a texel to spare.
struct TexelBox {
  int x0, y0, x1, y1;
};
static TexelBox texel_box(float x0, float y0, float x1, float y1, int n) {
  const float half = n * 0.5f;
  auto column = [&](float x) { return x * half + half - 0.5f; };
  auto row = [&](float y) { return half - y * half - 0.5f; };
  TexelBox b;
  b.x0 = std::max(0, static_cast<int>(std::floor(column(x0))) - 1);
  b.x1 = std::min(n - 1, static_cast<int>(std::ceil(column(x1))) + 1);
  b.y0 = std::max(0, static_cast<int>(std::floor(row(y1))) - 1);
  b.y1 = std::min(n - 1, static_cast<int>(std::ceil(row(y0))) + 1);
  return b;
}

// Line art drawn side texels a side at density 1, side * density at `density`: positions are in
// half sides, widths in texels of density 1, edges as soft in picture units at every density.
// Each shape is reckoned only over the texels it can reach.
static Mask art_render(const LineArt &art, int side, int density) {
  const int n = side * density;
  Mask m;
  m.width = m.height = n;
  m.values.assign(static_cast<size_t>(n) * n, 0.0f);
  const float half = n * 0.5f;         // texels of this picture in a half side
  const float unit = side * 0.5f;      // texels of density 1 in a half side: the widths' unit
  const float scale = static_cast<float>(density);
  // An edge of density 1 ramps over 1.2 texels: the texel's own width and the line's softness,
  // adding as squares. A denser picture keeps that softness in picture units, over its own
  // smaller texel.
  const float soft = density == 1 ? 1.2f : std::sqrt((1.2f * 1.2f - 1.0f) * density * density + 1.0f);
  // How far past a shape's line, in half sides, its edge may still cover a texel.
  auto reach = [&](float width) { return (width * 0.5f + 1.2f) / unit + 2.0f / half; };
  auto cover = [&](const TexelBox &box, auto &&distance) {
    paint_rows(box.y1 - box.y0 + 1, [&](int i) {
      const int y = box.y0 + i;
      const float py = (half - y - 0.5f) / half;
      for (int x = box.x0; x <= box.x1; ++x) {
        const float px = (x + 0.5f - half) / half;
        float &v = m.values[static_cast<size_t>(y) * n + x];
        v = std::fmax(v, edge_coverage(distance(px, py) * scale, soft));
      }
    });
  };
  for (const Arc &a : art.arcs) {
    const float e = a.r + reach(a.width);
    cover(texel_box(a.cx - e, a.cy - e, a.cx + e, a.cy + e, n),
          [&](float px, float py) { return arc_distance(a, px, py) * unit - a.width * 0.5f; });
  }
  for (const Segment &s : art.segments) {
    const float e = reach(s.width);
    cover(texel_box(std::fmin(s.ax, s.bx) - e, std::fmin(s.ay, s.by) - e, std::fmax(s.ax, s.bx) + e,
                    std::fmax(s.ay, s.by) + e, n),
          [&](float px, float py) {
            return distance_to_segment(px, py, s.ax, s.ay, s.bx, s.by) * unit - s.width * 0.5f;
          });
  }
  for (const Dot &dot : art.dots) {
    const float e = dot.r + reach(0.0f);
    cover(texel_box(dot.cx - e, dot.cy - e, dot.cx + e, dot.cy + e, n),
          [&](float px, float py) { return (std::hypot(px - dot.cx, py - dot.cy) - dot.r) * unit; });
  }
  return m;
}

// Lines with a near and a far halo: the brightness of a glowing engraving. The radii are in
// texels of density 1.
static Mask art_glow(const Mask &lines, int near_radius, int far_radius, float near, float far, int density) {
  Mask a = mask_blur_dense(lines, near_radius, density), b = mask_blur_dense(lines, far_radius, density);
  Mask out = lines;
  for (size_t i = 0; i < out.values.size(); ++i)
    out.values[i] = clamp01(lines.values[i] + near * a.values[i] + far * b.values[i]);
  return out;
}

// Paints a brightness field as light: dim parts gold and translucent, bright parts white.
static Canvas light_from(const Mask &m, Rgba tint) {
  Canvas c = canvas_new(m.width, m.height, Rgba{0, 0, 0, 0});
  Rgba gold = mix_rgba(light_gold, tint, 0.35f);
  paint_rows(m.height, [&](int y) {
    for (int x = 0; x < m.width; ++x) {
      float v = m.values[static_cast<size_t>(y) * m.width + x];
      if (v <= 0.0f) continue;
      canvas_glow(c, x, y, mix_rgba(gold, light_white, std::pow(v, 1.5f)), v);
    }
  });
  return c;
}

Canvas paint_particle(int side, int density) {
  const int n = side * density;
  Canvas c = canvas_new(n, n, Rgba{0, 0, 0, 0});
  const float half = n * 0.5f;
  paint_rows(n, [&](int y) {
    for (int x = 0; x < n; ++x) {
      float dx = (x + 0.5f - half) / half, dy = (y + 0.5f - half) / half;
      float r2 = dx * dx + dy * dy;
      float v = (0.7f * std::exp(-r2 * 5.0f) + 0.5f * std::exp(-r2 * 40.0f)) * smooth_step(1.0f, 0.8f, std::sqrt(r2));
      canvas_glow(c, x, y, mix_rgba(light_gold, light_white, clamp01(v)), v);
    }
  });
  return c;
}

Canvas paint_rays(int side, int density) {
  const int n = side * density;
  Canvas c = canvas_new(n, n, Rgba{0, 0, 0, 0});
  const float half = n * 0.5f;
  paint_rows(n, [&](int y) {
    for (int x = 0; x < n; ++x) {
      float dx = (x + 0.5f - half) / half, dy = (half - y - 0.5f) / half;
      float r = std::sqrt(dx * dx + dy * dy);
      if (r >= 1.0f) continue;
      float a = std::atan2(dy, dx);
      float ca = std::cos(a), sa = std::sin(a);
      float fine = smooth_step(0.50f, 0.80f, noise_fbm(ca * 24.0f + 50.0f, sa * 24.0f + 50.0f, 2, 5));
      float broad = smooth_step(0.35f, 0.75f, noise_fbm(ca * 6.0f + 20.0f, sa * 6.0f + 20.0f, 3, 9));
      // Each ray has its own length.
      float reach = 0.45f + 0.55f * noise_fbm(ca * 10.0f + 5.0f, sa * 10.0f + 5.0f, 2, 13);
      float along = std::pow(clamp01(1.0f - r / reach), 1.6f);
      float rays = (0.75f * fine + 0.45f * broad) * along;
      float core = 0.9f * std::exp(-r * r / 0.012f) + 0.35f * std::exp(-r * r / 0.08f);
      float v = clamp01(rays + core) * smooth_step(1.0f, 0.85f, r);
      canvas_glow(c, x, y, mix_rgba(light_white, light_gold, smooth_step(0.05f, 0.55f, r)), v);
    }
  });
  return c;
}

// Zodiac signs of DejaVu Sans around the ring; a small diamond stands in for a missing one, in
// its place. Glyphs are placed in texels of density 1 and drawn at `density`.
static void astrolabe_glyphs(Mask &m, int side, int density, const char *font_path) {
  const float half = side * 0.5f;
  const int glyph_side = side / 12;
  const int n = side * density;
  for (int k = 0; k < 12; ++k) {
    float a = kPi / 2.0f - (k * 30.0f + 15.0f) * kPi / 180.0f;
    Mask g = lettering_glyph(font_path, 0x2648 + k, side / 22, a - kPi / 2.0f, glyph_side, density);
    float cx = half + 0.79f * half * std::cos(a), cy = half - 0.79f * half * std::sin(a);
    if (g.width == 0) {
      LineArt art;
      art_star(art, 4, 1, 0.06f, a, 1.5f, 0.79f * std::cos(a), 0.79f * std::sin(a));
      g = art_render(art, side, density);
      for (size_t i = 0; i < g.values.size(); ++i) m.values[i] = std::fmax(m.values[i], g.values[i]);
      continue;
    }
    int x0 = (static_cast<int>(cx) - glyph_side / 2) * density, y0 = (static_cast<int>(cy) - glyph_side / 2) * density;
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        int tx = x0 + x, ty = y0 + y;
        if (tx < 0 || ty < 0 || tx >= n || ty >= n) continue;
        float &d = m.values[static_cast<size_t>(ty) * n + tx];
        d = std::fmax(d, 0.85f * g.values[static_cast<size_t>(y) * g.width + x]);
      }
  }
}

Mask paint_astrolabe(int side, int density, const char *font_path) {
  const float px = 2.0f / side;  // one pixel in half sides
  LineArt art;
  art_circle(art, 0, 0, 0.93f, 3.0f);
  art_circle(art, 0, 0, 0.875f, 1.5f);
  art_circle(art, 0, 0, 0.70f, 2.0f);
  art_circle(art, 0, 0, 0.665f, 1.0f);
  art_circle(art, 0, 0, 0.40f, 1.5f);
  art_circle(art, 0, 0, 0.06f, 2.0f);
  for (int i = 0; i < 72; ++i) {
    float a = i * 5.0f * kPi / 180.0f;
    float inner = i % 6 == 0 ? 0.875f : (i % 3 == 0 ? 0.888f : 0.902f);
    float w = i % 6 == 0 ? 2.0f : 1.2f;
    art_line(art, inner * std::cos(a), inner * std::sin(a), 0.93f * std::cos(a), 0.93f * std::sin(a), w);
  }
  for (int i = 0; i < 12; ++i) {
    float a = i * 30.0f * kPi / 180.0f;
    art_line(art, 0.70f * std::cos(a), 0.70f * std::sin(a), 0.875f * std::cos(a), 0.875f * std::sin(a), 1.2f);
  }
  // The rete: an eccentric ecliptic circle, a cross, pointers with jewels.
  art_circle(art, 0.0f, 0.14f, 0.50f, 1.5f);
  art_circle(art, 0.0f, -0.22f, 0.30f, 1.0f);
  art_line(art, -0.665f, 0, -0.08f, 0, 1.2f);
  art_line(art, 0.08f, 0, 0.665f, 0, 1.2f);
  art_line(art, 0, -0.665f, 0, -0.08f, 1.2f);
  art_line(art, 0, 0.08f, 0, 0.665f, 1.2f);
  const float jewels[][2] = {{0.42f, 0.38f}, {-0.36f, 0.47f}, {-0.50f, -0.12f}, {0.30f, -0.44f}, {0.55f, 0.05f}};
  for (const auto &j : jewels) {
    art.dots.push_back(Dot{j[0], j[1], 3.0f * px});
    art_line(art, j[0] * 0.6f, j[1] * 0.6f, j[0], j[1], 1.0f);
  }
  art_star(art, 8, 3, 0.36f, kPi / 8.0f, 1.0f);
  Mask lines = art_render(art, side, density);
  astrolabe_glyphs(lines, side, density, font_path);
  return art_glow(lines, 3, 12, 0.55f, 0.25f, density);
}

// The engraving plus a faint disc of light behind it, so the emblem reads over dark scenes.
static Canvas emblem(const LineArt &art, int side, int density, Rgba tint, float disc) {
  Mask lines = art_render(art, side, density);
  Mask m = art_glow(lines, 3, 14, 0.6f, 0.35f, density);
  const int n = side * density;
  const float half = n * 0.5f;
  paint_rows(n, [&](int y) {
    for (int x = 0; x < n; ++x) {
      float r = std::hypot(x + 0.5f - half, y + 0.5f - half) / half;
      float &v = m.values[static_cast<size_t>(y) * n + x];
      v = clamp01(v + disc * std::exp(-r * r * 4.0f) * smooth_step(0.95f, 0.7f, r));
    }
  });
  return light_from(m, tint);
}

Canvas paint_sigil_hexagram(int side, int density) {
  const float px = 2.0f / side;
  LineArt art;
  art_circle(art, 0, 0, 0.86f, 2.5f);
  art_circle(art, 0, 0, 0.815f, 1.2f);
  art_star(art, 6, 2, 0.80f, kPi / 2.0f, 2.0f);
  art_star(art, 6, 1, 0.46f, 0.0f, 1.2f);
  art_circle(art, 0, 0, 0.40f, 1.2f);
  for (int i = 0; i < 6; ++i) {
    float a = kPi / 2.0f + i * kPi / 3.0f;
    art_circle(art, 0.80f * std::cos(a), 0.80f * std::sin(a), 0.045f, 1.5f);
    art.dots.push_back(Dot{0.92f * std::cos(a + kPi / 6.0f), 0.92f * std::sin(a + kPi / 6.0f), 3.0f * px});
  }
  // The eye at the heart.
  art.arcs.push_back(Arc{0, -0.11f, 0.22f, 1.8f, kPi * 0.22f, kPi * 0.78f});
  art.arcs.push_back(Arc{0, 0.11f, 0.22f, 1.8f, kPi * 1.22f, kPi * 1.78f});
  art_circle(art, 0, 0, 0.055f, 1.5f);
  art.dots.push_back(Dot{0, 0, 0.025f});
  return emblem(art, side, density, Rgba{1.0f, 0.6f, 0.8f, 1}, 0.18f);
}

Canvas paint_sigil_compass(int side, int density) {
  LineArt art;
  art_circle(art, 0, 0, 0.88f, 2.5f);
  for (int q = 0; q < 4; ++q) {
    float a0 = q * kPi / 2.0f + 0.12f, a1 = (q + 1) * kPi / 2.0f - 0.12f;
    art.arcs.push_back(Arc{0, 0, 0.74f, 1.5f, a0, a1});
  }
  // Eight points: long ones on the axes, short ones between, each drawn as a kite.
  for (int i = 0; i < 8; ++i) {
    float a = i * kPi / 4.0f;
    float tip = i % 2 == 0 ? 0.84f : 0.52f, w = i % 2 == 0 ? 0.12f : 0.08f;
    float ca = std::cos(a), sa = std::sin(a);
    float lx = std::cos(a + kPi / 2.0f) * w, ly = std::sin(a + kPi / 2.0f) * w;
    float mx = ca * 0.16f, my = sa * 0.16f;
    art_line(art, tip * ca, tip * sa, mx + lx, my + ly, 1.8f);
    art_line(art, tip * ca, tip * sa, mx - lx, my - ly, 1.8f);
    art_line(art, tip * ca, tip * sa, 0, 0, 1.0f);
  }
  art_star(art, 4, 1, 0.60f, kPi / 4.0f, 1.2f);
  art_star(art, 4, 1, 0.60f, 0.0f, 1.0f);
  art_circle(art, 0, 0, 0.16f, 1.5f);
  for (int i = 0; i < 32; ++i) {
    float a = i * kPi / 16.0f;
    float inner = i % 2 == 0 ? 0.80f : 0.83f;
    art_line(art, inner * std::cos(a), inner * std::sin(a), 0.88f * std::cos(a), 0.88f * std::sin(a), 1.2f);
  }
  return emblem(art, side, density, Rgba{0.6f, 1.0f, 0.8f, 1}, 0.15f);
}

Canvas paint_sigil_heptagram(int side, int density) {
  const float px = 2.0f / side;
  LineArt art;
  art_circle(art, 0, 0, 0.87f, 2.5f);
  art_circle(art, 0, 0, 0.83f, 1.0f);
  art_star(art, 7, 3, 0.80f, kPi / 2.0f, 2.0f);
  art_star(art, 7, 2, 0.52f, -kPi / 2.0f, 1.3f);
  art_star(art, 7, 1, 0.27f, kPi / 2.0f, 1.2f);
  for (int i = 0; i < 7; ++i) {
    float a = kPi / 2.0f + i * 2.0f * kPi / 7.0f;
    art.dots.push_back(Dot{0.80f * std::cos(a), 0.80f * std::sin(a), 4.0f * px});
    art.dots.push_back(Dot{0.91f * std::cos(a + kPi / 7.0f), 0.91f * std::sin(a + kPi / 7.0f), 2.5f * px});
  }
  art.dots.push_back(Dot{0, 0, 0.04f});
  return emblem(art, side, density, Rgba{0.6f, 0.85f, 1.0f, 1}, 0.15f);
}

Canvas paint_flower(int side, int density) {
  const float R = 0.26f;
  LineArt art;
  std::vector<std::pair<float, float>> centres{{0.0f, 0.0f}};
  for (int i = 0; i < 6; ++i) {
    float a = kPi / 2.0f + i * kPi / 3.0f;
    centres.push_back({R * std::cos(a), R * std::sin(a)});
    centres.push_back({2.0f * R * std::cos(a), 2.0f * R * std::sin(a)});
    float b = a + kPi / 6.0f;
    centres.push_back({std::sqrt(3.0f) * R * std::cos(b), std::sqrt(3.0f) * R * std::sin(b)});
  }
  for (auto [x, y] : centres) art_circle(art, x, y, R, 1.6f);
  art_circle(art, 0, 0, 3.0f * R, 2.5f);
  art_circle(art, 0, 0, 3.0f * R + 0.04f, 1.2f);
  for (int i = 0; i < 24; ++i) {
    float a = i * kPi / 12.0f;
    float r0 = 3.0f * R + 0.04f, r1 = r0 + (i % 2 == 0 ? 0.06f : 0.03f);
    art_line(art, r0 * std::cos(a), r0 * std::sin(a), r1 * std::cos(a), r1 * std::sin(a), 1.2f);
  }
  Mask lines = art_render(art, side, density);
  Mask m = art_glow(lines, 4, 18, 0.7f, 0.5f, density);
  const int n = side * density;
  const float half = n * 0.5f;
  paint_rows(n, [&](int y) {
    for (int x = 0; x < n; ++x) {
      float r = std::hypot(x + 0.5f - half, y + 0.5f - half) / half;
      float &v = m.values[static_cast<size_t>(y) * n + x];
      v = clamp01(v + 0.55f * std::exp(-r * r / 0.03f) + 0.2f * std::exp(-r * r / 0.25f));
    }
  });
  return light_from(m, Rgba{0.7f, 0.9f, 1.0f, 1});
}
