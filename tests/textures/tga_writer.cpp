/*
 * Builds pictures with known pixels, encodes them as TGA bytes and reads PNG files back into the
 * same picture form. Encoding goes in stages: texels are put in the file's corner order and
 * swapped to B G R, then optionally replaced by palette indices, and last written raw or
 * run-length packed behind the header. Pixels in memory run bottom row first, and both the encoder
 * and the PNG reader keep to that. The functions share no state, and the file helpers report
 * failure through their return value.
 */
#include "tga_writer.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <map>
#include <random>

namespace {

void put16(std::vector<unsigned char> &out, int value)
{
    out.push_back(value & 255);
    out.push_back((value >> 8) & 255);
}

// Pixel values (as stored) in file order, each `bpp` bytes, run-length packed.
void pack_rle(const std::vector<std::vector<unsigned char>> &values, std::vector<unsigned char> &out)
{
    // A A A B C C becomes 0x82 A, 0x00 B, 0x81 C: the top bit marks a repeat and the low seven
    // bits hold the count less one, hence the limit of 128. Rows are not told apart here, so a
    // packet may cross a row end.
    std::size_t i = 0;
    while (i < values.size()) {
        std::size_t run = 1;
        while (i + run < values.size() && run < 128 && values[i + run] == values[i])
            run++;
        if (run >= 2) {
            out.push_back(0x80 | (run - 1));
            out.insert(out.end(), values[i].begin(), values[i].end());
            i += run;
            continue;
        }
        // A raw packet stops just before the next equal pair, leaving that pair to start a repeat
        // packet.
        std::size_t raw = 1;
        while (i + raw < values.size() && raw < 128 &&
               !(i + raw + 1 < values.size() && values[i + raw] == values[i + raw + 1]))
            raw++;
        out.push_back(raw - 1);
        for (std::size_t k = 0; k < raw; k++)
            out.insert(out.end(), values[i + k].begin(), values[i + k].end());
        i += raw;
    }
}

}  // namespace

std::vector<unsigned char> tga_write(const Glfw2Image &seen, int image_type, int origin,
                                     int id_length)
{
    // Bit 8 of the type only says "packed": 9 without it is 1, the colour-mapped kind.
    const bool mapped = (image_type & ~8) == 1;
    const bool rle = image_type & 8;
    const int ch = seen.channels;

    // File-order texel values, turned to B G R (A).
    std::vector<std::vector<unsigned char>> texels;
    for (int row = 0; row < seen.height; row++) {
        // The picture is bottom row first, so a top origin reads its rows from the last one down.
        const int y = (origin & 2) ? seen.height - 1 - row : row;
        for (int col = 0; col < seen.width; col++) {
            const int x = (origin & 1) ? seen.width - 1 - col : col;
            const unsigned char *p = &seen.pixels[(std::size_t(y) * seen.width + x) * ch];
            std::vector<unsigned char> v(p, p + ch);
            if (ch >= 3)
                std::swap(v[0], v[2]);
            texels.push_back(v);
        }
    }

    std::vector<std::vector<unsigned char>> palette;
    std::vector<std::vector<unsigned char>> values;
    if (mapped) {
        // A texel holds at most 4 bytes: packed into one word, it keys the palette.
        std::map<std::uint32_t, int> index;
        for (const auto &t : texels) {
            std::uint32_t key = 0;
            for (unsigned char byte : t)
                key = key << 8 | byte;
            // The index offered is the next free palette slot; a colour already in the map keeps
            // its first one.
            auto [it, added] = index.emplace(key, int(palette.size()));
            if (added)
                palette.push_back(t);
            // Indices are a single byte, so a colour-mapped picture must have at most 256 colours.
            values.push_back({(unsigned char)it->second});
        }
    } else {
        values = texels;
    }

    std::vector<unsigned char> out;
    out.push_back(id_length);
    out.push_back(mapped ? 1 : 0);
    out.push_back(image_type);
    put16(out, 0);
    put16(out, mapped ? int(palette.size()) : 0);
    out.push_back(mapped ? ch * 8 : 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, seen.width);
    put16(out, seen.height);
    out.push_back(mapped ? 8 : ch * 8);
    // The corner sits in bits 4 and 5, the alpha depth in the low four: top left with alpha gives
    // 0x28.
    out.push_back((origin << 4) | (ch == 4 ? 8 : 0));
    for (int i = 0; i < id_length; i++)
        out.push_back('A' + i % 26);
    for (const auto &entry : palette)
        out.insert(out.end(), entry.begin(), entry.end());
    if (rle) {
        pack_rle(values, out);
    } else {
        for (const auto &v : values)
            out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

Glfw2Image test_picture(int width, int height, int channels)
{
    Glfw2Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            // Bands of three texels running on from one row into the next, plus a few odd ones.
            const int i = y * width + x;
            // Texels 0 and 1 are band 0, 2 to 4 band 1, and so on through five bands. The odd
            // texels use 5 to 7, which keeps a palette within eight entries.
            int band = (i + 1) / 3 % 5;
            if ((x * 7 + y * 3) % 11 == 0)
                band = 5 + (x + y) % 3;
            for (int c = 0; c < channels; c++)
                image.pixels.push_back((unsigned char)(band * 37 + c * 91 + 5));
        }
    }
    return image;
}

Glfw2Image noise_picture(int width, int height, int channels, unsigned seed)
{
    Glfw2Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    std::mt19937 random(seed);
    image.pixels.resize(std::size_t(width) * height * channels);
    for (auto &p : image.pixels)
        p = (unsigned char)(random() & 255);
    return image;
}

bool read_png(const std::string &path, int channels, Glfw2Image *image)
{
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    png.format = channels == 4 ? PNG_FORMAT_RGBA : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    image->width = png.width;
    image->height = png.height;
    image->channels = channels;
    // The size depends on the format set above. The zeros matter too: where alpha is dropped,
    // libpng blends onto what the buffer holds, here black.
    image->pixels.assign(PNG_IMAGE_SIZE(png), 0);
    // A negative stride stores the top row last, as the loader does.
    const png_int_32 stride = -png_int_32(png.width * channels);
    return png_image_finish_read(&png, nullptr, image->pixels.data(), stride, nullptr) != 0;
}

bool write_file(const std::string &path, const std::vector<unsigned char> &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first so that it happens even after a short write, and it can fail itself when
    // buffered bytes are flushed.
    return fclose(file) == 0 && ok;
}

std::string make_temp_dir(void)
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantrel-tex-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return "";
    return buffer.data();
}
