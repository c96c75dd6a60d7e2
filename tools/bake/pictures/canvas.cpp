/*
 * Paints pictures in floating point and turns them into bytes for the image files. Texels are kept
 * with colour already multiplied by alpha: canvas_new stores the fill so, canvas_over and
 * canvas_glow blend on that basis, and canvas_bytes_rgba divides the alpha out again. The noise
 * and shape functions supply strengths and coverages for painting, while masks are blurred on
 * their own and then stamped onto a canvas. The blur shares its lines among threads through
 * paint_rows.
 */
#include "canvas.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

Canvas canvas_new(int width, int height, Rgba fill) {
  Canvas canvas;
  canvas.width = width;
  canvas.height = height;
  Rgba pre{fill.r * fill.a, fill.g * fill.a, fill.b * fill.a, fill.a};
  canvas.texels.assign(static_cast<size_t>(width) * height, pre);
  return canvas;
}

// Doesn't check its range; the painting functions below test x and y before they call it.
Rgba &canvas_at(Canvas &canvas, int x, int y) {
  return canvas.texels[static_cast<size_t>(y) * canvas.width + x];
}

// Lays colour over the texel, with colour given unmultiplied. Texels outside are skipped, so
// shapes may hang over the edge. Opaque white at coverage 0.5 on opaque black gives 0.5 grey,
// still opaque.
void canvas_over(Canvas &canvas, int x, int y, Rgba colour, float coverage) {
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
  float s = clamp01(colour.a * coverage);
  if (s <= 0.0f) return;
  Rgba &p = canvas_at(canvas, x, y);
  p.r = colour.r * s + p.r * (1.0f - s);
  p.g = colour.g * s + p.g * (1.0f - s);
  p.b = colour.b * s + p.b * (1.0f - s);
  p.a = s + p.a * (1.0f - s);
}

// Adds light instead of covering, so overlapping glows grow brighter until they stop at 1.
// colour.a plays no part; strength alone raises the alpha.
void canvas_glow(Canvas &canvas, int x, int y, Rgba colour, float strength) {
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
  if (strength <= 0.0f) return;
  Rgba &p = canvas_at(canvas, x, y);
  p.r = std::min(1.0f, p.r + colour.r * strength);
  p.g = std::min(1.0f, p.g + colour.g * strength);
  p.b = std::min(1.0f, p.b + colour.b * strength);
  p.a = std::min(1.0f, p.a + strength);
}

static uint32_t hash32(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

// Hashing y with the seed before x joins in keeps (x, y) and (y, x) apart. The top 24 bits fit a
// float exactly, so the result stays below 1.
float noise_hash(int x, int y, uint32_t seed) {
  uint32_t h = hash32(static_cast<uint32_t>(x) * 0x9E3779B1U ^ hash32(static_cast<uint32_t>(y) + seed * 0x85EBCA77U));
  return static_cast<float>(h >> 8) / 16777216.0f;
}

float noise_value(float x, float y, uint32_t seed) {
  // Floor, not a plain cast, keeps the cells even across zero: x = -0.25 lies in cell -1 at 0.75.
  float fx = std::floor(x), fy = std::floor(y);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  float tx = x - fx, ty = y - fy;
  tx = tx * tx * (3.0f - 2.0f * tx);
  ty = ty * ty * (3.0f - 2.0f * ty);
  float a = noise_hash(ix, iy, seed), b = noise_hash(ix + 1, iy, seed);
  float c = noise_hash(ix, iy + 1, seed), d = noise_hash(ix + 1, iy + 1, seed);
  return mix(mix(a, b, tx), mix(c, d, tx), ty);
}

// Sums octaves of halving weight and divides by the total, so the result stays within 0 to 1 for
// any count from 1 up. Three octaves weigh 0.875 together. The factor 2.03 and the changing seed
// keep the octaves' grids from lining up.
float noise_fbm(float x, float y, int octaves, uint32_t seed) {
  float sum = 0.0f, weight = 0.5f, total = 0.0f;
  for (int i = 0; i < octaves; ++i) {
    sum += weight * noise_value(x, y, seed + static_cast<uint32_t>(i) * 101U);
    total += weight;
    x *= 2.03f;
    y *= 2.03f;
    weight *= 0.5f;
  }
  return sum / total;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

float smooth_step(float edge0, float edge1, float v) {
  float t = clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3.0f - 2.0f * t);
}

float mix(float a, float b, float t) { return a + (b - a) * t; }

Rgba mix_rgba(Rgba a, Rgba b, float t) {
  return Rgba{mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t), mix(a.a, b.a, t)};
}

// Takes a signed distance, negative inside the shape. Coverage is 0.5 on the outline and runs from
// 1 to 0 over a band softness wide, half of it on each side.
float edge_coverage(float d, float softness) { return clamp01(0.5f - d / softness); }

float distance_to_segment(float px, float py, float ax, float ay, float bx, float by) {
  float vx = bx - ax, vy = by - ay;
  float wx = px - ax, wy = py - ay;
  float len2 = vx * vx + vy * vy;
  // Clamping keeps the nearest point between the ends; a segment of no length counts as the point
  // a.
  float t = len2 > 0.0f ? clamp01((wx * vx + wy * vy) / len2) : 0.0f;
  float dx = wx - t * vx, dy = wy - t * vy;
  return std::sqrt(dx * dx + dy * dy);
}

static uint8_t to_byte(float v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0f)); }

