// Overlay primitives and layer records (to be filled).
#include "overlay.h"

FadeLayer mask_layer;
FadeLayer backdrop_layer;
Sprite sprite_title, sprite_rays, sprite_logo, sprite_a, sprite_b, sprite_c;

void init_layers(void) {}
void begin_overlay(void) {}
void end_overlay(void) {}
void draw_backdrop(FadeLayer, int, int, int, int) {}
void draw_fade_layer(FadeLayer &, int, double) {}
void draw_sprite(Sprite &, float, float, float, float, float, double) {}
void draw_letterbox(int, int, int, int) {}
