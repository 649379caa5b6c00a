#pragma once

#include <string>

#include "shell.hpp"

namespace meshpack {

// Lists the mesh file in_name as a text scene file out_name, reporting on
// standard output; returns the exit status.
int dump_mesh(const std::string& in_name, const std::string& out_name, OptionFlags);

}  // namespace meshpack
