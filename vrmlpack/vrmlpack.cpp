#include "vrmlpack.hpp"

#include <array>
#include <cmath>

#include "file_io.hpp"
#include "mesh_file.hpp"
#include "shell.hpp"
#include "token_scanner.hpp"
#include "world.hpp"

namespace meshpack {

namespace {

constexpr std::string_view coordinate_keyword = "Coordinate3";
constexpr std::string_view face_set_keyword = "IndexedFaceSet";
constexpr std::string_view point_field = "point";
constexpr std::string_view index_field = "coordIndex";
constexpr bool brace_bounded = true;  // braces may be glued to a node's keyword
constexpr double scale = 500.0;

struct ListCount {
    std::uint32_t count = 0;
    std::uint64_t node_at = no_offset;  // file offset just after the node's keyword
};

ListCount count_in_list(const BufferedReader& input, std::string_view keyword, char counted) {
    TokenStream s;
    ListCount c;
    reread_input(s.reader, input);
    if (seek_past(keyword, s, brace_bounded)) c.node_at = offset(s.reader);
    c.count = count_until(s, ']', counted);
    return c;
}

// Both counts in one scan, where that scan sees what the two scans of
// count_in_list would: the points' keyword first, no "I" (of an
// IndexedFaceSet keyword) among the bytes counted for the points, and a
// blank or a brace after their "]", so the faces' keyword is searched from
// there as from the top. False otherwise, and the two scans count then.
bool count_both(const BufferedReader& input, ListCount& points, ListCount& faces) {
    TokenStream s;
    reread_input(s.reader, input);
    constexpr std::array<std::string_view, 2> nodes = {coordinate_keyword, face_set_keyword};
    int first = seek_past_any(nodes, s, brace_bounded);
    if (first == 1) return false;
    if (first == 0) {
        points.node_at = offset(s.reader);
        bool face_set_inside = false;
        points.count = count_until(s, ']', ',', 'I', &face_set_inside);
        if (s.failed || face_set_inside) return false;
        if (s.reader.pos == s.reader.end) fill(s.reader);
        if (s.reader.pos < s.reader.end) {
            char after = *s.reader.pos;
            if (!is_blank(static_cast<unsigned char>(after)) && after != '{' && after != '}') return false;
        }
        if (seek_past(face_set_keyword, s, brace_bounded)) faces.node_at = offset(s.reader);
    }
    faces.count = count_until(s, ']', '-');
    return !s.reader.error;
}

enum class ListStart { opened, none, other_field, cut };

// Moves past the "[" of the field's list: the first "[" after the node's
// keyword, with the field name right before it (blanks or nothing between)
// as a word of its own, after a blank or a brace. A "]" or "}" before any
// "[" means the node holds no list; a "[" after any other word opens some
// other field's list, which must never be read for this one. The end of
// input first means the node was cut off.
//
// With `passed`, the bytes it passes are tallied there.
struct Passed {
    std::uint32_t commas = 0;
    std::uint32_t minus_signs = 0;
    bool capital_i = false;  // the first byte of an IndexedFaceSet keyword
};

ListStart open_list(TokenStream& s, std::string_view field, Passed* passed = nullptr) {
    if (s.failed) return ListStart::cut;
    BufferedReader& in = s.reader;
    char word[max_peek];
    std::size_t word_len = 0;  // of the last word, capped at field.size() + 1
    bool have_word = false;    // a word with nothing but blanks after it
    bool word_starts_well = false;
    bool in_word = false;
    bool after_separator = false;
    for (;;) {
        if (in.pos == in.end && fill(in) == 0) return ListStart::cut;
        char c = *in.pos++;
        if (passed != nullptr) {
            passed->commas += c == ',';
            passed->minus_signs += c == '-';
            passed->capital_i = passed->capital_i || c == 'I';
        }
        if (c == '[') {
            bool named = have_word && word_starts_well && std::string_view(word, word_len) == field;
            return named ? ListStart::opened : ListStart::other_field;
        }
        if (c == ']' || c == '}') return ListStart::none;
        if (is_blank(static_cast<unsigned char>(c)) || c == '{') {
            in_word = false;
            if (c == '{') have_word = false;
            after_separator = true;
            continue;
        }
        if (!in_word) {
            in_word = have_word = true;
            word_starts_well = after_separator;
            word_len = 0;
        }
        if (word_len <= field.size()) word[word_len++] = c;
        after_separator = false;
    }
}

// The counted records must have used up the list: a list that goes on would
// lose records without a word.
bool at_list_end(TokenStream& s, bool closed) { return closed || peek_nonblank(s) == ']'; }

// Points are "x y z" separated by commas. A count that runs past the closing
// bracket (a comma after the last point) gives zero vertices.
Outcome vertex_list(TokenStream& s, BufferedWriter& out, std::uint32_t count) {
    seek_past(coordinate_keyword, s, brace_bounded);
    switch (open_list(s, point_field)) {
    case ListStart::opened: break;
    case ListStart::none:
    case ListStart::cut: return stopped_at(s.reader, "a Coordinate3 node with its \"point [\" list");
    case ListStart::other_field: return stopped_at(s.reader, "\"point\" before the first \"[\" of Coordinate3");
    }
    bool closed = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!closed && peek_nonblank(s) == ']') closed = true;
        MeshVertex v{0.0f, 0.0f, 0.0f};
        if (!closed) {
            float x, y, z;
            char separator;
            std::uint64_t point_at = offset(s.reader);
            if (!(read_float(s, x, Delimiters::list) && read_float(s, y, Delimiters::list) &&
                  read_float(s, z, Delimiters::list)))
                return stopped_at(s.reader, "three numbers for a point");
            // A separator that is not a comma means the numbers are not in threes.
            if (!read_char(s, separator) || (separator != ',' && separator != ']'))
                return stopped_at(s.reader, "\",\" or \"]\" after a point");
            closed = separator == ']';
            // Scaled in double precision, stored in single.
            v = {static_cast<float>(x * scale), static_cast<float>(y * scale), static_cast<float>(z * scale)};
            // Infinity would be written, and its listing could not be packed back.
            if (std::isinf(v.x) || std::isinf(v.y) || std::isinf(v.z))
                return read_failure("a point within float range once scaled by 500", point_at);
        }
        write_vertex(out, v);
        if (out.failed) return write_failure();
    }
    return at_list_end(s, closed) ? Outcome{} : stopped_at(s.reader, "\"]\" after the points counted");
}

