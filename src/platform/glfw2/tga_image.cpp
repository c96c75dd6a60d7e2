// The TGA reader and the texture's pure steps, linked into every GLFW 2 backend.
// Stands on: the C and C++ standard libraries only; no OpenGL.
// Reads: colour-map types 0 and 1; image types 1, 2, 3 and their run-length forms 9, 10, 11;
// 8, 24 and 32-bit pixels; colour maps of 24 or 32-bit entries, 1 to 256 of them, looked up
// with 8-bit indices. Leaves out: 15/16-bit pixels and maps, the footer and extension area.
#include "tga_image.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The header's fields widened to int, so that the range checks and size sums in glfw2_tga_decode
// need no casts from single bytes. Nothing here is trustworthy until those checks have passed.
struct TgaHeader {
    int id_length;
    int map_type;
    int image_type;
    int map_length;
    int map_bits;
    int width;
    int height;
    int pixel_bits;
    int descriptor;
};

// Gives back 0 so that a caller can refuse and return in one statement. Only the pointer is
// stored, so `text` must outlive the call, as the string literals passed here do; `reason` may be
// null when the caller doesn't care why.
int glfw2_tga_refuse(const char **reason, const char *text)
{
    if (reason)
        *reason = text;
    return 0;
}

// Low byte first, whatever the processor's own byte order: the bytes 0x20 0x03 give 32 + 768 =
// 800.
int glfw2_tga_u16(const unsigned char *p) { return p[0] | (p[1] << 8); }

// Whether run-length packets starting at `data` give `count` pixels of `bpp` bytes within
// `size` bytes.
bool glfw2_tga_packets_hold(const unsigned char *data, std::size_t size, std::size_t count,
                            int bpp)
{
    // Each packet takes at least 1 + bpp bytes and gives at most 128 pixels.
    if (size / (1 + bpp) < (count + 127) / 128)
        return false;
    // The cheap bound above refuses hopeless files without a walk; this loop then follows the real
    // packet lengths, reading only the count bytes and skipping over the pixel values.
    std::size_t pos = 0, done = 0;
    while (done < count) {
        if (pos >= size)
            return false;
        const int c = data[pos++];
        // The low seven bits hold the length less one, so a packet gives 1 to 128 pixels. Cut to
        // what the picture still needs, exactly as the expansion in glfw2_tga_decode does; the two
        // must agree on what a packet costs.
        const std::size_t take = std::min<std::size_t>((c & 127) + 1, count - done);
        // With the high bit set one pixel value is stored and repeated; otherwise each pixel is
        // stored. For 24-bit pixels, count byte 0x83 is followed by 3 bytes, 0x03 by 12, and both
        // give 4 pixels.
        const std::size_t bytes = (c & 128) ? bpp : take * bpp;
        if (size - pos < bytes)
            return false;
        pos += bytes;
        done += take;
    }
    return true;
}

}  // namespace

