// libFuzzer target for the TGA reader (built by scripts/fuzz.sh with clang): any bytes are
// decoded or refused without a fault; a decoded picture has the size it claims and goes on
// through the resize and the mipmap chain.
#include <cstdint>
#include <cstdlib>

#include "tga_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Glfw2Image image;
    const char *reason = nullptr;
    if (!glfw2_tga_decode(data, size, &image, &reason)) {
        if (!reason)
            abort();
        return 0;
    }
    if (image.width < 1 || image.height < 1 || image.width > GLFW2_TGA_MAX_SIDE ||
        image.height > GLFW2_TGA_MAX_SIDE ||
        (image.channels != 1 && image.channels != 3 && image.channels != 4) ||
        image.pixels.size() != size_t(image.width) * image.height * image.channels)
        abort();
    // The later steps only for small pictures, to keep the runs fast.
    if (size_t(image.width) * image.height <= 64 * 64) {
        glfw2_image_to_power_of_two(&image);
        const std::vector<Glfw2Image> chain = glfw2_mipmap_chain(image);
        if (!chain.empty() && (chain.back().width != 1 || chain.back().height != 1))
            abort();
    }
    return 0;
}
