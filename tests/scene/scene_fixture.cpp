// Small 3DS scenes for the tests, made with lib3ds's own calls.
#include "scene_fixture.h"

#include <lib3ds/camera.h>
#include <lib3ds/chunk.h>
#include <lib3ds/io.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/tracks.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// Builds lib3ds scenes in memory, writes them to a byte vector through a set of I/O callbacks, and
// finds or patches chunks in the result. The builders hand their meshes, cameras, lights,
// materials and nodes to the Lib3dsFile, so freeing the file frees them too. Nodes refer to
// meshes, cameras and lights by name, so the names given must match. fixture_bytes leaves the file
// with the caller; fixture_chunks then walks the bytes through walk and children_at, and the
// offsets found tell put_word and put_dword where to write.
int count_nodes(Lib3dsNode *node)
{
    int n = 0;
    for (; node; node = node->next)
        n += 1 + count_nodes(node->childs);
    return n;
}

// The track owns the key after the insert, which keeps the keys sorted by frame.
void add_lin3_key(Lib3dsLin3Track &track, int frame, float x, float y, float z)
{
    Lib3dsLin3Key *key = lib3ds_lin3_key_new();
    key->tcb.frame = frame;
    key->value[0] = x;
    key->value[1] = y;
    key->value[2] = z;
    lib3ds_lin3_track_insert(&track, key);
}

// The position is kept apart from the size because lib3ds goes back to fill in a chunk's size
// after writing its contents.
struct MemoryWriter {
    Bytes bytes;
    size_t pos = 0;
};

Lib3dsBool writer_error(void *) { return LIB3DS_FALSE; }

long writer_seek(void *self, long offset, Lib3dsIoSeek origin)
{
    MemoryWriter *w = static_cast<MemoryWriter *>(self);
    long base = origin == LIB3DS_SEEK_SET ? 0 : origin == LIB3DS_SEEK_CUR ? long(w->pos)
                                                                           : long(w->bytes.size());
    // No range check: a position past the end is allowed, and the next write fills the gap with
    // zeros.
    w->pos = size_t(base + offset);
    return 0;
}

long writer_tell(void *self) { return long(static_cast<MemoryWriter *>(self)->pos); }

size_t writer_read(void *, void *, size_t) { return 0; }

size_t writer_write(void *self, const void *buffer, size_t size)
{
    MemoryWriter *w = static_cast<MemoryWriter *>(self);
    // Grows only when the write passes the end. With 100 bytes held, 4 bytes written at 2 replace
    // bytes 2 to 5 and the size stays 100; written at 98 they make it 102.
    if (w->bytes.size() < w->pos + size)
        w->bytes.resize(w->pos + size);
    memcpy(w->bytes.data() + w->pos, buffer, size);
    w->pos += size;
    return size;
}

// Where a chunk's sub-chunks start, for the chunks the fixtures put sub-chunks in; 0 for none.
size_t children_at(const Bytes &b, uint16_t id, size_t offset, size_t end)
{
    // A chunk header is a 2-byte id and a 4-byte size.
    size_t data = offset + 6;
    switch (id) {
    case LIB3DS_M3DMAGIC:
    case LIB3DS_MDATA:
    case LIB3DS_KFDATA:
    case LIB3DS_MAT_ENTRY:
    case LIB3DS_N_TRI_OBJECT:
    case LIB3DS_OBJECT_NODE_TAG:
    case LIB3DS_CAMERA_NODE_TAG:
    case LIB3DS_TARGET_NODE_TAG:
    case LIB3DS_LIGHT_NODE_TAG:
    case LIB3DS_SPOTLIGHT_NODE_TAG:
        return data;
    case LIB3DS_NAMED_OBJECT:
        // Sub-chunks follow the name's terminator. If there is none before the end, the result is
        // end + 1, and walk finds no room for a chunk there.
        while (data < end && b[data])
            data++;
        return data + 1;
    case LIB3DS_FACE_ARRAY:
        // A 2-byte face count comes first, then 8 bytes a face (three point indices and the
        // flags), so 4 faces put the sub-chunks at data + 34.
        return data + 2 + 8 * size_t(get_word(b, data));
    case LIB3DS_N_CAMERA:
        return data + 32;
    default:
        return 0;
    }
}

// Lists a parent before its children, and ends the current level quietly at a chunk whose size
// can't be right.
void walk(const Bytes &b, size_t pos, size_t end, std::vector<ChunkAt> &out)
{
    while (pos + 6 <= end) {
        uint16_t id = get_word(b, pos);
        size_t size = get_dword(b, pos + 2);
        // The size counts the header, so less than 6 is invalid; a size of 0 would also keep the
        // loop at the same position forever.
        if (size < 6 || pos + size > end)
            return;
        size_t sub = children_at(b, id, pos, pos + size);
        out.push_back({id, pos, size, sub ? sub : pos + 6});
        if (sub)
            walk(b, sub, pos + size, out);
        pos += size;
    }
}

}  // namespace

