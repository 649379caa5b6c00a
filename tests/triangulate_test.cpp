// Splitting polygons: the fan where convexity is promised; ear clipping
// that covers a polygon exactly with none of its triangles turned over,
// and that ends on the shapes real files hold (repeated corners, collinear
// runs, polygons with no ear at all).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "triangulate.hpp"

using meshpack::clip_ears;
using meshpack::EarScratch;
using meshpack::fan;
using meshpack::Point3;
using meshpack::PolygonTriangle;

namespace {

struct Vec {
    double x, y, z;
};

Vec cross(const Point3& a, const Point3& b, const Point3& c) {
    double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

// Twice the polygon's area vector (Newell).
Vec polygon_normal(const std::vector<Point3>& p) {
    Vec n{0, 0, 0};
    for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        n.x += (p[j].y - p[i].y) * (p[j].z + p[i].z);
        n.y += (p[j].z - p[i].z) * (p[j].x + p[i].x);
        n.z += (p[j].x - p[i].x) * (p[j].y + p[i].y);
    }
    return n;
}

double length(const Vec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Flat polygons from (u, v) outlines, placed in a plane of the given kind.
std::vector<Point3> placed(const std::vector<std::pair<double, double>>& outline, int plane) {
    std::vector<Point3> p;
    for (auto [u, v] : outline) {
        switch (plane) {
        case 0: p.push_back({u, v, 1}); break;          // facing +z
        case 1: p.push_back({v, u, -2}); break;         // facing -z (mirrored)
        case 2: p.push_back({3, u, v}); break;          // facing +x
        case 3: p.push_back({u, 0.5, v}); break;        // facing -y
        default: p.push_back({u, v + 0.3 * u, u - v}); break;  // tilted
        }
    }
    return p;
}

// n - 2 triangles of distinct corners within the polygon, none turned
// against the polygon's normal, their areas adding up to the polygon's.
void expect_exact_cover(const std::vector<Point3>& p, const std::string& what) {
    EarScratch scratch;
    std::vector<PolygonTriangle> out;
    clip_ears(p, scratch, out);
    ASSERT_EQ(out.size(), p.size() - 2) << what;
    Vec n = polygon_normal(p);
    double area = length(n), sum = 0;
    for (const PolygonTriangle& t : out) {
        ASSERT_LT(t.a, p.size()) << what;
        ASSERT_LT(t.b, p.size()) << what;
        ASSERT_LT(t.c, p.size()) << what;
        EXPECT_TRUE(t.a != t.b && t.b != t.c && t.a != t.c) << what;
        Vec c = cross(p[t.a], p[t.b], p[t.c]);
        EXPECT_GE(dot(c, n), -1e-9 * area) << what << ": a triangle turned over";
        sum += length(c);
    }
    EXPECT_NEAR(sum, area, 1e-9 * area) << what << ": the triangles overlap or leave a gap";
}

TEST(Triangulate, FanFromTheFirstCorner) {
    std::vector<PolygonTriangle> out;
    fan(5, out);
    ASSERT_EQ(out.size(), 3u);
    const PolygonTriangle want[] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].a, want[i].a);
        EXPECT_EQ(out[i].b, want[i].b);
        EXPECT_EQ(out[i].c, want[i].c);
    }
    out.clear();
    fan(3, out);
    EXPECT_EQ(out.size(), 1u);
}

TEST(Triangulate, ConcavePolygonsAreCoveredExactly) {
    using Outline = std::vector<std::pair<double, double>>;
    struct Case {
        const char* what;
        Outline outline;
    };
    const Case cases[] = {
        {"convex square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
        {"L, turning the other way", {{0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}, {0, 0}}},
        {"arrow whose first corner is reflex", {{1, 1}, {0, 2}, {0, 0}, {3, 1}, {0, 3}}},
        {"comb", {{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}},
        {"star", {{0, 3}, {1, 1}, {3, 1}, {1.5, -0.5}, {2.5, -3}, {0, -1.5}, {-2.5, -3}, {-1.5, -0.5}, {-3, 1}, {-1, 1}}},
        {"spiral", {{0, 0}, {6, 0}, {6, 6}, {1, 6}, {1, 2}, {4, 2}, {4, 4}, {3, 4}, {3, 3}, {2, 3}, {2, 5}, {5, 5}, {5, 1}, {0, 1}}},
        {"a reflex corner touching the diagonal of an ear", {{0, 0}, {4, 0}, {2, 2}, {4, 4}, {0, 4}, {2, 2.0000001}}},
    };
    for (const Case& c : cases)
        for (int plane = 0; plane < 5; ++plane) expect_exact_cover(placed(c.outline, plane), std::string(c.what) + ", plane " + std::to_string(plane));
}

TEST(Triangulate, RepeatedCornersAndCollinearRuns) {
    using Outline = std::vector<std::pair<double, double>>;
    struct Case {
        const char* what;
        Outline outline;
    };
    const Case cases[] = {
        // The shape of a real exporter's polygon: corners given four times over.
        {"repeated corners",
         {{0, 0.5}, {2.5, 0.5}, {2.5, 0.5}, {2.5, 0.5}, {2.5, 0.5}, {2.5, 1.85}, {2.85, 1.85}, {2.85, 0.15}, {0, 0.15}, {0, 0.15}}},
        {"collinear runs along every side", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}},
        {"a corner repeated at once", {{0, 0}, {0, 0}, {2, 0}, {2, 2}, {1, 1}, {0, 2}}},
        {"a spike out and back", {{0, 0}, {2, 0}, {2, 1}, {3, 1}, {2, 1}, {2, 2}, {0, 2}}},
    };
    for (const Case& c : cases)
        for (int plane = 0; plane < 5; ++plane) expect_exact_cover(placed(c.outline, plane), std::string(c.what) + ", plane " + std::to_string(plane));
}

// Where no ear can be found the rest is fanned: always n - 2 triangles of
// the polygon's own corners, and no endless search.
TEST(Triangulate, NoEarFound) {
    struct Case {
        const char* what;
        std::vector<Point3> points;
    };
    const Case cases[] = {
        {"every corner on one line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1.5, 0, 0}}},
        {"every corner at one place", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
        {"a bow tie", {{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}}},
        {"crossing itself, more area one way", {{0, 0, 0}, {4, 0, 0}, {0, 3, 0}, {1, 3, 0}, {1, -1, 0}, {0, -1, 0}}},
        {"not a number", {{0, 0, 0}, {NAN, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
    };
    for (const Case& c : cases) {
        EarScratch scratch;
        std::vector<PolygonTriangle> out;
        clip_ears(c.points, scratch, out);
        ASSERT_EQ(out.size(), c.points.size() - 2) << c.what;
        for (const PolygonTriangle& t : out) {
            EXPECT_LT(t.a, c.points.size()) << c.what;
            EXPECT_LT(t.b, c.points.size()) << c.what;
            EXPECT_LT(t.c, c.points.size()) << c.what;
        }
    }
}

// Large polygons end in reasonable time: a comb of many teeth.
TEST(Triangulate, LargeConcavePolygon) {
    std::vector<std::pair<double, double>> outline{{0, 0}};
    constexpr int teeth = 300;
    outline.push_back({2.0 * teeth, 0});
    for (int i = teeth; i > 0; --i) {
        outline.push_back({2.0 * i, 3});
        outline.push_back({2.0 * i - 1, 3});
        outline.push_back({2.0 * i - 1, 1});
        outline.push_back({2.0 * i - 2, 1});
    }
    expect_exact_cover(placed(outline, 4), "comb of 300 teeth");
}

}  // namespace
