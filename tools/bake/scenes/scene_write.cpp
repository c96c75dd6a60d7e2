/*
 * Fills a lib3ds file record from plain mesh and key data and saves it. scene_begin allocates the
 * record, scene_object and scene_camera add meshes, cameras and nodes to it, and scene_finish
 * saves and frees it, so that call comes last. Node ids come from the counter in SceneBuild, and a
 * child needs the id that scene_object returned for its parent, so parents are added first.
 */
#include "scene_write.h"

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <cstring>

// Defined here so that the header need not include lib3ds.
const unsigned short scene_no_parent = LIB3DS_NO_PARENT;

SceneBuild scene_begin(int frames) {
  SceneBuild scene;
  scene.file = lib3ds_file_new();
  scene.file->frames = frames;
  scene.file->segment_from = 0;
  scene.file->segment_to = frames;
  scene.file->current_frame = 0;
  return scene;
}

// Cuts a long name to size - 1 bytes; strncpy leaves a full buffer without its end mark, so that
// is set by hand.
static void name_copy(char *dst, const char *src, size_t size) {
  std::strncpy(dst, src, size - 1);
  dst[size - 1] = '\0';
}

// Serves the scale track as well as positions. The track links in the key itself, so the key must
// come from lib3ds's own allocator and is not freed here.
static void track_positions(Lib3dsLin3Track *track, const std::vector<KeyPos> &keys) {
  for (const KeyPos &k : keys) {
    Lib3dsLin3Key *key = lib3ds_lin3_key_new();
    key->tcb.frame = k.frame;
    key->value[0] = k.value.x;
    key->value[1] = k.value.y;
    key->value[2] = k.value.z;
    lib3ds_lin3_track_insert(track, key);
  }
}

static void track_turns(Lib3dsQuatTrack *track, const std::vector<KeyTurn> &keys) {
  for (const KeyTurn &k : keys) {
    Lib3dsQuatKey *key = lib3ds_quat_key_new();
    key->tcb.frame = k.frame;
    key->axis[0] = k.axis.x;
    key->axis[1] = k.axis.y;
    key->axis[2] = k.axis.z;
    key->angle = k.angle;
    lib3ds_quat_track_insert(track, key);
  }
}

static void track_values(Lib3dsLin1Track *track, const std::vector<KeyValue> &keys) {
  for (const KeyValue &k : keys) {
    Lib3dsLin1Key *key = lib3ds_lin1_key_new();
    key->tcb.frame = k.frame;
    key->value = k.value;
    lib3ds_lin1_track_insert(track, key);
  }
}

unsigned short scene_object(SceneBuild &scene, const char *name, const MeshData *mesh, unsigned short parent,
                            const std::vector<KeyPos> &pos, const std::vector<KeyTurn> &turns) {
  Lib3dsNode *node = lib3ds_node_new_object();
  node->node_id = scene.next_node_id++;
  node->parent_id = parent;
  if (mesh) {
    Lib3dsMesh *m = lib3ds_mesh_new(name);
    // With the identity, the mesh's local frame is the one its points are given in, and the node's
    // tracks alone place it.
    lib3ds_matrix_identity(m->matrix);
    // A 3DS file counts points and faces in 16 bits, so a mesh must keep to 65535 of each.
    lib3ds_mesh_new_point_list(m, static_cast<Lib3dsDword>(mesh->points.size()));
    for (size_t i = 0; i < mesh->points.size(); ++i) {
      m->pointL[i].pos[0] = mesh->points[i].x;
      m->pointL[i].pos[1] = mesh->points[i].y;
      m->pointL[i].pos[2] = mesh->points[i].z;
    }
    lib3ds_mesh_new_face_list(m, static_cast<Lib3dsDword>(mesh->faces.size()));
    for (size_t i = 0; i < mesh->faces.size(); ++i) {
      for (int j = 0; j < 3; ++j) m->faceL[i].points[j] = mesh->faces[i][j];
      m->faceL[i].flags = LIB3DS_FACE_FLAG_VIS_AB | LIB3DS_FACE_FLAG_VIS_BC | LIB3DS_FACE_FLAG_VIS_AC;
      // One smoothing group for all faces: a reader that averages normals by group may round the
      // edges between faces that share points.
      m->faceL[i].smoothing = 1;
    }
    lib3ds_file_insert_mesh(scene.file, m);
    scene.triangles += static_cast<int>(mesh->faces.size());
    name_copy(node->name, name, sizeof node->name);
  } else {
    // Dummies all bear this node name; the instance is what tells them apart.
    name_copy(node->name, "$$$DUMMY", sizeof node->name);
    name_copy(node->data.object.instance, name, sizeof node->data.object.instance);
  }
  track_positions(&node->data.object.pos_track, pos);
  track_turns(&node->data.object.rot_track, turns);
  track_positions(&node->data.object.scl_track, {KeyPos{0, Vec3{1, 1, 1}}});
  lib3ds_file_insert_node(scene.file, node);
  return node->node_id;
}

void scene_camera(SceneBuild &scene, const char *name, const std::vector<KeyPos> &eye,
                  const std::vector<KeyPos> &target, const std::vector<KeyValue> &roll) {
  Lib3dsCamera *camera = lib3ds_camera_new(name);
  // eye and target need at least one key each: the camera record takes its still pose from the
  // first, while the nodes below carry the motion.
  camera->position[0] = eye.front().value.x;
  camera->position[1] = eye.front().value.y;
  camera->position[2] = eye.front().value.z;
  camera->target[0] = target.front().value.x;
  camera->target[1] = target.front().value.y;
  camera->target[2] = target.front().value.z;
  // The same angle is the single key of fov_track below; change both together.
  camera->fov = 65.0f;
  camera->near_range = 1.0f;
  camera->far_range = 1000.0f;
  lib3ds_file_insert_camera(scene.file, camera);

  Lib3dsNode *node = lib3ds_node_new_camera();
  node->node_id = scene.next_node_id++;
  node->parent_id = LIB3DS_NO_PARENT;
  name_copy(node->name, name, sizeof node->name);
  track_positions(&node->data.camera.pos_track, eye);
  track_values(&node->data.camera.fov_track, {KeyValue{0, 65.0f}});
  track_values(&node->data.camera.roll_track, roll);
  lib3ds_file_insert_node(scene.file, node);

  Lib3dsNode *aim = lib3ds_node_new_target();
  aim->node_id = scene.next_node_id++;
  aim->parent_id = LIB3DS_NO_PARENT;
  // A 3DS target is matched to its camera by name, so both nodes must bear the same one.
  name_copy(aim->name, name, sizeof aim->name);
  track_positions(&aim->data.target.pos_track, target);
  lib3ds_file_insert_node(scene.file, aim);
}

bool scene_finish(SceneBuild &scene, const std::string &path) {
  bool ok = lib3ds_file_save(scene.file, path.c_str()) != 0;
  // Freed even when the save failed, so a scene can be finished only once; the null pointer marks
  // it as spent.
  lib3ds_file_free(scene.file);
  scene.file = nullptr;
  return ok;
}
