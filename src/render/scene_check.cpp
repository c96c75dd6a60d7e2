// Checking a 3DS file's bytes before lib3ds reads them, and reading them from memory.
#include "render/scene_check.h"

#include <lib3ds/chunk.h>
#include <lib3ds/io.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Doubles as "no parent" in a node header. Nodes with this id are left out of the table in
// check_node_parents, so a walk up the parents ends on it.
constexpr uint16_t no_node_id = 0xFFFF;

// Tallies of one mesh object, filled as its point and face lists are met in either order and
// compared once its sub-chunks are done.
struct MeshCheck {
    int point_lists = 0;
    int face_lists = 0;
    uint32_t points = 0;
    uint32_t faces = 0;
    uint32_t highest_corner = 0;
};

struct NodeCheck {
    uint16_t id = no_node_id;
    uint16_t parent = no_node_id;
    bool header = false;
};

// State of one walk over the file. `mesh` and `node` point at locals of the enclosing check_chunk
// call and are null outside such a chunk; the case that sets one puts the outer value back before
// it returns, so no pointer outlives its target.
struct SceneCheck {
    const unsigned char *data;
    std::vector<NodeCheck> nodes;
    MeshCheck *mesh = nullptr;
    NodeCheck *node = nullptr;
    uint32_t faces = 0;  // face count of the face list being walked
    // Counts node chunks in file order and supplies the default ids; as a 16-bit value it wraps
    // after 65536 nodes.
    uint16_t node_tags = 0;
};

// Little-endian, put together byte by byte so that neither alignment nor host byte order matters:
// bytes 34 12 give 0x1234.
uint16_t word_at(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }

