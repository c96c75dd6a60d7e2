// Sharpness of the show's frames against a reference drawn finer.
//
//   sharpness LABEL REFERENCE LOW NATIVE NATIVE_AA [LABEL REFERENCE LOW NATIVE NATIVE_AA ...]
//     REFERENCE is a frame drawn at twice the size of NATIVE, averaged down 2x2 here. LOW is the
//     800x600 frame, scaled up to NATIVE's size with pixman's bilinear filter, as the window's
//     cpu present path scales it. Prints each picture's PSNR against the reference over the
//     whole frame and over its edges (the 10 % of pixels with the steepest gradient in the
//     reference), the gains over the scaled-up frame, and whether the aims hold.
//   sharpness --scale-up IN WxH OUT
//     writes IN scaled to WxH the same way (for the side-by-side picture of `make preview`).
//   sharpness --psnr REFERENCE PICTURE...
//     prints each PICTURE's PSNR against REFERENCE, of the same size, over the whole frame and
//     over the reference's edges (bench/pictures/psnr.sh).
#include <png.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Channel c of pixel (x, y) sits at (y * width + x) * 3 + c. The samples are floats so that
// averaged values keep their fractions: 10, 11, 11 and 11 average to 10.75 rather than 10.
struct Picture {
    int width = 0, height = 0;
    std::vector<float> rgb;  // top-down rows, 3 channels, 0..255
};

// Marked noreturn because callers go straight on to use what they have just checked, with no error
// path of their own.
[[noreturn]] void fail(const std::string &message)
{
    fprintf(stderr, "sharpness: %s\n", message.c_str());
    exit(1);
}

std::vector<unsigned char> read_png(const std::string &path, int format, int *width, int *height)
{
    png_image image;
    // libpng's simplified API needs the struct zeroed and the version set before the first call.
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        fail(path + ": " + image.message);
    // The format has to be set between the two calls: the first fills in the file's own format,
    // the second converts to whatever stands here. PNG_IMAGE_SIZE below also depends on it.
    image.format = format;
    // The buffer starts zeroed, which matters for a file with alpha read as RGB: with no
    // background given, libpng composites onto what the buffer already holds, so onto black.
    std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        fail(path + ": " + image.message);
    *width = image.width;
    *height = image.height;
    return bytes;
}

Picture load(const std::string &path)
{
    Picture picture;
    std::vector<unsigned char> bytes = read_png(path, PNG_FORMAT_RGB, &picture.width,
                                                &picture.height);
    picture.rgb.assign(bytes.begin(), bytes.end());
    return picture;
}

// Each result pixel is the mean of a 2x2 block, so result (3, 1) comes from columns 6 and 7 of
// rows 2 and 3. Halving rounds down: an odd last column or row of the fine picture is left out.
Picture average_down(const Picture &fine)
{
    Picture picture;
    picture.width = fine.width / 2;
    picture.height = fine.height / 2;
    picture.rgb.resize(size_t(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int fx, int fy) { return fine.rgb[(size_t(fy) * fine.width + fx) * 3 + c]; };
                picture.rgb[(size_t(y) * picture.width + x) * 3 + c] =
                    (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                     at(2 * x + 1, 2 * y + 1)) / 4;
            }
    return picture;
}

// pixman bilinear, pixel centres onto pixel centres, edges padded: the cpu present path's scaling.
std::vector<uint32_t> scale_up_argb(const std::string &path, int width, int height, int *in_w,
                                    int *in_h)
{
    // BGRA bytes read as a little-endian 32-bit word give 0xAARRGGBB, which is pixman's a8r8g8b8.
    // pixman works directly on this memory without copying it, so the vector has to outlive the
    // source image.
    std::vector<unsigned char> bytes = read_png(path, PNG_FORMAT_BGRA, in_w, in_h);
    pixman_image_t *source = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, *in_w, *in_h, reinterpret_cast<uint32_t *>(bytes.data()), *in_w * 4);
    std::vector<uint32_t> scaled(size_t(width) * height);
    pixman_image_t *target =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, scaled.data(), width * 4);
    pixman_transform_t transform;
    pixman_transform_init_identity(&transform);
    // pixman's transform leads from target coordinates back to source coordinates, hence input
    // size over output size: going from 800 to 1600 wide gives 0.5, not 2.
    transform.matrix[0][0] = pixman_double_to_fixed(double(*in_w) / width);
    transform.matrix[1][1] = pixman_double_to_fixed(double(*in_h) / height);
    pixman_image_set_transform(source, &transform);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // At the borders the filter samples beyond the outermost source centres: at a factor of 0.5
    // the first target centre, 0.5, lands on 0.25, left of the source centre at 0.5. Padding
    // repeats the border pixel there; without it the edge would blend with transparent black.
    pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, width,
                             height);
    // This releases only pixman's image objects; the pixels belong to the two vectors, and scaled
    // is still valid to return.
    pixman_image_unref(target);
    pixman_image_unref(source);
    return scaled;
}