// Faces are "a, b, c, -1," with the last separator normally "]". Only
// triangles can be stored, so any other terminator is a failure.
Outcome face_list(TokenStream& s, BufferedWriter& out, std::uint32_t count, std::uint32_t vertex_count,
                  std::uint64_t counted_node_at) {
    // The faces were counted in the first node of the file: one before the
    // points would have been counted but not read. Only a world without the
    // node has no faces.
    bool found = seek_past(face_set_keyword, s, brace_bounded);
    if (!found && counted_node_at == no_offset) return count == 0 ? Outcome{} : stopped_at(s.reader, "an IndexedFaceSet node");
    if (!found || offset(s.reader) != counted_node_at)
        return stopped_at(s.reader, "the IndexedFaceSet node that was counted, after the points");
    switch (open_list(s, index_field)) {
    case ListStart::opened: break;
    case ListStart::none: return count == 0 ? Outcome{} : stopped_at(s.reader, "the \"coordIndex [\" list of IndexedFaceSet");
    case ListStart::other_field: return stopped_at(s.reader, "\"coordIndex\" before the first \"[\" of IndexedFaceSet");
    case ListStart::cut: return stopped_at(s.reader, "the rest of the IndexedFaceSet node");
    }
    bool closed = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        MeshFace f;
        char sa, sb, sc, st;
        std::uint64_t face_at = offset(s.reader);
        NumberStatus a = NumberStatus::missing, b = a, c = a;
        if (closed || !((a = read_whole(s, f.a, Delimiters::list)) == NumberStatus::ok && read_char(s, sa) &&
                        (b = read_whole(s, f.b, Delimiters::list)) == NumberStatus::ok && read_char(s, sb) &&
                        (c = read_whole(s, f.c, Delimiters::list)) == NumberStatus::ok && read_char(s, sc))) {
            bool malformed = a == NumberStatus::malformed || b == NumberStatus::malformed || c == NumberStatus::malformed;
            return stopped_at(s.reader, malformed ? "whole corner numbers up to 4294967295" : "a triangle \"a, b, c, -1\"");
        }
        if (sa != ',' || sb != ',' || sc != ',') return stopped_at(s.reader, "a triangle \"a, b, c, -1\"");
        int fourth = peek_nonblank(s);  // before read_literal, which fails the stream on another number
        if (fourth >= '0' && fourth <= '9')
            return stopped_at(s.reader, "a triangle \"a, b, c, -1\" (vrmlpack -w reads polygons)");
        if (!read_literal(s, "-1") || !read_char(s, st) || (st != ',' && st != ']'))
            return stopped_at(s.reader, "a triangle \"a, b, c, -1\"");
        // A corner past the points would make readers of the mesh read past its vertices.
        if (f.a >= vertex_count || f.b >= vertex_count || f.c >= vertex_count)
            return read_failure(joined({"corners below the ", std::to_string(vertex_count), " points counted"}), face_at);
        closed = st == ']';
        write_face(out, f, i);
        if (out.failed) return write_failure();
    }
    return at_list_end(s, closed) ? Outcome{} : stopped_at(s.reader, "\"]\" after the faces counted");
}

