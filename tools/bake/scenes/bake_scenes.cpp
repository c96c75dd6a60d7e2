// Bakes the show's four scene files into the folder given on the command line.
// Usage: bake_scenes DATAS_DIR
#include <cstdio>
#include <string>

#include "scenes.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bake_scenes DATAS_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  struct Entry {
    const char *file;
    SceneBuild (*build)();
  };
  const Entry entries[] = {{"scene1.3ds", scene_spires}, {"scene2.3ds", scene_gyroscope},
                           {"scene3.3ds", scene_towers}, {"scene4.3ds", scene_dive}};
  for (const Entry &e : entries) {
    SceneBuild scene = e.build();
    const std::string path = dir + "/" + e.file;
    if (!scene_finish(scene, path)) {
      std::fprintf(stderr, "bake_scenes: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
