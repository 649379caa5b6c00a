// The text scene layout: the literals that the lister writes and the keywords
// that the packer reads, and the number renderings of the written layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "file_io.hpp"
#include "mesh_file.hpp"

namespace meshpack {

// Written layout, in file order.
inline constexpr std::string_view named_object = "Named object: ";
inline constexpr std::string_view object_name = "Thread object";
inline constexpr std::string_view tri_mesh = "Tri-mesh, ";
inline constexpr std::string_view vertices_label = "Vertices: ";
inline constexpr std::string_view faces_label = "\tFaces: ";
inline constexpr std::string_view vertex_list_heading = "\nVertex list:";
inline constexpr std::string_view vertex_entry = "\nVertex ";
inline constexpr std::string_view x_label = ": X: ";
inline constexpr std::string_view y_label = "\t Y: ";
inline constexpr std::string_view z_label = "\t Z: ";
inline constexpr std::string_view face_list_heading = "\nFace list:";
inline constexpr std::string_view face_entry = "\nFace ";
inline constexpr std::string_view a_label = ": A:";
inline constexpr std::string_view b_label = "\t B:";
inline constexpr std::string_view c_label = "\t C:";

// Reader keywords, matched as whole tokens. 3ds Max writes "Named Object:".
inline constexpr std::array<std::string_view, 2> object_keywords = {"object:", "Object:"};
inline constexpr std::string_view vertices_keyword = "Vertices:";
inline constexpr std::string_view faces_keyword = "Faces:";
inline constexpr std::string_view vertex_keyword = "Vertex";
inline constexpr std::string_view face_keyword = "Face";
inline constexpr std::string_view list_keyword = "list:";

// The room a rendering needs at its start: a coordinate takes at most 15
// characters ("-0.000123456789" in the precise rendering), an integer 11
// ("-2147483648"). The formatters store whole words, so they may write past
// the end they return, but never past this room.
inline constexpr std::size_t max_coord_chars = 16;
inline constexpr std::size_t max_int_chars = 11;

// Six significant digits, the exact binary value rounded (a tie to even);
// exponent form when the decimal exponent is below -4 or at least 6; trailing
// zeros dropped; Infinity, -Infinity, NaN, -NaN by the sign bit. Returns the
// end of the text written at out. Independent of the locale.
char* format_coord(char* out, float v);

// The slow, obviously exact rendering that format_coord must always agree with.
char* format_coord_exact(char* out, float v);

// The fewest significant digits that read back as v through the packers'
// reading (the decimal to the nearest double, that to the nearest float),
// the one nearest v among those, in the six-digit rendering's layout; -0,
// Infinity and NaN as there. At most nine digits.
char* format_coord_precise(char* out, float v);

char* format_u32(char* out, std::uint32_t v);
char* format_i32(char* out, std::int32_t v);

// A line's ordinal, 0 first, kept as its text and counted up in place, so
// that the next line's ordinal rewrites only the digits that change. Shown as
// a signed 32-bit number, as listings have always shown them.
struct Ordinal {
    std::uint32_t value = 0;
    std::size_t size = 1;
    char text[16] = "0";  // whole words are copied out of it
};
void count_up_carrying(Ordinal& ordinal);  // when the last digit is 9, or past the signed range
inline void count_up(Ordinal& ordinal) {
    char& last = ordinal.text[ordinal.size - 1];
    if (last == '9' || ordinal.value >= 0x7fffffffu) return count_up_carrying(ordinal);
    ++last;
    ++ordinal.value;
}

// The written layout, piece by piece: the object name and count lines with
// the vertex list heading; one vertex line; the face list heading; one face
// line. precise: each coordinate as format_coord_precise writes it.
void write_object_header(BufferedWriter& out, const MeshHeader& h);
void write_vertex_line(BufferedWriter& out, const Ordinal& i, const MeshVertex& v);
void write_precise_vertex_line(BufferedWriter& out, const Ordinal& i, const MeshVertex& v);
inline void write_face_list_heading(BufferedWriter& out) { put(out, face_list_heading); }
void write_face_line(BufferedWriter& out, const Ordinal& j, const MeshFace& f);

inline char* append(char* out, std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

}  // namespace meshpack
