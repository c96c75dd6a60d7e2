// Part six: the two closing sprites alone on black; and the settings of its time window.
#include "parts.h"

#include <GL/gl.h>

#include "driver/show.h"
#include "glfw2.h"
#include "render/billboards.h"
#include "render/overlay.h"
#include "resources/textures.h"

// Draws the end of the show: play_window_6 sets the two sprites for the play time, then
// render_part_6 clears to black, draws them with depth testing off and puts the letterbox over
// them. The settings are applied again on every frame and no started flag is kept, so the window
// can be entered at any time.
void render_part_6(double t)
{
    glfw2_viewport(0, 0, screen_width, screen_height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    clip_to_band(screen_width, bar_height, band_height);
    begin_overlay();
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    sprite_title.angle = static_cast<float>(sprite_title.angle + 1.5 * t);
    sprite_rays.angle = 0.0f;
    // Centred on the pixel (400, 300) whatever the window's size.
    draw_sprite(sprite_title, 400.0f, 300.0f, 512.0f, 512.0f, 0.5f, t);
    draw_sprite(sprite_rays, 400.0f, 300.0f, 512.0f, 512.0f, 0.8f, t);
    glPopMatrix();
    draw_letterbox(screen_width, screen_height, bar_height, band_height);
    glEnable(GL_DEPTH_TEST);
    end_overlay();
}

void play_window_6(unsigned int stream_time, double t)
{
    reset_billboards();
    mask_layer.active = 1;
    mask_layer.alpha = 1.0f;
    mask_layer.fade_speed = -0.1f;
    // Repeated on each frame up to the mark, so both alphas are back at 1 before every draw and no
    // fade can build up.
    if (stream_time < 98000) {
        sprite_a.fade_speed = 0.5f;
        sprite_c.fade_speed = 0.5f;
        sprite_title.texture = rays;
        sprite_title.active = 1;
        sprite_title.alpha = 1.0f;
        sprite_title.fade_speed = -0.4f;
        sprite_rays.texture = end;
        sprite_rays.active = 1;
        sprite_rays.alpha = 1.0f;
        sprite_rays.fade_speed = -0.4f;
    }
    // From here the sprites' alphas are no longer reset, so a fade can carry on from frame to
    // frame.
    if (stream_time > 98000) {
        sprite_title.fade_speed = -0.3f;
        sprite_rays.fade_speed = -0.3f;
        sprite_a.fade_speed = -0.3f;
        sprite_c.fade_speed = -0.3f;
        mask_layer.alpha = 1.0f;
        mask_layer.fade_speed = 0.2f;
    }
    render_part_6(t);
}
