// Denser copies of the pictures: a picture loaded from DIR/NAME.tga may have copies painted at
// two and four times its density in DIR/2x/NAME.tga and DIR/4x/NAME.tga. Which density the
// loader takes is chosen once a window opens, from the largest size its picture may be drawn at
// (the backend's business: the target's, or the full screen's that a window may switch to),
// against the size the show composes in: the lowest density of the table that is not
// magnified there. VANTREL_PICTURES=1|2|4 forces one; a bad value is said once and ignored.
// A denser copy stands in only for the very picture it was painted from: its image ID names
// that file's size and hash (glfw2_tga_painted_from), so a picture of the user's own, or a
// replaced one, is taken as it is.
// Stands on: the C and C++ standard libraries and tga_image.cpp.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "glfw2_internal.h"
#include "tga_image.h"

// In order: the first whose pictures are drawn no larger than they were painted is taken, and
// the last where none is.
static const int glfw2_picture_densities[] = {1, 2, 4};

int glfw2_picture_density_choose(int largest_width, int largest_height, int design_width,
                                 int design_height, const char *forced, const char *backend)
{
    int density = 1;
    for (int row : glfw2_picture_densities) {
        density = row;
        if (largest_width <= row * design_width && largest_height <= row * design_height)
            break;
    }
    static bool said;
    if (forced && *forced) {
        std::string names;
        for (int row : glfw2_picture_densities) {
            if (std::to_string(row) == forced)
                return row;
            names += (names.empty() ? "" : ", ") + std::to_string(row);
        }
        if (!said) {
            glfw2_report(backend, "VANTREL_PICTURES=%s is not one of %s: ignored", forced,
                         names.c_str());
            said = true;
        }
    }
    return density;
}

bool glfw2_picture_denser(const char *path, const std::vector<unsigned char> &picture,
                          int density, std::vector<unsigned char> *denser)
{
    const char *slash = strrchr(path, '/');
    const std::string folder = slash ? std::string(path, slash + 1) : std::string();
    const char *name = slash ? slash + 1 : path;
    const std::string origin = glfw2_tga_painted_from(name, picture.data(), picture.size());
    for (int row = int(std::size(glfw2_picture_densities)) - 1; row >= 0; row--) {
        const int d = glfw2_picture_densities[row];
        if (d > density || d == 1)
            continue;
        const std::string copy = folder + std::to_string(d) + "x/" + name;
        if (!glfw2_tga_read_file(copy.c_str(), denser, nullptr) || denser->size() < 18)
            continue;
        const std::size_t id_length = (*denser)[0];
        if (denser->size() >= 18 + id_length &&
            origin.compare(0, std::string::npos,
                           reinterpret_cast<const char *>(denser->data()) + 18, id_length) == 0)
            return true;
    }
    denser->clear();
    return false;
}
