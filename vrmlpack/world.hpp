#pragma once

#include <string>

namespace meshpack {

// Packs every mesh a VRML 1.0 viewer would draw of the world in_name into
// the mesh file out_name, reporting on standard output; returns the exit
// status. Three passes of one traversal: count, vertices, faces.
int pack_whole_world(const std::string& in_name, const std::string& out_name);

}  // namespace meshpack
