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

// Longest rendering of a coordinate ("-1.23457e-38", "-Infinity") with room to spare.
inline constexpr std::size_t max_coord_chars = 16;
inline constexpr std::size_t max_int_chars = 11;

// Six significant digits, the exact binary value rounded (a tie to even);
// exponent form when the decimal exponent is below -4 or at least 6; trailing
// zeros dropped; Infinity, -Infinity, NaN, -NaN by the sign bit. Returns the
// end of the text written at out. Independent of the locale.
char* format_coord(char* out, float v);

// The slow, obviously exact rendering that format_coord must always agree with.
char* format_coord_exact(char* out, float v);

char* format_u32(char* out, std::uint32_t v);
char* format_i32(char* out, std::int32_t v);

// The written layout, piece by piece: the object name and count lines with
// the vertex list heading; one vertex line; the face list heading; one face
// line. Ordinals are signed, as listings have always shown them.
void write_object_header(BufferedWriter& out, const MeshHeader& h);
void write_vertex_line(BufferedWriter& out, std::int32_t i, const MeshVertex& v);
inline void write_face_list_heading(BufferedWriter& out) { put(out, face_list_heading); }
void write_face_line(BufferedWriter& out, std::int32_t j, const MeshFace& f);

inline char* append(char* out, std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

}  // namespace meshpack
