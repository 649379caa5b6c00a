#pragma once

#include <cstdint>
#include <string>

#include "file_io.hpp"
#include "shell.hpp"

namespace meshpack {

// Sums of the "Vertices:" and "Faces:" counts of every object in the text
// scene file open in `input`, read from its start.
std::uint32_t verts_in_asc(const BufferedReader& input);
std::uint32_t faces_in_asc(const BufferedReader& input);

// Packs the text scene file in_name into the mesh file out_name, reporting on
// standard output; returns the exit status.
int pack_scene(const std::string& in_name, const std::string& out_name, OptionFlags);

}  // namespace meshpack
