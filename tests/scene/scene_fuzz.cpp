// libFuzzer target for the scene check: whatever bytes the check lets through, lib3ds reads,
// evaluates and computes normals for without a fault, a hang or a runaway recursion. Built with
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I src
//     tests/scene/scene_fuzz.cpp src/render/scene_check.cpp -l3ds -o scene_fuzz
// Seed it with lib3ds-written files such as the show's datas/scene*.3ds; run it with
// -close_fd_mask=1, since Debian's lib3ds prints a line per face beyond 128 around a point.
#include <lib3ds/camera.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <cstdint>
#include <vector>

#include "render/scene_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Lib3dsFile *file = read_scene_bytes(data, size);
    if (!file)
        return 0;
    for (Lib3dsMesh *mesh = file->meshes; mesh; mesh = mesh->next) {
        std::vector<Lib3dsVector> normals(3 * size_t(mesh->faces) + 1);
        lib3ds_mesh_calculate_normals(mesh, normals.data());
    }
    lib3ds_file_eval(file, 0.0f);
    lib3ds_file_eval(file, float(file->frames) / 2.0f);
    if (file->cameras)
        lib3ds_file_node_by_name(file, file->cameras->name, LIB3DS_CAMERA_NODE);
    lib3ds_file_free(file);
    return 0;
}
