#pragma once

#include <cstdint>
#include <string>

#include "file_io.hpp"
#include "shell.hpp"

namespace meshpack {

// Sums of the "Vertices:" and "Faces:" counts of every object in the text
// scene file open in `input`, read from its start. The sum stops at the
// first count that is no whole number up to 4294967295, or that would take
// it past that: `failure` then says where.
struct CountSum {
    std::uint32_t total = 0;
    bool found = false;  // whether the file holds the keyword at all
    Outcome failure;
};
CountSum verts_in_asc(const BufferedReader& input);
CountSum faces_in_asc(const BufferedReader& input);

// Packs the text scene file in_name into the mesh file out_name, reporting on
// standard output; returns the exit status.
int pack_scene(const std::string& in_name, const std::string& out_name, OptionFlags);

}  // namespace meshpack
