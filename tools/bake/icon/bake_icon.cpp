// Bakes the desktop icon from the show's own pictures: the hexagram sigil and the light rays
// over a disc of the blue sky, at the sizes desktops look for.
// Usage: bake_icon DATAS_DIR OUT_DIR SIZE...   writes OUT_DIR/<SIZE>x<SIZE>/apps/vantrel.png
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "canvas.h"
#include "tga_image.h"

// The side the icon is composed at: the side of the sigil and rays pictures.
constexpr int icon_work_side = 512;

// The picture as the show's loader decodes it, as a premultiplied canvas, top row first.
static bool icon_load(const std::string &path, Canvas *canvas) {
  Glfw2Image image;
  const char *reason = "";
  if (!glfw2_tga_load_file(path.c_str(), &image, &reason)) {
    fprintf(stderr, "bake_icon: %s: refused: %s\n", path.c_str(), reason);
    return false;
  }
  *canvas = canvas_new(image.width, image.height, Rgba{0, 0, 0, 0});
  for (int y = 0; y < image.height; ++y) {
    const unsigned char *row = &image.pixels[static_cast<size_t>(image.height - 1 - y) * image.width * image.channels];
    for (int x = 0; x < image.width; ++x) {
      const unsigned char *t = row + x * image.channels;
      float r = t[0] / 255.0f;
      float g = image.channels >= 3 ? t[1] / 255.0f : r;
      float b = image.channels >= 3 ? t[2] / 255.0f : r;
      float a = image.channels == 4 ? t[3] / 255.0f : 1.0f;
      canvas_at(*canvas, x, y) = Rgba{r * a, g * a, b * a, a};
    }
  }
  return true;
}

// Texel (x, y) of a canvas seen as `side` x `side` after taking the centred square of it,
// sampled bilinearly: the backdrops are twice as wide as they are high.
static Rgba icon_sample_square(const Canvas &canvas, int side, int x, int y) {
  int square = std::min(canvas.width, canvas.height);
  float scale = static_cast<float>(square) / side;
  float fx = (x + 0.5f) * scale - 0.5f + (canvas.width - square) / 2.0f;
  float fy = (y + 0.5f) * scale - 0.5f + (canvas.height - square) / 2.0f;
  int x0 = std::clamp(static_cast<int>(std::floor(fx)), 0, canvas.width - 1);
  int y0 = std::clamp(static_cast<int>(std::floor(fy)), 0, canvas.height - 1);
  int x1 = std::min(x0 + 1, canvas.width - 1);
  int y1 = std::min(y0 + 1, canvas.height - 1);
  float tx = clamp01(fx - x0), ty = clamp01(fy - y0);
  const Rgba &a = canvas.texels[static_cast<size_t>(y0) * canvas.width + x0];
  const Rgba &b = canvas.texels[static_cast<size_t>(y0) * canvas.width + x1];
  const Rgba &c = canvas.texels[static_cast<size_t>(y1) * canvas.width + x0];
  const Rgba &d = canvas.texels[static_cast<size_t>(y1) * canvas.width + x1];
  return mix_rgba(mix_rgba(a, b, tx), mix_rgba(c, d, tx), ty);
}

// Each texel becomes the brightest within `radius` texels: thin lines stay visible once the
// icon is shrunk to a few dozen pixels.
static Canvas icon_thicken(const Canvas &canvas, int radius) {
  if (radius <= 0) return canvas;
  Canvas across = canvas, result = canvas;
  auto brighter = [](Rgba &into, const Rgba &t) {
    into.r = std::max(into.r, t.r);
    into.g = std::max(into.g, t.g);
    into.b = std::max(into.b, t.b);
    into.a = std::max(into.a, t.a);
  };
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x) {
      Rgba &t = across.texels[static_cast<size_t>(y) * canvas.width + x];
      for (int k = std::max(0, x - radius); k <= std::min(canvas.width - 1, x + radius); ++k)
        brighter(t, canvas.texels[static_cast<size_t>(y) * canvas.width + k]);
    }
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x) {
      Rgba &t = result.texels[static_cast<size_t>(y) * canvas.width + x];
      for (int k = std::max(0, y - radius); k <= std::min(canvas.height - 1, y + radius); ++k)
        brighter(t, across.texels[static_cast<size_t>(k) * canvas.width + x]);
    }
  return result;
}

