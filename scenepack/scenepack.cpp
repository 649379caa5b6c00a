#include "scenepack.hpp"

#include <cmath>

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

CountSum sum_counts(const std::string& name, std::string_view keyword) {
    TokenStream s;
    CountSum c;
    if (open_input(s.reader, name, true) != OpenStatus::ok) {
        say_cannot_open_input(name);
        return c;
    }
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

// Vertex <n>: X: x Y: y Z: z, the vertex number not interpreted, each label
// blank-separated from its number or glued to it. Returns what was expected
// where reading failed, or nullptr. `at`: where the vertex line starts.
const char* read_vertex_entry(TokenStream& s, MeshVertex& v, std::uint64_t& at) {
    if (!seek_past(vertex_keyword, s)) return "a \"Vertex\" line";
    at = offset(s.reader) - vertex_keyword.size();
    if (!skip_token(s)) return "the vertex number";
    if (!read_literal(s, "X:")) return "the \"X:\" label";
    if (!read_float(s, v.x, Delimiters::blanks)) return "a number after \"X:\"";
    if (!read_literal(s, "Y:")) return "the \"Y:\" label";
    if (!read_float(s, v.y, Delimiters::blanks)) return "a number after \"Y:\"";
    if (!read_literal(s, "Z:")) return "the \"Z:\" label";
    if (!read_float(s, v.z, Delimiters::blanks)) return "a number after \"Z:\"";
    return nullptr;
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

const char* read_corner(TokenStream& s, const Corner& corner, std::uint32_t& n) {
    if (!read_literal(s, corner.letter) || !read_literal(s, ':')) return corner.wanted_label;
    if (read_whole(s, n, Delimiters::blanks) != NumberStatus::ok) return corner.wanted_number;
    return nullptr;
}

// `at`: where the face line starts.
const char* read_face_entry(TokenStream& s, MeshFace& f, std::uint64_t& at) {
    if (!seek_past(face_keyword, s)) return "a \"Face\" line";
    at = offset(s.reader) - face_keyword.size();
    if (!skip_token(s)) return "the face number";
    if (const char* wanted = read_corner(s, corners[0], f.a)) return wanted;
    if (const char* wanted = read_corner(s, corners[1], f.b)) return wanted;
    return read_corner(s, corners[2], f.c);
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

}  // namespace

CountSum verts_in_asc(const std::string& name) { return sum_counts(name, vertices_keyword); }

CountSum faces_in_asc(const std::string& name) { return sum_counts(name, faces_keyword); }

int pack_scene(const std::string& in_name, const std::string& out_name, OptionFlags) {
    TokenStream s;
    struct stat in_stat;
    if (!open_input_file(s.reader, in_name, true, in_stat)) return 1;
    BufferedWriter out;
    if (!create_output_file(out, out_name, 0666, in_stat)) return 1;

    CountSum vertices = verts_in_asc(in_name);
    say_count("Number of verts in .asc: ", vertices.total);
    CountSum faces = faces_in_asc(in_name);
    say_count("Number of faces in .asc: ", faces.total);
    // Another kind of file (the names swapped, say) is no empty scene.
    if (!vertices.found) return finish(read_failure("no mesh object (no \"Vertices:\" count)"), out, in_name);
    if (vertices.failure.kind != Outcome::Kind::done) return finish(vertices.failure, out, in_name);
    if (faces.failure.kind != Outcome::Kind::done) return finish(faces.failure, out, in_name);
    const std::uint32_t total_vertices = vertices.total;
    const std::uint32_t total_faces = faces.total;

    write_header(out, {total_vertices, total_faces});
    Outcome result = vertex_pass(s, out, total_vertices);
    if (result.kind == Outcome::Kind::done && s.reader.error) result = read_error(s.reader);
    if (result.kind != Outcome::Kind::done) return finish(result, out, in_name);

    // The face pass starts again from the top, on a fresh stream.
    s.failed = open_input(s.reader, in_name, true) != OpenStatus::ok;
    result = face_pass(s, out, total_faces, total_vertices);
    if (result.kind == Outcome::Kind::done && s.reader.error) result = read_error(s.reader);
    return finish(result, out, in_name);
}

}  // namespace meshpack
