// The 3DS scenes: loading, the shared keyframe clock, and drawing through a scene's camera.
#pragma once

#include <lib3ds/file.h>
#include <lib3ds/node.h>

extern Lib3dsFile *scene_files[4];
extern const char *camera_name;
extern float scene_frame;

// Scene stage of start-up: 0 when the four files loaded, else the exit code (1) after the
// message has been printed.
int load_scenes(void);

void render_scene(float step, Lib3dsFile *file);
void render_node(Lib3dsNode *node, Lib3dsFile *file);
