// The fourteen pictures as the show loads them from datas/: each by its file's stem, whether
// the show ever draws it, and how it is painted and stored at a density.
#pragma once
#include <functional>
#include <vector>

#include "tga_write.h"

struct PictureEntry {
  const char *stem;
  bool drawn;  // the show draws it, so that a denser copy is worth its bytes
  std::function<TgaPicture(int density)> paint;
};

// In the show's load order.
const std::vector<PictureEntry> &picture_entries();
