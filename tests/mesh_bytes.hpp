// Mesh files written out byte by byte, to feed the programs or to compare
// with what they wrote.
#pragma once

#include <bit>
#include <cstddef>
#include <string>

namespace meshpack::testing {

// Little-endian words.
inline std::string le32(unsigned v) {
    std::string s(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

inline std::string le32f(float v) { return le32(std::bit_cast<unsigned>(v)); }

inline std::string header(unsigned verts, unsigned faces) { return le32(verts) + le32(faces); }

// Coordinates and one unused word.
inline std::string vertex(float x, float y, float z) { return le32f(x) + le32f(y) + le32f(z) + le32(0); }

// A face as its thirteen stored words: the three corner references, six
// unused words, the face's own reference and three more unused words.
inline std::string face_record(unsigned ref_a, unsigned ref_b, unsigned ref_c, unsigned face_ref) {
    return le32(ref_a) + le32(ref_b) + le32(ref_c) + std::string(24, '\0') + le32(face_ref) + std::string(12, '\0');
}

// A face from vertex numbers and its ordinal; each is stored times the
// 16-byte stride, modulo 2^32.
inline std::string face_of(unsigned a, unsigned b, unsigned c, unsigned ordinal) {
    return face_record(a * 16, b * 16, c * 16, ordinal * 16);
}

}  // namespace meshpack::testing
