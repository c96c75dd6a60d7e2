// The check of 3DS bytes before lib3ds reads them: what lib3ds writes passes and loads, and
// damaged variants of it are refused for the right reason.
#include <lib3ds/camera.h>
#include <lib3ds/chunk.h>
#include <lib3ds/mesh.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <unistd.h>

#include "render/scene_check.h"
#include "scene_fixture.h"

namespace {

// Builds and serialises the scene on the first call only. Each caller gets its own copy, so a test
// can damage the bytes without spoiling them for the next.
Bytes rich_bytes()
{
    static const Bytes bytes = [] {
        Lib3dsFile *file = fixture_rich_file();
        Bytes b = fixture_bytes(file);
        lib3ds_file_free(file);
        return b;
    }();
    return bytes;
}

// The node header and node id chunks of the keyframer node of that type and name.
struct NodeChunks {
    ChunkAt id;
    ChunkAt header;
};

// Walks the chunks in file order, remembering the latest node tag and the latest id chunk, and
// stops at the header that matches. This relies on a node's id chunk standing before its header.
// Name alone is not enough: the camera and its target are both called "cam".
NodeChunks node_chunks(const Bytes &b, uint16_t tag, const char *name)
{
    uint16_t current = 0;
    ChunkAt id{};
    for (const ChunkAt &c : fixture_chunks(b)) {
        if (c.id >= LIB3DS_AMBIENT_NODE_TAG && c.id <= LIB3DS_SPOTLIGHT_NODE_TAG)
            current = c.id;
        if (c.id == LIB3DS_NODE_ID)
            id = c;
        // Six bytes of chunk header, a two-byte id and a four-byte size, stand before the payload,
        // which here begins with the zero-terminated name.
        if (c.id == LIB3DS_NODE_HDR && current == tag &&
            strcmp(reinterpret_cast<const char *>(&b[c.offset + 6]), name) == 0)
            return {id, c};
    }
    // Records the failure without leaving the function, since an ASSERT cannot be used where a
    // value is returned. The caller then works on empty chunks at offset 0, so read this message
    // before any that follow.
    ADD_FAILURE() << "no node " << name;
    return {};
}

// Steps over the chunk header, the name with its terminator and four bytes of flags. For "cam"
// that is 6 + 4 + 4, so the parent word is 14 bytes into the chunk.
size_t parent_at(const Bytes &b, const ChunkAt &header)
{
    return header.offset + 6 + strlen(reinterpret_cast<const char *>(&b[header.offset + 6])) + 1 + 4;
}

// Overwrites the word in place; no chunk size changes, so the parent link is the only thing wrong
// afterwards.
void set_parent(Bytes &b, uint16_t tag, const char *name, uint16_t parent)
{
    put_word(b, parent_at(b, node_chunks(b, tag, name).header), parent);
}

uint16_t node_id(const Bytes &b, uint16_t tag, const char *name)
{
    return get_word(b, node_chunks(b, tag, name).id.offset + 6);
}

// Starts from bytes that pass the check and breaks one thing, so the expected fault can only come
// from that damage.
struct DamageCase {
    const char *name;
    std::function<void(Bytes &)> damage;
    SceneFault fault;
};

// Offsets count from the start of a chunk: id at 0, size at 2, payload at 6. The size includes
// those six bytes, which is why 0 and 5 are both out of bounds. Counts open the payload of point,
// face and texture coordinate lists.
const DamageCase damage_cases[] = {
    {"sub-chunk of size 0",
     [](Bytes &b) { put_dword(b, fixture_chunk(b, LIB3DS_MESH_MATRIX).offset + 2, 0); },
     SCENE_CHUNK_BOUNDS},
    {"sub-chunk of size 5",
     [](Bytes &b) { put_dword(b, fixture_chunk(b, LIB3DS_MESH_MATRIX).offset + 2, 5); },
     SCENE_CHUNK_BOUNDS},
    {"last sub-chunk reaching past its parent",
     [](Bytes &b) {
         ChunkAt faces = fixture_chunk(b, LIB3DS_FACE_ARRAY);
         // Grows the chunk by two bytes while its parent keeps its size, the smallest kind of
         // overrun a word can make.
         put_dword(b, faces.offset + 2, uint32_t(faces.size + 2));
     },
     SCENE_CHUNK_BOUNDS},
    {"file cut inside the face list",
     [](Bytes &b) { b.resize(fixture_chunk(b, LIB3DS_FACE_ARRAY).offset + 20); },
     SCENE_CHUNK_BOUNDS},
    {"file cut inside a chunk header", [](Bytes &b) { b.resize(3); }, SCENE_NOT_3DS},
    {"not a 3DS file", [](Bytes &b) { put_word(b, 0, 0x1234); }, SCENE_NOT_3DS},
    {"point count past its chunk",
     [](Bytes &b) {
         size_t at = fixture_chunk(b, LIB3DS_POINT_ARRAY).offset + 6;
         // One more than the chunk holds, so the check must compare the count with the bytes
         // present and not just with some upper limit.
         put_word(b, at, uint16_t(get_word(b, at) + 1));
     },
     SCENE_COUNT},
    {"face count past its chunk",
     [](Bytes &b) { put_word(b, fixture_chunk(b, LIB3DS_FACE_ARRAY).offset + 6, 0xFFFF); },
     SCENE_COUNT},
    {"texture coordinate count past its chunk",
     [](Bytes &b) {
         size_t at = fixture_chunk(b, LIB3DS_TEX_VERTS).offset + 6;
         put_word(b, at, uint16_t(get_word(b, at) + 1));
     },
     SCENE_COUNT},
    {"face corner past the point list",
     [](Bytes &b) {
         size_t points = get_word(b, fixture_chunk(b, LIB3DS_POINT_ARRAY).offset + 6);
         // Third corner of the second face: 8 bytes of chunk header and count, 8 for the first
         // face with its flags, then 4 for two corners. Indices start at 0, so the point count
         // itself is the first one out of range.
         put_word(b, fixture_chunk(b, LIB3DS_FACE_ARRAY).offset + 8 + 8 + 4, uint16_t(points));
     },
     SCENE_CORNER_INDEX},
    {"material group face past the face list",
     [](Bytes &b) {
         size_t faces = get_word(b, fixture_chunk(b, LIB3DS_FACE_ARRAY).offset + 6);
         // The group's payload opens with the material name and its terminator; the face count
         // follows, and the first face index two bytes later.
         size_t at = fixture_chunk(b, LIB3DS_MSH_MAT_GROUP).offset + 6 + strlen("stone") + 1;
         put_word(b, at + 2, uint16_t(faces));
     },
     SCENE_GROUP_INDEX},
    {"material group count past its chunk",
     [](Bytes &b) {
         size_t at = fixture_chunk(b, LIB3DS_MSH_MAT_GROUP).offset + 6 + strlen("stone") + 1;
         // The indices for 100 faces would take 200 bytes.
         put_word(b, at, 100);
     },
     SCENE_COUNT},
    {"material name without terminator",
     [](Bytes &b) {
         ChunkAt name = fixture_chunk(b, LIB3DS_MAT_NAME);
         // The last byte of the chunk is the name's terminator; without it a reader would run on
         // into the next chunk.
         b[name.offset + name.size - 1] = 'x';
     },
     SCENE_NAME},
    {"track keys past their chunk",
     [](Bytes &b) {
         // The key count of a track comes after the chunk header and ten more bytes.
         size_t at = fixture_chunk(b, LIB3DS_POS_TRACK_TAG).offset + 6 + 10;
         put_dword(b, at, get_dword(b, at) + 1);
     },
     SCENE_COUNT},
    {"node that is its own parent",
     [](Bytes &b) {
         set_parent(b, LIB3DS_OBJECT_NODE_TAG, "box", node_id(b, LIB3DS_OBJECT_NODE_TAG, "box"));
     },
     SCENE_NODE_PARENT},
    {"two nodes of one id",
     [](Bytes &b) {
         // Camera and target share a name, so the tag picks the node. With equal ids a parent id
         // would no longer name one node.
         put_word(b, node_chunks(b, LIB3DS_TARGET_NODE_TAG, "cam").id.offset + 6,
                  node_id(b, LIB3DS_CAMERA_NODE_TAG, "cam"));
     },
     SCENE_NODE_PARENT},
    {"node without its header",
     [](Bytes &b) { put_word(b, node_chunks(b, LIB3DS_TARGET_NODE_TAG, "cam").header.offset, 0xB0FF); },
     SCENE_NODE_PARENT},
    {"nodes that are each other's parent",
     [](Bytes &b) {
         // Both ids are read before either parent is written. The result is a loop, camera to
         // target to camera, with no root to end a walk up the parents.
         uint16_t camera = node_id(b, LIB3DS_CAMERA_NODE_TAG, "cam");
         uint16_t target = node_id(b, LIB3DS_TARGET_NODE_TAG, "cam");
         set_parent(b, LIB3DS_CAMERA_NODE_TAG, "cam", target);
         set_parent(b, LIB3DS_TARGET_NODE_TAG, "cam", camera);
     },
     SCENE_NODE_PARENT},
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const DamageCase &c, std::ostream *out) { *out << c.name; }

class DamagedFile : public testing::TestWithParam<DamageCase> {};

// Asks twice: the check alone, then the reader, which must return null and pass on the same fault.
TEST_P(DamagedFile, IsRefusedForItsFault)
{
    Bytes bytes = rich_bytes();
    GetParam().damage(bytes);
    EXPECT_EQ(check_scene_bytes(bytes.data(), bytes.size()), GetParam().fault);
    // Starts at SCENE_OK, so the comparison below fails unless the reader really stores the fault.
    SceneFault fault = SCENE_OK;
    EXPECT_EQ(read_scene_bytes(bytes.data(), bytes.size(), &fault), nullptr);
    EXPECT_EQ(fault, GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFile, testing::ValuesIn(damage_cases),
                         [](const testing::TestParamInfo<DamageCase> &info) {
                             // GoogleTest test names may hold only letters, digits and
                             // underscores: "sub-chunk of size 0" becomes "sub_chunk_of_size_0".
                             // Two case names that differ only in punctuation would collide.
                             std::string name;
                             for (const char *p = info.param.name; *p; p++)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(SceneCheck, AcceptsWhatLib3dsWritesAndLoadsIt)
{
    Bytes bytes = rich_bytes();
    ASSERT_EQ(check_scene_bytes(bytes.data(), bytes.size()), SCENE_OK);
    // Starts at a fault, so SCENE_OK below has to be written by the reader.
    SceneFault fault = SCENE_LOAD;
    Lib3dsFile *file = read_scene_bytes(bytes.data(), bytes.size(), &fault);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fault, SCENE_OK);
    EXPECT_EQ(file->frames, 100);
    Lib3dsMesh *box = lib3ds_file_mesh_by_name(file, "box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->faces, 4u);
    EXPECT_EQ(box->points, 12u);
    EXPECT_EQ(box->texels, 12u);
    EXPECT_STREQ(box->faceL[2].material, "stone");
    EXPECT_FLOAT_EQ(box->pointL[4].pos[0], -1.1f);
    ASSERT_NE(file->cameras, nullptr);
    EXPECT_STREQ(file->cameras->name, "cam");
    Lib3dsNode *flat = lib3ds_file_node_by_name(file, "flat", LIB3DS_OBJECT_NODE);
    ASSERT_NE(flat, nullptr);
    // The file stores the parent as an id; a pointer to "box" shows that the link was resolved on
    // loading.
    ASSERT_NE(flat->parent, nullptr);
    EXPECT_STREQ(flat->parent->name, "box");
    lib3ds_file_free(file);
}

TEST(SceneCheck, LoadsAFileFromDiskAndReportsAMissingOne)
{
    // A writable array, because mkdtemp replaces the X's in place with the name it made.
    char dir[] = "/tmp/scene_check_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/scene.3ds";
    write_bytes(path, rich_bytes());
    SceneFault fault = SCENE_LOAD;
    Lib3dsFile *file = load_scene_file(path.c_str(), &fault);
    // EXPECT and not ASSERT, so that the missing-file half and the removal of the directory still
    // run after a failure.
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(fault, SCENE_OK);
    if (file)
        lib3ds_file_free(file);
    EXPECT_EQ(load_scene_file((std::string(dir) + "/none.3ds").c_str(), &fault), nullptr);
    EXPECT_EQ(fault, SCENE_UNREADABLE);
    // The file goes first, as rmdir removes only an empty directory.
    unlink(path.c_str());
    rmdir(dir);
}

// The count, then 12 zero bytes for each point: points(3) is 38 bytes. The cases using it depend
// on counts and indices, so the positions can all be zero.
Bytes points(uint16_t count)
{
    Bytes out = le16(count);
    out.resize(2 + 12 * size_t(count));
    return out;
}

// Takes corners in groups of three and adds two zero bytes of flags after each third one:
// faces({0, 1, 2}) is 10 bytes. An empty list gives just the count 0. The length should be a
// multiple of three, since the count is rounded down.
Bytes faces(const std::vector<uint16_t> &corners)
{
    Bytes out = le16(uint16_t(corners.size() / 3));
    int i = 0;
    for (uint16_t c : corners) {
        Bytes w = le16(c);
        out.insert(out.end(), w.begin(), w.end());
        if (++i % 3 == 0)
            out.insert(out.end(), {0, 0});
    }
    return out;
}

Bytes mesh_file(std::initializer_list<Bytes> mesh_chunks)
{
    // Room for the chunk header, filled in once the sub-chunks are appended and the total size is
    // known.
    Bytes mesh(6);
    for (const Bytes &c : mesh_chunks)
        mesh.insert(mesh.end(), c.begin(), c.end());
    put_word(mesh, 0, LIB3DS_N_TRI_OBJECT);
    put_dword(mesh, 2, uint32_t(mesh.size()));
    // The mesh sits where a 3DS file keeps it: inside a named object, after the object's name,
    // within the model data.
    return chunk(LIB3DS_M3DMAGIC, {chunk(LIB3DS_MDATA, {chunk(LIB3DS_NAMED_OBJECT, {text("m"), mesh})})});
}

// A fan of n faces around point 0.
Bytes fan_file(uint16_t n)
{
    std::vector<uint16_t> corners;
    // The remainder closes the fan: for n = 4 the last face is 0, 4, 1. Point 0 is then used by n
    // corners and each rim point by two, so point 0 alone reaches the limit being tested. There
    // are n + 1 points.
    for (uint16_t i = 0; i < n; i++)
        corners.insert(corners.end(), {0, uint16_t(1 + i), uint16_t(1 + (i + 1) % n)});
    return mesh_file({chunk(LIB3DS_POINT_ARRAY, {points(uint16_t(n + 1))}),
                      chunk(LIB3DS_FACE_ARRAY, {faces(corners)})});
}

Bytes material_named(const std::string &name)
{
    return chunk(LIB3DS_M3DMAGIC,
                 {chunk(LIB3DS_MDATA, {chunk(LIB3DS_MAT_ENTRY, {chunk(LIB3DS_MAT_NAME, {text(name)})})})});
}

// Gives levels + 2 chunks inside one another: the main chunk, `levels` model data chunks and the
// innermost version chunk.
Bytes nested(int levels)
{
    Bytes inner = chunk(LIB3DS_MESH_VERSION, {le16(3), le16(0)});
    for (int i = 0; i < levels; i++)
        inner = chunk(LIB3DS_MDATA, {inner});
    return chunk(LIB3DS_M3DMAGIC, {inner});
}

struct HandMadeCase {
    const char *name;
    Bytes bytes;
    SceneFault fault;
};

TEST(SceneCheck, HandMadeFiles)
{
    // Corners can only be judged once the whole mesh is seen, as the points may follow the faces.
    // A second point list could shrink the first, 3 points to 1 here, below corners already
    // accepted. Smoothing needs four bytes per face, so one entry for two faces is short. Limits
    // are tested in pairs, last value accepted and first refused: 63 letters and a terminator fill
    // 64 bytes, 64 letters do not fit.
    const HandMadeCase cases[] = {
        {"points after the faces", mesh_file({chunk(LIB3DS_FACE_ARRAY, {faces({0, 1, 2})}), chunk(LIB3DS_POINT_ARRAY, {points(3)})}), SCENE_OK},
        {"corner past points that follow", mesh_file({chunk(LIB3DS_FACE_ARRAY, {faces({0, 1, 2})}), chunk(LIB3DS_POINT_ARRAY, {points(2)})}), SCENE_CORNER_INDEX},
        {"faces without points", mesh_file({chunk(LIB3DS_FACE_ARRAY, {faces({0, 0, 0})})}), SCENE_CORNER_INDEX},
        {"no faces, no points", mesh_file({chunk(LIB3DS_FACE_ARRAY, {faces({})})}), SCENE_OK},
        {"second point list", mesh_file({chunk(LIB3DS_POINT_ARRAY, {points(3)}), chunk(LIB3DS_FACE_ARRAY, {faces({0, 1, 2})}), chunk(LIB3DS_POINT_ARRAY, {points(1)})}), SCENE_DUPLICATE},
        {"second face list", mesh_file({chunk(LIB3DS_POINT_ARRAY, {points(3)}), chunk(LIB3DS_FACE_ARRAY, {faces({0, 1, 2})}), chunk(LIB3DS_FACE_ARRAY, {faces({0, 1, 2})})}), SCENE_DUPLICATE},
        {"smoothing shorter than the faces", mesh_file({chunk(LIB3DS_POINT_ARRAY, {points(3)}), chunk(LIB3DS_FACE_ARRAY, {faces({0, 1, 2, 0, 1, 2}), chunk(LIB3DS_SMOOTH_GROUP, {le16(1), le16(0)})})}), SCENE_COUNT},
        {"point at the limit of corners", fan_file(scene_max_corners_per_point), SCENE_OK},
        {"point at more corners", fan_file(scene_max_corners_per_point + 1), SCENE_SHARED_POINT},
        {"bytes after the last sub-chunk", chunk(LIB3DS_M3DMAGIC, {chunk(LIB3DS_MDATA), Bytes{1, 2, 3}}), SCENE_CHUNK_BOUNDS},
        {"name of 63 letters", material_named(std::string(63, 'a')), SCENE_OK},
        {"name of 64 letters", material_named(std::string(64, 'a')), SCENE_NAME},
        {"nesting at the limit", nested(scene_max_depth - 1), SCENE_OK},
        {"nesting past the limit", nested(scene_max_depth), SCENE_TOO_DEEP},
    };
    for (const HandMadeCase &c : cases)
        EXPECT_EQ(check_scene_bytes(c.bytes.data(), c.bytes.size()), c.fault) << c.name;
}

}  // namespace

namespace {

// The show's own scene files, once the content build has written them, pass the check.
TEST(SceneCheck, ShowScenesPass)
{
    int found = 0;
    for (int i = 1; i <= 4; i++) {
        std::string path = std::string(VANTREL_SHOW_DIR) + "/datas/scene" + std::to_string(i) + ".3ds";
        // An absent scene is passed over, so a partly built set is tested with the files it has.
        if (access(path.c_str(), R_OK) != 0)
            continue;
        found++;
        SceneFault fault = SCENE_LOAD;
        Lib3dsFile *file = load_scene_file(path.c_str(), &fault);
        EXPECT_EQ(fault, SCENE_OK) << path;
        if (file)
            lib3ds_file_free(file);
    }
    // With no file at all the test reports itself as skipped, since passing would suggest that
    // scenes had been checked.
    if (found == 0)
        GTEST_SKIP() << "no scene files in " << VANTREL_SHOW_DIR << "/datas";
}

}  // namespace