uint32_t dword_at(const unsigned char *p)
{
    // Widened before shifting: a top byte of 0x80 or more would otherwise be shifted into the sign
    // bit of an int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A zero-terminated name of at most limit bytes with its terminator, inside [pos, end).
// Sets pos past the terminator.
bool skip_name(const unsigned char *data, size_t &pos, size_t end, size_t limit)
{
    // The search stops at the nearer of the chunk's end and the limit, so a limit of 64 allows 63
    // characters. With pos at end nothing is searched and the name fails; pos is left alone on
    // failure.
    const void *zero = memchr(data + pos, 0, std::min(end - pos, limit));
    if (!zero)
        return false;
    pos = size_t(static_cast<const unsigned char *>(zero) - data) + 1;
    return true;
}

// Declared ahead because check_chunk and check_children call each other, one level of depth per
// nesting.
SceneFault check_children(SceneCheck &check, size_t pos, size_t end, int depth);

// Keys of a keyframe track: a fixed header, then per key a frame, flags, one float per flag
// bit set, and the value; a morph key's value is an object name.
SceneFault check_track(const unsigned char *data, size_t pos, size_t end, uint16_t chunk)
{
    size_t value_size = 0;
    switch (chunk) {
    case LIB3DS_POS_TRACK_TAG:
    case LIB3DS_SCL_TRACK_TAG:
    case LIB3DS_COL_TRACK_TAG: value_size = 12; break;
    case LIB3DS_ROT_TRACK_TAG: value_size = 16; break;
    case LIB3DS_FOV_TRACK_TAG:
    case LIB3DS_ROLL_TRACK_TAG:
    case LIB3DS_HOT_TRACK_TAG:
    case LIB3DS_FALL_TRACK_TAG: value_size = 4; break;
    default: break;  // hide track: no value; morph track: a name
    }
    // The header is 14 bytes with the key count in its last four. Here and below, the room left is
    // tested before pos moves, so end - pos cannot wrap.
    if (end - pos < 14)
        return SCENE_COUNT;
    // Read as signed, so a stored count of 0x80000000 or more comes out negative and is refused.
    int32_t keys = int32_t(dword_at(data + pos + 10));
    if (keys < 0)
        return SCENE_COUNT;
    pos += 14;
    for (int32_t k = 0; k < keys; k++) {
        // A key takes at least these 6 bytes, so a huge key count runs out of data and fails
        // instead of looping for long.
        if (end - pos < 6)
            return SCENE_COUNT;
        // The low five flag bits count, 4 bytes for one that is set. Flags 0x0003 give 8 bytes, so
        // a position key is then 6 + 8 + 12 = 26 bytes long.
        size_t spline = 4 * size_t(std::popcount(unsigned(word_at(data + pos + 4) & 0x1F)));
        pos += 6;
        if (end - pos < spline)
            return SCENE_COUNT;
        pos += spline;
        if (chunk == LIB3DS_MORPH_TRACK_TAG) {
            if (!skip_name(data, pos, end, 64))
                return SCENE_NAME;
        } else {
            if (end - pos < value_size)
                return SCENE_COUNT;
            pos += value_size;
        }
    }
    // Bytes left over after the last key are accepted.
    return SCENE_OK;
}

// One chunk of total size `size` at `start`, known to lie inside its parent.
SceneFault check_chunk(SceneCheck &check, size_t start, size_t size, int depth)
{
    const unsigned char *data = check.data;
    const uint16_t chunk = word_at(data + start);
    // The stored size includes the 6-byte header (a 2-byte id and a 4-byte size). Callers pass a
    // size of at least 6, so length cannot wrap below zero.
    size_t pos = start + 6;
    const size_t end = start + size;
    const size_t length = end - pos;

    switch (chunk) {
    // Chunks made only of sub-chunks.
    case LIB3DS_M3DMAGIC:
    case LIB3DS_MLIBMAGIC:
    case LIB3DS_CMAGIC:
    case LIB3DS_MDATA:
    case LIB3DS_KFDATA:
    case LIB3DS_MAT_ENTRY:
    case LIB3DS_AMBIENT_LIGHT:
    case LIB3DS_SOLID_BGND:
    case LIB3DS_DEFAULT_VIEW:
    case LIB3DS_MAT_AMBIENT:
    case LIB3DS_MAT_DIFFUSE:
    case LIB3DS_MAT_SPECULAR:
    case LIB3DS_MAT_SHININESS:
    case LIB3DS_MAT_SHIN2PCT:
    case LIB3DS_MAT_TRANSPARENCY:
    case LIB3DS_MAT_XPFALL:
    case LIB3DS_MAT_REFBLUR:
    case LIB3DS_MAT_SELF_ILPCT:
    case LIB3DS_MAT_TEXMAP:
    case LIB3DS_MAT_TEXMASK:
    case LIB3DS_MAT_TEX2MAP:
    case LIB3DS_MAT_TEX2MASK:
    case LIB3DS_MAT_OPACMAP:
    case LIB3DS_MAT_OPACMASK:
    case LIB3DS_MAT_BUMPMAP:
    case LIB3DS_MAT_BUMPMASK:
    case LIB3DS_MAT_SPECMAP:
    case LIB3DS_MAT_SPECMASK:
    case LIB3DS_MAT_SHINMAP:
    case LIB3DS_MAT_SHINMASK:
    case LIB3DS_MAT_SELFIMAP:
    case LIB3DS_MAT_SELFIMASK:
    case LIB3DS_MAT_REFLMAP:
    case LIB3DS_MAT_REFLMASK:
        return check_children(check, pos, end, depth + 1);

    // Fixed values, then sub-chunks.
    case LIB3DS_V_GRADIENT:
    case LIB3DS_FOG:
    case LIB3DS_LAYER_FOG:
    case LIB3DS_DISTANCE_CUE:
    case LIB3DS_VIEWPORT_LAYOUT:
    case LIB3DS_N_DIRECT_LIGHT:
    case LIB3DS_DL_SPOTLIGHT:
    case LIB3DS_N_CAMERA: {
        // Sub-chunks start right after the fixed values, so the walk must skip exactly this many
        // bytes. A camera chunk of total size 38 has length 32: it passes, with no sub-chunks.
        size_t fixed = chunk == LIB3DS_V_GRADIENT        ? 4
                       : chunk == LIB3DS_VIEWPORT_LAYOUT ? 14
                       : chunk == LIB3DS_N_DIRECT_LIGHT  ? 12
                       : chunk == LIB3DS_DL_SPOTLIGHT    ? 20
                       : chunk == LIB3DS_N_CAMERA        ? 32
                                                         : 16;
        if (length < fixed)
            return SCENE_COUNT;
        return check_children(check, pos + fixed, end, depth + 1);
    }

    case LIB3DS_NAMED_OBJECT:
        if (!skip_name(data, pos, end, 64))
            return SCENE_NAME;
        return check_children(check, pos, end, depth + 1);

    case LIB3DS_N_TRI_OBJECT: {
        // Lists met further down report into this local through check.mesh. The test for faces
        // below matters: a mesh with neither points nor faces has highest_corner 0 and points 0,
        // and would otherwise be refused.
        MeshCheck mesh;
        MeshCheck *outer = check.mesh;
        check.mesh = &mesh;
        SceneFault fault = check_children(check, pos, end, depth + 1);
        check.mesh = outer;
        if (fault != SCENE_OK)
            return fault;
        // The point list may follow the face list, so corners are compared once both are read.
        if (mesh.faces > 0 && mesh.highest_corner >= mesh.points)
            return SCENE_CORNER_INDEX;
        return SCENE_OK;
    }

    case LIB3DS_POINT_ARRAY:
    case LIB3DS_POINT_FLAG_ARRAY:
    case LIB3DS_TEX_VERTS: {
        if (length < 2)
            return SCENE_COUNT;
        uint32_t count = word_at(data + pos);
        size_t each = chunk == LIB3DS_POINT_ARRAY ? 12 : chunk == LIB3DS_TEX_VERTS ? 8 : 2;
        // The 2 counts the length word itself: 100 points need 2 + 100 * 12 = 1202 bytes. A longer
        // chunk passes.
        if (2 + count * each > length)
            return SCENE_COUNT;
        if (chunk == LIB3DS_POINT_ARRAY && check.mesh) {
            // lib3ds replaces the points of a mesh at a second list, behind the faces' back.
            if (++check.mesh->point_lists > 1)
                return SCENE_DUPLICATE;
            check.mesh->points = count;
        }
        return SCENE_OK;
    }

    case LIB3DS_MESH_MATRIX:
        // 48 bytes are the twelve floats of a 4 by 3 matrix.
        return length < 48 ? SCENE_COUNT : SCENE_OK;

    case LIB3DS_FACE_ARRAY: {
        if (length < 2)
            return SCENE_COUNT;
        uint32_t faces = word_at(data + pos);
        // A face is 8 bytes: three 2-byte corner indices and one more word, which is not examined
        // here.
        if (2 + size_t(faces) * 8 > length)
            return SCENE_COUNT;
        uint32_t highest = 0;
        // One counter for each possible 16-bit index, so corners[point] stays in range whatever
        // the file says; nothing is allocated for an empty list.
        std::vector<uint8_t> corners(faces > 0 ? 0x10000 : 0);
        for (uint32_t i = 0; i < faces; i++)
            for (int j = 0; j < 3; j++) {
                uint16_t point = word_at(data + pos + 2 + 8 * i + 2 * j);
                highest = std::max<uint32_t>(highest, point);
                // Counts corners, not faces: a face naming one point twice adds two. The counters
                // are bytes, so the limit has to stay below 255 for this test to be reachable.
                if (++corners[point] > scene_max_corners_per_point)
                    return SCENE_SHARED_POINT;
            }
        if (check.mesh) {
            if (++check.mesh->face_lists > 1)
                return SCENE_DUPLICATE;
            check.mesh->faces = faces;
            check.mesh->highest_corner = highest;
        }
        // The sub-chunks after the faces (material groups, smoothing groups) are measured against
        // this list's count. Outside a face list the count is 0.
        uint32_t outer = check.faces;
        check.faces = faces;
        SceneFault fault = check_children(check, pos + 2 + 8 * size_t(faces), end, depth + 1);
        check.faces = outer;
        return fault;
    }

    case LIB3DS_MSH_MAT_GROUP: {
        if (!skip_name(data, pos, end, 64))
            return SCENE_NAME;
        if (end - pos < 2)
            return SCENE_COUNT;
        uint32_t count = word_at(data + pos);
        pos += 2;
        if (size_t(count) * 2 > end - pos)
            return SCENE_COUNT;
        // Entries are face indices and must be below the face count. With a count of 0, a group
        // holding an entry is refused and an empty one passes.
        for (uint32_t i = 0; i < count; i++)
            if (word_at(data + pos + 2 * i) >= check.faces)
                return SCENE_GROUP_INDEX;
        return SCENE_OK;
    }

    case LIB3DS_SMOOTH_GROUP:
        // One 4-byte value per face of the enclosing list: 10 faces need 40 bytes.
        return size_t(check.faces) * 4 > length ? SCENE_COUNT : SCENE_OK;

    case LIB3DS_MSH_BOXMAP:
        for (int i = 0; i < 6; i++)
            if (!skip_name(data, pos, end, 64))
                return SCENE_NAME;
        return SCENE_OK;

    case LIB3DS_MAT_NAME:
    case LIB3DS_MAT_MAPNAME:
    case LIB3DS_BIT_MAP:
    case LIB3DS_DL_EXCLUDE:
    case LIB3DS_DL_SPOT_PROJECTOR:
    case LIB3DS_INSTANCE_NAME:
        return skip_name(data, pos, end, 64) ? SCENE_OK : SCENE_NAME;

    case LIB3DS_KFHDR:
        // Laid out as a 2-byte word, a name of at most 12 characters with its terminator, then 4
        // bytes.
        if (length < 2)
            return SCENE_COUNT;
        pos += 2;
        if (!skip_name(data, pos, end, 13))
            return SCENE_NAME;
        return end - pos < 4 ? SCENE_COUNT : SCENE_OK;

    case LIB3DS_AMBIENT_NODE_TAG:
    case LIB3DS_OBJECT_NODE_TAG:
    case LIB3DS_CAMERA_NODE_TAG:
    case LIB3DS_TARGET_NODE_TAG:
    case LIB3DS_LIGHT_NODE_TAG:
    case LIB3DS_L_TARGET_NODE_TAG:
    case LIB3DS_SPOTLIGHT_NODE_TAG: {
        // Without an id chunk lib3ds numbers a node by its place among the nodes.
        NodeCheck node;
        // Taken before the sub-chunks are walked, so that an id chunk among them can replace it.
        // The count goes up either way, which keeps later default ids in step with file position.
        node.id = check.node_tags++;
        NodeCheck *outer = check.node;
        check.node = &node;
        SceneFault fault = check_children(check, pos, end, depth + 1);
        check.node = outer;
        if (fault != SCENE_OK)
            return fault;
        // Without its header a node keeps lib3ds's parent 0, which may be itself.
        if (!node.header)
            return SCENE_NODE_PARENT;
        // Stored by value once its sub-chunks are read, when id and parent are final.
        check.nodes.push_back(node);
        return SCENE_OK;
    }

    case LIB3DS_NODE_ID:
        if (length < 2)
            return SCENE_COUNT;
        if (check.node)
            check.node->id = word_at(data + pos);
        return SCENE_OK;

    case LIB3DS_NODE_HDR:
        if (!skip_name(data, pos, end, 64))
            return SCENE_NAME;
        // Three words follow the name; the parent id is the third, at offset 4.
        if (end - pos < 6)
            return SCENE_COUNT;
        if (check.node) {
            check.node->parent = word_at(data + pos + 4);
            check.node->header = true;
        }
        return SCENE_OK;

    case LIB3DS_POS_TRACK_TAG:
    case LIB3DS_ROT_TRACK_TAG:
    case LIB3DS_SCL_TRACK_TAG:
    case LIB3DS_FOV_TRACK_TAG:
    case LIB3DS_ROLL_TRACK_TAG:
    case LIB3DS_COL_TRACK_TAG:
    case LIB3DS_MORPH_TRACK_TAG:
    case LIB3DS_HOT_TRACK_TAG:
    case LIB3DS_FALL_TRACK_TAG:
    case LIB3DS_HIDE_TRACK_TAG:
        return check_track(data, pos, end, chunk);

    default:
        // Read by lib3ds as plain values or skipped as unknown: only its bounds matter.
        return SCENE_OK;
    }
}

// The sub-chunks filling [pos, end) exactly, each at least a header long.
SceneFault check_children(SceneCheck &check, size_t pos, size_t end, int depth)
{
    // Bounds the recursion, and with it the stack a deeply nested file can use.
    if (depth > scene_max_depth)
        return SCENE_TOO_DEEP;
    while (pos < end) {
        // One to five stray bytes cannot hold a header, so they fail the whole parent chunk.
        if (end - pos < 6)
            return SCENE_CHUNK_BOUNDS;
        uint32_t size = dword_at(check.data + pos + 2);
        // A size of 0 would keep the loop in place for ever, and one under 6 would make
        // check_chunk's length wrap. The upper bound keeps a child inside its parent.
        if (size < 6 || size > end - pos)
            return SCENE_CHUNK_BOUNDS;
        if (SceneFault fault = check_chunk(check, pos, size, depth); fault != SCENE_OK)
            return fault;
        pos += size;
    }
    return SCENE_OK;
}

// lib3ds links a node under the node whose id it names as parent and re-links on every later
// node; a repeated id or a loop of parents sends it round for ever.
SceneFault check_node_parents(const std::vector<NodeCheck> &nodes)
{
    // Maps an id to its index in nodes, -1 where there is none. It spans the 16-bit range, so
    // parent ids from the file index it directly.
    std::vector<int> by_id(0x10000, -1);
    for (size_t i = 0; i < nodes.size(); i++) {
        uint16_t id = nodes[i].id;
        if (id == no_node_id)
            continue;
        if (by_id[id] >= 0)
            return SCENE_NODE_PARENT;
        by_id[id] = int(i);
    }
    for (const NodeCheck &node : nodes) {
        if (node.id == no_node_id)
            continue;
        uint16_t parent = node.parent;
        // Climbs from parent to parent until one is missing; a parent id that no node has is
        // accepted. The step limit catches a loop the starting node is not part of: with A under
        // B, B under C and C under B, the climb from A never meets A again.
        for (size_t steps = 0; parent != no_node_id && by_id[parent] >= 0; steps++) {
            if (parent == node.id || steps > nodes.size())
                return SCENE_NODE_PARENT;
            parent = nodes[size_t(by_id[parent])].parent;
        }
    }
    return SCENE_OK;
}

// lib3ds reading from a buffer. Reads past the end yield zeros and mark an error, and the reads
// are rationed: a loop of lib3ds that does not advance then meets chunk id 0, which ends it.
struct MemoryIo {
    const unsigned char *data;
    size_t size;
    size_t pos;
    // Bytes that may still be handed out, counted over the whole read: seeking back and reading
    // again uses it up too.
    size_t budget;
    bool error;
};

Lib3dsBool memory_io_error(void *self) { return static_cast<MemoryIo *>(self)->error; }

long memory_io_seek(void *self, long offset, Lib3dsIoSeek origin)
{
    MemoryIo *io = static_cast<MemoryIo *>(self);
    long base = origin == LIB3DS_SEEK_SET ? 0
                : origin == LIB3DS_SEEK_CUR ? long(io->pos)
                                            : long(io->size);
    long target = base + offset;
    // The end itself is a valid target. A refused seek leaves pos where it was, so pos never
    // exceeds size and the subtraction in memory_io_read cannot wrap.
    if (target < 0 || size_t(target) > io->size) {
        io->error = true;
        return -1;
    }
    io->pos = size_t(target);
    return 0;
}

long memory_io_tell(void *self) { return long(static_cast<MemoryIo *>(self)->pos); }

size_t memory_io_read(void *self, void *buffer, size_t size)
{
    MemoryIo *io = static_cast<MemoryIo *>(self);
    // Delivers the least of what is asked, what is left and what the budget allows. Asked for 10
    // bytes with 4 left, it copies 4, zeroes 6, sets error and returns 4. Nothing clears error
    // afterwards.
    size_t n = std::min(size, io->size - io->pos);
    if (n > io->budget)
        n = io->budget;
    memcpy(buffer, io->data + io->pos, n);
    memset(static_cast<unsigned char *>(buffer) + n, 0, size - n);
    io->pos += n;
    io->budget -= n;
    if (n < size)
        io->error = true;
    return n;
}

// Fills the write slot lib3ds_io_new asks for; this stream is for reading.
size_t memory_io_write(void *, const void *, size_t) { return 0; }

}  // namespace