// Checks the header, steps over the ID field and the colour map, gets the pixel values into one
// flat run in file order, then turns them to R G B (A) with the bottom row first. Returns 1, or 0
// with a reason; `image` is written only on success, so a refused file leaves it as it was.
int glfw2_tga_decode(const unsigned char *data, std::size_t size, Glfw2Image *image,
                     const char **reason)
{
    if (size < 18)
        return glfw2_tga_refuse(reason, "file cut short in the 18-byte header");
    TgaHeader h;
    h.id_length = data[0];
    h.map_type = data[1];
    h.image_type = data[2];
    h.map_length = glfw2_tga_u16(data + 5);
    h.map_bits = data[7];
    h.width = glfw2_tga_u16(data + 12);
    h.height = glfw2_tga_u16(data + 14);
    h.pixel_bits = data[16];
    h.descriptor = data[17];

    if (h.map_type != 0 && h.map_type != 1)
        return glfw2_tga_refuse(reason, "colour-map type is neither 0 nor 1");
    // Bit 3 marks the run-length forms, so 9, 10 and 11 become 1, 2 and 3 here. The full
    // image_type is looked at again below to choose between plain and packed data.
    const int base_type = h.image_type & ~8;
    if (base_type < 1 || base_type > 3)
        return glfw2_tga_refuse(reason, "image type is not 1, 2, 3, 9, 10 or 11");
    if (h.pixel_bits != 8 && h.pixel_bits != 24 && h.pixel_bits != 32)
        return glfw2_tga_refuse(reason, "pixel size is not 8, 24 or 32 bits");
    // Only type 1 is told apart from here on. Types 2 and 3 go the same way, and the pixel size
    // alone decides how many channels they give.
    const bool mapped = base_type == 1;
    if (mapped && h.map_type != 1)
        return glfw2_tga_refuse(reason, "colour-mapped picture without a colour map");
    if (mapped && h.pixel_bits != 8)
        return glfw2_tga_refuse(reason, "colour-mapped picture whose indices are not 8 bits");
    // Checked even when the picture doesn't use its map: the map still lies before the pixels, and
    // its length must be known to step over it.
    if (h.map_type == 1) {
        if (h.map_bits != 24 && h.map_bits != 32)
            return glfw2_tga_refuse(reason, "colour-map entries are not 24 or 32 bits");
        if (h.map_length < 1 || h.map_length > 256)
            return glfw2_tga_refuse(reason, "colour map does not hold 1 to 256 entries");
    }
    if (h.width < 1 || h.height < 1)
        return glfw2_tga_refuse(reason, "picture has no pixels (width or height 0)");
    if (h.width > GLFW2_TGA_MAX_SIDE || h.height > GLFW2_TGA_MAX_SIDE)
        return glfw2_tga_refuse(reason, "picture is wider or taller than 8192 pixels");

    // From here `pos` never exceeds `size`. Each check compares with size - pos rather than adding
    // to `pos`, so a large length from the file cannot wrap the sum.
    std::size_t pos = 18;
    if (size - pos < std::size_t(h.id_length))
        return glfw2_tga_refuse(reason, "file cut short in the image ID field");
    pos += h.id_length;

    // The palette, turned to R G B (A) once; entries past map_length stay unused.
    unsigned char palette[256 * 4];
    // Bytes per map entry, 3 or 4, and 0 without a map. The palette is packed at this same stride,
    // so a lookup is one copy of map_bytes bytes.
    const int map_bytes = h.map_type == 1 ? h.map_bits / 8 : 0;
    if (h.map_type == 1) {
        const std::size_t bytes = std::size_t(h.map_length) * map_bytes;
        if (size - pos < bytes)
            return glfw2_tga_refuse(reason, "file cut short in the colour map");
        for (int i = 0; i < h.map_length; i++) {
            const unsigned char *e = data + pos + std::size_t(i) * map_bytes;
            unsigned char *p = palette + i * map_bytes;
            // Entries are stored blue first; red and blue change places here, once per entry
            // instead of once per pixel.
            p[0] = e[2];
            p[1] = e[1];
            p[2] = e[0];
            if (map_bytes == 4)
                p[3] = e[3];
        }
        pos += bytes;
    }

    const int bpp = h.pixel_bits / 8;
    const std::size_t count = std::size_t(h.width) * h.height;
    const std::size_t remaining = size - pos;
    // Bytes per pixel in the result, against `bpp` in the file. They differ for mapped pictures: a
    // 1-byte index becomes 3 or 4 bytes.
    const int channels = mapped ? map_bytes : bpp;

    try {
        // The pixel values in file order: straight from the file, or expanded from packets.
        const unsigned char *stored;
        // Declared outside the branch because `stored` may point into it until the last row is
        // converted.
        std::vector<unsigned char> expanded;
        if (!(h.image_type & 8)) {
            // Dividing what remains avoids a product; a partial pixel at the end doesn't count.
            if (remaining / bpp < count)
                return glfw2_tga_refuse(reason, "file cut short in the pixel data");
            stored = data + pos;
        } else {
            // Walk the packets once before allocating anything, so that a file whose bytes
            // cannot give the pixels its header claims costs no memory.
            if (!glfw2_tga_packets_hold(data + pos, remaining, count, bpp))
                return glfw2_tga_refuse(reason, "file cut short in the pixel data");
            // Sized by `bpp`, not `channels`: a mapped picture is expanded to its indices, which
            // are looked up later.
            expanded.resize(count * bpp);
            unsigned char *out = expanded.data();
            std::size_t done = 0;
            // Counts over the whole picture rather than by row, so a packet may run past the end
            // of a row into the next.
            while (done < count) {
                if (pos >= size)
                    return glfw2_tga_refuse(reason, "file cut short in the pixel data");
                const int c = data[pos++];
                const std::size_t run = (c & 127) + 1;
                // A last packet may promise more pixels than the picture has; the surplus
                // is not read.
                const std::size_t take = std::min(run, count - done);
                if (c & 128) {
                    if (size - pos < std::size_t(bpp))
                        return glfw2_tga_refuse(reason, "file cut short in the pixel data");
                    const unsigned char *value = data + pos;
                    // The common 32-bit case copies a word at a time. memcpy is used both ways
                    // because neither address need be aligned, and it keeps the byte order as
                    // stored.
                    if (bpp == 4) {
                        std::uint32_t word;
                        std::memcpy(&word, value, 4);
                        for (std::size_t i = 0; i < take; i++, out += 4)
                            std::memcpy(out, &word, 4);
                    } else {
                        for (std::size_t i = 0; i < take; i++)
                            for (int b = 0; b < bpp; b++)
                                *out++ = value[b];
                    }
                    pos += bpp;
                } else {
                    if ((size - pos) / bpp < take)
                        return glfw2_tga_refuse(reason, "file cut short in the pixel data");
                    std::copy(data + pos, data + pos + take * bpp, out);
                    out += take * bpp;
                    pos += take * bpp;
                }
                done += take;
            }
            stored = expanded.data();
        }

        // Built apart and moved out at the end, since a bad colour index can still refuse the file
        // halfway through the rows.
        Glfw2Image result;
        result.width = h.width;
        result.height = h.height;
        result.channels = channels;
        result.pixels.resize(count * channels);

        // The result runs left to right and bottom to top, the row order glTexImage2D takes. These
        // two bits say the file runs the other way, and the loops then mirror where each pixel is
        // written: with from_top and a height of 480, the file's row 0 goes to row 479.
        const bool from_right = h.descriptor & 0x10;
        const bool from_top = h.descriptor & 0x20;
        const std::size_t row_bytes = std::size_t(h.width) * channels;
        for (int y = 0; y < h.height; y++) {
            const unsigned char *src = stored + std::size_t(y) * h.width * bpp;
            unsigned char *row =
                result.pixels.data() + std::size_t(from_top ? h.height - 1 - y : y) * row_bytes;
            for (int x = 0; x < h.width; x++, src += bpp) {
                unsigned char *dst = row + std::size_t(from_right ? h.width - 1 - x : x) * channels;
                if (mapped) {
                    const int index = src[0];
                    // Entries from map_length up were never filled in, so an index there would
                    // copy indeterminate bytes.
                    if (index >= h.map_length)
                        return glfw2_tga_refuse(reason, "colour index past the colour map");
                    std::copy(palette + index * map_bytes, palette + (index + 1) * map_bytes, dst);
                } else if (bpp == 1) {
                    dst[0] = src[0];
                } else {
                    // Stored blue first, as in the colour map; alpha, where there is one, stays
                    // fourth.
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                    if (bpp == 4)
                        dst[3] = src[3];
                }
            }
        }
        *image = std::move(result);
        return 1;
    } catch (const std::bad_alloc &) {
        return glfw2_tga_refuse(reason, "not enough memory for the picture");
    }
}

