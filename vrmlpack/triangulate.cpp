#include "triangulate.hpp"

#include <cmath>

namespace meshpack {

namespace {

// Twice the signed area of (a, b, c) in the projected plane.
double turn(const EarScratch& s, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return (s.u[b] - s.u[a]) * (s.v[c] - s.v[b]) - (s.v[b] - s.v[a]) * (s.u[c] - s.u[b]);
}

// p inside the triangle (a, b, c) of positive turn, or on its edges.
bool inside_or_on(const EarScratch& s, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t p) {
    return turn(s, a, b, p) >= 0 && turn(s, b, c, p) >= 0 && turn(s, c, a, p) >= 0;
}

// An ear: a convex corner whose triangle holds no other corner that is
// not convex (only those can reach into it), not even on its edges.
bool is_ear(const EarScratch& s, std::uint32_t i) {
    std::uint32_t a = s.prev[i], c = s.next[i];
    if (turn(s, a, i, c) <= 0) return false;
    for (std::uint32_t p = s.next[c]; p != a; p = s.next[p])
        if (s.reflex[p] != 0 && inside_or_on(s, a, i, c, p)) return false;
    return true;
}

void update_reflex(EarScratch& s, std::uint32_t i) { s.reflex[i] = turn(s, s.prev[i], i, s.next[i]) <= 0 ? 1 : 0; }

}  // namespace

void fan(std::uint32_t n, std::vector<PolygonTriangle>& out) {
    for (std::uint32_t i = 1; i + 1 < n; ++i) out.push_back({0, i, i + 1});
}

void clip_ears(std::span<const Point3> points, EarScratch& s, std::vector<PolygonTriangle>& out) {
    auto n = static_cast<std::uint32_t>(points.size());
    if (n < 3) return;
    // Newell's normal: the sum over the edges, exact in sign for planar polygons.
    double nx = 0, ny = 0, nz = 0;
    for (std::uint32_t i = 0, j = n - 1; i < n; j = i++) {
        const Point3& p = points[j];
        const Point3& q = points[i];
        nx += (p.y - q.y) * (p.z + q.z);
        ny += (p.z - q.z) * (p.x + q.x);
        nz += (p.x - q.x) * (p.y + q.y);
    }
    double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    if (n == 3 || !(ax + ay + az > 0)) {  // no area (or not a number): nothing to clip
        fan(n, out);
        return;
    }
    s.u.resize(n);
    s.v.resize(n);
    s.next.resize(n);
    s.prev.resize(n);
    s.reflex.resize(n);
    // Dropping the largest component keeps the most area; the two left are
    // taken in cyclic order, mirrored when that component is negative, so that
    // the polygon turns positively in (u, v).
    for (std::uint32_t i = 0; i < n; ++i) {
        const Point3& p = points[i];
        if (az >= ax && az >= ay) s.u[i] = p.x, s.v[i] = nz > 0 ? p.y : -p.y;
        else if (ax >= ay) s.u[i] = p.y, s.v[i] = nx > 0 ? p.z : -p.z;
        else s.u[i] = p.z, s.v[i] = ny > 0 ? p.x : -p.x;
        s.next[i] = i + 1 == n ? 0 : i + 1;
        s.prev[i] = i == 0 ? n - 1 : i - 1;
    }
    for (std::uint32_t i = 0; i < n; ++i) update_reflex(s, i);

    std::uint32_t left = n;
    std::uint32_t at = 0;
    while (left > 3) {
        // A corner of no area first (a repeated corner, the middle of a
        // collinear run, the tip of a spike): its triangle covers nothing and
        // what is left has the same area. Then an ear.
        std::uint32_t found = n;
        std::uint32_t i = at;
        do {
            if (turn(s, s.prev[i], i, s.next[i]) == 0) found = i;
            else i = s.next[i];
        } while (found == n && i != at);
        if (found == n) {
            i = at;
            do {
                if (is_ear(s, i)) found = i;
                else i = s.next[i];
            } while (found == n && i != at);
        }
        if (found == n) break;
        std::uint32_t a = s.prev[found], c = s.next[found];
        out.push_back({a, found, c});
        s.next[a] = c;
        s.prev[c] = a;
        update_reflex(s, a);
        update_reflex(s, c);
        at = c;
        --left;
    }
    // The last three, or the fan of what no ear could be found in, in
    // polygon order from its lowest corner.
    std::uint32_t first = at;
    for (std::uint32_t i = s.next[at]; i != at; i = s.next[i])
        if (i < first) first = i;
    for (std::uint32_t i = s.next[first]; s.next[i] != first; i = s.next[i]) out.push_back({first, i, s.next[i]});
}

}  // namespace meshpack
