// The binary mesh file: an 8-byte count header, 16-byte vertex records and
// 52-byte face records, every field a little-endian 4-byte word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_io.hpp"

namespace meshpack {

struct MeshHeader {
    std::uint32_t vertex_count;
    std::uint32_t face_count;
};

struct MeshVertex {
    float x, y, z;
};

// Vertex numbers of a triangle's corners (not the stored references).
struct MeshFace {
    std::uint32_t a, b, c;
};

inline constexpr std::size_t header_bytes = 8;
inline constexpr std::size_t vertex_bytes = 16;
inline constexpr std::size_t face_bytes = 52;
inline constexpr std::size_t trailer_bytes = 8;

// A reference is a vertex number times the 16-byte vertex stride, modulo 2^32;
// decoding drops the low four bits.
constexpr std::uint32_t encode_ref(std::uint32_t n) { return n << 4; }
constexpr std::uint32_t decode_ref(std::uint32_t stored) { return stored >> 4; }

void encode_header(unsigned char out[header_bytes], const MeshHeader& h);
void encode_vertex(unsigned char out[vertex_bytes], const MeshVertex& v);
void encode_face(unsigned char out[face_bytes], const MeshFace& f, std::uint32_t ordinal);
MeshHeader decode_header(const unsigned char in[header_bytes]);
MeshVertex decode_vertex(const unsigned char in[vertex_bytes]);
MeshFace decode_face(const unsigned char in[face_bytes]);

void write_header(BufferedWriter& out, const MeshHeader& h);
void write_vertex(BufferedWriter& out, const MeshVertex& v);
void write_face(BufferedWriter& out, const MeshFace& f, std::uint32_t ordinal);
void write_trailer(BufferedWriter& out);

// Each returns false, leaving the destination unspecified, if the input ends
// (or fails) inside the record.
bool read_header(BufferedReader& in, MeshHeader& h);
bool read_vertex(BufferedReader& in, MeshVertex& v);
bool read_face(BufferedReader& in, MeshFace& f);

}  // namespace meshpack
