// Controls of the headless backends (headless_egl.cpp, or headless_sdl.cpp where there is no
// EGL), for the programs that link one: tests and the capture tool. The show itself never
// includes this.
#pragma once

// Virtual clock: glfwGetTime() starts at 0 and advances by this step at every glfwSwapBuffers.
// 1/60 s by default.
void glfw2_headless_set_frame_step(double seconds);

// The pixels that draw the show: its window size fitted inside width x height (the largest
// rectangle of its shape, as a screen shows it), with `samples` per pixel, lowered to what the
// renderer offers. Frames then come at that fitted size. 0 x 0 (the default): the window's size,
// 1 sample. Takes effect when the window opens.
void glfw2_headless_set_target(int width, int height, int samples);
// After a window could not open: the largest side the renderer allows when the size asked for
// was beyond it, otherwise 0.
int glfw2_headless_target_largest(void);

// Receives each finished frame: RGBA8 unless asked otherwise below, rows bottom-up as
// glReadPixels gives them, tightly packed, frames in the order they were swapped. The pixels
// are valid only during the call.
typedef void (*Glfw2FrameSink)(const unsigned char *rgba, int width, int height, void *user);
void glfw2_headless_set_frame_sink(Glfw2FrameSink sink, void *user);

// The layout of the sink's pixels: GL_RGBA (the default) or GL_BGRA, 4 bytes a pixel, or GL_RGB
// or GL_BGR, 3 bytes a pixel. Change it only while no frame is held (see below).
void glfw2_headless_set_read_format(unsigned int gl_format);

// How many swaps late finished frames reach the sink.
// 0 (the default): each frame is read at its own glfwSwapBuffers and the sink runs inside that
// call, before the clock advances.
// n >= 1: the swap only starts the read into one of n + 1 pixel buffer objects and hands the
// frame from n swaps ago to the sink, straight from the mapped buffer. The frames still held
// are handed over, in order, by glfw2_headless_flush_frames(), which glfwTerminate calls
// before the context goes. Change the lateness only while no frame is held (before the first
// swap or after a flush).
void glfw2_headless_set_read_back(int frames_late);
void glfw2_headless_flush_frames(void);

// Held keys: asked by glfwGetKey for the frame last swapped (0 for the first frame's swap).
// Without a script no key is held.
typedef int (*Glfw2KeyScript)(int key, long frame, void *user);
void glfw2_headless_set_key_script(Glfw2KeyScript script, void *user);

// Called at every glfwSwapBuffers after the clock has advanced, with the new virtual time.
// The offline sound output hangs here so that music time follows the virtual clock.
typedef void (*Glfw2SwapHook)(double now, void *user);
void glfw2_headless_set_swap_hook(Glfw2SwapHook hook, void *user);

// Frames swapped since the target was opened.
long glfw2_headless_frames(void);

// The text of the last glfwSetWindowTitle ("" before the first).
const char *glfw2_headless_title(void);
