// Safe loading of 3DS scene files. lib3ds 1.3 trusts every size, count and index it reads, so
// the bytes of a file are checked first and lib3ds then reads those very bytes from memory.
#pragma once

#include <cstddef>

#include <lib3ds/file.h>

enum SceneFault {
    SCENE_OK = 0,
    SCENE_UNREADABLE,     // the file cannot be opened or read
    SCENE_NOT_3DS,        // no 3DS, material library or project chunk at the start
    SCENE_CHUNK_BOUNDS,   // a chunk under 6 bytes, or reaching past its parent or the file
    SCENE_TOO_DEEP,       // chunks nested deeper than any 3DS file needs
    SCENE_COUNT,          // a count of points, faces, coordinates, flags or keys past its chunk
    SCENE_CORNER_INDEX,   // a face corner past the mesh's point list
    SCENE_GROUP_INDEX,    // a material group's face past the face list
    SCENE_SHARED_POINT,   // a point at more face corners than lib3ds's normals can take
    SCENE_NAME,           // a name not terminated within its limit and its chunk
    SCENE_DUPLICATE,      // a second point or face list in one mesh
    SCENE_NODE_PARENT,    // keyframer node ids repeated, or a node that is its own ancestor
    SCENE_LOAD,           // checked bytes that lib3ds still refused
};

// Deepest level of a chunk below the file's own; lib3ds's files stay within six.
constexpr int scene_max_depth = 16;

// lib3ds computes a smoothed normal in a table of this many faces around a point, and writes
// past it on its stack when a point has more.
constexpr int scene_max_corners_per_point = 128;

SceneFault check_scene_bytes(const unsigned char *data, size_t size);

// Checks the bytes and has lib3ds read them from memory. Null when either fails; fault, when
// given, receives the reason.
Lib3dsFile *read_scene_bytes(const unsigned char *data, size_t size, SceneFault *fault = nullptr);

// Reads the whole file once, then as read_scene_bytes.
Lib3dsFile *load_scene_file(const char *path, SceneFault *fault = nullptr);
