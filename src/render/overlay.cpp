// The overlay primitives: the pixel-space bracket, the backdrop band, fading layers, sprites and
// the letterbox bars. Each one sets the OpenGL state it needs and leaves it so; see overlay.h.
#include "overlay.h"

#include <GL/gl.h>

#include <cmath>

#include "driver/show.h"
#include "glfw2.h"

// Advances a record's alpha by the frame time and holds it within [0, 1].
static float overlay_fade_step(float alpha, float fade_speed, double frame_time)
{
    double next = alpha + frame_time * fade_speed;
    if (next <= 0.0)
        return 0.0f;
    if (next >= 1.0)
        return 1.0f;
    return static_cast<float>(next);
}

// A layer at alpha 0 leaves every pixel as it was under the blend functions of the layers: it
// adds nothing (sprites) or takes nothing away (the mask layer, when the caller has blending
// on). It is drawn all the same, but through an empty scissor box, so that a software renderer
// drops it after its four vertices instead of shading every pixel it covers. The depth it would write (the mask layer's) is never
// tested before the next clear.
static void overlay_begin_unseen(bool unseen, GLint box[4], GLboolean *scissor)
{
    if (!unseen)
        return;
    *scissor = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glEnable(GL_SCISSOR_TEST);
    glfw2_scissor(0, 0, 0, 0);
}

static void overlay_end_unseen(bool unseen, const GLint box[4], GLboolean scissor)
{
    if (!unseen)
        return;
    // The box as it was read: already in the target's pixels.
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissor)
        glDisable(GL_SCISSOR_TEST);
}

void clip_to_band(int screen_width, int bar_height, int band_height)
{
    glEnable(GL_SCISSOR_TEST);
    glfw2_scissor(0, bar_height, screen_width, band_height);
}

void begin_overlay(void)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, screen_width, 0.0, screen_height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void end_overlay(void)
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void draw_backdrop(FadeLayer layer, int screen_width, int screen_height, int bar_height,
                   int band_height)
{
    begin_overlay();
    glfw2_viewport(0, 0, screen_width, screen_height);
    glDisable(GL_DEPTH_TEST);

    // The band's edges where its scissor box puts them, so that no pixel row of the band is
    // left out at any pixel size.
    float y0 = glfw2_pixel_edge_y(bar_height);
    float y1 = glfw2_pixel_edge_y(bar_height + band_height);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, layer.texture);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, y0);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(float(screen_width), y0);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(float(screen_width), y1);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);

    // Left on whatever it was on entry: the parts count on depth testing after the backdrop.
    glEnable(GL_DEPTH_TEST);
    end_overlay();
}

void draw_fade_layer(FadeLayer &layer, int screen_width, double frame_time)
{
    if (!layer.active)
        return;
    float s = screen_width / 640.0f;

    // Darkens the picture by texel times alpha; GL_BLEND is the caller's to enable.
    glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
    layer.alpha = overlay_fade_step(layer.alpha, layer.fade_speed, frame_time);
    glBindTexture(GL_TEXTURE_2D, layer.texture);
    glColor4f(layer.alpha, layer.alpha, layer.alpha, layer.alpha);

    float hw = 0.5f * layer.width * s;
    float hh = 0.5f * layer.height * s;
    layer.x = static_cast<float>(layer.x + frame_time * layer.drift_x);
    layer.y = static_cast<float>(layer.y + frame_time * layer.drift_y);
    float cx = s * layer.x;
    float cy = s * layer.y;
    double s1 = 0.99 * layer.repeat_u;
    double t1 = 0.99 * layer.repeat_v;
    // Unblended, a layer at alpha 0 would be drawn black: only a blended one is unseen.
    bool unseen = layer.alpha == 0.0f && glIsEnabled(GL_BLEND);
    GLint box[4] = {0, 0, 0, 0};
    GLboolean scissor = GL_FALSE;
    overlay_begin_unseen(unseen, box, &scissor);
    glBegin(GL_QUADS);
    glTexCoord2d(0.01, 0.01);
    glVertex2f(cx - hw, cy - hh);
    glTexCoord2d(s1, 0.01);
    glVertex2f(cx + hw, cy - hh);
    glTexCoord2d(s1, t1);
    glVertex2f(cx + hw, cy + hh);
    glTexCoord2d(0.01, t1);
    glVertex2f(cx - hw, cy + hh);
    glEnd();
    overlay_end_unseen(unseen, box, scissor);
}

void draw_sprite(Sprite &sprite, float x, float y, float width, float height, float scale,
                 double frame_time)
{
    if (!sprite.active)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, sprite.texture);
    sprite.alpha = overlay_fade_step(sprite.alpha, sprite.fade_speed, frame_time);
    glColor4f(sprite.alpha, sprite.alpha, sprite.alpha, sprite.alpha);

    // Half sizes in whole units, truncated toward zero: 257 gives 128.
    float hw = std::trunc(width / 2.0);
    float hh = std::trunc(height / 2.0);

    glLoadIdentity();
    glTranslatef(x, y, 0.0f);
    glRotated(sprite.angle, 0.0, 0.0, 1.0);
    glScalef(scale, scale, scale);

    float u0 = sprite.u_offset;
    float u1 = sprite.u_offset + sprite.u_span;
    GLint box[4] = {0, 0, 0, 0};
    GLboolean scissor = GL_FALSE;
    overlay_begin_unseen(sprite.alpha == 0.0f, box, &scissor);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, 0.0f);
    glVertex2f(-hw, -hh);
    glTexCoord2f(u1, 0.0f);
    glVertex2f(hw, -hh);
    glTexCoord2f(u1, 1.0f);
    glVertex2f(hw, hh);
    glTexCoord2f(u0, 1.0f);
    glVertex2f(-hw, hh);
    glEnd();
    overlay_end_unseen(sprite.alpha == 0.0f, box, scissor);

    glDisable(GL_BLEND);
}

void draw_letterbox(int screen_width, int screen_height, int bar_height, int band_height)
{
    // Edges on the pixel rows where clip_to_band's box ends, so that bars and band meet exactly.
    float bar_top = glfw2_pixel_edge_y(bar_height);
    float band_top = glfw2_pixel_edge_y(bar_height + band_height);
    float width = float(screen_width);
    float height = float(screen_height);
    glDisable(GL_SCISSOR_TEST);
    // Black modulates any texel to black: the bars are drawn untextured, which a software
    // renderer fills without sampling. Only the alpha written differs (1 in place of the texel's
    // alpha), which no blend reads and no output shows.
    GLboolean texture = glIsEnabled(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(width, 0.0f);
    glVertex2f(width, bar_top);
    glVertex2f(0.0f, bar_top);
    glEnd();
    glBegin(GL_QUADS);
    glVertex2f(0.0f, band_top);
    glVertex2f(width, band_top);
    glVertex2f(width, height);
    glVertex2f(0.0f, height);
    glEnd();
    if (texture)
        glEnable(GL_TEXTURE_2D);
}
