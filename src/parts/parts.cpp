// The six parts (to be filled).
#include "parts.h"

// Gives the timeline's six windows and their parts empty bodies, and the shared drift and started
// flags their zero values, so a frame played through them draws nothing.
float drift;
int part2_started, part3_started, part4_started, part5_started;

void render_part_1(double) {}
void render_part_2(double) {}
void render_part_3(double) {}
void render_part_4(double) {}
void render_part_5(double) {}
void render_part_6(double) {}
void play_window_1(unsigned int, double) {}
void play_window_2(unsigned int, double) {}
void play_window_3(unsigned int, double) {}
void play_window_4(unsigned int, double) {}
void play_window_5(unsigned int, double) {}
void play_window_6(unsigned int, double) {}
