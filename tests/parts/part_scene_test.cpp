// The parts over a real scene: a square facing the camera, built in memory with lib3ds. Which
// file each part draws and how fast its clock runs; the scene as black shapes over the backdrop
// in parts two to five, and as depth alone in part one.
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>

#include <cstring>
#include <vector>

#include "parts_fixture.h"

namespace {

void add_key(Lib3dsLin3Track &track, float x, float y, float z)
{
    Lib3dsLin3Key *key = lib3ds_lin3_key_new();
    key->tcb.frame = 0;
    key->value[0] = x;
    key->value[1] = y;
    key->value[2] = z;
    lib3ds_lin3_track_insert(&track, key);
}

Lib3dsNode *add_node(Lib3dsFile *file, Lib3dsNode *node, const char *name, Lib3dsWord id)
{
    strcpy(node->name, name);
    node->node_id = id;
    node->parent_id = LIB3DS_NO_PARENT;
    lib3ds_file_insert_node(file, node);
    return node;
}

// The camera "cam" 10 units from the origin along -y, looking at it; a square of 4 by 4 units
// at the origin facing it, which the parts' 65-degree projection shows about 188 pixels wide
// around the window's centre.
Lib3dsFile *square_scene()
{
    Lib3dsFile *file = lib3ds_file_new();
    file->frames = 1000;
    lib3ds_file_insert_camera(file, lib3ds_camera_new("cam"));
    add_key(add_node(file, lib3ds_node_new_camera(), "cam", 0)->data.camera.pos_track, 0, -10, 0);
    add_key(add_node(file, lib3ds_node_new_target(), "cam", 1)->data.target.pos_track, 0, 0, 0);

    Lib3dsMesh *mesh = lib3ds_mesh_new("square");
    lib3ds_matrix_identity(mesh->matrix);
    lib3ds_mesh_new_point_list(mesh, 4);
    lib3ds_mesh_new_face_list(mesh, 2);
    const float corners[4][3] = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}};
    for (int i = 0; i < 4; i++)
        memcpy(mesh->pointL[i].pos, corners[i], sizeof corners[i]);
    const Lib3dsWord faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; f++)
        memcpy(mesh->faceL[f].points, faces[f], sizeof faces[f]);
    lib3ds_file_insert_mesh(file, mesh);
    add_key(add_node(file, lib3ds_node_new_object(), "square", 2)->data.object.scl_track, 1, 1, 1);

    lib3ds_file_eval(file, 0);
    return file;
}

class PartScene : public PartsTest {
protected:
    void SetUp() override
    {
        PartsTest::SetUp();
        camera_name = "cam";
        // Sprites and mask drawn, but at alpha 0: only the backdrop, the scene and the bars show.
        for (Sprite *s : {&sprite_rays, &sprite_title, &sprite_logo, &sprite_a, &sprite_b, &sprite_c})
            s->alpha = s->fade_speed = 0.0f;
        mask_layer.alpha = mask_layer.fade_speed = 0.0f;
    }
    void TearDown() override
    {
        for (Lib3dsFile *&f : scene_files) {
            if (f)
                lib3ds_file_free(f);
            f = nullptr;
        }
        camera_name = nullptr;
    }
};

struct ClockCase {
    const char *name;
    RenderPart render;
    int scene_slot;
    float frames_per_second;
};

const ClockCase clock_cases[] = {
    {"part one", render_part_1, 0, 1.0f},  {"part two", render_part_2, 0, 3.0f},
    {"part three", render_part_3, 1, 2.2f}, {"part four", render_part_4, 2, 2.5f},
    {"part five", render_part_5, 3, 7.0f},
};

class SceneClock : public PartScene, public ::testing::WithParamInterface<ClockCase> {};

// Only the part's own slot holds the scene: another slot would draw nothing and keep the clock.
TEST_P(SceneClock, PartDrawsItsFileAndAdvancesTheClock)
{
    const ClockCase &c = GetParam();
    scene_files[c.scene_slot] = square_scene();
    scene_frame = 10.0f;
    c.render(0.5);
    EXPECT_FLOAT_EQ(scene_frame, 10.0f + 0.5f * c.frames_per_second);
}

INSTANTIATE_TEST_SUITE_P(Parts, SceneClock, ::testing::ValuesIn(clock_cases),
                         case_name<ClockCase>);

TEST_F(PartScene, PartSixLeavesTheClock)
{
    for (Lib3dsFile *&f : scene_files)
        f = square_scene();
    scene_frame = 10.0f;
    render_part_6(0.5);
    EXPECT_FLOAT_EQ(scene_frame, 10.0f);
}

std::vector<unsigned char> read_rgba()
{
    std::vector<unsigned char> rgba(800 * 600 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

const unsigned char *pixel(const std::vector<unsigned char> &rgba, int x, int y)
{
    return &rgba[(size_t(y) * 800 + x) * 4];
}

class BlackScene : public PartScene, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(BlackScene, CoversTheBackdropInTheMiddleParts)
{
    const ClockCase &c = GetParam();
    scene_files[c.scene_slot] = square_scene();
    c.render(0.0);
    auto rgba = read_rgba();
    for (int x : {320, 400, 480}) {
        const unsigned char *p = pixel(rgba, x, 300);
        EXPECT_EQ(p[0] + p[1] + p[2], 0) << "inside the square at x " << x;
    }
    for (int x : {5, 250, 550}) {
        const unsigned char *p = pixel(rgba, x, 300);
        EXPECT_NE(p[1] + p[2], 0) << "backdrop beside the square at x " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, BlackScene,
                         ::testing::ValuesIn(clock_cases + 1, clock_cases + 5),
                         case_name<ClockCase>);

// Part one's scene adds nothing to the picture: the frame is the same as without it, but its
// depth is in the depth buffer.
TEST_F(PartScene, PartOneSceneLeavesOnlyDepth)
{
    render_part_1(0.0);
    auto without = read_rgba();

    scene_files[0] = square_scene();
    render_part_1(0.0);
    auto with = read_rgba();
    EXPECT_EQ(with, without);

    float depth_inside = 0, depth_beside = 0;
    glReadPixels(400, 300, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth_inside);
    glReadPixels(5, 300, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth_beside);
    EXPECT_LT(depth_inside, 1.0f);
    EXPECT_EQ(depth_beside, 1.0f);
}

} // namespace
