// Two bakes write byte-identical pictures and scenes, and the run folder holds exactly what a
// fresh bake writes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Serves both as the list to compare and the list to delete. A baked file left out of it would go
// unchecked and would also keep rmdir from removing the temporary folder.
const char *const kFiles[] = {"bgd_g.tga", "cache.tga", "particle1.tga", "bgd_m.tga", "font.tga",
                              "bgd_b.tga", "korvua.tga", "tlife.tga", "rays.tga", "korvuB.tga",
                              "korvuC.tga", "korvuD.tga", "start.tga", "end.tga", "scene1.3ds",
                              "scene2.3ds", "scene3.3ds", "scene4.3ds"};

// A file that can't be opened comes back as an empty vector, not an error, so the test asserts
// that the first copy isn't empty; otherwise two missing files would compare equal.
std::vector<char> slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// mkdtemp writes the folder's name over the X's, so the pattern has to be a writable array. Both
// tools bake into the same folder, and a failed mkdtemp or tool gives "", which the test asserts
// against.
std::string bake_into_fresh_folder() {
  char pattern[] = "/tmp/vantrel-bake-XXXXXX";
  const char *dir = mkdtemp(pattern);
  if (!dir) return "";
  for (const char *tool : {BAKE_PICTURES, BAKE_SCENES}) {
    std::string command = std::string("'") + tool + "' '" + dir + "'";
    if (std::system(command.c_str()) != 0) return "";
  }
  return dir;
}

void remove_folder(const std::string &dir) {
  for (const char *f : kFiles) std::remove((dir + "/" + f).c_str());
  rmdir(dir.c_str());
}

TEST(BakeDeterminism, TwoBakesAndTheRunFolderAgreeByteForByte) {
  const std::string a = bake_into_fresh_folder(), b = bake_into_fresh_folder();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  for (const char *f : kFiles) {
    SCOPED_TRACE(f);
    std::vector<char> first = slurp(a + "/" + f);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == slurp(b + "/" + f));
    EXPECT_TRUE(first == slurp(std::string(VANTREL_DATAS) + "/" + f));
  }
  remove_folder(a);
  remove_folder(b);
}

}  // namespace
