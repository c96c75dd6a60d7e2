// The 3DS scenes: the scene stage of start-up, and drawing a scene through its camera with one
// display list per mesh object node.
#include "render/scene.h"

#include <GL/gl.h>
#include <lib3ds/camera.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/scene_check.h"

Lib3dsFile *scene_files[4];
const char *camera_name;
float scene_frame;

int load_scenes(void)
{
    static const char *const paths[4] = {"datas/scene1.3ds", "datas/scene2.3ds",
                                         "datas/scene3.3ds", "datas/scene4.3ds"};
    for (int i = 0; i < 4; i++) {
        scene_files[i] = load_scene_file(paths[i]);
        if (!scene_files[i]) {
            printf("***ERROR*** Loading 3DS file failed.\n");
            fflush(stdout);
            return 1;
        }
        // Without a camera in the first file no camera node is ever looked up.
        if (i == 0)
            camera_name = scene_files[0]->cameras ? scene_files[0]->cameras->name : nullptr;
    }
    return 0;
}

// Compiles the mesh of an object node into a new display list. 0 when the node cannot be built
// this frame: no mesh of its name, a mesh matrix without inverse, no memory for the normals,
// or no list name to be had. Nothing is reserved or compiled on those paths.
static GLuint build_node_list(Lib3dsNode *node, Lib3dsFile *file)
{
    Lib3dsMesh *mesh = lib3ds_file_mesh_by_name(file, node->name);
    if (!mesh)
        return 0;

    Lib3dsMatrix inverse;
    lib3ds_matrix_copy(inverse, mesh->matrix);
    if (!lib3ds_matrix_inv(inverse))
        return 0;

    Lib3dsVector *normals = nullptr;
    if (mesh->faces > 0) {
        normals = static_cast<Lib3dsVector *>(malloc(3 * sizeof(Lib3dsVector) * mesh->faces));
        if (!normals)
            return 0;
    }

    GLuint list = glGenLists(1);
    if (list == 0) {
        free(normals);
        return 0;
    }

    glNewList(list, GL_COMPILE);
    glMultMatrixf(&inverse[0][0]);
    if (normals) {
        lib3ds_mesh_calculate_normals(mesh, normals);
        for (Lib3dsDword i = 0; i < mesh->faces; i++) {
            const Lib3dsFace &face = mesh->faceL[i];
            glBegin(GL_TRIANGLES);
            for (int j = 0; j < 3; j++) {
                glNormal3fv(normals[3 * i + j]);
                glVertex3fv(mesh->pointL[face.points[j]].pos);
            }
            glEnd();
        }
    }
    glEndList();
    free(normals);
    return list;
}

void render_node(Lib3dsNode *node, Lib3dsFile *file)
{
    for (Lib3dsNode *child = node->childs; child; child = child->next)
        render_node(child, file);

    if (node->type != LIB3DS_OBJECT_NODE)
        return;
    if (strcmp(node->name, "$$$DUMMY") == 0)
        return;

    if (node->user.d == 0)
        node->user.d = build_node_list(node, file);
    if (node->user.d == 0)
        return;

    const Lib3dsVector &pivot = node->data.object.pivot;
    glPushMatrix();
    glMultMatrixf(&node->matrix[0][0]);
    glTranslatef(-pivot[0], -pivot[1], -pivot[2]);
    glCallList(node->user.d);
    glPopMatrix();
}

void render_scene(float step, Lib3dsFile *file)
{
    if (!file || !camera_name)
        return;
    Lib3dsNode *camera = lib3ds_file_node_by_name(file, camera_name, LIB3DS_CAMERA_NODE);
    Lib3dsNode *target = lib3ds_file_node_by_name(file, camera_name, LIB3DS_TARGET_NODE);
    if (!camera || !target)
        return;

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // lib3ds cameras look along +Y; OpenGL's look along -Z.
    glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
    Lib3dsMatrix view;
    lib3ds_matrix_camera(view, camera->data.camera.pos, target->data.target.pos,
                         camera->data.camera.roll);
    glMultMatrixf(&view[0][0]);

    for (Lib3dsNode *node = file->nodes; node; node = node->next)
        render_node(node, file);

    // One clock for all files, wrapped at the first file's length, to 0 and not to the rest.
    scene_frame = scene_frame + step;
    if (scene_files[0] && scene_frame > static_cast<float>(scene_files[0]->frames))
        scene_frame = 0.0f;

    // Evaluated after drawing: the next call for this file shows the poses of this clock.
    lib3ds_file_eval(file, scene_frame);
}