// Walks the chunk tree from the root, then checks the node links, which have to wait until the end
// since a node may name a parent that comes later in the file.
SceneFault check_scene_bytes(const unsigned char *data, size_t size)
{
    if (size < 6)
        return SCENE_NOT_3DS;
    uint16_t chunk = word_at(data);
    if (chunk != LIB3DS_M3DMAGIC && chunk != LIB3DS_MLIBMAGIC && chunk != LIB3DS_CMAGIC)
        return SCENE_NOT_3DS;
    uint32_t root = dword_at(data + 2);
    // The root may be shorter than the buffer; bytes behind it are not looked at.
    if (root < 6 || root > size)
        return SCENE_CHUNK_BOUNDS;
    SceneCheck check{data, {}};
    if (SceneFault fault = check_chunk(check, 0, root, 0); fault != SCENE_OK)
        return fault;
    return check_node_parents(check.nodes);
}

// Hands the bytes to lib3ds once they have passed check_scene_bytes. The returned file is the
// caller's to free; on null, `fault`, if given, tells why, and on success it is set to SCENE_OK.
Lib3dsFile *read_scene_bytes(const unsigned char *data, size_t size, SceneFault *fault)
{
    SceneFault result = check_scene_bytes(data, size);
    Lib3dsFile *file = nullptr;
    if (result == SCENE_OK) {
        // The budget is 64 times the size plus 4096, so a 1000-byte file may be read for 68096
        // bytes in total.
        MemoryIo memory{data, size, 0, 64 * size + 4096, false};
        Lib3dsIo *io = lib3ds_io_new(&memory, memory_io_error, memory_io_seek, memory_io_tell,
                                     memory_io_read, memory_io_write);
        // If either allocation fails, file stays null and the result becomes SCENE_LOAD.
        file = io ? lib3ds_file_new() : nullptr;
        if (file && !lib3ds_file_read(file, io)) {
            lib3ds_file_free(file);
            file = nullptr;
        }
        if (io)
            lib3ds_io_free(io);
        if (!file)
            result = SCENE_LOAD;
    }
    if (fault)
        *fault = result;
    return file;
}

// Reads the whole file first, so that lib3ds parses the very bytes that were checked. An empty
// file counts as read and then fails as SCENE_NOT_3DS, on its size, before its data pointer is
// used.
Lib3dsFile *load_scene_file(const char *path, SceneFault *fault)
{
    std::vector<unsigned char> bytes;
    bool read = false;
    if (FILE *f = fopen(path, "rb")) {
        unsigned char block[65536];
        size_t n;
        while ((n = fread(block, 1, sizeof block, f)) > 0)
            bytes.insert(bytes.end(), block, block + n);
        // fread returns 0 both at the end and on an error; a file cut short by an error must not
        // pass as complete.
        read = !ferror(f);
        fclose(f);
    }
    if (!read) {
        if (fault)
            *fault = SCENE_UNREADABLE;
        return nullptr;
    }
    return read_scene_bytes(bytes.data(), bytes.size(), fault);
}