std::vector<uint8_t> canvas_bytes_rgba(const Canvas &canvas, Rgba fringe) {
  std::vector<uint8_t> bytes;
  bytes.reserve(canvas.texels.size() * 4);
  for (const Rgba &p : canvas.texels) {
    uint8_t a = to_byte(p.a);
    // Testing the rounded byte also keeps the division below away from tiny alphas. Such texels
    // carry the fringe colour, which is what texture filtering blends in at the edges of a shape.
    if (a == 0) {
      bytes.insert(bytes.end(), {to_byte(fringe.r), to_byte(fringe.g), to_byte(fringe.b), 0});
      continue;
    }
    bytes.insert(bytes.end(), {to_byte(p.r / p.a), to_byte(p.g / p.a), to_byte(p.b / p.a), a});
  }
  return bytes;
}

// Writes the multiplied colour as stored, so a see-through texel comes out as if laid over black.
std::vector<uint8_t> canvas_bytes_rgb(const Canvas &canvas) {
  std::vector<uint8_t> bytes;
  bytes.reserve(canvas.texels.size() * 3);
  for (const Rgba &p : canvas.texels) bytes.insert(bytes.end(), {to_byte(p.r), to_byte(p.g), to_byte(p.b)});
  return bytes;
}

std::vector<uint8_t> canvas_bytes_grey(const Canvas &canvas) {
  std::vector<uint8_t> bytes;
  bytes.reserve(canvas.texels.size());
  for (const Rgba &p : canvas.texels) bytes.push_back(to_byte(p.r));
  return bytes;
}

// Runs body once for each row and returns when all are done. Rows may run at the same time and in
// no set order, so body must write only what belongs to its own row. The calling thread works too,
// and short jobs stay on it alone.
void paint_rows(int rows, const std::function<void(int)> &body) {
  // hardware_concurrency may answer 0 when it doesn't know, hence the lower bound of 1.
  const int threads = static_cast<int>(std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), 16u));
  if (threads == 1 || rows < 64) {
    for (int row = 0; row < rows; ++row) body(row);
    return;
  }
  std::atomic<int> next{0};
  auto work = [&] {
    for (int row; (row = next.fetch_add(1)) < rows;) body(row);
  };
  std::vector<std::thread> helpers;
  for (int i = 1; i < threads; ++i) helpers.emplace_back(work);
  work();
  for (std::thread &t : helpers) t.join();
}

static void box_pass(std::vector<float> &v, int width, int height, int radius, bool horizontal) {
  std::vector<float> out(v.size());
  const int n = horizontal ? width : height;
  const int lines = horizontal ? height : width;
  const float scale = 1.0f / static_cast<float>(2 * radius + 1);
  paint_rows(lines, [&](int line) {
    auto at = [&](int i) -> float {
      if (i < 0 || i >= n) return 0.0f;
      return horizontal ? v[static_cast<size_t>(line) * width + i] : v[static_cast<size_t>(i) * width + line];
    };
    float sum = 0.0f;
    for (int i = -radius; i <= radius; ++i) sum += at(i);
    for (int i = 0; i < n; ++i) {
      size_t idx = horizontal ? static_cast<size_t>(line) * width + i : static_cast<size_t>(i) * width + line;
      out[idx] = sum * scale;
      // Moves the window on by one: the value entering on the right is added, the one leaving on
      // the left taken off. Both are read from v, which is why the results go to a separate
      // buffer.
      sum += at(i + radius + 1) - at(i - radius);
    }
  });
  v.swap(out);
}

// Three box blurs in a row come close to a Gaussian. The result reaches 3 * radius texels out and
// is cut off at the mask's border, so shapes need that much margin.
Mask mask_blur(const Mask &mask, int radius) {
  Mask out = mask;
  if (radius <= 0) return out;
  for (int pass = 0; pass < 3; ++pass) {
    box_pass(out.values, out.width, out.height, radius, true);
    box_pass(out.values, out.width, out.height, radius, false);
  }
  return out;
}

// A box of radius r spreads by (r * r + r) / 3 texels squared; three of them, the sum. At
// `density` the same blur in picture units spreads density squared times as far in texels:
// each pass gets r' or r' + 1, so that the three together come nearest to that.
Mask mask_blur_dense(const Mask &mask, int radius, int density) {
  if (density == 1 || radius <= 0) return mask_blur(mask, radius);
  auto spread = [](long r) { return r * r + r; };
  const long wanted = 3L * density * density * spread(radius);
  // Finds the largest radius whose three passes don't exceed the wanted spread. Radius 2 at
  // density 2 wants 72: radius 4 gives 60 and radius 5 gives 90, so r is 4.
  long r = static_cast<long>(radius) * density;
  while (3 * spread(r + 1) <= wanted) ++r;
  while (r > 0 && 3 * spread(r) > wanted) --r;
  int wider = 0;
  long best = -1;
  for (int k = 0; k <= 3; ++k) {
    // Each pass widened to r + 1 adds the same step. In that example the sums are 60, 70, 80 and
    // 90; 70 is nearest to 72, so one pass gets radius 5 and two get 4.
    long miss = std::labs(3 * spread(r) + k * (spread(r + 1) - spread(r)) - wanted);
    if (best < 0 || miss < best) best = miss, wider = k;
  }
  Mask out = mask;
  for (int pass = 0; pass < 3; ++pass) {
    const int rp = static_cast<int>(r) + (pass < wider ? 1 : 0);
    box_pass(out.values, out.width, out.height, rp, true);
    box_pass(out.values, out.width, out.height, rp, false);
  }
  return out;
}

// Paints colour through the mask with its top left corner at x0, y0, which may lie off the canvas
// since both painters skip texels outside.
void mask_stamp(Canvas &canvas, const Mask &mask, int x0, int y0, Rgba colour, float strength, bool glow) {
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      float m = mask.values[static_cast<size_t>(y) * mask.width + x] * strength;
      if (m <= 0.0f) continue;
      if (glow)
        canvas_glow(canvas, x0 + x, y0 + y, colour, m);
      else
        canvas_over(canvas, x0 + x, y0 + y, colour, m);
    }
  }
}