Picture scale_up(const std::string &path, int width, int height)
{
    int in_w, in_h;
    std::vector<uint32_t> argb = scale_up_argb(path, width, height, &in_w, &in_h);
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(argb.size() * 3);
    for (size_t i = 0; i < argb.size(); ++i) {
        // Unpacks 0xAARRGGBB into the red, green, blue order that load() gives, dropping alpha, so
        // that both kinds of Picture can be compared sample by sample.
        picture.rgb[i * 3] = (argb[i] >> 16) & 0xff;
        picture.rgb[i * 3 + 1] = (argb[i] >> 8) & 0xff;
        picture.rgb[i * 3 + 2] = argb[i] & 0xff;
    }
    return picture;
}

// The pixels (indices) whose Sobel gradient of the luma is among the steepest tenth.
std::vector<size_t> edge_pixels(const Picture &reference)
{
    int w = reference.width, h = reference.height;
    std::vector<float> luma(size_t(w) * h);
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = 0.299f * reference.rgb[i * 3] + 0.587f * reference.rgb[i * 3 + 1] +
                  0.114f * reference.rgb[i * 3 + 2];
    auto at = [&](int x, int y) {
        // Border pixels reuse their nearest neighbour inside the picture, so the frame's outline
        // does not count as an edge by itself.
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return luma[size_t(y) * w + x];
    };
    std::vector<std::pair<float, size_t>> gradient(luma.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                       2 * at(x - 1, y) - at(x - 1, y + 1);
            float gy = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                       2 * at(x, y - 1) - at(x + 1, y - 1);
            size_t i = size_t(y) * w + x;
            // The squared length is enough, since only the ranking matters and a square root would
            // not change it. The index travels along because the partition below reorders the
            // entries.
            gradient[i] = {gx * gx + gy * gy, i};
        }
    // Rounds down: 1600x1200 has 1,920,000 pixels and gives 192,000 edge pixels, while a picture
    // of fewer than 10 pixels gives none.
    size_t count = gradient.size() / 10;
    // Puts the count steepest entries in front without sorting them, which suffices because the
    // errors over them are only summed. Among equal gradients at the cut, which ones get in is
    // unspecified.
    std::nth_element(gradient.begin(), gradient.begin() + count, gradient.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<size_t> edges;
    edges.reserve(count);
    for (size_t k = 0; k < count; ++k)
        edges.push_back(gradient[k].second);
    return edges;
}

// Takes the summed squared error and the number of channel samples behind it. If every sample is
// off by 5, the mean is 25 and the result 10 * log10(65025 / 25), about 34.15 dB. Identical
// pictures would divide by zero, so they get a fixed 99.
double psnr_of(double squared, size_t samples)
{
    double mse = squared / samples;
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// Both are PSNR values in dB, so higher means closer to the reference.
struct Closeness {
    double whole, edges;
};

// The edges are indices into the reference and are applied to the picture unchanged, so they must
// come from edge_pixels() of this same reference. The size check has to precede the sums, which
// index both pictures alike.
Closeness closeness(const Picture &reference, const Picture &picture,
                    const std::vector<size_t> &edges)
{
    if (picture.width != reference.width || picture.height != reference.height)
        fail("a picture of " + std::to_string(picture.width) + "x" +
             std::to_string(picture.height) + " against a reference of " +
             std::to_string(reference.width) + "x" + std::to_string(reference.height));
    auto squared = [&](size_t pixel) {
        double sum = 0;
        for (int c = 0; c < 3; ++c) {
            double d = double(picture.rgb[pixel * 3 + c]) - reference.rgb[pixel * 3 + c];
            sum += d * d;
        }
        return sum;
    };
    double whole = 0, edge = 0;
    size_t pixels = size_t(reference.width) * reference.height;
    for (size_t i = 0; i < pixels; ++i)
        whole += squared(i);
    for (size_t i : edges)
        edge += squared(i);
    // Times 3 because squared() adds up three channels per pixel, while the mean is taken per
    // channel sample.
    return {psnr_of(whole, pixels * 3), psnr_of(edge, edges.size() * 3)};
}

int scale_up_command(int argc, char **argv)
{
    int width, height;
    if (argc != 5 || sscanf(argv[3], "%dx%d", &width, &height) != 2 || width < 1 || height < 1)
        fail("usage: sharpness --scale-up IN WxH OUT");
    int in_w, in_h;
    std::vector<uint32_t> argb = scale_up_argb(argv[2], width, height, &in_w, &in_h);
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    // Has to match the word layout that scale_up_argb() returns, the same pairing as on reading.
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_write_to_file(&image, argv[4], 0, argb.data(), 0, nullptr))
        fail(std::string(argv[4]) + ": " + image.message);
    return 0;
}

}  // namespace

