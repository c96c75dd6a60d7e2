// Shared set-up of the part tests: fresh records and flags, the 800 x 600 letterbox, the
// default depth function, and small one-colour textures in the fixed names.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "driver/show.h"
#include "fsound.h"
#include "gl_test_support.h"
#include "parts/parts.h"
#include "render/billboards.h"
#include "render/overlay.h"
#include "render/scene.h"
#include "resources/textures.h"

extern float parts_test_spectrum[FSOUND_SPECTRUM_BANDS];

// One of the parts' render routines, for tables of cases over the parts.
using RenderPart = void (*)(double);

// No texture has any red, so red in a frame can only be the clear colour of parts two to five.
inline void upload_part_textures()
{
    upload_texture(bgd_m, 0, 160, 80, 255);
    upload_texture(bgd_g, 0, 120, 200, 255);
    upload_texture(bgd_b, 0, 200, 200, 255);
    upload_texture(cache, 0, 128, 128, 255);
    upload_texture(rays, 0, 255, 0, 255);
    upload_texture(start, 0, 0, 255, 255);
    upload_texture(end, 0, 0, 255, 128);
    upload_texture(korvua, 0, 90, 90, 200);
    upload_texture(tlife, 0, 60, 120, 200);
    upload_texture(korvuB, 0, 100, 50, 200);
    upload_texture(korvuC, 0, 50, 100, 200);
    upload_texture(korvuD, 0, 70, 70, 200);
}

class PartsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen_width = 800;
        screen_height = 600;
        bar_height = 90;
        band_height = 420;
        init_layers();
        drift = 0.0f;
        part2_started = part3_started = part4_started = part5_started = 0;
        scene_frame = 0.0f;
        std::memset(billboards, 0, sizeof billboards);
        std::memset(parts_test_spectrum, 0, sizeof parts_test_spectrum);
        upload_part_textures();
        glDepthFunc(GL_LESS);
        glEnable(GL_TEXTURE_2D);
    }
};
