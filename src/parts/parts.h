// The six timed parts of the show and the settings of their time windows.
#pragma once

extern float drift;
extern int part2_started;
extern int part3_started;
extern int part4_started;
extern int part5_started;

void render_part_1(double t);
void render_part_2(double t);
void render_part_3(double t);
void render_part_4(double t);
void render_part_5(double t);
void render_part_6(double t);

// One frame of a time window: its settings around its part, for that frame's play time.
void play_window_1(unsigned int stream_time, double t);
void play_window_2(unsigned int stream_time, double t);
void play_window_3(unsigned int stream_time, double t);
void play_window_4(unsigned int stream_time, double t);
void play_window_5(unsigned int stream_time, double t);
void play_window_6(unsigned int stream_time, double t);
