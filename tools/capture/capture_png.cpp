// PNG frames through libpng: rows flipped to top-down by the row pointers, alpha dropped (the
// video shows no alpha either), fast compression with one fixed row filter ("up"): on the
// show's frames that writes in about half the time of libpng's adaptive choice, for files
// a few per cent larger. libpng writes through our own functions, so that a failed write is
// reported in the system's words ("No space left on device"), not libpng's.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "capture.h"

std::string png_frame_path(const std::string &dir, long frame)
{
    char name[32];
    snprintf(name, sizeof name, "/frame_%06ld.png", frame);
    return dir + name;
}

static std::vector<png_bytep> png_rows;

// Why libpng gave up on the frame under way: the system's error of a failed write, or libpng's
// own message.
static struct {
    int write_error;
    char message[200];
} png_trouble;

static void png_write_data(png_structp png, png_bytep data, size_t length)
{
    errno = 0;
    if (fwrite(data, 1, length, static_cast<FILE *>(png_get_io_ptr(png))) != length) {
        png_trouble.write_error = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

static void png_flush_data(png_structp png)
{
    if (fflush(static_cast<FILE *>(png_get_io_ptr(png))) != 0) {
        png_trouble.write_error = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

static void png_on_error(png_structp png, png_const_charp message)
{
    snprintf(png_trouble.message, sizeof png_trouble.message, "%s", message);
    png_longjmp(png, 1);
}

static void png_on_warning(png_structp, png_const_charp) {}

bool png_write_frame(const std::string &path, const unsigned char *rgba, int width, int height,
                     std::string *error)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    png_rows.resize(std::size_t(height));
    for (int y = 0; y < height; y++)
        png_rows[std::size_t(y)] =
            const_cast<png_bytep>(rgba + std::size_t(height - 1 - y) * std::size_t(width) * 4);

    png_trouble.write_error = 0;
    snprintf(png_trouble.message, sizeof png_trouble.message, "out of memory");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_on_error,
                                              png_on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        *error = "cannot write " + path + ": " +
                 (png_trouble.write_error ? strerror(png_trouble.write_error)
                                          : "libpng: " + std::string(png_trouble.message));
        return false;
    }
    png_set_write_fn(png, file, png_write_data, png_flush_data);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, png_rows.data());
    png_write_png(png, info, PNG_TRANSFORM_STRIP_FILLER_AFTER, nullptr);
    png_destroy_write_struct(&png, &info);
    if (fclose(file) != 0) {
        *error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}