// Unlike the table mode, this one takes the reference at its own size, without averaging it down.
int psnr_command(int argc, char **argv)
{
    if (argc < 4)
        fail("usage: sharpness --psnr REFERENCE PICTURE...");
    Picture reference = load(argv[2]);
    std::vector<size_t> edges = edge_pixels(reference);
    for (int arg = 3; arg < argc; arg++) {
        Closeness c = closeness(reference, load(argv[arg]), edges);
        // One line per picture in argument order, whole frame first and then edges, without
        // labels.
        printf("%.2f %.2f\n", c.whole, c.edges);
    }
    return 0;
}

int main(int argc, char **argv)
{
    // The switches are looked for first, since the table mode would take argv[1] as a label.
    if (argc > 1 && strcmp(argv[1], "--scale-up") == 0)
        return scale_up_command(argc, argv);
    if (argc > 1 && strcmp(argv[1], "--psnr") == 0)
        return psnr_command(argc, argv);
    // Arguments come in groups of five after the program name, so argc has to be 6, 11, 16 and so
    // on.
    if (argc < 6 || (argc - 1) % 5 != 0)
        fail("usage: sharpness LABEL REFERENCE LOW NATIVE NATIVE_AA [...], "
             "or sharpness --scale-up IN WxH OUT");

    // The aims, in dB gained over the scaled-up frame.
    const double aim_aa_edges = 6, aim_aa_whole = 3, aim_native_edges = 2;
    printf("PSNR in dB against the reference; gain = dB closer than the 800x600 frame scaled up\n");
    printf("%-14s %-6s %7s %7s %7s %9s %9s\n", "frame", "where", "scaled", "native",
           "aa 4", "gain nat", "gain aa4");
    bool hold = true;
    std::string misses;
    for (int arg = 1; arg < argc; arg += 5) {
        std::string label = argv[arg];
        // The averaged reference sets the size for the whole row: LOW is scaled to it, and
        // closeness() ends the program if NATIVE or NATIVE_AA differs from it.
        Picture reference = average_down(load(argv[arg + 1]));
        Picture native = load(argv[arg + 3]);
        Picture native_aa = load(argv[arg + 4]);
        Picture scaled = scale_up(argv[arg + 2], reference.width, reference.height);
        // One edge set, taken from the reference, serves all three pictures, so their edge figures
        // cover the same pixels and can be subtracted.
        std::vector<size_t> edges = edge_pixels(reference);
        Closeness s = closeness(reference, scaled, edges);
        Closeness n = closeness(reference, native, edges);
        Closeness a = closeness(reference, native_aa, edges);
        // A gain is a difference of two dB values, so about +6 dB means a quarter of the scaled-up
        // frame's mean squared error.
        printf("%-14s %-6s %7.2f %7.2f %7.2f %+9.2f %+9.2f\n", label.c_str(), "whole", s.whole,
               n.whole, a.whole, n.whole - s.whole, a.whole - s.whole);
        printf("%-14s %-6s %7.2f %7.2f %7.2f %+9.2f %+9.2f\n", "", "edges", s.edges, n.edges,
               a.edges, n.edges - s.edges, a.edges - s.edges);
        // Misses are collected rather than printed at once, so that they follow the finished
        // table. One miss in one frame settles the verdict for the run.
        auto check = [&](bool ok, const char *what) {
            if (!ok) {
                hold = false;
                misses += "  " + label + ": " + what + "\n";
            }
        };
        // With 24 dB for the scaled frame's edges and 29.5 for the 4-sample one, the gain is 5.5
        // and this aim is reported as missed.
        check(a.edges - s.edges >= aim_aa_edges, "4 samples gain < 6 dB on the edges");
        check(a.whole - s.whole >= aim_aa_whole, "4 samples gain < 3 dB over the whole frame");
        check(n.edges - s.edges >= aim_native_edges, "native gain < 2 dB on the edges");
    }
    printf("aims (native+4 samples: edges +6 dB, whole +3 dB; native: edges +2 dB): %s\n",
           hold ? "hold in every frame" : "missed");
    fputs(misses.c_str(), stdout);
    // Missed aims show only in the printed text; the exit status is 0 either way, and 1 comes from
    // fail().
    return 0;
}
