// libFuzzer target for the scene check: whatever bytes the check lets through, lib3ds reads,
// evaluates and computes normals for without a fault, a hang or a runaway recursion. Built and
// run by scripts/fuzz.sh, seeded with the show's baked scenes.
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
