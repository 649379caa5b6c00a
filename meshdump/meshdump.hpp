#pragma once

#include <string>

#include "shell.hpp"

namespace meshpack {

// meshdump's own options, in the order of their flag bits.
inline constexpr ProgramOption meshdump_options[] = {
    {"-p", "--precise", "each coordinate with the fewest digits that pack back to the same float"},
};
inline constexpr OptionFlags precise_option = OptionFlags{1} << 0;

// Lists the mesh file in_name as a text scene file out_name, reporting on
// standard output; returns the exit status. With precise_option, each
// coordinate as format_coord_precise writes it, not in six digits.
int dump_mesh(const std::string& in_name, const std::string& out_name, OptionFlags flags);

}  // namespace meshpack
