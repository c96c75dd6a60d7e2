// How many pixels draw the window's picture. The show composes in its window's size; on a
// renderer that draws in hardware, the picture is drawn at the size it fills on screen (the
// fitted rectangle of the full screen or of the window's framebuffer, HiDPI included, never
// below the window's own size) with 4 samples a pixel, so that the last step of each frame is
// an exact copy. A software renderer (Mesa's llvmpipe, softpipe, swrast) pays for every pixel on
// the processor: there the picture keeps the window's size and is scaled as it is shown.
// VANTREL_RESOLUTION=fit|WxH and VANTREL_AA=N force a choice; a bad value is said once and
// ignored.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glfw2_internal.h"

static bool glfw2_target_software(const char *renderer)
{
    return strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe") ||
           strstr(renderer, "swrast");
}

static bool glfw2_target_any(const char *) { return true; }

// In the order tried: the first that suits the renderer is taken.
static const struct {
    Glfw2TargetChoice choice;
    bool (*suits)(const char *renderer);
} glfw2_target_choices[] = {
    {{false, 0, 0, 1}, glfw2_target_software},  // the window's own size, no samples
    {{true, 0, 0, 4}, glfw2_target_any},        // a hardware renderer: the size it fills
};

// "WxH" with both sides whole numbers of at most five digits; 0 when it is not that.
static int glfw2_target_parse_size(const char *text, int *width, int *height)
{
    unsigned w = 0, h = 0;
    int used = 0;
    if (sscanf(text, "%5u%*[xX]%5u%n", &w, &h, &used) != 2 || text[used] != '\0' ||
        !strchr("0123456789", text[0]))
        return 0;
    *width = int(w);
    *height = int(h);
    return 1;
}

Glfw2TargetChoice glfw2_target_choose(const char *renderer, const char *resolution,
                                      const char *samples, const char *backend)
{
    Glfw2TargetChoice choice = glfw2_target_choices[0].choice;
    for (const auto &row : glfw2_target_choices)
        if (row.suits(renderer ? renderer : "")) {
            choice = row.choice;
            break;
        }

    static bool said_resolution, said_samples;
    if (resolution && *resolution) {
        int width = 0, height = 0;
        if (strcmp(resolution, "fit") == 0) {
            choice.fit = true;
        } else if (glfw2_target_parse_size(resolution, &width, &height) && width >= 800 &&
                   height >= 600) {
            choice.fit = false;
            choice.width = width;
            choice.height = height;
        } else if (!said_resolution) {
            glfw2_report(backend, "VANTREL_RESOLUTION=%s is neither fit nor a size WxH of at "
                                  "least 800x600: ignored", resolution);
            said_resolution = true;
        }
    }
    if (samples && *samples) {
        char *end;
        long count = strtol(samples, &end, 10);
        if (*end == '\0' && count >= 1 && count <= 65536)
            choice.samples = int(count);
        else if (!said_samples) {
            glfw2_report(backend, "VANTREL_AA=%s is not a count of samples from 1 up: ignored",
                         samples);
            said_samples = true;
        }
    }
    return choice;
}

Glfw2TargetSize glfw2_target_size(Glfw2TargetChoice choice, int design_width, int design_height,
                                  int framebuffer_width, int framebuffer_height)
{
    Glfw2TargetSize size = {design_width, design_height, design_width, design_height,
                            choice.samples};
    Glfw2Rect fit = {0, 0, 0, 0};
    if (choice.fit)
        fit = glfw2_target_fit(design_width, design_height, framebuffer_width,
                               framebuffer_height);
    else if (choice.width > 0)
        fit = glfw2_target_fit(design_width, design_height, choice.width, choice.height);
    if (fit.width >= design_width && fit.height >= design_height) {
        size.width = fit.width;
        size.height = fit.height;
    }
    return size;
}

Glfw2TargetSize glfw2_target_size_largest(Glfw2TargetChoice choice, Glfw2TargetSize now,
                                          int screen_width, int screen_height)
{
    if (!choice.fit || screen_width <= 0 || screen_height <= 0)
        return now;
    Glfw2TargetSize full = glfw2_target_size(choice, now.design_width, now.design_height,
                                             screen_width, screen_height);
    return full.width > now.width ? full : now;
}