// Any picture within the size cap needs fewer bytes than this (run-length worst case: a count
// byte before every 4-byte pixel), so reading stops here whatever the file's length.
static const std::size_t glfw2_tga_max_file =
    18 + 255 + 256 * 4 + std::size_t(GLFW2_TGA_MAX_SIDE) * GLFW2_TGA_MAX_SIDE * 5;

// Reads the file whole, up to glfw2_tga_max_file. An empty file counts as read, with no bytes, and
// is left for the decoder to refuse. On failure `bytes` may hold part of the file.
int glfw2_tga_read_file(const char *path, std::vector<unsigned char> *bytes, const char **reason)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return glfw2_tga_refuse(reason, "cannot open the file");
    bool failed = false;
    try {
        bytes->clear();
        // A file whose length is known is read in one piece (and one byte more, to meet its
        // end); any other in growing ones.
        std::size_t step = 65536;
        // Where the stream cannot seek, or its length cannot be told, `step` stays at 65536.
        if (fseek(file, 0, SEEK_END) == 0) {
            const long length = ftell(file);
            if (length >= 0)
                step = std::size_t(length) + 1;
            rewind(file);
        }
        std::size_t used = 0;
        while (used < glfw2_tga_max_file) {
            // Grows only when full, so the read below is never asked for 0 bytes, which would look
            // like the end. A file of 1000 bytes gets a 1001-byte buffer: the first read gives
            // 1000, the second asks for 1 and gets 0. With the length unknown the buffer goes
            // 65536, 131072, 262144.
            if (bytes->size() == used)
                bytes->resize(std::min(glfw2_tga_max_file, std::max(used + step, bytes->size() * 2)));
            const std::size_t got = fread(bytes->data() + used, 1, bytes->size() - used, file);
            used += got;
            if (got == 0)
                break;
        }
        // fread gives 0 for an error as well as for the end; only ferror tells them apart, and it
        // must be asked before the file is closed.
        failed = ferror(file);
        bytes->resize(used);
    } catch (const std::bad_alloc &) {
        // A plain FILE has no destructor to close it when resize throws.
        fclose(file);
        return glfw2_tga_refuse(reason, "not enough memory to read the file");
    }
    fclose(file);
    if (failed)
        return glfw2_tga_refuse(reason, "cannot read the file");
    return 1;
}