// The usual point "x y z," (or "]" after the last), wholly in the buffer:
// where it ends, and its separator; nullptr for anything else.
const char* quick_point(const char* p, float xyz[3], char& separator) {
    for (int k = 0; k < 3; ++k) {
        while (detail::blank(*p)) ++p;  // the NUL after the buffered bytes stops every loop
        double d;
        const char* after = detail::quick_decimal<false>(p, d);
        if (after == nullptr || !detail::ends_number(*after, Delimiters::list)) return nullptr;
        xyz[k] = static_cast<float>(d);
        p = after;
    }
    while (detail::blank(*p)) ++p;
    if (*p != ',' && *p != ']') return nullptr;
    separator = *p;
    return p + 1;
}

// The usual triangle "a, b, c, -1," (or "]" after the last), wholly in the
// buffer: where it ends, and its separator; nullptr for anything else.
const char* quick_triangle(const char* p, MeshFace& f, char& separator) {
    std::uint32_t* corners[] = {&f.a, &f.b, &f.c};
    for (std::uint32_t* corner : corners) {
        while (detail::blank(*p)) ++p;
        p = detail::short_whole(p, *corner);
        if (p == nullptr) return nullptr;
        while (detail::blank(*p)) ++p;
        if (*p++ != ',') return nullptr;
    }
    while (detail::blank(*p)) ++p;
    if (p[0] != '-' || p[1] != '1') return nullptr;
    p += 2;
    while (detail::blank(*p)) ++p;
    if (*p != ',' && *p != ']') return nullptr;
    separator = *p;
    return p + 1;
}

// The single reading below gives up on anything the count scans and the
// conversion could see otherwise; the caller then starts over.
//
// The points of the first Coordinate3, written as they are read, without a
// count before them: the count scan's count (the list's commas, plus one)
// comes out of the reading, where every comma is a point's separator. The
// count scan's extra point after a last comma, or in an empty list, is at
// 0 0 0, as the conversion writes it.
bool points_once(TokenStream& s, BufferedWriter& out, std::uint32_t& count) {
    constexpr std::array<std::string_view, 2> nodes = {coordinate_keyword, face_set_keyword};
    if (seek_past_any(nodes, s, brace_bounded) != 0) return false;
    Passed passed;
    if (open_list(s, point_field, &passed) != ListStart::opened || passed.commas != 0 || passed.capital_i)
        return false;
    std::uint32_t n = 0;
    for (char separator = ','; separator == ',';) {
        if (n == UINT32_MAX) return false;
        ++n;
        if (peek_nonblank(s) == ']') {
            ++s.reader.pos;
            write_vertex(out, {0.0f, 0.0f, 0.0f});
            break;
        }
        float xyz[3];
        if (const char* after = s.failed ? nullptr : quick_point(s.reader.pos, xyz, separator)) {
            s.reader.pos = after;
        } else if (!(read_float(s, xyz[0], Delimiters::list) && read_float(s, xyz[1], Delimiters::list) &&
                     read_float(s, xyz[2], Delimiters::list) && read_char(s, separator)) ||
                   (separator != ',' && separator != ']')) {
            return false;
        }
        MeshVertex v{static_cast<float>(xyz[0] * scale), static_cast<float>(xyz[1] * scale),
                     static_cast<float>(xyz[2] * scale)};
        if (std::isinf(v.x) || std::isinf(v.y) || std::isinf(v.z)) return false;
        write_vertex(out, v);
    }
    // The faces' keyword is then searched from here as from the top.
    if (s.reader.pos == s.reader.end) fill(s.reader);
    if (s.reader.pos < s.reader.end) {
        char after = *s.reader.pos;
        if (!is_blank(static_cast<unsigned char>(after)) && after != '{' && after != '}') return false;
    }
    count = n;
    return !s.reader.error;
}

