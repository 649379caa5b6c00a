#pragma once

#include <cstdint>
#include <string>

#include "file_io.hpp"
#include "shell.hpp"

namespace meshpack {

// Counts of the first mesh of a VRML 1.0 world: the commas up
// to the first "]" after "Coordinate3", plus one; the minus signs up to the
// first "]" after "IndexedFaceSet", in the world open in `input`, read from
// its start. The keywords match also with the node's "{" glued to them.
// faces_in_wrl also tells where the counted node's keyword ends (all ones if
// there is none), so that the faces are read from that node and no other.
std::uint32_t verts_in_wrl(const BufferedReader& input);
std::uint32_t faces_in_wrl(const BufferedReader& input, std::uint64_t* node_at = nullptr);

// The bit of vrmlpack's "-w": the whole world, not its first mesh.
inline constexpr OptionFlags whole_world = 1;

// Packs the first mesh of the world in_name (with whole_world, every mesh a
// viewer draws) into the mesh file out_name, reporting on standard output;
// returns the exit status.
int pack_world(const std::string& in_name, const std::string& out_name, OptionFlags flags);

}  // namespace meshpack