Lib3dsFile *fixture_file(int frames)
{
    Lib3dsFile *file = lib3ds_file_new();
    file->frames = frames;
    file->segment_to = frames;
    return file;
}

void fixture_camera(Lib3dsFile *file, const char *name, bool camera_node, bool target_node)
{
    Lib3dsCamera *camera = lib3ds_camera_new(name);
    camera->position[1] = -10.0f;
    camera->fov = 45.0f;
    lib3ds_file_insert_camera(file, camera);
    if (camera_node) {
        Lib3dsNode *node = fixture_node(file, LIB3DS_CAMERA_NODE, name);
        // Two different positions make the camera move, so poses evaluated at different frames can
        // be told apart.
        add_lin3_key(node->data.camera.pos_track, 0, 0.0f, -10.0f, 0.0f);
        add_lin3_key(node->data.camera.pos_track, 100, 0.0f, -20.0f, 0.0f);
    }
    if (target_node)
        fixture_node(file, LIB3DS_TARGET_NODE, name);
}

Lib3dsMesh *fixture_mesh(Lib3dsFile *file, const char *name, int triangles)
{
    Lib3dsMesh *mesh = lib3ds_mesh_new(name);
    lib3ds_matrix_identity(mesh->matrix);
    // With 0 triangles the mesh keeps its name and matrix but gets no point or face list.
    if (triangles > 0) {
        lib3ds_mesh_new_point_list(mesh, 3 * triangles);
        lib3ds_mesh_new_face_list(mesh, triangles);
        for (int t = 0; t < triangles; t++) {
            // Steps of 0.5 with a width of 0.4 keep the triangles apart: the first spans x from
            // -2.0 to -1.6, the second from -1.5 to -1.1.
            float x = -2.0f + 0.5f * t;
            float corners[3][3] = {{x, 0, 0}, {x + 0.4f, 0, 0}, {x, 0, 0.4f}};
            for (int j = 0; j < 3; j++) {
                memcpy(mesh->pointL[3 * t + j].pos, corners[j], sizeof corners[j]);
                // Triangle 2 uses points 6, 7 and 8. The indices are 16-bit, which limits a mesh
                // to 21845 triangles.
                mesh->faceL[t].points[j] = Lib3dsWord(3 * t + j);
            }
        }
    }
    lib3ds_file_insert_mesh(file, mesh);
    return mesh;
}

Lib3dsNode *fixture_node(Lib3dsFile *file, Lib3dsNodeTypes type, const char *name,
                         Lib3dsNode *parent)
{
    Lib3dsNode *node = nullptr;
    switch (type) {
    case LIB3DS_CAMERA_NODE: node = lib3ds_node_new_camera(); break;
    case LIB3DS_TARGET_NODE: node = lib3ds_node_new_target(); break;
    case LIB3DS_LIGHT_NODE: node = lib3ds_node_new_light(); break;
    case LIB3DS_SPOT_NODE: node = lib3ds_node_new_spot(); break;
    default: node = lib3ds_node_new_object(); break;
    }
    // A name too long for the node's array is cut, not written past its end.
    snprintf(node->name, sizeof node->name, "%s", name);
    // Counting before the insert gives 0 for the first node. Children count as well, or a node
    // added after a nested one would repeat an id.
    node->node_id = Lib3dsWord(count_nodes(file->nodes));
    // Must be set before the insert, which finds the parent by this id; 0xFFFF stands for no
    // parent.
    node->parent_id = parent ? parent->node_id : 0xFFFF;
    if (type == LIB3DS_OBJECT_NODE)
        add_lin3_key(node->data.object.scl_track, 0, 1.0f, 1.0f, 1.0f);
    lib3ds_file_insert_node(file, node);
    return node;
}

