// The baked scene files as the scene renderer needs them: one camera name with its camera and
// target nodes in every file, 100 frames, every key within them, meshes for the object nodes.
#include <gtest/gtest.h>

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include "render/scene_check.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Loads the baked 3DS scenes with lib3ds and checks what playback depends on: frame count, camera
// and target, key range and meshes. The SceneFile tests run once for each name in this list, and
// the last test walks all the files together. LoadedScene keeps a file alive for one scope, while
// the recursive helpers walk its node tree and add to counters or bounds that the caller has set
// up. The first entry matters most, since its camera name is the one looked up in every scene.
const char *const kScenes[] = {"scene1.3ds", "scene2.3ds", "scene3.3ds", "scene4.3ds"};

// Owns the loaded file until the end of the scope. A failed load leaves file null, so tests assert
// on it before going further, and node pointers taken from it must not outlive this object.
struct LoadedScene {
  Lib3dsFile *file = nullptr;
  explicit LoadedScene(const char *name) : file(lib3ds_file_load((std::string(VANTREL_DATAS) + "/" + name).c_str())) {}
  ~LoadedScene() {
    if (file) lib3ds_file_free(file);
  }
};

// Works for any lib3ds key type that has next and tcb.frame. An empty track leaves both bounds as
// they were.
template <typename Key>
void collect_frames(const Key *key, int &lowest, int &highest) {
  for (; key; key = key->next) {
    lowest = std::min(lowest, static_cast<int>(key->tcb.frame));
    highest = std::max(highest, static_cast<int>(key->tcb.frame));
  }
}

void node_key_frames(const Lib3dsNode *node, int &lowest, int &highest) {
  for (; node; node = node->next) {
    switch (node->type) {
      case LIB3DS_OBJECT_NODE:
        collect_frames(node->data.object.pos_track.keyL, lowest, highest);
        collect_frames(node->data.object.rot_track.keyL, lowest, highest);
        collect_frames(node->data.object.scl_track.keyL, lowest, highest);
        collect_frames(node->data.object.hide_track.keyL, lowest, highest);
        collect_frames(node->data.object.morph_track.keyL, lowest, highest);
        break;
      case LIB3DS_CAMERA_NODE:
        collect_frames(node->data.camera.pos_track.keyL, lowest, highest);
        collect_frames(node->data.camera.fov_track.keyL, lowest, highest);
        collect_frames(node->data.camera.roll_track.keyL, lowest, highest);
        break;
      case LIB3DS_TARGET_NODE:
        collect_frames(node->data.target.pos_track.keyL, lowest, highest);
        break;
      default:
        break;
    }
    // Children are visited even below node types whose own tracks are skipped.
    node_key_frames(node->childs, lowest, highest);
  }
}

// Counts the dummy nodes that hold object children, and object nodes without their mesh.
void walk_objects(Lib3dsFile *file, const Lib3dsNode *node, int &dummies_with_children, int &missing_meshes) {
  for (; node; node = node->next) {
    if (node->type == LIB3DS_OBJECT_NODE) {
      if (std::strcmp(node->name, "$$$DUMMY") == 0) {
        for (const Lib3dsNode *c = node->childs; c; c = c->next)
          if (c->type == LIB3DS_OBJECT_NODE) {
            ++dummies_with_children;
            // One object child is enough, so a dummy with several children still counts once.
            break;
          }
      } else if (!lib3ds_file_mesh_by_name(file, node->name)) {
        ++missing_meshes;
      }
    }
    walk_objects(file, node->childs, dummies_with_children, missing_meshes);
  }
}

// Gives an empty string when the first scene fails to load or has no camera, which the caller must
// rule out before searching by name.
std::string first_camera_name() {
  LoadedScene first(kScenes[0]);
  if (!first.file || !first.file->cameras) return "";
  return first.file->cameras->name;
}

class SceneFile : public ::testing::TestWithParam<const char *> {};

TEST_P(SceneFile, LoadsWithOneHundredFrames) {
  LoadedScene s(GetParam());
  ASSERT_NE(s.file, nullptr);
  EXPECT_EQ(s.file->frames, 100);
}

