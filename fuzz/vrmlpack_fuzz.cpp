// vrmlpack over arbitrary bytes, in both readings: it ends, and leaves either
// a mesh exactly as long as its header says (plus the 8-byte trailer) or
// nothing. A mesh names only vertices it holds, and is the one a second,
// plain reading of the world finds. Classic: the points of the first
// Coordinate3 times 500, padded with (0, 0, 0) up to the counted commas plus
// one, and the triangles of the first IndexedFaceSet, each node read from
// its own field's list; numbers end at a space, "," or "]"; coordinates stay
// finite once scaled; corners are whole numbers up to 4294967295 and every
// face ends in "-1". With -w, for worlds of Separators, Groups, ShapeHints,
// Coordinate3 and IndexedFaceSet nodes (no transformation): the points of
// each face set's Coordinate3 unless the last face set used the same, n - 2
// triangles per polygon, each of corners from its polygon, and the fan where
// convexity is promised.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include <cstring>
#include <unistd.h>
#include <vector>

#include "fuzz_support.hpp"
#include "vrmlpack.hpp"

using namespace meshpack;
using fuzz::Expected;

namespace {

constexpr auto npos = std::string_view::npos;

bool word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || fuzz::is_digit(c) || c == '_';
}

enum class Found { none, at, unsure };

// The first place where keyword stands as a token of its own, or glued to its
// node's "{"; `end` is just past the keyword. Glued to other punctuation, or
// to a "{" with more after it, it could be read either way.
Found find_node(std::string_view t, std::string_view keyword, std::size_t& end) {
    for (std::size_t i = t.find(keyword); i != npos; i = t.find(keyword, i + 1)) {
        std::size_t e = i + keyword.size();
        if (i > 0 && word_byte(t[i - 1])) continue;
        if (e < t.size() && word_byte(t[e])) continue;
        bool clear_before = i == 0 || fuzz::is_space(t[i - 1]);
        bool clear_after = e == t.size() || fuzz::is_space(t[e]) ||
                           (t[e] == '{' && (e + 1 == t.size() || fuzz::is_space(t[e + 1])));
        if (!clear_before || !clear_after) return Found::unsure;
        end = e;
        return Found::at;
    }
    return Found::none;
}

enum class List { none, at, wrong_field, unsure };

// A node's list opens at the first "[" after it, which must follow the field
// name as a word of its own; a "]" or "}" before any "[" means the node has
// no list. `at` is just past the "[".
List open_list(std::string_view t, std::size_t from, std::string_view field, std::size_t& at) {
    std::size_t bracket = t.find('[', from);
    std::size_t closer = t.find_first_of("]}", from);
    if (bracket == npos || closer < bracket) return List::none;
    std::size_t word_end = bracket;
    while (word_end > from && fuzz::is_space(t[word_end - 1])) --word_end;
    if (word_end - from < field.size() || t.substr(word_end - field.size(), field.size()) != field)
        return List::wrong_field;
    char before = t[word_end - field.size() - 1];  // the keyword lies before it
    if (word_byte(before)) return List::wrong_field;
    if (!fuzz::is_space(before)) return List::unsure;
    at = bracket + 1;
    return List::at;
}

// Counts `counted` from `from` up to the first "]" after it.
std::uint32_t count_to_bracket(std::string_view t, std::size_t from, char counted) {
    std::size_t end = std::min(t.find(']', from), t.size());
    return static_cast<std::uint32_t>(std::count(t.begin() + static_cast<std::ptrdiff_t>(from),
                                                  t.begin() + static_cast<std::ptrdiff_t>(end), counted));
}

// At the start of an item (just after "[" or a ","): true at the "]" that
// closes the list, stepping past it.
bool list_ends(std::string_view t, std::size_t& p) {
    p = fuzz::skip_spaces(t, p);
    if (p < t.size() && t[p] == ']') return ++p, true;
    return false;
}

// The separator after an item: "," goes on, "]" ends; anything else fails.
enum class Separator { more, last, bad };
Separator separator(std::string_view t, std::size_t& p) {
    p = fuzz::skip_spaces(t, p);
    if (p == t.size() || (t[p] != ',' && t[p] != ']')) return Separator::bad;
    return t[p++] == ',' ? Separator::more : Separator::last;
}

