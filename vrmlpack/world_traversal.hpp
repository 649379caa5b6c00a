// The traversal of a whole VRML 1.0 world, as a viewer draws it: nodes in
// file order, DEF and USE, Separators and the other grouping nodes, the
// transformation, the current Coordinate3 and the ShapeHints face type. The
// counting, vertex and face passes all run this one traversal; only what
// they do at an IndexedFaceSet differs (world_mesh.hpp).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "file_io.hpp"
#include "shell.hpp"
#include "triangulate.hpp"
#include "world_tokens.hpp"

namespace meshpack {

// Row-vector order, as Inventor's: a point p becomes p * m.
struct Matrix {
    double m[4][4];
};
inline constexpr Matrix identity_matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
Matrix operator*(const Matrix& a, const Matrix& b);
bool same_values(const Matrix& a, const Matrix& b);

// The transformation in effect; `identity` keeps the classic numbers exact
// (multiplying by one would turn -0 into 0).
struct Transformation {
    bool identity = true;
    Matrix m = identity_matrix;
};
// Applies a node's matrix: it acts on the points first.
void apply(Transformation& t, const Matrix& node);

enum class FaceType : signed char { none = -1, convex, unknown };

// One Coordinate3 node of the file, found when it is first read. Its points
// are read again from the input where they are needed.
struct CoordNode {
    std::uint64_t node_at;                // offset of the word "Coordinate3": the node's identity
    std::uint64_t list_at = no_offset;    // first number of its points; none: the default point
    std::uint64_t list_end = no_offset;   // just past its point field's value
    std::uint32_t count = 1;
    bool checked = true;  // every number of its points read as a number: not only counted
};

// The shapes a mesh cannot hold, told in the "Passed over:" line.
enum class Shape : unsigned char { cube, sphere, cone, cylinder, ascii_text, line_set, point_set, inline_world, count };
inline constexpr std::size_t shape_kinds = static_cast<std::size_t>(Shape::count);

// The points and transformation of a face set's vertices, relative to the
// start of a node: coord -1 is what was in effect there.
struct BlockKey {
    std::int32_t coord = -1;
    Transformation transform;
};

// What traversing a node does, as its parent sees it: what a USE of it
// adds without walking it again.
struct Summary {
    std::uint64_t triangles = 0;  // saturating
    std::uint64_t shapes[shape_kinds] = {};
    unsigned char order[shape_kinds] = {};  // kinds in order of first appearance
    unsigned char kinds = 0;
    std::int32_t coord = -1;  // the Coordinate3 it leaves in effect, or -1 for none
    FaceType face = FaceType::none;
    Transformation local;  // what it does to the transformation
    // The vertices it writes at least, however it shares with what comes
    // before it: every face set with a polygon whose points or
    // transformation differ from the last one's writes its points again.
    std::uint64_t vertex_floor = 0;  // saturating
    bool has_block = false;
    BlockKey first_block, last_block;
};

struct DefBinding {
    std::uint64_t node_at;   // the node type word after "DEF name"
    std::uint64_t end = 0;   // 0 while its node is still being read
    Summary summary;
};

enum class Pass { count, vertices, faces };

inline constexpr std::uint64_t max_total = 4294967295u;

// Where the last IndexedFaceSet with a polygon took its vertices from.
struct VertexBlock {
    bool valid = false;
    // After a USE the first counting pass did not walk: the next face set
    // is counted as sharing, so that that pass's total never exceeds the
    // true one (the second counting pass finds the true one).
    bool unknown = false;
    std::int32_t coord = -1;
    Transformation transform;
    std::uint32_t base = 0;  // its first vertex number
};

// The state a viewer keeps while it traverses.
struct WorldState {
    std::int32_t coord = -1;  // the current Coordinate3, or -1 for none
    FaceType face = FaceType::convex;
    Transformation transform;
};

// Where every stride-th point of one Coordinate3 starts in the input: a
// fixed number of marks, so that finding a point again reads at most a
// stride of points, however long the list.
struct PointMarks {
    static constexpr std::uint32_t size = 256;
    std::int32_t coord = -1;
    std::uint32_t stride = 1;
    std::uint64_t at[size];
};

struct Frame;

struct WorldRun {
    WorldRun(int in_fd, BufferedWriter& output);
    ~WorldRun();

    WorldReader in;
    WorldReader points;  // the point lists, read again
    BufferedWriter& out;
    Pass pass = Pass::count;
    // The first counting pass takes a USE by its summary, which gives the
    // triangles at once however much the instances multiply; only when one
    // makes triangles does a second counting pass walk them, for the vertices.
    bool walk_uses = true;
    bool uses_to_walk = false;
    // The counting pass counts the numbers of point lists without reading
    // them; the vertex pass reads them, and where any turns out wrong (or
    // that pass fails at all), the world is counted again with every number
    // checked, to find the first error in file order.
    bool check_points = false;
    bool points_unchecked = false;
    // Found in the counting pass, used by the others.
    std::map<std::string, std::vector<DefBinding>, std::less<>> defs;
    std::vector<CoordNode> coords;  // in file order
    // Where the first coordIndex lists start and end, in file order, so that
    // the vertex pass jumps over them; lists past the bound are scanned.
    static constexpr std::size_t max_index_lists = 4096;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> index_lists;
    Summary world;                  // what the whole traversal reached
    // This pass's totals.
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
    VertexBlock last_block;
    // The face pass: polygons, their triangles, and where their points come from.
    bool read_back = false;  // the output can be read (a regular file opened for reading)
    std::vector<std::uint32_t> polygon;
    std::vector<Point3> corner_points;
    std::vector<PolygonTriangle> split;
    EarScratch ears;
    std::vector<std::uint32_t> wanted;  // point numbers to find in the input, sorted
    std::vector<Point3> found;          // their points
    PointMarks marks;
    std::vector<Frame> stack;
};

struct WorldRun;
// A face set with a polygon where `s` stands, for its vertex floor.
void add_block(Summary& s, const WorldRun& run);

// Runs one pass of the traversal over the whole world.
Outcome traverse(WorldRun& run, Pass pass);

}  // namespace meshpack
