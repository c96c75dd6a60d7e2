// Part one: the depth-only first scene under the backdrop, the mask layer and the two sliding
// sprites; and the settings of its time window.
#include "parts.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "driver/show.h"
#include "glfw2.h"
#include "part_steps.h"
#include "render/overlay.h"
#include "render/scene.h"

float drift = 0.0f;

void set_scene_projection(void)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(65.0, static_cast<double>(screen_width) / screen_height, 1.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void render_part_1(double t)
{
    glfw2_viewport(0, 0, screen_width, screen_height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    clip_to_band(screen_width, bar_height, band_height);
    glEnable(GL_DEPTH_TEST);
    set_scene_projection();

    // Opaque black added onto black: the scene leaves only its depth behind. Its colour is not
    // written at all, which is the same picture for less work (the alpha it would have raised
    // to 1 is raised by the backdrop or written by the bars).
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    render_scene(static_cast<float>(t), scene_files[0]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    begin_overlay();
    draw_backdrop(backdrop_layer, screen_width, screen_height, bar_height, band_height);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    sprite_rays.angle = static_cast<float>(sprite_rays.angle + 3.0 * t);
    draw_fade_layer(mask_layer, screen_width, t);
    draw_sprite(sprite_rays, static_cast<float>(drift / 2.0 + 550.0), 300.0f, 512.0f, 512.0f,
                0.5f, t);
    draw_sprite(sprite_title, static_cast<float>(drift + 400.0), 250.0f, 512.0f, 512.0f, 1.0f,
                t);
    glPopMatrix();
    draw_letterbox(screen_width, screen_height, bar_height, band_height);
    glEnable(GL_DEPTH_TEST);
    end_overlay();
}

void play_window_1(unsigned int stream_time, double t)
{
    if (stream_time < 5000) {
        sprite_rays.active = 1;
        sprite_rays.fade_speed = 0.4f;
        sprite_title.active = 1;
        sprite_title.fade_speed = 0.3f;
    }
    if (stream_time > 7500) {
        sprite_title.fade_speed = -0.4f;
        sprite_rays.fade_speed = -0.4f;
        // Per frame, not per second.
        drift += 0.2f;
    }
    render_part_1(t);
}