Lib3dsFile *fixture_rich_file(void)
{
    Lib3dsFile *file = fixture_file(100);

    Lib3dsMaterial *material = lib3ds_material_new();
    strcpy(material->name, "stone");
    strcpy(material->texture1_map.name, "stone.tga");
    material->texture1_map.percent = 1.0f;
    strcpy(material->bump_map.name, "bump.tga");
    lib3ds_file_insert_material(file, material);

    Lib3dsMesh *mesh = fixture_mesh(file, "box", 4);
    lib3ds_mesh_new_texel_list(mesh, mesh->points);
    lib3ds_mesh_new_flag_list(mesh, mesh->points);
    for (Lib3dsDword i = 0; i < mesh->faces; i++) {
        // Faces 0 and 2 get the material and 1 and 3 get none, so the material group covers part
        // of the mesh.
        if (i % 2 == 0)
            strcpy(mesh->faceL[i].material, "stone");
        mesh->faceL[i].smoothing = 1;
    }
    fixture_mesh(file, "flat", 1);

    fixture_camera(file, "cam");

    Lib3dsLight *light = lib3ds_light_new("spot");
    light->spot_light = LIB3DS_TRUE;
    light->spot[1] = 5.0f;
    light->hot_spot = 20.0f;
    light->fall_off = 30.0f;
    lib3ds_file_insert_light(file, light);

    file->background.bitmap.use = LIB3DS_TRUE;
    strcpy(file->background.bitmap.name, "sky.tga");
    file->background.solid.use = LIB3DS_TRUE;
    file->background.gradient.use = LIB3DS_TRUE;
    file->atmosphere.fog.use = LIB3DS_TRUE;
    file->atmosphere.layer_fog.use = LIB3DS_TRUE;
    file->atmosphere.dist_cue.use = LIB3DS_TRUE;

    Lib3dsNode *box = fixture_node(file, LIB3DS_OBJECT_NODE, "box");
    add_lin3_key(box->data.object.pos_track, 0, 0.0f, 0.0f, 0.0f);
    add_lin3_key(box->data.object.pos_track, 50, 1.0f, 2.0f, 3.0f);
    // keyL is the key at frame 0, the first in order. Spline values are written just for the flags
    // set, so this key takes more bytes than the one at frame 50.
    box->data.object.pos_track.keyL->tcb.flags = LIB3DS_USE_TENSION | LIB3DS_USE_EASE_FROM;
    box->data.object.pos_track.keyL->tcb.tens = 0.5f;
    Lib3dsQuatKey *turn = lib3ds_quat_key_new();
    turn->tcb.frame = 0;
    turn->axis[2] = 1.0f;
    turn->angle = 0.5f;
    lib3ds_quat_track_insert(&box->data.object.rot_track, turn);
    Lib3dsMorphKey *morph = lib3ds_morph_key_new();
    strcpy(morph->name, "box");
    lib3ds_morph_track_insert(&box->data.object.morph_track, morph);
    Lib3dsBoolKey *hide = lib3ds_bool_key_new();
    hide->tcb.frame = 80;
    lib3ds_bool_track_insert(&box->data.object.hide_track, hide);
    // A child of "box": it gets id 3, after camera, target and box, and the lamp below gets 4.
    fixture_node(file, LIB3DS_OBJECT_NODE, "flat", box);
    Lib3dsNode *lamp = fixture_node(file, LIB3DS_LIGHT_NODE, "spot");
    add_lin3_key(lamp->data.light.pos_track, 0, 1.0f, 1.0f, 1.0f);
    fixture_node(file, LIB3DS_SPOT_NODE, "spot");
    return file;
}

Bytes fixture_bytes(Lib3dsFile *file)
{
    MemoryWriter writer;
    Lib3dsIo *io =
        lib3ds_io_new(&writer, writer_error, writer_seek, writer_tell, writer_read, writer_write);
    // EXPECT, because ASSERT can't be used in a function that returns a value; after a failed
    // write the bytes written so far are returned.
    EXPECT_TRUE(lib3ds_file_write(file, io));
    lib3ds_io_free(io);
    return writer.bytes;
}

std::vector<ChunkAt> fixture_chunks(const Bytes &bytes)
{
    std::vector<ChunkAt> chunks;
    walk(bytes, 0, bytes.size(), chunks);
    return chunks;
}

ChunkAt fixture_chunk(const Bytes &bytes, uint16_t id, int n)
{
    // n drops only on a matching id: for n = 1 the first match lowers it to 0 and the second is
    // returned.
    for (const ChunkAt &c : fixture_chunks(bytes))
        if (c.id == id && n-- == 0)
            return c;
    ADD_FAILURE() << "no chunk " << std::hex << id;
    return {0, 0, 0, 0};
}

// Low byte first: 0x60 0x41 reads as 0x4160. at() throws when the offset is out of range.
uint16_t get_word(const Bytes &b, size_t o) { return uint16_t(b.at(o) | b.at(o + 1) << 8); }

// The high word is widened before the shift, as 0x8000 or more would otherwise run into the sign
// bit of an int.
uint32_t get_dword(const Bytes &b, size_t o) { return get_word(b, o) | uint32_t(get_word(b, o + 2)) << 16; }

void put_word(Bytes &b, size_t o, uint16_t v)
{
    b.at(o) = uint8_t(v);
    b.at(o + 1) = uint8_t(v >> 8);
}

void put_dword(Bytes &b, size_t o, uint32_t v)
{
    put_word(b, o, uint16_t(v));
    put_word(b, o + 2, uint16_t(v >> 16));
}

Bytes chunk(uint16_t id, std::initializer_list<Bytes> contents)
{
    // Leaves room for the header, filled in once the contents are in and the total is known; a
    // single le16 gives a size of 8.
    Bytes out(6);
    for (const Bytes &c : contents)
        out.insert(out.end(), c.begin(), c.end());
    put_word(out, 0, id);
    put_dword(out, 2, uint32_t(out.size()));
    return out;
}

Bytes le16(uint16_t value) { return {uint8_t(value), uint8_t(value >> 8)}; }

Bytes text(const std::string &name)
{
    Bytes out(name.begin(), name.end());
    out.push_back(0);
    return out;
}

void write_bytes(const std::string &path, const Bytes &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    // A failed ASSERT leaves just this function; the calling test goes on.
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}
