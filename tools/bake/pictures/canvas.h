// Float pictures and the drawing helpers the picture bakers share: noise, soft shapes, colours.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

struct Rgba {
  float r, g, b, a;
};

// Colour premultiplied by alpha while painting; row 0 is the top row as seen.
struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<Rgba> texels;
};

Canvas canvas_new(int width, int height, Rgba fill);
Rgba &canvas_at(Canvas &canvas, int x, int y);

// Lays a straight colour over the canvas with the given coverage (source over).
void canvas_over(Canvas &canvas, int x, int y, Rgba colour, float coverage);
// Adds light of a straight colour: colour and alpha grow by strength and saturate to white.
void canvas_glow(Canvas &canvas, int x, int y, Rgba colour, float strength);

// A coverage field in [0, 1], row 0 at the top: lettering and shapes before they are coloured.
struct Mask {
  int width = 0;
  int height = 0;
  std::vector<float> values;
};

// Three box blurs of the given radius, close to a Gaussian; the mask keeps its size.
Mask mask_blur(const Mask &mask, int radius);
// The blur that mask_blur(radius) gives a picture at density 1, on a mask painted at `density`
// texels for each of those: as wide in picture units, box radii chosen to match its spread.
Mask mask_blur_dense(const Mask &mask, int radius, int density);
// Paints the mask's colour onto the canvas with its top-left corner at (x0, y0): laid over as
// paint, or added as light when glow is set.
void mask_stamp(Canvas &canvas, const Mask &mask, int x0, int y0, Rgba colour, float strength, bool glow);

// Deterministic value noise in [0, 1] and its fractal sum (octaves halving in size).
float noise_value(float x, float y, uint32_t seed);
float noise_fbm(float x, float y, int octaves, uint32_t seed);
// A hash in [0, 1) of integer coordinates, for grain and star fields.
float noise_hash(int x, int y, uint32_t seed);

float clamp01(float v);
float smooth_step(float edge0, float edge1, float v);
float mix(float a, float b, float t);
Rgba mix_rgba(Rgba a, Rgba b, float t);
// Coverage of an edge at signed distance d (negative inside), about one texel wide.
float edge_coverage(float d, float softness);

// Runs body(row) for every row in [0, rows), the rows shared among the processor's cores.
// Each row writes only its own texels, so the picture is the same however they are shared.
void paint_rows(int rows, const std::function<void(int)> &body);

// Distance from (px, py) to the segment (ax, ay)-(bx, by).
float distance_to_segment(float px, float py, float ax, float ay, float bx, float by);

// Straight RGBA bytes, row 0 at the top. Fully transparent texels take the fringe colour, so
// that filtering at the edges of a shape does not darken it.
std::vector<uint8_t> canvas_bytes_rgba(const Canvas &canvas, Rgba fringe);
std::vector<uint8_t> canvas_bytes_rgb(const Canvas &canvas);
// Grey from the red channel.
std::vector<uint8_t> canvas_bytes_grey(const Canvas &canvas);
