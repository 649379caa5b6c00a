/*
 * Converts mesh headers, vertices and faces to and from fixed-size little-endian records and moves
 * them through the buffered reader and writer. Each writer reserves a record's room in the output
 * buffer, encodes straight into it and commits the new end. Each reader takes a record in place
 * from the reader's buffer when it is all there, and otherwise copies it into a spill array on its
 * own stack. Floats travel as their raw bit patterns, so a value comes back exactly as written.
 */
#include "mesh_file.hpp"

#include <bit>
#include <cstring>

namespace meshpack {

namespace {

// Stored byte by byte, so the layout is little-endian on any host: 0x01020304 becomes 04 03 02 01.
void put_u32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t get_u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Records are decoded in place when the buffer holds them whole.
template <std::size_t N>
const unsigned char* next_record(BufferedReader& in, unsigned char (&spill)[N]) {
    // At most one fill(), which moves the unread bytes to the front, so a record cut by the
    // buffer's end usually becomes whole: with 30 of 52 bytes buffered, one fill that adds more
    // makes the face readable in place. If it is still short, read_exact gathers it into spill
    // across as many reads as it takes.
    if (buffered(in) >= N || (fill(in), buffered(in) >= N)) {
        // This points into the reader's buffer and is valid only until the next fill moves its
        // bytes.
        auto* p = reinterpret_cast<const unsigned char*>(in.pos);
        in.pos += N;
        return p;
    }
    return read_exact(in, spill, N) ? spill : nullptr;
}

}  // namespace

void encode_header(unsigned char out[header_bytes], const MeshHeader& h) {
    put_u32(out, h.vertex_count);
    put_u32(out + 4, h.face_count);
}

void encode_vertex(unsigned char out[vertex_bytes], const MeshVertex& v) {
    put_u32(out, std::bit_cast<std::uint32_t>(v.x));
    put_u32(out + 4, std::bit_cast<std::uint32_t>(v.y));
    put_u32(out + 8, std::bit_cast<std::uint32_t>(v.z));
    // The fourth word is padding, always written as zero.
    put_u32(out + 12, 0);
}

void encode_face(unsigned char out[face_bytes], const MeshFace& f, std::uint32_t ordinal) {
    // The ten words not set below come out zero, not whatever the reserved buffer held.
    std::memset(out, 0, face_bytes);
    // Vertex 5 is stored as 80; because of the shift, numbers from 2^28 up keep only their low
    // bits.
    put_u32(out, encode_ref(f.a));
    put_u32(out + 4, encode_ref(f.b));
    put_u32(out + 8, encode_ref(f.c));
    // The ordinal is scaled by 16 like a vertex reference, not by the face size.
    put_u32(out + 36, encode_ref(ordinal));
}

MeshHeader decode_header(const unsigned char in[header_bytes]) {
    return {get_u32(in), get_u32(in + 4)};
}

MeshVertex decode_vertex(const unsigned char in[vertex_bytes]) {
    return {std::bit_cast<float>(get_u32(in)), std::bit_cast<float>(get_u32(in + 4)),
            std::bit_cast<float>(get_u32(in + 8))};
}

MeshFace decode_face(const unsigned char in[face_bytes]) {
    // Only the three corner words matter; the other ten are never looked at.
    return {decode_ref(get_u32(in)), decode_ref(get_u32(in + 4)), decode_ref(get_u32(in + 8))};
}

void write_header(BufferedWriter& out, const MeshHeader& h) {
    auto* p = reinterpret_cast<unsigned char*>(reserve(out, header_bytes));
    encode_header(p, h);
    commit(out, reinterpret_cast<char*>(p + header_bytes));
}

void write_vertex(BufferedWriter& out, const MeshVertex& v) {
    auto* p = reinterpret_cast<unsigned char*>(reserve(out, vertex_bytes));
    encode_vertex(p, v);
    commit(out, reinterpret_cast<char*>(p + vertex_bytes));
}

void write_face(BufferedWriter& out, const MeshFace& f, std::uint32_t ordinal) {
    auto* p = reinterpret_cast<unsigned char*>(reserve(out, face_bytes));
    encode_face(p, f, ordinal);
    commit(out, reinterpret_cast<char*>(p + face_bytes));
}

void write_trailer(BufferedWriter& out) {
    // The trailer is eight zero bytes, copied through put.
    static constexpr char zeros[trailer_bytes] = {};
    put(out, zeros, sizeof zeros);
}

bool read_header(BufferedReader& in, MeshHeader& h) {
    unsigned char spill[header_bytes];
    // N is deduced from spill's size, so each reader consumes exactly its record's byte count.
    const unsigned char* p = next_record(in, spill);
    if (p == nullptr) return false;
    h = decode_header(p);
    return true;
}

bool read_vertex(BufferedReader& in, MeshVertex& v) {
    unsigned char spill[vertex_bytes];
    const unsigned char* p = next_record(in, spill);
    if (p == nullptr) return false;
    v = decode_vertex(p);
    return true;
}

bool read_face(BufferedReader& in, MeshFace& f) {
    unsigned char spill[face_bytes];
    const unsigned char* p = next_record(in, spill);
    if (p == nullptr) return false;
    f = decode_face(p);
    return true;
}

}  // namespace meshpack
