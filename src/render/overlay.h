// The 2D overlay: layer records, their instances and starting values, and the primitives that
// draw them over the scene.
#pragma once

struct FadeLayer {
    unsigned int texture;
    int active;
    float alpha;
    float fade_speed;
    float repeat_u;
    float repeat_v;
    float x;
    float y;
    float width;
    float height;
    float drift_x;
    float drift_y;
};

struct Sprite {
    unsigned int texture;
    int active;
    float alpha;
    float fade_speed;
    float angle;
    float u_offset;
    float u_span;
};

extern FadeLayer mask_layer;
extern FadeLayer backdrop_layer;
extern Sprite sprite_title;
extern Sprite sprite_rays;
extern Sprite sprite_logo;
extern Sprite sprite_a;
extern Sprite sprite_b;
extern Sprite sprite_c;

// Layer stage of start-up: every record gets its starting values.
void init_layers(void);

void begin_overlay(void);
void end_overlay(void);
void draw_backdrop(FadeLayer layer, int screen_width, int screen_height, int bar_height,
                   int band_height);
void draw_fade_layer(FadeLayer &layer, int screen_width, double frame_time);
void draw_sprite(Sprite &sprite, float x, float y, float width, float height, float scale,
                 double frame_time);
// Opaque black bars; they end the scissor test that clip_to_band started.
void draw_letterbox(int screen_width, int screen_height, int bar_height, int band_height);
// Keeps what is drawn next inside the picture band, until draw_letterbox: what would fall on the
// bars is covered by them, so it need not be drawn at all.
void clip_to_band(int screen_width, int bar_height, int band_height);