// What lib3ds itself writes passes the show's check of 3DS bytes before lib3ds reads them.
TEST_P(SceneFile, PassesTheShowsCheckBeforeLoading) {
  // Starts as a fault, so SCENE_OK afterwards shows that the call itself reported success.
  SceneFault fault = SCENE_LOAD;
  Lib3dsFile *file = load_scene_file((std::string(VANTREL_DATAS) + "/" + GetParam()).c_str(), &fault);
  EXPECT_EQ(fault, SCENE_OK);
  ASSERT_NE(file, nullptr);
  lib3ds_file_free(file);
}

TEST_P(SceneFile, HoldsTheFirstSceneCameraAndItsTarget) {
  const std::string name = first_camera_name();
  ASSERT_FALSE(name.empty());
  LoadedScene s(GetParam());
  ASSERT_NE(s.file, nullptr);
  Lib3dsNode *eye = lib3ds_file_node_by_name(s.file, name.c_str(), LIB3DS_CAMERA_NODE);
  Lib3dsNode *aim = lib3ds_file_node_by_name(s.file, name.c_str(), LIB3DS_TARGET_NODE);
  ASSERT_NE(eye, nullptr);
  ASSERT_NE(aim, nullptr);
  // The camera never sits on its target, so the view stays defined at every frame.
  for (float t = 0.0f; t <= 100.0f; t += 2.5f) {
    // Evaluation updates the nodes in place, so eye and aim stay valid and hold the positions for
    // frame t. Steps of 2.5 are exact in a float, so the loop does reach frame 100.
    lib3ds_file_eval(s.file, t);
    float d = std::hypot(eye->data.camera.pos[0] - aim->data.target.pos[0], eye->data.camera.pos[1] - aim->data.target.pos[1],
                         eye->data.camera.pos[2] - aim->data.target.pos[2]);
    EXPECT_GT(d, 1.0f) << "frame " << t;
  }
}

TEST_P(SceneFile, KeepsEveryKeyWithinTheFrames) {
  LoadedScene s(GetParam());
  ASSERT_NE(s.file, nullptr);
  // Each bound starts far beyond the opposite end, so the first key found replaces both.
  int lowest = 1 << 30, highest = -(1 << 30);
  node_key_frames(s.file->nodes, lowest, highest);
  EXPECT_GE(lowest, 0);
  EXPECT_LE(highest, s.file->frames);
}

TEST_P(SceneFile, GivesEveryObjectNodeItsMeshWithinAFewThousandTriangles) {
  LoadedScene s(GetParam());
  ASSERT_NE(s.file, nullptr);
  int dummies = 0, missing = 0;
  walk_objects(s.file, s.file->nodes, dummies, missing);
  EXPECT_EQ(missing, 0);
  long triangles = 0;
  for (Lib3dsMesh *m = s.file->meshes; m; m = m->next) {
    triangles += m->faces;
    // Corner indices count from zero, so each must be below the mesh's point count.
    for (Lib3dsDword i = 0; i < m->faces; ++i)
      for (int j = 0; j < 3; ++j) ASSERT_LT(m->faceL[i].points[j], m->points) << m->name;
  }
  EXPECT_GT(triangles, 0);
  EXPECT_LE(triangles, 4000);
}

// Test names may not contain a dot, so "scene1.3ds" becomes "scene1". A scene name of another
// length would need a different cut.
INSTANTIATE_TEST_SUITE_P(Baked, SceneFile, ::testing::ValuesIn(kScenes), [](const ::testing::TestParamInfo<const char *> &info) {
  return std::string(info.param).substr(0, 6);
});

TEST(SceneFiles, OneSceneHangsObjectsUnderADummy) {
  // Summed over all the scenes, because only one of them has to contain such a dummy.
  int dummies = 0;
  for (const char *name : kScenes) {
    LoadedScene s(name);
    ASSERT_NE(s.file, nullptr);
    int missing = 0;
    walk_objects(s.file, s.file->nodes, dummies, missing);
  }
  EXPECT_GE(dummies, 1);
}

}  // namespace
