// tga2png: writes a TGA picture as the show will see it, for artists to check their files.
//   tga2png in.tga out.png             the decoded picture, top row first as viewers show it
//   tga2png --texture in.tga out.png   the texture's level 0, resized to powers of two
//   tga2png --mipmaps DIR in.tga [out.png]
//                                      every texture level, DIR/level_0.png down to the 1x1
//                                      level (and out.png as above when given)
// Exits 1 with a one-line reason on standard error when the loader refuses the file or a PNG
// cannot be written, 2 on a wrong command line.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "tga_image.h"

static bool write_png(const std::string &path, const Glfw2Image &image)
{
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = image.channels == 4   ? PNG_FORMAT_RGBA
                 : image.channels == 3 ? PNG_FORMAT_RGB
                                       : PNG_FORMAT_GRAY;
    // A negative stride writes the bottom-up rows top row first.
    const png_int_32 stride = -png_int_32(image.width * image.channels);
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), stride, nullptr)) {
        fprintf(stderr, "tga2png: %s: %s\n", path.c_str(), png.message);
        return false;
    }
    return true;
}

static int usage(void)
{
    fprintf(stderr, "usage: tga2png [--texture] [--mipmaps DIR] in.tga out.png\n"
                    "       tga2png --mipmaps DIR in.tga\n");
    return 2;
}

int main(int argc, char **argv)
{
    bool texture = false;
    const char *mipmap_dir = nullptr;
    const char *paths[2] = {nullptr, nullptr};
    int path_count = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--texture") == 0) {
            texture = true;
        } else if (strcmp(argv[i], "--mipmaps") == 0 && i + 1 < argc) {
            mipmap_dir = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return usage();
        } else if (path_count < 2) {
            paths[path_count++] = argv[i];
        } else {
            return usage();
        }
    }
    if (path_count < 1 || (path_count < 2 && !mipmap_dir))
        return usage();

    try {
        Glfw2Image image;
        const char *reason = "";
        if (!glfw2_tga_load_file(paths[0], &image, &reason)) {
            fprintf(stderr, "tga2png: %s: refused: %s\n", paths[0], reason);
            return 1;
        }
        if (texture)
            glfw2_image_to_power_of_two(&image);
        if (paths[1] && !write_png(paths[1], image))
            return 1;
        if (mipmap_dir) {
            glfw2_image_to_power_of_two(&image);
            if (mkdir(mipmap_dir, 0777) != 0 && errno != EEXIST) {
                fprintf(stderr, "tga2png: %s: %s\n", mipmap_dir, strerror(errno));
                return 1;
            }
            const std::string prefix = std::string(mipmap_dir) + "/level_";
            if (!write_png(prefix + "0.png", image))
                return 1;
            int level = 1;
            for (const Glfw2Image &next : glfw2_mipmap_chain(image))
                if (!write_png(prefix + std::to_string(level++) + ".png", next))
                    return 1;
        }
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "tga2png: %s: not enough memory\n", paths[0]);
        return 1;
    }
    return 0;
}
