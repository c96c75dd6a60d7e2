// Scenes put together through lib3ds's own records and written with lib3ds_file_save.
#pragma once
#include <string>
#include <vector>

#include "shapes.h"

struct Lib3dsFile;

struct KeyPos {
  int frame;
  Vec3 value;
};
// A turn about axis by angle radians, taken after the previous key's (3DS keys are relative).
struct KeyTurn {
  int frame;
  Vec3 axis;
  float angle;
};
struct KeyValue {
  int frame;
  float value;
};

struct SceneBuild {
  Lib3dsFile *file = nullptr;
  unsigned short next_node_id = 0;
  int triangles = 0;
};

// Node id meaning "no parent".
extern const unsigned short scene_no_parent;

SceneBuild scene_begin(int frames);
// A mesh and an object node of the same name; without a mesh, a "$$$DUMMY" node whose
// instance is the name. Returns the node's id, for children.
unsigned short scene_object(SceneBuild &scene, const char *name, const MeshData *mesh, unsigned short parent,
                            const std::vector<KeyPos> &pos, const std::vector<KeyTurn> &turns);
// The camera record and its camera and target nodes, all under one name. Roll in the unit
// lib3ds_matrix_camera takes it (radians).
void scene_camera(SceneBuild &scene, const char *name, const std::vector<KeyPos> &eye,
                  const std::vector<KeyPos> &target, const std::vector<KeyValue> &roll);
// Writes the file and frees the scene; false when lib3ds could not write it.
bool scene_finish(SceneBuild &scene, const std::string &path);
