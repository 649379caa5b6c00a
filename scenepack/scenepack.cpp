#include "scenepack.hpp"

#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "count_along.hpp"
#include "count_guess.hpp"
#include "file_io.hpp"
#include "mesh_file.hpp"
#include "shell.hpp"
#include "text_scene.hpp"
#include "token_scanner.hpp"

namespace meshpack {

namespace {

// A count is a whole number; both counting and the passes say so alike.
const char* count_wanted(std::string_view keyword) {
    return keyword == vertices_keyword ? "a whole number up to 4294967295 after \"Vertices:\""
                                       : "a whole number up to 4294967295 after \"Faces:\"";
}

CountSum sum_counts(const BufferedReader& input, std::string_view keyword) {
    TokenStream s;
    CountSum c;
    reread_input(s.reader, input);
    std::uint32_t n;
    while (seek_past(keyword, s)) {
        c.found = true;
        std::uint64_t at = offset(s.reader);
        if (read_whole(s, n, Delimiters::blanks) != NumberStatus::ok) {
            c.failure = stopped_at(s.reader, count_wanted(keyword));
            break;
        }
        // A sum that wrapped would let the passes stop at a small total.
        if (n > UINT32_MAX - c.total) {
            c.failure = read_failure(joined({"\"", keyword, "\" counts whose sum is at most 4294967295"}), at);
            break;
        }
        c.total += n;
    }
    return c;
}

// What follows "Vertex": <n>: X: x Y: y Z: z, the vertex number not
// interpreted, each label blank-separated from its number or glued to it.
// Returns what was expected where reading failed, or nullptr.
const char* read_vertex_fields(TokenStream& s, MeshVertex& v) {
    if (!skip_token(s)) return "the vertex number";
    if (!read_literal(s, "X:")) return "the \"X:\" label";
    if (!read_float(s, v.x, Delimiters::blanks)) return "a number after \"X:\"";
    if (!read_literal(s, "Y:")) return "the \"Y:\" label";
    if (!read_float(s, v.y, Delimiters::blanks)) return "a number after \"Y:\"";
    if (!read_literal(s, "Z:")) return "the \"Z:\" label";
    if (!read_float(s, v.z, Delimiters::blanks)) return "a number after \"Z:\"";
    return nullptr;
}

// Past a record's number ("12:", not interpreted) at p, or nullptr where no
// number stands there. The NUL after the buffered bytes stops every loop of
// the quick readings below.
const char* past_record_number(const char* p) {
    while (detail::blank(*p)) ++p;
    if (!detail::digit(*p)) return nullptr;
    while (detail::plain_token_byte(*p)) ++p;
    return p;
}

// The usual vertex line after "Vertex", "12: X: 1.5 Y: 0 Z: -2", wholly in the
// buffer: all of it in one go. False, and nothing taken, for anything else.
bool quick_vertex_fields(TokenStream& s, MeshVertex& v) {
    const char* p = past_record_number(s.reader.pos);
    if (p == nullptr || s.failed) return false;
    constexpr char labels[] = {'X', 'Y', 'Z'};
    float* values[] = {&v.x, &v.y, &v.z};
    for (int i = 0; i < 3; ++i) {
        while (detail::blank(*p)) ++p;
        if (p[0] != labels[i] || p[1] != ':') return false;
        p += 2;
        while (detail::blank(*p)) ++p;
        double d;
        const char* after = detail::quick_decimal<true>(p, d);
        if (after == nullptr || after == s.reader.end || !detail::blank(*after)) return false;
        *values[i] = static_cast<float>(d);
        p = after;
    }
    s.reader.pos = p;
    return true;
}

// `at`: where the vertex line starts.
const char* read_vertex_entry(TokenStream& s, MeshVertex& v, std::uint64_t& at) {
    if (!seek_past(vertex_keyword, s)) return "a \"Vertex\" line";
    at = offset(s.reader) - vertex_keyword.size();
    return read_vertex_fields(s, v);
}

// What a vertex whose coordinates a float cannot hold wants, or nullptr.
const char* out_of_range(const MeshVertex& v) {
    if (std::isinf(v.x)) return "a number within float range after \"X:\"";
    if (std::isinf(v.y)) return "a number within float range after \"Y:\"";
    if (std::isinf(v.z)) return "a number within float range after \"Z:\"";
    return nullptr;
}

// A corner letter and its ":" (blanks may stand around either), then its
// vertex number.
struct Corner {
    char letter;
    const char* wanted_label;
    const char* wanted_number;
};
constexpr Corner corners[] = {
    {'A', "the \"A:\" label", "a whole number up to 4294967295 after \"A:\""},
    {'B', "the \"B:\" label", "a whole number up to 4294967295 after \"B:\""},
    {'C', "the \"C:\" label", "a whole number up to 4294967295 after \"C:\""},
};

// The usual corner at p, "A:12" or "A: 12" with up to seven digits (read a
// word at a time) and a blank after them: where it ends, or nullptr.
[[gnu::always_inline]] inline const char* quick_corner(const char* p, char letter, std::uint32_t& n) {
    while (detail::blank(*p)) ++p;
    if (p[0] != letter || p[1] != ':') return nullptr;
    p += 2;
    while (detail::blank(*p)) ++p;
    const char* after = detail::short_whole(p, n);
    return after != nullptr && detail::blank(*after) ? after : nullptr;
}

const char* read_corner(TokenStream& s, const Corner& corner, std::uint32_t& n) {
    // The usual corner in one go: three a face, and faces are most of a
    // scene. Anything else takes the general path below.
    if (const char* after = s.failed ? nullptr : quick_corner(s.reader.pos, corner.letter, n)) {
        s.reader.pos = after;
        return nullptr;
    }
    if (!read_literal(s, corner.letter) || !read_literal(s, ':')) return corner.wanted_label;
    if (read_whole(s, n, Delimiters::blanks) != NumberStatus::ok) return corner.wanted_number;
    return nullptr;
}

// What follows "Face": <n>: and the three corners.
const char* read_face_fields(TokenStream& s, MeshFace& f) {
    if (!skip_token(s)) return "the face number";
    if (const char* wanted = read_corner(s, corners[0], f.a)) return wanted;
    if (const char* wanted = read_corner(s, corners[1], f.b)) return wanted;
    return read_corner(s, corners[2], f.c);
}

// The usual face line after "Face", "12: A:1 B:2 C:3", wholly in the buffer:
// all of it in one go. False, and nothing taken, for anything else.
bool quick_face_fields(TokenStream& s, MeshFace& f) {
    const char* p = past_record_number(s.reader.pos);
    if (p == nullptr || s.failed) return false;
    std::uint32_t* values[] = {&f.a, &f.b, &f.c};
    for (int i = 0; i < 3 && p != nullptr; ++i) p = quick_corner(p, corners[i].letter, *values[i]);
    if (p == nullptr) return false;
    s.reader.pos = p;
    return true;
}

// `at`: where the face line starts.
const char* read_face_entry(TokenStream& s, MeshFace& f, std::uint64_t& at) {
    if (!seek_past(face_keyword, s)) return "a \"Face\" line";
    at = offset(s.reader) - face_keyword.size();
    return read_face_fields(s, f);
}

bool is_object_keyword(std::string_view t) { return t == object_keywords[0] || t == object_keywords[1]; }

// After an object's counted records, up to the first `stop` token or the
// next object: a further record (`record` not followed by "list:") means the
// count leaves it out. Returns where that record starts, or no_offset. Only
// the few tokens after the last record are looked at.
std::uint64_t further_record(TokenStream& s, std::string_view record, std::string_view stop = {}) {
    for (;;) {
        std::string_view t = peek_token(s);
        if (t.empty() || t == stop || is_object_keyword(t)) return no_offset;
        std::uint64_t at = offset(s.reader);
        bool is_record = t == record;
        skip_token(s);
        if (is_record && peek_token(s) != list_keyword) return at;
    }
}

// Finds the next object with a vertex count, going on into objects of
// other kinds; then, within that object, its vertex list heading, or its face
// count and face list heading. Each returns what is wanted where the search
// failed, or nullptr. A list of no records needs no heading.
const char* next_object(TokenStream& s, std::uint32_t& vertices) {
    if (seek_past_any(object_keywords, s) < 0) return "another object, as the counts promise";
    if (!seek_past(vertices_keyword, s)) return "a \"Vertices:\" count";
    if (read_whole(s, vertices, Delimiters::blanks) != NumberStatus::ok) return count_wanted(vertices_keyword);
    return nullptr;
}

// The next object's tokens must never stand in for this one's.
bool heading_within_object(TokenStream& s, std::string_view first_word) {
    return seek_past_before(first_word, object_keywords, s) && seek_past_before(list_keyword, object_keywords, s);
}

const char* vertex_list_of(TokenStream& s, std::uint32_t vertices) {
    if (vertices != 0 && !heading_within_object(s, vertex_keyword)) return "the \"Vertex list:\" heading";
    return nullptr;
}

const char* face_list_of(TokenStream& s, std::uint32_t& faces) {
    if (!seek_past_before(faces_keyword, object_keywords, s)) return "a \"Faces:\" count in the object";
    if (read_whole(s, faces, Delimiters::blanks) != NumberStatus::ok) return count_wanted(faces_keyword);
    if (faces != 0 && !heading_within_object(s, face_keyword)) return "the \"Face list:\" heading";
    return nullptr;
}

// Each pass walks the objects until its running sum meets the counted total.
// Once the stream has failed the pass ends: well if nothing counted is
// missing, as a read failure otherwise. Every record consumes input, so the
// output stays bounded by the input whatever the counts claim.
Outcome vertex_pass(TokenStream& s, BufferedWriter& out, std::uint32_t total) {
    std::uint32_t vertex_sum = 0;
    do {
        std::uint32_t object_vertices = 0;
        const char* wanted = next_object(s, object_vertices);
        if (wanted == nullptr) wanted = vertex_list_of(s, object_vertices);
        // At the end of the input the pass ends well only if nothing is missing.
        if (wanted != nullptr)
            return s.failed && object_vertices == 0 && vertex_sum == total ? Outcome{} : stopped_at(s.reader, wanted);
        MeshVertex v;
        for (std::uint32_t i = 0; i < object_vertices; ++i) {
            std::uint64_t at;
            if (const char* expected = read_vertex_entry(s, v, at)) return stopped_at(s.reader, expected);
            // Infinity would be written, and its listing could not be packed back.
            if (const char* expected = out_of_range(v)) return read_failure(expected, at);
            write_vertex(out, v);
            if (out.failed) return write_failure();
        }
        if (std::uint64_t at = further_record(s, vertex_keyword, face_keyword); at != no_offset)
            return read_failure("no more vertices than the object's \"Vertices:\" count", at);
        vertex_sum += object_vertices;
        if (s.failed) return vertex_sum == total ? Outcome{} : stopped_at(s.reader, "another object, as the counts promise");
    } while (vertex_sum != total);
    return {};
}

Outcome face_pass(TokenStream& s, BufferedWriter& out, std::uint32_t total, std::uint32_t total_vertices) {
    std::uint32_t vertex_sum = 0;
    std::uint32_t face_sum = 0;
    std::uint64_t vertices_before = 0;  // as the vertex pass wrote them, without wrapping
    do {
        std::uint32_t object_vertices = 0;
        std::uint32_t object_faces = 0;
        const char* wanted = next_object(s, object_vertices);
        if (wanted == nullptr) wanted = face_list_of(s, object_faces);
        if (wanted != nullptr) return s.failed && object_faces == 0 && face_sum == total ? Outcome{} : stopped_at(s.reader, wanted);
        // The vertex pass ended where the counted vertices did: an object
        // after that has faces but no vertices in the mesh.
        if (object_faces != 0 && vertices_before + object_vertices > total_vertices)
            return stopped_at(s.reader, joined({"no faces in an object past the ", std::to_string(total_vertices),
                                      " vertices counted"}));
        MeshFace f;
        for (std::uint32_t i = 0; i < object_faces; ++i) {
            std::uint64_t at;
            if (const char* expected = read_face_entry(s, f, at)) return stopped_at(s.reader, expected);
            // A corner outside its object would point past the vertex array,
            // or into another object's vertices once shifted.
            if (f.a >= object_vertices || f.b >= object_vertices || f.c >= object_vertices)
                return read_failure(
                    joined({"corners below the object's \"Vertices:\" count of ", std::to_string(object_vertices)}), at);
            // Corners are numbered within their object: shift them past the
            // vertices of the objects before it.
            write_face(out, {f.a + vertex_sum, f.b + vertex_sum, f.c + vertex_sum}, i + face_sum);
            if (out.failed) return write_failure();
        }
        if (std::uint64_t at = further_record(s, face_keyword); at != no_offset)
            return read_failure("no more faces than the object's \"Faces:\" count", at);
        vertex_sum += object_vertices;
        vertices_before += object_vertices;
        face_sum += object_faces;
        if (s.failed) return face_sum == total ? Outcome{} : stopped_at(s.reader, "another object, as the counts promise");
    } while (face_sum != total);
    return {};
}

// Both sums in one scan of the input, where every count is whole and the
// sums stay in range. False otherwise: the two scans of sum_counts then
// count and say what is wrong.
bool count_both(const BufferedReader& input, CountSum& vertices, CountSum& faces) {
    TokenStream s;
    reread_input(s.reader, input);
    constexpr std::array<std::string_view, 2> counts = {vertices_keyword, faces_keyword};
    int found;
    while ((found = seek_past_any(counts, s)) >= 0) {
        CountSum& c = found == 0 ? vertices : faces;
        std::uint32_t n;
        if (read_whole(s, n, Delimiters::blanks) != NumberStatus::ok || n > UINT32_MAX - c.total) return false;
        c.found = true;
        c.total += n;
    }
    return !s.reader.error;
}

// The tokens each pass looks for; seeing one of another pass's inside a
// list ends the single pass.
constexpr std::array<std::string_view, 4> vertex_or_structure = {vertex_keyword, face_keyword, object_keywords[0],
                                                                 object_keywords[1]};
constexpr std::array<std::string_view, 3> face_or_object = {face_keyword, object_keywords[0], object_keywords[1]};

// The first bytes of the tokens the face pass looks for ("Face", "object:",
// "Object:"), as a string and as a table.
constexpr std::string_view object_first_bytes = "FoO";
constexpr auto starts_structure = [] {
    std::array<bool, 256> t{};
    for (char c : object_first_bytes) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

// Whether p starts with k, a keyword of 4 to 8 bytes: two loads of four
// bytes each, overlapping where k is shorter than 8.
bool same_bytes(const char* p, std::string_view k) {
    assert(k.size() >= 4 && k.size() <= 8);
    std::uint32_t a, b, c, d;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, k.data(), 4);
    std::memcpy(&c, p + k.size() - 4, 4);
    std::memcpy(&d, k.data() + k.size() - 4, 4);
    return ((a ^ b) | (c ^ d)) == 0;
}

// Moves past the next `keyword` token, found within the buffer with no token
// starting with a byte of object_first_bytes before it (so none that the
// other pass looks for, "Smoothing:" passing): the usual layout of a record
// list, "U: 0.4 V: 0.3" or edge flags between records. Otherwise false and
// the stream untouched, for the exact search. As seek_past, a token may
// start where the stream stands. The few tokens between two records are
// stepped over one by one, cheaper than a search for each byte of interest.
bool next_record_inline(TokenStream& s, std::string_view keyword) {
    const char* p = s.reader.pos;
    const char* end = s.reader.end;
    const std::size_t k = keyword.size();
    for (;;) {
        while (detail::blank(*p)) ++p;  // the NUL mark stops it
        if (*p == keyword[0]) {
            if (static_cast<std::size_t>(end - p) <= k) return false;
            if (same_bytes(p, keyword) && is_blank(static_cast<unsigned char>(p[k]))) {
                s.reader.pos = p + k;
                return true;
            }
        } else if (starts_structure[static_cast<unsigned char>(*p)] || *p == '\0') {
            return false;  // another pass's token, the end of the buffer, or a NUL of the input
        }
        // A byte loop: measured faster here than a word at a time, the tokens
        // between records being short.
        while (detail::plain_token_byte(*p)) ++p;
    }
}

// Whether the next token starts with a digit (a record's number), looked at
// without taking it.
bool number_follows(TokenStream& s) {
    const char* p = s.reader.pos;
    while (is_blank(static_cast<unsigned char>(*p))) ++p;
    if (*p != '\0') return detail::digit(*p);
    std::string_view t = peek_token(s);
    return !t.empty() && detail::digit(t[0]);
}

enum class OnePass { done, unusual, write_failed };

// The vertex pass and the face pass in one reading, for a seekable output:
// the header fixes where every record goes, so vertex records are written
// from offset 8 by `out` and face records from 8 + 16 * total_vertices by a
// second writer. It goes only where both passes would read the same objects
// at the same places: objects laid out as "Vertices: n Faces: m Vertex list:",
// record numbers that are numbers, no token that one pass searches for inside
// the other's records. Anything else, and every failure to read, is
// `unusual` before a difference could arise: the two passes then run and
// decide, their messages unchanged.
OnePass one_pass(TokenStream& s, BufferedWriter& out, std::uint32_t total_vertices, std::uint32_t total_faces) {
    if (total_vertices == 0 && total_faces == 0) return OnePass::unusual;  // nothing to gain
    BufferedWriter face_out;
    write_at(face_out, out, header_bytes + std::uint64_t{total_vertices} * vertex_bytes);
    write_header(out, {total_vertices, total_faces});
    std::uint32_t vertex_sum = 0;  // written by the vertex part
    std::uint32_t face_sum = 0;
    std::uint32_t shift = 0;  // vertices of the objects the face part has passed
    bool vertices_done = false, faces_done = false;
    auto wrote = [&] { return !out.failed && !face_out.failed; };
    while (!vertices_done || !faces_done) {
        std::uint32_t object_vertices = 0;
        std::uint32_t object_faces = 0;
        if (next_object(s, object_vertices) != nullptr || peek_token(s) != faces_keyword || !skip_token(s) ||
            read_whole(s, object_faces, Delimiters::blanks) != NumberStatus::ok)
            return OnePass::unusual;
        // Lines such as "Mapped" may stand before the heading, but no token
        // the face pass looks for.
        if (object_vertices != 0 &&
            !(seek_past_any(vertex_or_structure, s) == 0 && peek_token(s) == list_keyword && skip_token(s)))
            return OnePass::unusual;
        if (!vertices_done) {
            if (object_vertices > total_vertices - vertex_sum) return OnePass::unusual;
            MeshVertex v;
            for (std::uint32_t i = 0; i < object_vertices; ++i) {
                if ((!next_record_inline(s, vertex_keyword) &&
                     seek_past_any(vertex_or_structure, s) != 0) ||
                    (!quick_vertex_fields(s, v) && (!number_follows(s) || read_vertex_fields(s, v) != nullptr)) ||
                    out_of_range(v) != nullptr)
                    return OnePass::unusual;
                write_vertex(out, v);
            }
            if (further_record(s, vertex_keyword, face_keyword) != no_offset) return OnePass::unusual;
            vertex_sum += object_vertices;
            vertices_done = vertex_sum == total_vertices;
        } else if (object_vertices != 0) {
            return OnePass::unusual;
        }
        if (!faces_done) {
            if (object_faces > total_faces - face_sum ||
                (object_faces != 0 && std::uint64_t{shift} + object_vertices > total_vertices))
                return OnePass::unusual;
            if (object_faces != 0 && !heading_within_object(s, face_keyword)) return OnePass::unusual;
            MeshFace f;
            for (std::uint32_t j = 0; j < object_faces; ++j) {
                if ((!next_record_inline(s, face_keyword) &&
                     seek_past_any(face_or_object, s) != 0) ||
                    (!quick_face_fields(s, f) && (!number_follows(s) || read_face_fields(s, f) != nullptr)) ||
                    f.a >= object_vertices || f.b >= object_vertices ||
                    f.c >= object_vertices)
                    return OnePass::unusual;
                write_face(face_out, {f.a + shift, f.b + shift, f.c + shift}, face_sum + j);
            }
            if (further_record(s, face_keyword) != no_offset) return OnePass::unusual;
            shift += object_vertices;
            face_sum += object_faces;
            faces_done = face_sum == total_faces;
        } else if (object_faces != 0) {
            return OnePass::unusual;
        }
        if (!wrote()) break;
        if (s.failed && !(vertices_done && faces_done)) return OnePass::unusual;
    }
    if (s.reader.error) return OnePass::unusual;
    flush(face_out);
    if (!wrote()) {
        if (!out.failed) {
            out.failed = true;
            out.error_number = face_out.error_number;
        }
        return OnePass::write_failed;
    }
    return OnePass::done;
}

// Empties the output and reads the input from its start again.
bool start_over(TokenStream& s, BufferedWriter& out) {
    s.reader.watch = nullptr;
    rewind_input(s.reader);
    s.failed = false;
    return empty_output(out);
}

// The scene converted in a single reading of the input, on totals guessed
// from a small part of it: the count scan rides along to check them, so the
// counts are said at the end. `done` only where the count scan finds those
// totals and nothing it would have to judge; anything else and the caller
// starts over. `tried`: the guess, where the conversion found the input
// unusual on it.
OnePass read_once(TokenStream& s, BufferedWriter& out, std::optional<CountGuess>& tried) {
    CountGuess guess;
    if (!guess_counts(s.reader.fd, guess)) return OnePass::unusual;
    const std::uint32_t total_vertices = guess.vertices, total_faces = guess.faces;
    CountAlong along;
    s.reader.watch = count_along_watch;
    s.reader.watch_context = &along;
    OnePass result = one_pass(s, out, total_vertices, total_faces);
    if (result == OnePass::unusual) tried = guess;
    // The rest of the input, for the count scan; a count beyond the totals
    // ends it at once.
    BufferedReader& in = s.reader;
    while (result == OnePass::done && !along.irregular && along.vertices <= total_vertices &&
           along.faces <= total_faces) {
        in.pos = in.end;
        if (fill(in) == 0) break;
    }
    in.watch = nullptr;
    if (result != OnePass::done) return result;
    if (!in.eof || in.error) return OnePass::unusual;
    count_along_end(along);
    if (along.irregular || !along.vertices_found || along.vertices != total_vertices || along.faces != total_faces)
        return OnePass::unusual;
    say_count("Number of verts in .asc: ", total_vertices);
    say_count("Number of faces in .asc: ", total_faces);
    return OnePass::done;
}

}  // namespace

CountSum verts_in_asc(const BufferedReader& input) { return sum_counts(input, vertices_keyword); }

CountSum faces_in_asc(const BufferedReader& input) { return sum_counts(input, faces_keyword); }

int pack_scene(const std::string& in_name, const std::string& out_name, OptionFlags) {
    TokenStream s;
    struct stat in_stat;
    if (!open_input_file(s.reader, in_name, true, in_stat)) return 1;
    BufferedWriter out;
    if (!create_output_file(out, out_name, 0666, in_stat)) return 1;

    std::optional<CountGuess> tried;
    if (out.regular) {
        switch (read_once(s, out, tried)) {
        case OnePass::done: return finish({}, out, s.reader, in_name);
        case OnePass::write_failed:  // said after the counts, as below
        case OnePass::unusual: break;
        }
        if (!start_over(s, out)) return finish(write_failure(), out, s.reader, in_name);
    }

    CountSum vertices, faces;
    if (!count_both(s.reader, vertices, faces)) {
        vertices = verts_in_asc(s.reader);
        faces = faces_in_asc(s.reader);
    }
    say_count("Number of verts in .asc: ", vertices.total);
    say_count("Number of faces in .asc: ", faces.total);
    // Another kind of file (the names swapped, say) is no empty scene.
    if (!vertices.found) return finish(read_failure("no mesh object (no \"Vertices:\" count)"), out, s.reader, in_name);
    if (vertices.failure.kind != Outcome::Kind::done) return finish(vertices.failure, out, s.reader, in_name);
    if (faces.failure.kind != Outcome::Kind::done) return finish(faces.failure, out, s.reader, in_name);
    std::uint32_t total_vertices = vertices.total;
    std::uint32_t total_faces = faces.total;

    // On the totals it already ran on, the single reading would stop where
    // it stopped before.
    bool ran_on_these = tried && tried->vertices == total_vertices && tried->faces == total_faces;
    if (out.regular && !ran_on_these) {
        switch (one_pass(s, out, total_vertices, total_faces)) {
        case OnePass::done: return finish({}, out, s.reader, in_name);
        case OnePass::write_failed: return finish(write_failure(), out, s.reader, in_name);
        case OnePass::unusual: break;
        }
        // The two passes start over, on an empty output.
        if (!start_over(s, out)) return finish(write_failure(), out, s.reader, in_name);
    }
    write_header(out, {total_vertices, total_faces});
    Outcome result = vertex_pass(s, out, total_vertices);
    if (result.kind == Outcome::Kind::done && s.reader.error) result = read_error(s.reader);
    if (result.kind != Outcome::Kind::done) return finish(result, out, s.reader, in_name);

    // The face pass starts again from the top, on a fresh stream.
    TokenStream face_stream;
    reread_input(face_stream.reader, s.reader);
    result = face_pass(face_stream, out, total_faces, total_vertices);
    if (result.kind == Outcome::Kind::done && face_stream.reader.error) result = read_error(face_stream.reader);
    return finish(result, out, s.reader, in_name);
}

}  // namespace meshpack
