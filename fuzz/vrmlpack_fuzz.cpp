// vrmlpack over arbitrary bytes: it ends, and leaves either a mesh exactly as
// long as its header says (plus the 8-byte trailer) or nothing. A mesh names
// only vertices it holds, and is the one a second, plain reading of the world
// finds: the points of the first Coordinate3 times 500, padded with (0, 0, 0)
// up to the counted commas plus one, and the triangles of the first
// IndexedFaceSet, each node read from its own field's list.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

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
    std::size_t length = fuzz::plain_float(t, p, f);
    if (length == 0) return false;
    p += length;
    scaled = static_cast<float>(static_cast<double>(f) * 500.0);
    return true;
}

bool read_corner(std::string_view t, std::size_t& p, std::uint32_t& n) {
    std::size_t end = fuzz::plain_unsigned(t, p, n);
    if (end == npos) return false;
    p = end;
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
            return fuzz::rejected("point " + std::to_string(e.points.size()) + " is not three numbers and , or ]");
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
                std::uint32_t terminator;
                bool ok = read_corner(t, p, f.a) && separator(t, p) == Separator::more && read_corner(t, p, f.b) &&
                          separator(t, p) == Separator::more && read_corner(t, p, f.c) &&
                          separator(t, p) == Separator::more && read_corner(t, p, terminator) &&
                          terminator == 0xffffffffu && (s = separator(t, p)) != Separator::bad;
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [in, out] = fuzz::prepare(data, size);
    int status = pack_world(in, out, 0);
    std::string mesh;
    if (status != 0) {
        if (fuzz::exists(out)) fuzz::fail("a failed run left its output");
        return 0;
    }
    if (!fuzz::read_bytes(out, mesh) || !fuzz::mesh_size_matches(mesh, 8)) fuzz::fail("mesh size differs from its header");
    fuzz::check_records(mesh, 8);
    fuzz::check_expected(mesh, read_world({reinterpret_cast<const char*>(data), size}), 8);
    return 0;
}
