// The layer records of the overlay and the starting values the layer stage gives them.
#include "overlay.h"

#include "resources/textures.h"

FadeLayer mask_layer;
FadeLayer backdrop_layer;
Sprite sprite_title, sprite_rays, sprite_logo, sprite_a, sprite_b, sprite_c;

static Sprite starting_sprite(unsigned int texture, float alpha, float fade_speed, float angle)
{
    return Sprite{texture, 1, alpha, fade_speed, angle, 0.0f, 1.0f};
}

static FadeLayer starting_fade_layer(unsigned int texture)
{
    return FadeLayer{texture, 1, 1.0f, -0.5f, 1.0f, 1.0f, 400.0f, 250.0f, 800.0f, 400.0f,
                     0.0f, 0.0f};
}

void init_layers(void)
{
    sprite_b = starting_sprite(korvuD, 0.0f, 0.5f, 90.0f);
    sprite_rays = starting_sprite(rays, 0.1f, 0.0f, 90.0f);
    sprite_title = starting_sprite(start, 0.3f, 0.0f, 0.0f);
    // Name 1 never receives a picture: the logo draws as an unloaded texture until a window
    // gives it one.
    sprite_logo = starting_sprite(1, 0.7f, 0.0f, 0.0f);
    sprite_a = starting_sprite(bgd_g, 1.0f, 0.0f, 330.0f);
    sprite_c = starting_sprite(korvuB, 1.0f, 0.0f, 330.0f);

    mask_layer = starting_fade_layer(cache);
    backdrop_layer = starting_fade_layer(bgd_m);
}
