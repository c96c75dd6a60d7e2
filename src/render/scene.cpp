// Scene renderer (to be filled).
#include "scene.h"

Lib3dsFile *scene_files[4];
const char *camera_name;
float scene_frame;

int load_scenes(void) { return 0; }
void render_scene(float, Lib3dsFile *) {}
void render_node(Lib3dsNode *, Lib3dsFile *) {}
