// The 3DS scenes: loading, the shared keyframe clock, and drawing through a scene's camera.
#pragma once

#include <lib3ds/file.h>
#include <lib3ds/node.h>

extern Lib3dsFile *scene_files[4];
// Null when the first file holds no camera: then no scene is drawn.
extern const char *camera_name;
extern float scene_frame;

// Scene stage of start-up: 0 when the four files loaded, else the exit code (1) after the
// message has been printed.
int load_scenes(void);

// Draws the file through its camera with the caller's colour, texture and blend state, leaves
// matrix mode GL_MODELVIEW, then advances scene_frame by step and evaluates the file there.
void render_scene(float step, Lib3dsFile *file);
// The node's children, then the node itself when it is a mesh object; its display list name is
// kept in its user word.
void render_node(Lib3dsNode *node, Lib3dsFile *file);
