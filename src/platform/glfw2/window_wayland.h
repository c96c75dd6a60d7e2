// What the SDL2 window backend asks of a Wayland compositor itself, beyond SDL (window_wayland.cpp).
#pragma once

#include <SDL.h>

// Whether the compositor SDL would reach (WAYLAND_DISPLAY, or wayland-0) has a seat: SDL 2.26's
// Wayland driver fails without one, in SDL_Init, by a fault. False when none answers.
bool glfw2_wayland_has_seat(void);

// Feedback on when frames are shown (wp_presentation), on an event queue of our own beside SDL's:
// begun once the window is open (nothing when the window is not on Wayland or the compositor
// offers none); around each swap, asked for the frame about to be committed and then read; each
// frame shown goes to screen_delay.h.
void glfw2_wayland_feedback_begin(SDL_Window *window);
void glfw2_wayland_feedback_ask(void);
void glfw2_wayland_feedback_swapped(void);
void glfw2_wayland_feedback_end(void);
