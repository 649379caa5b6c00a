#pragma once

#include <cstdint>
#include <string>

#include "shell.hpp"

namespace meshpack {

// Sums of the "Vertices:" and "Faces:" counts of every object in the text
// scene file of that name; 0 (after an error line) if it cannot be opened.
// The sum stops at the first count that is no whole number up to 4294967295,
// or that would take it past that: `failure` then says where.
struct CountSum {
    std::uint32_t total = 0;
    bool found = false;  // whether the file holds the keyword at all
    Outcome failure;
};
CountSum verts_in_asc(const std::string& name);
CountSum faces_in_asc(const std::string& name);

// Packs the text scene file in_name into the mesh file out_name, reporting on
// standard output; returns the exit status.
int pack_scene(const std::string& in_name, const std::string& out_name, OptionFlags);

}  // namespace meshpack
