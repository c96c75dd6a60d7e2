// Bakes the show's pictures into the folder given on the command line.
// Usage: bake_pictures [--density N] DATAS_DIR
// Density 1 (the default) writes the fourteen pictures the show loads from datas/. A density of
// 2, 4 or 8 writes the same pictures painted with that many texels for each, but for the two
// that the show never draws (font, particle1); each names in its image ID the picture of
// density 1 it was painted from, so that a loader takes it only in place of that very file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "picture_list.h"
#include "tga_image.h"
#include "tga_write.h"

static int usage() {
  std::fprintf(stderr, "usage: bake_pictures [--density 1|2|4|8] DATAS_DIR\n");
  return 2;
}

int main(int argc, char **argv) {
  int density = 1;
  const char *dir_arg = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--density") == 0 && i + 1 < argc) {
      const char *value = argv[++i];
      if (std::strcmp(value, "1") && std::strcmp(value, "2") && std::strcmp(value, "4") && std::strcmp(value, "8")) {
        std::fprintf(stderr, "bake_pictures: the density is 1, 2, 4 or 8, not %s\n", value);
        return 2;
      }
      density = std::atoi(value);
    } else if (!dir_arg && argv[i][0] != '-') {
      dir_arg = argv[i];
    } else {
      return usage();
    }
  }
  if (!dir_arg) return usage();
  const std::string dir = dir_arg;
  for (const PictureEntry &e : picture_entries()) {
    if (density > 1 && !e.drawn) continue;
    const std::string name = std::string(e.stem) + ".tga";
    TgaPicture picture = e.paint(density);
    if (density > 1) {
      const std::vector<uint8_t> origin = tga_encode(e.paint(1));
      picture.id = glfw2_tga_painted_from(name.c_str(), origin.data(), origin.size());
    }
    const std::string path = dir + "/" + name;
    if (!tga_write(path, picture)) {
      std::fprintf(stderr, "bake_pictures: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