bool read_coordinate(std::string_view t, std::size_t& p, float& scaled) {
    p = fuzz::skip_spaces(t, p);
    float f;
    std::size_t length = fuzz::plain_float(t, p, f, false);
    if (length == 0 || !fuzz::number_ends(t, p + length, true)) return false;
    p += length;
    scaled = static_cast<float>(static_cast<double>(f) * 500.0);
    return !std::isinf(scaled);
}

bool read_corner(std::string_view t, std::size_t& p, std::uint32_t& n) {
    std::size_t end = fuzz::plain_whole(t, p, n, true);
    if (end == npos) return false;
    p = end;
    return true;
}

bool read_terminator(std::string_view t, std::size_t& p) {
    p = fuzz::skip_spaces(t, p);
    if (t.substr(p, 2) != "-1") return false;
    p += 2;
    return true;
}

Expected read_world(std::string_view t) {
    Expected e;
    std::size_t node_end, p;
    switch (find_node(t, "Coordinate3", node_end)) {
    case Found::none: return fuzz::rejected("no Coordinate3");
    case Found::unsure: return e;
    case Found::at: break;
    }
    e.vertex_count = count_to_bracket(t, node_end, ',') + 1;
    switch (open_list(t, node_end, "point", p)) {
    case List::none: return fuzz::rejected("Coordinate3 has no list");
    case List::wrong_field: return fuzz::rejected("the first list after Coordinate3 is not its point list");
    case List::unsure: return e;
    case List::at: break;
    }
    for (Separator s = Separator::more; s == Separator::more && !list_ends(t, p);) {
        fuzz::Point v;
        if (!read_coordinate(t, p, v.x) || !read_coordinate(t, p, v.y) || !read_coordinate(t, p, v.z) ||
            (s = separator(t, p)) == Separator::bad)
            return fuzz::rejected("point " + std::to_string(e.points.size()) +
                                  " is not three numbers, finite once scaled, and , or ]");
        e.points.push_back(v);
    }

    std::uint32_t face_count = 0;
    switch (find_node(t, "IndexedFaceSet", node_end)) {
    case Found::none: break;
    case Found::unsure: return Expected{};
    case Found::at: {
        face_count = count_to_bracket(t, node_end, '-');
        switch (open_list(t, node_end, "coordIndex", p)) {
        case List::none:
            if (face_count != 0) return fuzz::rejected("IndexedFaceSet has no list but counts faces");
            break;
        case List::wrong_field:
            return fuzz::rejected("the first list after IndexedFaceSet is not its coordIndex list");
        case List::unsure: return Expected{};
        case List::at:
            for (Separator s = Separator::more; s == Separator::more && !list_ends(t, p);) {
                fuzz::Corners f;
                bool ok = read_corner(t, p, f.a) && separator(t, p) == Separator::more && read_corner(t, p, f.b) &&
                          separator(t, p) == Separator::more && read_corner(t, p, f.c) &&
                          separator(t, p) == Separator::more && read_terminator(t, p) &&
                          (s = separator(t, p)) != Separator::bad;
                if (!ok)
                    return fuzz::rejected("face " + std::to_string(e.faces.size()) + " is not a, b, c, -1 and , or ]");
                e.faces.push_back(f);
            }
        }
    }
    }
    if (e.faces.size() != face_count)
        return fuzz::rejected(std::to_string(face_count) + " faces counted, " + std::to_string(e.faces.size()) +
                              " in the list");
    for (std::size_t i = 0; i < e.faces.size(); ++i)
        for (std::uint32_t n : {e.faces[i].a, e.faces[i].b, e.faces[i].c})
            if (n >= e.vertex_count)
                return fuzz::rejected("face " + std::to_string(i) + " names vertex " + std::to_string(n) + " of " +
                                      std::to_string(e.vertex_count));
    e.kind = Expected::Kind::mesh;
    return e;
}

// The -w reading's oracle.
struct Polygon {
    std::uint32_t base;  // vertex number of its block's first point
    std::vector<std::uint32_t> corners;
    bool fan;  // convexity promised
};

struct WorldExpected {
    Expected::Kind kind = Expected::Kind::unsure;
    std::string reason;
    std::vector<fuzz::Point> vertices;
    std::vector<Polygon> polygons;
    std::uint64_t triangles = 0;
};

WorldExpected world_rejected(std::string why) {
    WorldExpected e;
    e.kind = Expected::Kind::rejected;
    e.reason = std::move(why);
    return e;
}