// The icon at the working side: the sky in a disc, the rays added as light, the sigil over it.
static Canvas icon_compose(const Canvas &sky, const Canvas &rays, const Canvas &sigil) {
  const int side = icon_work_side;
  Canvas icon = canvas_new(side, side, Rgba{0, 0, 0, 0});
  const float centre = side / 2.0f, radius = side * 0.485f;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      float d = std::hypot(x + 0.5f - centre, y + 0.5f - centre);
      float coverage = clamp01(radius - d + 0.5f);
      if (coverage <= 0.0f) continue;
      Rgba s = icon_sample_square(sky, side, x, y);
      // darker towards the rim, so that the disc stands apart from a light panel
      float shade = mix(1.0f, 0.55f, smooth_step(0.6f, 1.0f, d / radius));
      Rgba &t = canvas_at(icon, x, y);
      t = Rgba{s.r * shade, s.g * shade, s.b * shade, s.a};
      Rgba light = icon_sample_square(rays, side, x, y);
      t.r = std::min(1.0f, t.r + light.r * 0.8f);
      t.g = std::min(1.0f, t.g + light.g * 0.8f);
      t.b = std::min(1.0f, t.b + light.b * 0.8f);
      Rgba over = icon_sample_square(sigil, side, x, y);
      t = Rgba{over.r + t.r * (1.0f - over.a), over.g + t.g * (1.0f - over.a),
               over.b + t.b * (1.0f - over.a), over.a + t.a * (1.0f - over.a)};
      t = Rgba{t.r * coverage, t.g * coverage, t.b * coverage, t.a * coverage};
    }
  return icon;
}

// Area-weighted shrink of a square canvas: each new texel is the mean of what it covers.
static Canvas icon_shrink(const Canvas &canvas, int side) {
  const int from = canvas.width;
  const float step = static_cast<float>(from) / side;
  // weights[o] lists (source index, share) along one axis
  std::vector<std::vector<std::pair<int, float>>> weights(side);
  for (int o = 0; o < side; ++o) {
    float lo = o * step, hi = (o + 1) * step;
    for (int i = static_cast<int>(lo); i < from && i < hi; ++i) {
      float share = std::min(hi, i + 1.0f) - std::max(lo, static_cast<float>(i));
      if (share > 0.0f) weights[o].push_back({i, share / step});
    }
  }
  Canvas result = canvas_new(side, side, Rgba{0, 0, 0, 0});
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      Rgba sum{0, 0, 0, 0};
      for (auto [sy, wy] : weights[y])
        for (auto [sx, wx] : weights[x]) {
          const Rgba &t = canvas.texels[static_cast<size_t>(sy) * from + sx];
          float w = wx * wy;
          sum = Rgba{sum.r + t.r * w, sum.g + t.g * w, sum.b + t.b * w, sum.a + t.a * w};
        }
      canvas_at(result, x, y) = sum;
    }
  return result;
}

static bool icon_write_png(const std::string &path, const Canvas &canvas) {
  std::vector<uint8_t> bytes = canvas_bytes_rgba(canvas, Rgba{0.05f, 0.1f, 0.2f, 1.0f});
  png_image png;
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = canvas.width;
  png.height = canvas.height;
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&png, path.c_str(), 0, bytes.data(), 0, nullptr)) {
    fprintf(stderr, "bake_icon: %s: %s\n", path.c_str(), png.message);
    return false;
  }
  return true;
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: bake_icon DATAS_DIR OUT_DIR SIZE...\n");
    return 2;
  }
  std::vector<int> sizes;
  for (int i = 3; i < argc; ++i) {
    char *end = nullptr;
    long side = strtol(argv[i], &end, 10);
    if (*end != '\0' || side < 16 || side > icon_work_side) {
      fprintf(stderr, "bake_icon: a size is a whole number of pixels from 16 to %d, not '%s'\n",
              icon_work_side, argv[i]);
      return 2;
    }
    sizes.push_back(static_cast<int>(side));
  }
  const std::string datas = argv[1], out = argv[2];
  Canvas sky, rays, sigil;
  if (!icon_load(datas + "/bgd_b.tga", &sky) || !icon_load(datas + "/rays.tga", &rays) ||
      !icon_load(datas + "/korvuB.tga", &sigil))
    return 1;

  for (int side : sizes) {
    // about a quarter of a shrunk texel of thickening, none at the larger sizes
    int thicken = static_cast<int>(icon_work_side / (4.0f * side) + 0.5f);
    thicken = side >= 128 ? 0 : thicken;
    Canvas icon = icon_shrink(icon_compose(sky, rays, icon_thicken(sigil, thicken)), side);
    const std::string dir = out + "/" + std::to_string(side) + "x" + std::to_string(side) + "/apps";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
      fprintf(stderr, "bake_icon: %s: %s\n", dir.c_str(), error.message().c_str());
      return 1;
    }
    if (!icon_write_png(dir + "/vantrel.png", icon)) return 1;
  }
  return 0;
}
