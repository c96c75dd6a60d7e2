// Parts two to five: a backdrop, one scene in black, the depth-tested mask layer and the turning
// sprites; and the settings of their time windows.
#include "parts.h"

#include <GL/gl.h>

#include "driver/show.h"
#include "glfw2.h"
#include "music/music_stream.h"
#include "part_steps.h"
#include "render/overlay.h"
#include "render/scene.h"
#include "resources/textures.h"

// Plays the four middle time windows. Each play_window function applies its opening settings once,
// guarded by its started flag, then draws its part; fade speeds set after the draw count from the
// next frame on. The parts share one frame: draw_band_scene_and_mask, the sprites, then
// draw_bars_and_close. Nothing here clears the flags, so going back with Page Down does not repeat
// the opening settings. Sprites, layers and scene_frame are shared, so what one window leaves is
// where the next begins.
int part2_started = 0;
int part3_started = 0;
int part4_started = 0;
int part5_started = 0;

// Everything up to the sprites: the opaque backdrop, the scene in black, the mask layer tested
// against the scene's depth. Leaves depth testing off and the overlay's modelview pushed.
static void draw_band_scene_and_mask(float scene_step, Lib3dsFile *scene, double t)
{
    glfw2_viewport(0, 0, screen_width, screen_height);
    // Red, so that any pixel the band and the bars miss shows.
    glClearColor(1.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    clip_to_band(screen_width, bar_height, band_height);
    glEnable(GL_DEPTH_TEST);
    // Blending is still on from the overlay of the frame before, and the backdrop and scene have
    // to cover what lies under them.
    glDisable(GL_BLEND);
    draw_backdrop(backdrop_layer, screen_width, screen_height, bar_height, band_height);

    set_scene_projection();
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    render_scene(scene_step, scene);

    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    begin_overlay();
    // Has to come before the sprites: spectrum_scale reads the values this call points `spectrum`
    // at.
    sample_spectrum();
    // Never set back: every later scene, in any part, is drawn with it.
    glDepthFunc(GL_LEQUAL);
    draw_fade_layer(mask_layer, screen_width, t);

    // The sprites are laid over the scene whatever its depth; draw_bars_and_close turns the test
    // on again.
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
}

// Must follow every draw_band_scene_and_mask, since it pops the matrix and ends the overlay begun
// there. The bars are drawn last, while depth testing is still off, so the scene's depth cannot
// hide them.
static void draw_bars_and_close(void)
{
    glPopMatrix();
    draw_letterbox(screen_width, screen_height, bar_height, band_height);
    glEnable(GL_DEPTH_TEST);
    end_overlay();
}

// The scale is 1 while there is no spectrum; a value of 0.25 in entry 5 makes it 1.25.
static float spectrum_scale(void)
{
    return 1.0f + (spectrum ? spectrum[5] : 0.0f);
}

// Callers pass a rate times the frame's seconds, so the speed does not depend on the frame rate:
// 7.0 * t adds 0.14 for a frame of 0.02 s. The angle is not wrapped at 360.
static void turn(Sprite &sprite, double degrees)
{
    sprite.angle = static_cast<float>(sprite.angle + degrees);
}

// Replaces every field, so nothing of the sprite's earlier state survives. The initialiser follows
// the order of Sprite's fields, where `active` comes second, not that of the parameters.
static void set_sprite(Sprite &sprite, unsigned int texture, float alpha, float fade_speed,
                       float angle, int active, float u_offset, float u_span)
{
    sprite = Sprite{texture, active, alpha, fade_speed, angle, u_offset, u_span};
}

static void restart_mask(float fade_speed)
{
    mask_layer.alpha = 1.0f;
    mask_layer.active = 1;
    mask_layer.fade_speed = fade_speed;
}

void render_part_2(double t)
{
    draw_band_scene_and_mask(static_cast<float>(3.0 * t), scene_files[0], t);
    turn(sprite_rays, 3.0 * t);
    draw_sprite(sprite_rays, 260.0f, 400.0f, 512.0f, 512.0f, 0.8f, t);
    draw_sprite(sprite_logo, 580.0f, 270.0f, 512.0f, 512.0f, 0.9f, t);
    draw_bars_and_close();
}

void render_part_3(double t)
{
    draw_band_scene_and_mask(static_cast<float>(2.2 * t), scene_files[1], t);
    turn(sprite_b, 1.5 * t);
    draw_sprite(sprite_b, 550.0f, 450.0f, 256.0f, 256.0f, spectrum_scale(), t);
    turn(sprite_a, 7.0 * t);
    draw_sprite(sprite_a, 650.0f, 200.0f, 600.0f, 600.0f, 1.0f, t);
    draw_sprite(sprite_c, 240.0f, 300.0f, 400.0f, 400.0f, 1.0f, t);
    draw_bars_and_close();
}

void render_part_4(double t)
{
    draw_band_scene_and_mask(static_cast<float>(2.5 * t), scene_files[2], t);
    // Not turned here, unlike in part three: the sprite keeps the angle it was left with.
    draw_sprite(sprite_b, 550.0f, 450.0f, 256.0f, 256.0f, spectrum_scale(), t);
    turn(sprite_a, 7.0 * t);
    draw_sprite(sprite_a, 650.0f, 200.0f, 600.0f, 600.0f, 1.0f, t);
    draw_sprite(sprite_c, 240.0f, 300.0f, 400.0f, 400.0f, 1.0f, t);
    draw_bars_and_close();
}

void render_part_5(double t)
{
    draw_band_scene_and_mask(static_cast<float>(7.0 * t), scene_files[3], t);
    // Part three turns this sprite, so its angle is cleared before it is drawn in the centre.
    sprite_b.angle = 0.0f;
    draw_sprite(sprite_b, 400.0f, 300.0f, 512.0f, 512.0f, 1.0f, t);
    turn(sprite_a, 7.0 * t);
    draw_sprite(sprite_a, 650.0f, 200.0f, 600.0f, 600.0f, 1.0f, t);
    draw_sprite(sprite_c, 240.0f, 300.0f, 400.0f, 400.0f, 1.0f, t);
    draw_bars_and_close();
}

void play_window_2(unsigned int stream_time, double t)
{
    if (!part2_started) {
        restart_mask(-0.3f);
        set_sprite(sprite_rays, rays, 0.5f, 0.0f, 90.0f, 1, 0.0f, 1.0f);
        backdrop_layer.texture = bgd_m;
        set_sprite(sprite_title, 1, 0.3f, 0.0f, 0.0f, 1, 0.0f, 1.0f);
        set_sprite(sprite_logo, korvuB, 1.0f, 0.0f, 0.0f, 1, 0.0f, 1.0f);
        part2_started = 1;
    }
    render_part_2(t);
    // The window ends at 29000 ms, so the mask's speed turns positive for its last two seconds.
    if (stream_time > 27000) {
        mask_layer.active = 1;
        mask_layer.fade_speed = 0.3f;
    }
    // Set after the draw: the window's first frame uses the speed 0 given by set_sprite, and later
    // ones -0.01.
    sprite_rays.fade_speed = -0.01f;
    sprite_title.fade_speed = 0.02f;
    sprite_logo.fade_speed = -0.02f;
}

void play_window_3(unsigned int stream_time, double t)
{
    if (!part3_started) {
        backdrop_layer.texture = bgd_g;
        restart_mask(-0.3f);
        part3_started = 1;
        sprite_rays.fade_speed = 0.1f;
        sprite_title.fade_speed = -0.02f;
        sprite_logo.fade_speed = 0.02f;
        sprite_c.texture = korvuC;
        sprite_a.texture = korvuD;
        sprite_c.angle = 0.0f;
        // The frame position is shared by all scenes, and this window changes to another scene
        // file. Part two leaves it alone because it goes on with the scene of part one.
        scene_frame = 0.0f;
    }
    render_part_3(t);
    if (stream_time > 49000) {
        mask_layer.active = 1;
        mask_layer.fade_speed = 0.4f;
        sprite_b.fade_speed = 0.4f;
        sprite_rays.fade_speed = -0.5f;
        sprite_title.fade_speed = -0.4f;
        sprite_logo.fade_speed = -0.6f;
        sprite_a.fade_speed = -0.5f;
        sprite_c.fade_speed = -0.3f;
    }
}

void play_window_4(unsigned int stream_time, double t)
{
    if (!part4_started) {
        backdrop_layer.texture = bgd_b;
        restart_mask(-0.1f);
        scene_frame = 0.0f;
        part4_started = 1;
    }
    render_part_4(t);
    sprite_b.fade_speed = -0.4f;
    // Changed after the draw, so the window's first frame still shows the texture left by the
    // window before; the same holds for sprite_c below.
    sprite_b.texture = rays;
    sprite_rays.fade_speed = -0.5f;
    sprite_title.fade_speed = -0.4f;
    sprite_logo.fade_speed = -0.6f;
    sprite_c.texture = korvua;
    sprite_a.fade_speed = 0.5f;
    sprite_c.fade_speed = 0.5f;
    if (stream_time > 72000) {
        mask_layer.active = 1;
        mask_layer.fade_speed = 0.4f;
    }
}

void play_window_5(unsigned int stream_time, double t)
{
    // No backdrop is chosen here: the one in place, bgd_b after part four, stays.
    if (!part5_started) {
        restart_mask(-0.1f);
        scene_frame = 0.0f;
        part5_started = 1;
    }
    render_part_5(t);
    sprite_b.fade_speed = 0.4f;
    sprite_b.texture = tlife;
    sprite_rays.fade_speed = -0.5f;
    sprite_title.fade_speed = -0.4f;
    sprite_logo.fade_speed = -0.6f;
    sprite_a.fade_speed = -0.5f;
    sprite_c.fade_speed = -0.5f;
    // Three seconds before the window's end at 86000 ms; the mask is kept active on every frame
    // from here.
    if (stream_time > 83000) {
        mask_layer.active = 1;
        mask_layer.fade_speed = 0.4f;
    }
}