// Words, and "{", "}", "[", "]" of their own; blanks and commas between.
// Comments, strings and bytes outside printable ASCII make it unsure.
bool split_words(std::string_view t, std::vector<std::string_view>& words) {
    std::size_t i = 0;
    while (i < t.size()) {
        char c = t[i];
        if (fuzz::is_space(c) || c == ',') {
            ++i;
            continue;
        }
        if (c == '#' || c == '"' || c < 0x21 || c > 0x7e) return false;
        if (c == '{' || c == '}' || c == '[' || c == ']') {
            words.push_back(t.substr(i++, 1));
            continue;
        }
        std::size_t start = i;
        while (i < t.size() && !fuzz::is_space(t[i]) && t[i] != ',' && t[i] != '{' && t[i] != '}' && t[i] != '[' &&
               t[i] != ']' && t[i] != '#' && t[i] != '"')
            ++i;
        words.push_back(t.substr(start, i - start));
    }
    return true;
}

// A whole word as a corner number of at most nine digits.
bool whole_int(std::string_view w, long long& v) {
    std::size_t i = w.size() > 0 && (w[0] == '-' || w[0] == '+') ? 1 : 0;
    if (w.size() == i || w.size() - i > 9) return false;
    v = 0;
    for (std::size_t k = i; k < w.size(); ++k) {
        if (!fuzz::is_digit(w[k])) return false;
        v = v * 10 + (w[k] - '0');
    }
    if (w[0] == '-') v = -v;
    return true;
}

WorldExpected read_whole_world(std::string_view t) {
    WorldExpected e;
    std::vector<std::string_view> w;
    if (!split_words(t, w)) return e;
    struct Coordinates {
        std::vector<fuzz::Point> points;
    };
    std::vector<Coordinates> coords;
    struct State {
        int coord = -1;
        bool convex = true;
    };
    State state;
    std::vector<State> saved;  // a Separator's; Groups push their own state back unchanged
    std::vector<bool> separator;
    int last_coord = -1;
    std::uint32_t last_base = 0;
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return k < w.size() ? w[k] : std::string_view{}; };
    while (i < w.size()) {
        std::string_view node = w[i];
        if (node == "}") {
            if (separator.empty()) return WorldExpected{};
            if (separator.back()) state = saved.back();
            saved.pop_back();
            separator.pop_back();
            ++i;
            continue;
        }
        if (at(i + 1) != "{") return WorldExpected{};
        i += 2;
        if (node == "Separator" || node == "Group") {
            saved.push_back(state);
            separator.push_back(node == "Separator");
            continue;
        }
        if (node == "ShapeHints") {
            if (at(i) == "faceType") {
                if (at(i + 1) == "UNKNOWN_FACE_TYPE") state.convex = false;
                else if (at(i + 1) == "CONVEX") state.convex = true;
                else return WorldExpected{};
                i += 2;
            }
        } else if (node == "Coordinate3") {
            Coordinates c;
            if (at(i) == "point") {
                if (at(i + 1) != "[") return WorldExpected{};
                std::vector<float> numbers;
                for (i += 2; at(i) != "]"; ++i) {
                    float f;
                    if (i >= w.size() || fuzz::plain_float(w[i], 0, f, false) != w[i].size()) return WorldExpected{};
                    if (std::isinf(static_cast<float>(static_cast<double>(f) * 500.0)))
                        return world_rejected("a coordinate beyond a float once scaled");
                    numbers.push_back(f);
                }
                ++i;
                if (numbers.size() % 3 != 0) return world_rejected("points not in threes");
                for (std::size_t k = 0; k < numbers.size(); k += 3) {
                    auto scaled = [](float f) { return static_cast<float>(static_cast<double>(f) * 500.0); };
                    c.points.push_back({scaled(numbers[k]), scaled(numbers[k + 1]), scaled(numbers[k + 2])});
                }
            } else {
                c.points.push_back({0, 0, 0});  // the default point
            }
            coords.push_back(c);
            state.coord = static_cast<int>(coords.size()) - 1;
        } else if (node == "IndexedFaceSet") {
            if (at(i) == "coordIndex") {
                if (at(i + 1) != "[") return WorldExpected{};
                std::vector<std::vector<std::uint32_t>> polygons(1);
                for (i += 2; at(i) != "]"; ++i) {
                    long long v;
                    if (i >= w.size() || !whole_int(w[i], v)) return WorldExpected{};
                    if (v < -1) return world_rejected("a corner below -1");
                    if (v == -1) {
                        if (polygons.back().size() < 3) return world_rejected("a polygon of fewer than 3 corners");
                        polygons.emplace_back();
                        continue;
                    }
                    if (state.coord < 0) return world_rejected("no Coordinate3 before a face set");
                    if (static_cast<std::size_t>(v) >= coords[static_cast<std::size_t>(state.coord)].points.size())
                        return world_rejected("a corner past the points");
                    polygons.back().push_back(static_cast<std::uint32_t>(v));
                }
                ++i;
                if (!polygons.back().empty() && polygons.back().size() < 3)
                    return world_rejected("a last polygon of fewer than 3 corners");
                if (polygons.back().empty()) polygons.pop_back();
                if (!polygons.empty()) {
                    if (last_coord != state.coord) {
                        last_base = static_cast<std::uint32_t>(e.vertices.size());
                        const auto& pts = coords[static_cast<std::size_t>(state.coord)].points;
                        e.vertices.insert(e.vertices.end(), pts.begin(), pts.end());
                        last_coord = state.coord;
                    }
                    for (auto& p : polygons) {
                        e.triangles += p.size() - 2;
                        e.polygons.push_back({last_base, std::move(p), state.convex});
                    }
                }
            }
        } else {
            return WorldExpected{};
        }
        if (at(i) != "}") return WorldExpected{};
        ++i;
    }
    if (!separator.empty()) return world_rejected("a node not closed");
    if (e.triangles == 0) return world_rejected("no face set with a polygon");
    e.kind = Expected::Kind::mesh;
    return e;
}

