// The fourteen texture slots, their fixed OpenGL names, and the texture stage of start-up.
#pragma once

constexpr unsigned int bgd_g = 2;
constexpr unsigned int cache = 5;
constexpr unsigned int particle1 = 7;
constexpr unsigned int bgd_m = 8;
constexpr unsigned int font = 9;
constexpr unsigned int korvua = 10;
constexpr unsigned int bgd_b = 11;
constexpr unsigned int tlife = 12;
constexpr unsigned int rays = 13;
constexpr unsigned int korvuB = 14;
constexpr unsigned int korvuC = 15;
constexpr unsigned int korvuD = 16;
constexpr unsigned int start = 17;
constexpr unsigned int end = 18;

// Loads a TGA picture into texture name `texture`; 1 when loaded, 0 when not. With `mipmaps`
// 1 the full mipmap chain is built and minified trilinearly; with any other value only level 0
// is loaded and minified with GL_LINEAR, so that the texture stays complete.
int load_texture(const char *path, unsigned int texture, int mipmaps);

// Texture stage of start-up: every slot in table order, one log line each.
void load_textures(void);
