/*
 * Does the per-pass work at a Coordinate3's point field and an IndexedFaceSet's coordIndex field.
 * The counting pass checks or counts the point numbers, records where each list starts and ends,
 * checks every polygon and totals the triangles. It also keeps the spans of bracketed coordIndex
 * lists so that later passes can jump over them. The vertex pass writes each vertex block,
 * transformed and scaled, through run.points. The faces pass writes triangles: a fan where it can,
 * ear clipping otherwise, with the corner points read back from the output or again from the
 * input. All three passes apply the same block-sharing rule in corner_field, so a block's base is
 * the same in each pass.
 */
#include "world_mesh.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include "token_scanner.hpp"

namespace meshpack {

namespace {

// Every coordinate is multiplied by this in double precision before it is rounded to float, in
// both the checks and world_vertex.
constexpr double scale = 500.0;

Outcome failed_at(std::uint64_t at, std::string why) { return read_failure(std::move(why), at); }

// A read error at the end of input is reported without an offset. An unclosed string names the
// missing quote. Anything else reports `wanted` at the token's offset.
Outcome token_failure(const WorldReader& in, const Token& t, std::string_view wanted) {
    if (t.kind == TokenKind::end && in.error_number != 0) return read_failure(std::strerror(in.error_number));
    if (t.kind == TokenKind::open_string) return failed_at(t.at, "the closing quote of a string");
    return failed_at(t.at, std::string(wanted));
}

// The passes after the first find what the first one checked; anything else
// means the file changed under them.
Outcome changed(std::uint64_t at) { return failed_at(at, "the same world in every pass (the file changed)"); }

// Reported when a bracketed list does not hold a multiple of three numbers, or when a value is not
// a number.
constexpr std::string_view point_wanted = "three numbers for a point";
// Infinity would be written, and its listing could not be packed back.
constexpr std::string_view scaled_wanted = "a point within float range once scaled by 500";
// Reported at the Coordinate3's own offset, because the failure depends on the transformation in
// effect rather than on any single number.
constexpr std::string_view moved_wanted = "a point within float range once transformed and scaled by 500";

// The product is taken in double and then narrowed. For example, x = 1e36 gives 5e38, which is
// above the float maximum of about 3.4e38 and so becomes infinity.
bool finite_scaled(float x) { return !std::isinf(static_cast<float>(x * scale)); }
bool finite(const MeshVertex& v) { return !std::isinf(v.x) && !std::isinf(v.y) && !std::isinf(v.z); }
constexpr std::string_view corner_wanted = "a corner number, or -1 to end a polygon";

// One corner of a coordIndex value, or its end. `bracketed`: a list, else
// one number.
enum class Item { corner, end, bad };
// Unbracketed, the first call reads the single number and the second returns end. Bracketed, a "]"
// ends the list. A non-word, a non-integer or any value below -1 is bad.
Item next_corner(WorldReader& in, bool bracketed, bool& first, std::int64_t& v, Token& t) {
    if (!bracketed && !first) return Item::end;
    first = false;
    t = next_token(in);
    if (bracketed && t.kind == TokenKind::close_bracket) return Item::end;
    if (t.kind != TokenKind::word || parse_index(t.text, v) != WordNumber::ok || v < -1) return Item::bad;
    return Item::corner;
}

// The usual run of a coordIndex list: plain corners below `points`, ending
// polygons of 3 or more, wholly in the buffer. Counts them into `n` (the
// open polygon's corners) and `triangles`, and stops before any other word,
// which the general reading takes, and reports where it is wrong.
void count_plain_corners(WorldReader& in, std::uint64_t points, std::uint64_t& n, std::uint64_t& triangles) {
    // Consumes only items it accepts, so in.pos is left on the item that stopped it. That item can
    // be a non-plain word, a corner at or past `points`, or a polygon end after fewer than 3
    // corners. Example: "0 1 2 3 -1" with n = 0 adds 2 triangles and leaves n at 0.
    const char* p = in.pos;
    for (;;) {
        p = skip_blanks(p);
        std::int64_t v;
        const char* after = plain_corner(p, v);
        if (after == nullptr) break;
        if (v < 0) {
            if (n < 3) break;
            triangles += n - 2;
            n = 0;
        } else {
            if (static_cast<std::uint64_t>(v) >= points) break;
            ++n;
        }
        p = after;
    }
    // The word that stopped the scan is read again by next_corner, which reports its offset.
    in.pos = const_cast<char*>(p);
}

// Checks the polygons of a coordIndex value and counts their triangles;
// `points` bounds the corners where the node is reached.
Outcome check_corners(WorldRun& run, bool bracketed, std::uint64_t points, std::uint64_t& triangles) {
    WorldReader& in = run.in;
    // n is the number of corners in the polygon still open, and it carries across the fast path
    // and the general path.
    std::uint64_t n = 0;
    bool first = true;
    std::int64_t v = 0;
    Token t;
    for (;;) {
        if (bracketed) count_plain_corners(in, points, n, triangles);
        Item item = next_corner(in, bracketed, first, v, t);
        if (item == Item::bad) return token_failure(in, t, corner_wanted);
        // An end with no open corners is accepted. A -1 always closes a polygon, so "-1" with
        // nothing before it fails just as "0 1 -1" does. A single unbracketed value can never
        // reach 3 corners, so it always fails here.
        if (item == Item::end || v == -1) {
            if (n > 0 || item == Item::corner) {
                if (n < 3) return failed_at(t.at, "a polygon of 3 corners or more");
                triangles += n - 2;
            }
            n = 0;
            if (item == Item::end) return {};
            continue;
        }
        // With points = UINT64_MAX (a node the traversal does not reach), this bound is never hit,
        // because parse_index saturates well below it.
        if (static_cast<std::uint64_t>(v) >= points)
            return failed_at(t.at, joined({"corners below the ", std::to_string(points), " points of its Coordinate3"}));
        ++n;
    }
}

// The end of the coordIndex list that starts where `in` stands, if the
// counting pass kept it, else no_offset.
std::uint64_t known_list_end(const WorldRun& run, std::uint64_t start) {
    // Relies on index_lists being sorted by start with no repeats, which keep_list ensures. A pair
    // with second = 0 sorts first among equal starts.
    auto it = std::lower_bound(run.index_lists.begin(), run.index_lists.end(), std::pair{start, std::uint64_t{0}});
    return it != run.index_lists.end() && it->first == start ? it->second : no_offset;
}

// The counting pass keeps where a list it read started and ended.
void keep_list(WorldRun& run, std::uint64_t start, std::uint64_t end) {
    auto& lists = run.index_lists;
    // Appends only strictly increasing starts, so the list stays sorted for the binary search.
    // Lists beyond the cap are not kept, and skip_corners scans those instead.
    if (lists.size() < WorldRun::max_index_lists && (lists.empty() || lists.back().first < start))
        lists.emplace_back(start, end);
}

// Used by the later passes on a list the counting pass already accepted. Any failure here
// therefore means the file changed.
Outcome skip_corners(WorldRun& run, bool bracketed) {
    if (bracketed) {
        if (std::uint64_t end = known_list_end(run, offset(run.in)); end != no_offset) {
            jump_to(run.in, end);
            return {};
        }
        return skip_list(run.in) ? Outcome{} : changed(offset(run.in));
    }
    bool first = true;
    std::int64_t v = 0;
    Token t;
    for (;;) {
        Item item = next_corner(run.in, bracketed, first, v, t);
        if (item == Item::end) return {};
        if (item == Item::bad) return changed(t.at);
    }
}

// Each number is tried by the quickest reader first: quick_decimal if it ends a word, then
// plain_coordinate within the buffer, then a full token with parse_float. A non-number reads as a
// changed file. Where the counting pass only counted, convert's recount with checks replaces that
// report.
Outcome read_point(WorldReader& in, float xyz[3]) {
    for (int k = 0; k < 3; ++k) {
        const char* p = skip_blanks(in.pos);
        double d;
        const char* after = detail::quick_decimal<false>(p, d);
        if (after != nullptr && ends_word(*after)) xyz[k] = static_cast<float>(d);
        else after = plain_coordinate(p, in.end, xyz[k]);
        if (after != nullptr) {
            in.pos = const_cast<char*>(after);
            continue;
        }
        Token tok = next_token(in);
        if (tok.kind != TokenKind::word || parse_float(tok.text, xyz[k]) != WordNumber::ok) {
            if (in.error_number != 0) return read_failure(std::strerror(in.error_number));
            return changed(tok.at);
        }
    }
    return {};
}

Outcome mark_points(WorldRun& run, std::int32_t coord) {
    const CoordNode& c = run.coords[static_cast<std::size_t>(coord)];
    PointMarks& m = run.marks;
    // Cleared first so that a marking which fails partway is never taken as valid.
    m.coord = -1;
    // Because the stride exceeds count / PointMarks::size, i / stride stays below the size of the
    // marks array for every i < count.
    m.stride = c.count / PointMarks::size + 1;
    WorldReader& in = run.points;
    jump_to(in, c.list_at);
    for (std::uint32_t i = 0; i < c.count; ++i) {
        if (i % m.stride == 0) {
            // The input ending before the counted points are all read means the file changed.
            if (peek_byte(in) < 0) return changed(offset(in));
            m.at[i / m.stride] = offset(in);
        }
        float xyz[3];
        if (Outcome r = read_point(in, xyz); r.kind != Outcome::Kind::done) return r;
    }
    m.coord = coord;
    return {};
}

// The points numbered in `wanted` (sorted, no repeats), read from the input
// and rounded as the vertex pass wrote them.
Outcome read_points(WorldRun& run, std::int32_t coord, const Transformation& t) {
    const CoordNode& c = run.coords[static_cast<std::size_t>(coord)];
    run.found.clear();
    // A Coordinate3 without a point field gives the transformed origin for every wanted corner.
    if (c.list_at == no_offset) {
        MeshVertex v = world_vertex(0, 0, 0, t);
        run.found.assign(run.wanted.size(), {v.x, v.y, v.z});
        return {};
    }
    if (run.marks.coord != coord) {
        if (Outcome r = mark_points(run, coord); r.kind != Outcome::Kind::done) return r;
    }
    const PointMarks& m = run.marks;
    WorldReader& in = run.points;
    // Starting at count, which is above any target, forces a jump to a mark for the first target.
    std::uint32_t next = c.count;  // the number of the point `in` stands at
    for (std::uint32_t target : run.wanted) {
        // Jumps when the target lies behind or a full stride or more ahead, and otherwise reads
        // forward. Example with a stride of 10 and the reader at point 12: target 15 reads points
        // 12 to 15, while target 40 jumps to mark 4, which is point 40.
        if (next > target || target - next >= m.stride) {
            next = target / m.stride * m.stride;
            jump_to(in, m.at[target / m.stride]);
        }
        for (;; ++next) {
            float xyz[3];
            if (Outcome r = read_point(in, xyz); r.kind != Outcome::Kind::done) return r;
            if (next == target) {
                // Rounded through world_vertex exactly as the vertex pass did, so ear clipping
                // sees the stored coordinates.
                MeshVertex v = world_vertex(xyz[0], xyz[1], xyz[2], t);
                run.found.push_back({v.x, v.y, v.z});
                ++next;
                break;
            }
        }
    }
    return {};
}

// The corners' points as written: read back from the output where it can
// be read, else from the input, rounded the same way.
Outcome polygon_points(WorldRun& run, const WorldState& state, std::uint32_t base) {
    std::vector<Point3>& pts = run.corner_points;
    pts.clear();
    if (run.read_back) {
        for (std::uint32_t n : run.polygon) {
            unsigned char rec[vertex_bytes];
            // Vertex records follow the header in order, so corner n of a block with base b lies
            // at header_bytes + vertex_bytes * (b + n).
            auto at = static_cast<off_t>(header_bytes + vertex_bytes * (std::uint64_t{base} + n));
            ssize_t got;
            do got = ::pread(run.out.fd, rec, sizeof rec, at);
            while (got < 0 && errno == EINTR);
            if (got != static_cast<ssize_t>(sizeof rec)) {
                run.read_back = false;  // never mind: the input has them too
                // The retry recurses once at most, because read_back is now false and the input
                // path is taken.
                return polygon_points(run, state, base);
            }
            MeshVertex v = decode_vertex(rec);
            pts.push_back({v.x, v.y, v.z});
        }
        return {};
    }
    // Sorting and removing repeats gives read_points one forward sweep. Each corner is then found
    // by binary search, since `found` runs parallel to `wanted`.
    run.wanted.assign(run.polygon.begin(), run.polygon.end());
    std::sort(run.wanted.begin(), run.wanted.end());
    run.wanted.erase(std::unique(run.wanted.begin(), run.wanted.end()), run.wanted.end());
    if (Outcome r = read_points(run, state.coord, state.transform); r.kind != Outcome::Kind::done) return r;
    for (std::uint32_t n : run.polygon) {
        auto k = std::lower_bound(run.wanted.begin(), run.wanted.end(), n) - run.wanted.begin();
        pts.push_back(run.found[static_cast<std::size_t>(k)]);
    }
    return {};
}

Outcome write_polygon(WorldRun& run, const WorldState& state, std::uint32_t base) {
    const std::vector<std::uint32_t>& corners = run.polygon;
    auto n = static_cast<std::uint32_t>(corners.size());
    // With a known face type, or a triangle, a fan from corner 0 is written: a pentagon gives
    // (0,1,2), (0,2,3), (0,3,4). Only an unknown type with 4 or more corners needs the points.
    if (state.face != FaceType::unknown || n == 3) {
        // The fan, straight from the corners: most polygons take this way.
        for (std::uint32_t i = 1; i + 1 < n; ++i) {
            MeshFace f{base + corners[0], base + corners[i], base + corners[i + 1]};
            // The running triangle total is the number of the face being written; convert compares
            // the final total with the counted one.
            write_face(run.out, f, static_cast<std::uint32_t>(run.triangles++));
        }
        return run.out.failed ? write_failure() : Outcome{};
    }
    if (Outcome r = polygon_points(run, state, base); r.kind != Outcome::Kind::done) return r;
    run.split.clear();
    // clip_ears returns triangles as positions within `corners`, which are mapped back to corner
    // numbers and then offset by base.
    clip_ears(run.corner_points, run.ears, run.split);
    for (const PolygonTriangle& t : run.split) {
        MeshFace f{base + corners[t.a], base + corners[t.b], base + corners[t.c]};
        write_face(run.out, f, static_cast<std::uint32_t>(run.triangles++));
    }
    return run.out.failed ? write_failure() : Outcome{};
}

// The faces of a coordIndex value that the counting pass checked.
Outcome write_faces(WorldRun& run, bool bracketed, const WorldState& state, std::uint32_t base) {
    // Corners are bounded by the node's point count, as in the counting pass, so a corner that now
    // exceeds it means the file changed.
    std::uint64_t points = run.coords[static_cast<std::size_t>(state.coord)].count;
    WorldReader& in = run.in;
    run.polygon.clear();
    bool first = true;
    std::int64_t v = 0;
    Token t;
    for (;;) {
        if (bracketed) {
            // The usual run: plain corners wholly in the buffer.
            const char* p = in.pos;
            for (;;) {
                p = skip_blanks(p);
                const char* after = plain_corner(p, v);
                // Stops at a corner out of range so that the general path below reports it.
                // Polygons under 3 corners are dropped, since the counting pass already rejected
                // them.
                if (after == nullptr || v >= static_cast<std::int64_t>(points)) break;
                p = after;
                if (v >= 0) {
                    run.polygon.push_back(static_cast<std::uint32_t>(v));
                    continue;
                }
                if (run.polygon.size() >= 3) {
                    if (Outcome r = write_polygon(run, state, base); r.kind != Outcome::Kind::done) return r;
                }
                run.polygon.clear();
            }
            in.pos = const_cast<char*>(p);
        }
        Item item = next_corner(in, bracketed, first, v, t);
        // The counting pass accepted this list, so a bad item or an out-of-range corner can only
        // come from a changed file.
        if (item == Item::bad || (item == Item::corner && v >= 0 && static_cast<std::uint64_t>(v) >= points))
            return changed(t.at);
        if (item == Item::end || v == -1) {
            if (run.polygon.size() >= 3) {
                if (Outcome r = write_polygon(run, state, base); r.kind != Outcome::Kind::done) return r;
            }
            run.polygon.clear();
            if (item == Item::end) return {};
            continue;
        }
        run.polygon.push_back(static_cast<std::uint32_t>(v));
    }
}

Outcome write_points(WorldRun& run, CoordNode& c, const Transformation& t) {
    // A Coordinate3 without a point field gets one vertex, at the transformed origin.
    if (c.list_at == no_offset) {
        write_vertex(run.out, world_vertex(0, 0, 0, t));
        return run.out.failed ? write_failure() : Outcome{};
    }
    WorldReader& in = run.points;
    jump_to(in, c.list_at);
    for (std::uint32_t i = 0; i < c.count; ++i) {
        float xyz[3];
        if (Outcome r = read_point(in, xyz); r.kind != Outcome::Kind::done) return r;
        // Where the counting pass only counted the numbers (an error found
        // here makes it count again, checking them).
        if (!finite_scaled(xyz[0]) || !finite_scaled(xyz[1]) || !finite_scaled(xyz[2])) return changed(offset(in));
        MeshVertex v = world_vertex(xyz[0], xyz[1], xyz[2], t);
        // The numbers scale finitely on their own, but the transformation can still push a point
        // beyond float range.
        if (!finite(v)) return failed_at(c.node_at, std::string(moved_wanted));
        write_vertex(run.out, v);
        if (run.out.failed) return write_failure();
    }
    // Marks the node as read, so check_points_unread skips it.
    c.checked = true;
    return {};
}

}  // namespace

Outcome check_points_unread(WorldRun& run) {
    // Only nodes whose points the vertex pass never wrote remain unchecked here, such as those
    // under an unreached Switch child. Reading them makes a non-number fail now rather than pass
    // unseen.
    for (CoordNode& c : run.coords) {
        if (c.checked) continue;
        jump_to(run.points, c.list_at);
        for (std::uint32_t i = 0; i < c.count; ++i) {
            float xyz[3];
            if (Outcome r = read_point(run.points, xyz); r.kind != Outcome::Kind::done) return r;
            if (!finite_scaled(xyz[0]) || !finite_scaled(xyz[1]) || !finite_scaled(xyz[2]))
                return changed(offset(run.points));
        }
        c.checked = true;
    }
    return {};
}

// On the identity path, casting straight to float gives the same rounding as the classic scaling.
MeshVertex world_vertex(float x, float y, float z, const Transformation& t) {
    if (t.identity) {
        // Exactly the classic numbers: scaled in double precision, stored in single.
        return {static_cast<float>(x * scale), static_cast<float>(y * scale), static_cast<float>(z * scale)};
    }
    const auto& m = t.m.m;
    double px = x, py = y, pz = z;
    // The point is a row vector times the matrix, so row 3 holds the translation. Example: (1,2,3)
    // with m[3] = (10,0,0,1) and an identity upper part gives (11,2,3), stored as
    // (5500,1000,1500).
    double wx = px * m[0][0] + py * m[1][0] + pz * m[2][0] + m[3][0];
    double wy = px * m[0][1] + py * m[1][1] + pz * m[2][1] + m[3][1];
    double wz = px * m[0][2] + py * m[1][2] + pz * m[2][2] + m[3][2];
    double ww = px * m[0][3] + py * m[1][3] + pz * m[2][3] + m[3][3];
    // A w of 0 leaves the coordinates undivided rather than dividing by zero.
    if (ww != 1.0 && ww != 0.0) {  // a projective MatrixTransform
        wx /= ww;
        wy /= ww;
        wz /= ww;
    }
    return {static_cast<float>(wx * scale), static_cast<float>(wy * scale), static_cast<float>(wz * scale)};
}

Outcome point_field(WorldRun& run, CoordNode& node, bool first_reading) {
    WorldReader& in = run.in;
    // Later passes find the list's end where the first reading recorded it. No recorded end means
    // the file changed.
    if (!first_reading) {
        if (node.list_end == no_offset) return changed(offset(in));
        jump_to(in, node.list_end);
        return {};
    }
    if (node.list_at != no_offset) return failed_at(offset(in), "one \"point\" field in a Coordinate3");
    bool bracketed = peek_byte(in) == '[';
    if (bracketed) next_token(in);
    node.list_at = offset(in);
    std::uint64_t numbers = 0;
    Token t;
    for (;;) {
        // An unbracketed value holds exactly one point, three numbers.
        if (!bracketed && numbers == 3) break;
        if (bracketed && !run.check_points) {
            // Counted only: the vertex pass reads them all.
            if (std::uint64_t words = count_words(in); words != 0) {
                numbers += words;
                // Marking the node and the run unchecked makes the vertex pass or
                // check_points_unread read these numbers. If a later pass fails, first_error then
                // recounts with every number checked.
                node.checked = false;
                run.points_unchecked = true;
            }
        } else if (bracketed) {
            // The usual run: numbers plainly in range, wholly in the buffer.
            const char* p = in.pos;
            // Numbers this scan accepts are plainly within range, so they need no finite_scaled
            // check.
            for (const char* after; (after = plain_small_number(p = skip_blanks(p))) != nullptr; p = after) ++numbers;
            in.pos = const_cast<char*>(p);
        }
        float x;
        t = next_token(in);
        if (bracketed && t.kind == TokenKind::close_bracket) {
            // For example, 7 numbers leaves a partial point and fails at the "]".
            if (numbers % 3 != 0) return failed_at(t.at, std::string(point_wanted));
            break;
        }
        WordNumber s = t.kind == TokenKind::word ? parse_float(t.text, x) : WordNumber::not_a_number;
        if (s == WordNumber::out_of_range) return failed_at(t.at, "a number within the range of a float");
        if (s != WordNumber::ok) return token_failure(in, t, point_wanted);
        if (!finite_scaled(x)) return failed_at(t.at, std::string(scaled_wanted));
        ++numbers;
    }
    node.list_end = offset(in);
    // Tested before the narrowing cast on the next line.
    if (numbers / 3 > max_total) return failed_at(offset(in), "at most 4294967295 points in a Coordinate3");
    node.count = static_cast<std::uint32_t>(numbers / 3);
    return {};
}

Outcome corner_field(WorldRun& run, const WorldState* state, std::uint64_t node_at, Summary& summary) {
    WorldReader& in = run.in;
    int b = peek_byte(in);
    bool bracketed = b == '[';
    if (bracketed) next_token(in);
    else if (b < 0 || b == '{' || b == '}' || b == ']' || b == '"')
        return failed_at(offset(in), "a value for \"coordIndex\"");
    bool has_polygon = !bracketed || peek_byte(in) != ']';
    bool first_pass = run.pass == Pass::count;
    if (state == nullptr) {
        // An unreached face set adds nothing to the mesh, so its triangles go only into the
        // summary and never into run.triangles.
        if (!first_pass) return skip_corners(run, bracketed);
        std::uint64_t triangles = 0;
        if (Outcome r = check_corners(run, bracketed, UINT64_MAX, triangles); r.kind != Outcome::Kind::done) return r;
        summary.triangles += triangles;
        if (triangles != 0) add_block(summary, run);
        return {};
    }
    if (!has_polygon) {
        // Leaves last_block as it was, so the next face set can still share its vertices.
        next_token(in);  // the "]" of an empty list: nothing to add
        return {};
    }
    if (state->coord < 0) return failed_at(node_at, "a Coordinate3 node in effect before the IndexedFaceSet");
    CoordNode& c = run.coords[static_cast<std::size_t>(state->coord)];
    // Vertices are shared with the last face set with a polygon when it used
    // the same points under the same transformation.
    VertexBlock& last = run.last_block;
    bool shares = has_polygon && last.valid &&
                  (last.unknown || (last.coord == state->coord && last.transform.identity == state->transform.identity &&
                                    (state->transform.identity || same_values(last.transform.m, state->transform.m))));
    // When the blocks are shared, base stays at the previous block's first vertex.
    std::uint32_t base = last.base;
    if (has_polygon && !shares) {
        if (run.vertices + c.count > max_total) return failed_at(node_at, "at most 4294967295 vertices");
        // Example: with 8 vertices so far and a Coordinate3 of 4 points, base is 8, so corners 0
        // to 3 become vertices 8 to 11. Every pass does the same arithmetic, so the bases agree.
        base = static_cast<std::uint32_t>(run.vertices);
        run.vertices += c.count;
        if (run.pass == Pass::vertices) {
            if (Outcome r = write_points(run, c, state->transform); r.kind != Outcome::Kind::done) return r;
        }
    }
    last = {true, false, state->coord, state->transform, base};
    add_block(summary, run);
    switch (run.pass) {
    case Pass::count: {
        std::uint64_t triangles = 0;
        std::uint64_t start = offset(in);
        if (Outcome r = check_corners(run, bracketed, c.count, triangles); r.kind != Outcome::Kind::done) return r;
        // Keeps the list's span so the later passes can jump past it without scanning.
        if (bracketed) keep_list(run, start, offset(in));
        // Written as a subtraction so that the sum cannot overflow before the comparison.
        if (triangles > max_total - run.triangles) return failed_at(node_at, "at most 4294967295 triangles");
        run.triangles += triangles;
        summary.triangles += triangles;
        return {};
    }
    case Pass::vertices: return skip_corners(run, bracketed);
    case Pass::faces: return write_faces(run, bracketed, *state, base);
    }
    return {};
}

}  // namespace meshpack