void check_whole_world(const std::string& mesh, const WorldExpected& e) {
    if (e.kind == Expected::Kind::unsure) return;
    if (e.kind == Expected::Kind::rejected) fuzz::fail("-w succeeded on an input to be rejected: " + e.reason);
    auto word = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, mesh.data() + at, 4);
        return v;
    };
    if (word(0) != e.vertices.size() || word(4) != e.triangles)
        fuzz::fail("-w counts " + std::to_string(word(0)) + " vertices and " + std::to_string(word(4)) +
                   " triangles, the world holds " + std::to_string(e.vertices.size()) + " and " +
                   std::to_string(e.triangles));
    for (std::size_t v = 0; v < e.vertices.size(); ++v) {
        const fuzz::Point& p = e.vertices[v];
        if (std::memcmp(mesh.data() + 8 + 16 * v, &p, 12) != 0) fuzz::fail("-w vertex " + std::to_string(v) + " differs");
    }
    std::size_t face = 0, faces_at = 8 + 16 * e.vertices.size();
    for (const Polygon& p : e.polygons) {
        for (std::size_t k = 1; k + 1 < p.corners.size(); ++k, ++face) {
            std::uint32_t got[3];
            for (std::size_t c = 0; c < 3; ++c) got[c] = word(faces_at + 52 * face + 4 * c) / 16;
            if (p.fan || p.corners.size() == 3) {
                std::uint32_t want[3] = {p.base + p.corners[0], p.base + p.corners[k], p.base + p.corners[k + 1]};
                if (std::memcmp(got, want, sizeof got) != 0)
                    fuzz::fail("-w face " + std::to_string(face) + " is not the fan of its polygon");
                continue;
            }
            for (std::uint32_t g : got)
                if (std::find(p.corners.begin(), p.corners.end(), g - p.base) == p.corners.end() || g < p.base)
                    fuzz::fail("-w face " + std::to_string(face) + " has a corner not of its polygon");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [in, out] = fuzz::prepare(data, size);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (OptionFlags flags : {OptionFlags{0}, whole_world}) {
        ::unlink(out.c_str());
        int status = pack_world(in, out, flags);
        std::string mesh;
        if (status != 0) {
            if (fuzz::exists(out)) fuzz::fail("a failed run left its output");
            continue;
        }
        if (!fuzz::read_bytes(out, mesh) || !fuzz::mesh_size_matches(mesh, 8))
            fuzz::fail("mesh size differs from its header");
        fuzz::check_records(mesh, 8);
        if (flags == 0) fuzz::check_expected(mesh, read_world(text), 8);
        else check_whole_world(mesh, read_whole_world(text));
    }
    return 0;
}
