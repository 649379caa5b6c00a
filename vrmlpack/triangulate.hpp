// Splitting one polygon into its n - 2 triangles. Corners are given as
// positions into the polygon (0 to n - 1), and triangles keep the polygon's
// turning sense: each is (earlier, later, later still) along the polygon.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace meshpack {

struct Point3 {
    double x, y, z;
};

// Positions of a triangle's corners in its polygon.
struct PolygonTriangle {
    std::uint32_t a, b, c;
};

// The fan from the first corner: (0 1 2), (0 2 3), ... for a polygon of n
// corners. What VRML promises to be convex is split so.
void fan(std::uint32_t n, std::vector<PolygonTriangle>& out);

// Work space kept from one polygon to the next, so that splitting does not
// allocate once the largest polygon has been seen.
struct EarScratch {
    std::vector<std::uint32_t> next, prev;
    std::vector<double> u, v;
    std::vector<unsigned char> reflex;
};

// Ear clipping in the polygon's own plane, projected along the largest
// component of its Newell normal: triangles that cover a simple polygon
// exactly, none turned against its normal. Repeated corners and collinear
// runs give triangles of no area; where no ear can be found (a polygon that
// crosses itself, or has no area), what remains is fanned. Always n - 2
// triangles, for n of 3 or more.
void clip_ears(std::span<const Point3> points, EarScratch& scratch, std::vector<PolygonTriangle>& out);

}  // namespace meshpack