int glfw2_tga_load_file(const char *path, Glfw2Image *image, const char **reason)
{
    std::vector<unsigned char> bytes;
    if (!glfw2_tga_read_file(path, &bytes, reason))
        return 0;
    return glfw2_tga_decode(bytes.data(), bytes.size(), image, reason);
}

// The smallest power of two not below `n`: 640 gives 1024, 512 stays 512, and 1 or less gives 1.
// `n` must not exceed 2^30, beyond which the shift overflows int.
int glfw2_power_of_two(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

namespace {

// Where a destination coordinate falls in the source, as index, next index and weight of the
// next one in units of 1/denominator: exact integers, so rounding is exact too.
struct Glfw2Tap {
    int i0;
    int i1;
    // From 0 to denominator - 1; the texel at i0 gets the rest, denominator - w1.
    std::uint64_t w1;
};

// Maps the first and last destination texels exactly onto the first and last of the source. From 3
// to 4 the denominator is 3, and i = 1 gives n = 2: index 0, next 1, weight 2/3. Both sizes must
// be at least 1.
std::vector<Glfw2Tap> glfw2_taps(int from, int to, std::uint64_t *denominator)
{
    std::vector<Glfw2Tap> taps(to);
    const std::uint64_t d = to > 1 ? to - 1 : 1;
    for (int i = 0; i < to; i++) {
        const std::uint64_t n = std::uint64_t(i) * (from - 1);
        taps[i].i0 = int(n / d);
        // The last destination texel falls on the last source texel with weight 0; its next index
        // is held inside the picture because it is still read.
        taps[i].i1 = std::min(taps[i].i0 + 1, from - 1);
        taps[i].w1 = n % d;
    }
    *denominator = d;
    return taps;
}

}  // namespace

// Bilinear scaling in whole numbers. `result` may be the source itself, as
// glfw2_image_to_power_of_two uses it: the new picture is built apart and moved in after the last
// read.
void glfw2_image_resize(const Glfw2Image &source, int width, int height, Glfw2Image *result)
{
    std::uint64_t dx, dy;
    const std::vector<Glfw2Tap> xs = glfw2_taps(source.width, width, &dx);
    const std::vector<Glfw2Tap> ys = glfw2_taps(source.height, height, &dy);
    const int ch = source.channels;
    // The four weights of a texel sum to this. For sides of 8192 it is 8191 * 8191, and times 255
    // that passes 32 bits, hence the 64-bit sums.
    const std::uint64_t whole = dx * dy;

    Glfw2Image out;
    out.width = width;
    out.height = height;
    out.channels = ch;
    out.pixels.resize(std::size_t(width) * height * ch);
    const std::size_t src_row = std::size_t(source.width) * ch;
    unsigned char *dst = out.pixels.data();
    for (int y = 0; y < height; y++) {
        const unsigned char *r0 = source.pixels.data() + ys[y].i0 * src_row;
        const unsigned char *r1 = source.pixels.data() + ys[y].i1 * src_row;
        const std::uint64_t wy1 = ys[y].w1, wy0 = dy - wy1;
        for (int x = 0; x < width; x++) {
            const std::size_t a = std::size_t(xs[x].i0) * ch, b = std::size_t(xs[x].i1) * ch;
            const std::uint64_t wx1 = xs[x].w1, wx0 = dx - wx1;
            for (int c = 0; c < ch; c++, dst++) {
                // Blended along x in both rows first, then between the rows, dividing once at the
                // end so that rounding happens once. Values 0 and 100 stretched from 2 to 4 texels
                // in a single row give (100 + 1) / 3 = 33 for the second.
                const std::uint64_t top = r1[a + c] * wx0 + r1[b + c] * wx1;
                const std::uint64_t bottom = r0[a + c] * wx0 + r0[b + c] * wx1;
                *dst = (unsigned char)((bottom * wy0 + top * wy1 + whole / 2) / whole);
            }
        }
    }
    *result = std::move(out);
}

void glfw2_image_to_power_of_two(Glfw2Image *image)
{
    const int width = glfw2_power_of_two(image->width);
    const int height = glfw2_power_of_two(image->height);
    if (width != image->width || height != image->height)
        glfw2_image_resize(*image, width, height, image);
}

// The next mipmap level: each side halved, but not below 1, each texel the rounded mean of those
// it covers. With an odd side above 1 the last row or column is not read: 5 becomes 2.
void glfw2_image_halve(const Glfw2Image &level, Glfw2Image *next)
{
    if (level.width <= 1 && level.height <= 1) {
        *next = level;
        return;
    }
    const int w = std::max(1, level.width / 2);
    const int h = std::max(1, level.height / 2);
    const int ch = level.channels;
    Glfw2Image out;
    out.width = w;
    out.height = h;
    out.channels = ch;
    out.pixels.resize(std::size_t(w) * h * ch);

    const std::size_t row = std::size_t(level.width) * ch;
    const unsigned char *src = level.pixels.data();
    unsigned char *dst = out.pixels.data();
    if (level.width > 1 && level.height > 1) {
        for (int y = 0; y < h; y++) {
            // Source rows 2y and 2y + 1; since h is half the height rounded down, the second
            // always exists.
            const unsigned char *r0 = src + std::size_t(2 * y) * row;
            const unsigned char *r1 = r0 + row;
            // Adding 2 before dividing by 4 rounds to nearest: 10, 11, 11 and 11 sum to 43, and 45
            // / 4 gives 11.
            for (int x = 0; x < w; x++, r0 += 2 * ch, r1 += 2 * ch)
                for (int c = 0; c < ch; c++)
                    *dst++ = (unsigned char)((r0[c] + r0[ch + c] + r1[c] + r1[ch + c] + 2) / 4);
        }
    } else {
        // One side is 1: the picture is a single row or column of texels, paired in order.
        const std::size_t n = std::size_t(w) * h;
        // A row one texel wide is just `ch` bytes, so neighbours lie side by side in memory for a
        // column as for a row, and one loop serves 8x1 and 1x8 alike.
        for (std::size_t i = 0; i < n; i++, src += 2 * ch)
            for (int c = 0; c < ch; c++)
                *dst++ = (unsigned char)((src[c] + src[ch + c] + 1) / 2);
    }
    *next = std::move(out);
}

// The levels below level0, which is not included: 8x2 gives 4x1, 2x1 and 1x1, and a 1x1 picture
// gives none. `side` follows the longer side, which halves the same way as in glfw2_image_halve.
std::vector<Glfw2Image> glfw2_mipmap_chain(const Glfw2Image &level0)
{
    std::vector<Glfw2Image> levels;
    int side = std::max(level0.width, level0.height);
    while (side > 1) {
        Glfw2Image next;
        // Each level is made from the one before it. The reference from back() is done with before
        // push_back may move the vector's storage.
        glfw2_image_halve(levels.empty() ? level0 : levels.back(), &next);
        levels.push_back(std::move(next));
        side /= 2;
    }
    return levels;
}

// A line naming a picture by name, length and hash. The name goes in as passed, so the same bytes
// under another name give another text.
std::string glfw2_tga_painted_from(const char *name, const unsigned char *data, std::size_t size)
{
    // FNV-1a takes each byte in by exclusive or before multiplying; the product is meant to wrap
    // at 64 bits, which unsigned arithmetic guarantees.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < size; i++)
        hash = (hash ^ data[i]) * 0x100000001b3ULL;
    char text[256];
    snprintf(text, sizeof text, "painted from %s: %zu bytes, FNV-1a %016llx", name, size,
             static_cast<unsigned long long>(hash));
    return text;
}
