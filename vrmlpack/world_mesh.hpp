// What the passes do at a Coordinate3's point field and an IndexedFaceSet's
// coordIndex field: check and count, write the vertices, write the faces.
#pragma once

#include <cstdint>

#include "mesh_file.hpp"
#include "shell.hpp"
#include "world_traversal.hpp"

namespace meshpack {

// At the value of a Coordinate3's "point" field. The first reading checks
// the numbers and notes where the list lies; later ones jump past it.
Outcome point_field(WorldRun& run, CoordNode& node, bool first_reading);

// At the value of an IndexedFaceSet's "coordIndex" field. `state` is null
// where the traversal does not reach the node (a Switch child not chosen):
// then the polygons are only checked, and counted into `summary`.
Outcome corner_field(WorldRun& run, const WorldState* state, std::uint64_t node_at, Summary& summary);

// After the vertex pass: reads the points of the Coordinate3 nodes it did
// not read, whose numbers the counting pass only counted; fails on the
// first that is not a number in range.
Outcome check_points_unread(WorldRun& run);

// A point of the world as the mesh stores it: transformed in double
// precision, times 500, rounded to single precision.
MeshVertex world_vertex(float x, float y, float z, const Transformation& t);

}  // namespace meshpack
