// Small 3DS scenes for the tests, made with lib3ds's own calls, and the chunks of their bytes.
#pragma once

#include <lib3ds/file.h>
#include <lib3ds/node.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// An empty file of the given frame count.
Lib3dsFile *fixture_file(int frames);

// Camera record and the camera and target nodes of that name: the camera at (0, -10, 0) at
// frame 0 and at (0, -20, 0) at frame 100, the target at the origin.
void fixture_camera(Lib3dsFile *file, const char *name, bool camera_node = true,
                    bool target_node = true);

// A mesh of `triangles` small triangles around the origin, each its own three points.
Lib3dsMesh *fixture_mesh(Lib3dsFile *file, const char *name, int triangles);

// Keyframer nodes; ids are given in order of creation. Object nodes carry unit scale keys so
// that their evaluated matrices are the identity.
Lib3dsNode *fixture_node(Lib3dsFile *file, Lib3dsNodeTypes type, const char *name,
                         Lib3dsNode *parent = nullptr);

// A file of every kind of chunk lib3ds writes: materials with a texture map, a mesh with
// texture coordinates, flags, a material group and smoothing, a camera, a spot light,
// background and atmosphere, and animated nodes.
Lib3dsFile *fixture_rich_file(void);

// The file as lib3ds writes it.
Bytes fixture_bytes(Lib3dsFile *file);

// One chunk of a 3DS file's bytes.
struct ChunkAt {
    uint16_t id;
    size_t offset;
    size_t size;
    size_t data;  // offset of its own values after header, name or fixed fields
};

// Every chunk in file order, descending into the chunks the fixtures hold sub-chunks in.
std::vector<ChunkAt> fixture_chunks(const Bytes &bytes);
// The n-th chunk of that id (from 0); fails the test when missing.
ChunkAt fixture_chunk(const Bytes &bytes, uint16_t id, int n = 0);

uint16_t get_word(const Bytes &bytes, size_t offset);
uint32_t get_dword(const Bytes &bytes, size_t offset);
void put_word(Bytes &bytes, size_t offset, uint16_t value);
void put_dword(Bytes &bytes, size_t offset, uint32_t value);

// Hand-made chunks: id, size and the contents given.
Bytes chunk(uint16_t id, std::initializer_list<Bytes> contents = {});
Bytes le16(uint16_t value);
Bytes text(const std::string &name);  // with its terminator

// Writes bytes to a file.
void write_bytes(const std::string &path, const Bytes &bytes);