// The triangles of the first IndexedFaceSet, after the points: the count
// scan's count (the list's minus signs) is one per "-1".
bool faces_once(TokenStream& s, BufferedWriter& out, std::uint32_t vertex_count, std::uint32_t& count) {
    count = 0;
    if (!seek_past(face_set_keyword, s, brace_bounded)) return !s.reader.error;  // a world of points only
    Passed passed;
    if (open_list(s, index_field, &passed) != ListStart::opened || passed.minus_signs != 0) return false;
    std::uint32_t n = 0;
    for (char end = ','; end == ',';) {
        if (peek_nonblank(s) == ']') break;
        MeshFace f;
        char sa, sb, sc;
        if (const char* after = s.failed ? nullptr : quick_triangle(s.reader.pos, f, end)) {
            s.reader.pos = after;
        } else if (read_whole(s, f.a, Delimiters::list) != NumberStatus::ok || !read_char(s, sa) || sa != ',' ||
                   read_whole(s, f.b, Delimiters::list) != NumberStatus::ok || !read_char(s, sb) || sb != ',' ||
                   read_whole(s, f.c, Delimiters::list) != NumberStatus::ok || !read_char(s, sc) || sc != ',' ||
                   !read_literal(s, "-1") || !read_char(s, end) || (end != ',' && end != ']')) {
            return false;
        }
        if (f.a >= vertex_count || f.b >= vertex_count || f.c >= vertex_count || n == UINT32_MAX) return false;
        write_face(out, f, n++);
    }
    count = n;
    return !s.reader.error;
}

// The world read once into a file that can be written at offsets: points,
// then triangles, then the header with their numbers. The counts are said
// at the end.
bool convert_once(TokenStream& s, BufferedWriter& out) {
    write_header(out, {0, 0});  // written again once the numbers are known
    std::uint32_t vertex_count = 0, face_count = 0;
    if (!points_once(s, out, vertex_count) || !faces_once(s, out, vertex_count, face_count)) return false;
    write_trailer(out);
    unsigned char header[header_bytes];
    encode_header(header, {vertex_count, face_count});
    if (!write_over(out, header, sizeof header, 0)) return false;
    say_count("Number of verts in .wrl: ", vertex_count);
    say_count("Number of faces in .wrl: ", face_count);
    return true;
}

}  // namespace

std::uint32_t verts_in_wrl(const BufferedReader& input) {
    // Plus one in every case: n commas separate n + 1 points.
    return count_in_list(input, coordinate_keyword, ',').count + 1;
}

std::uint32_t faces_in_wrl(const BufferedReader& input, std::uint64_t* node_at) {
    // One minus sign per face, in its -1 terminator.
    ListCount c = count_in_list(input, face_set_keyword, '-');
    if (node_at != nullptr) *node_at = c.node_at;
    return c.count;
}

int pack_world(const std::string& in_name, const std::string& out_name, OptionFlags flags) {
    if ((flags & whole_world) != 0) return pack_whole_world(in_name, out_name);
    TokenStream s;
    struct stat in_stat;
    if (!open_input_file(s.reader, in_name, true, in_stat)) return 1;
    BufferedWriter out;
    if (!create_output_file(out, out_name, 0600, in_stat)) return 1;

    if (out.regular) {
        if (convert_once(s, out)) return finish({}, out, s.reader, in_name);
        // Something the count scans must judge: they count, then the conversion.
        rewind_input(s.reader);
        s.failed = false;
        if (!empty_output(out)) return finish(write_failure(), out, s.reader, in_name);
    }

    ListCount points, faces;
    std::uint32_t vertex_count, face_count;
    std::uint64_t face_node_at;
    if (count_both(s.reader, points, faces)) {
        vertex_count = points.count + 1;  // as verts_in_wrl counts
        face_count = faces.count;
        face_node_at = faces.node_at;
    } else {
        vertex_count = verts_in_wrl(s.reader);
        face_count = faces_in_wrl(s.reader, &face_node_at);
    }
    say_count("Number of verts in .wrl: ", vertex_count);
    say_count("Number of faces in .wrl: ", face_count);

    write_header(out, {vertex_count, face_count});
    Outcome result = vertex_list(s, out, vertex_count);
    if (result.kind == Outcome::Kind::done) result = face_list(s, out, face_count, vertex_count, face_node_at);
    if (result.kind == Outcome::Kind::done && s.reader.error) result = read_error(s.reader);
    if (result.kind == Outcome::Kind::done) write_trailer(out);
    return finish(result, out, s.reader, in_name);
}

}  // namespace meshpack
