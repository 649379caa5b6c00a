#include "scenepack.hpp"

#include "file_io.hpp"
#include "mesh_file.hpp"
#include "shell.hpp"
#include "text_scene.hpp"
#include "token_scanner.hpp"

namespace meshpack {

namespace {

std::uint32_t sum_counts(const BufferedReader& input, std::string_view keyword) {
    TokenStream s;
    reread_input(s.reader, input);
    std::uint32_t total = 0;
    std::uint32_t n;
    while (seek_past(keyword, s))
        if (read_unsigned(s, n)) total += n;
    return total;
}

// Vertex <n>: X: x Y: y Z: z, the labels not interpreted. Returns what was
// expected where reading failed, or nullptr.
const char* read_vertex_entry(TokenStream& s, MeshVertex& v) {
    if (!seek_past(vertex_keyword, s)) return "a \"Vertex\" line";
    if (!skip_token(s)) return "the vertex number";
    if (!skip_token(s)) return "the \"X:\" label";
    if (!read_float(s, v.x)) return "a number after \"X:\"";
    if (!skip_token(s)) return "the \"Y:\" label";
    if (!read_float(s, v.y)) return "a number after \"Y:\"";
    if (!skip_token(s)) return "the \"Z:\" label";
    if (!read_float(s, v.z)) return "a number after \"Z:\"";
    return nullptr;
}

// Two non-blank characters (a corner letter and a colon), then the number.
bool read_corner(TokenStream& s, std::uint32_t& corner) {
    char label;
    return read_char(s, label) && read_char(s, label) && read_unsigned(s, corner);
}

// `at`: where the face line starts.
const char* read_face_entry(TokenStream& s, MeshFace& f, std::uint64_t& at) {
    if (!seek_past(face_keyword, s)) return "a \"Face\" line";
    at = offset(s.reader) - face_keyword.size();
    if (!skip_token(s)) return "the face number";
    if (!read_corner(s, f.a)) return "corner A and its vertex number";
    if (!read_corner(s, f.b)) return "corner B and its vertex number";
    if (!read_corner(s, f.c)) return "corner C and its vertex number";
    return nullptr;
}

// After an object's counted records, up to the first `stop` token: a further
// record (`record` not followed by "list:") means the count leaves it out.
// Returns where that record starts, or no_offset. Only the few tokens after
// the last record are looked at.
std::uint64_t further_record(TokenStream& s, std::string_view record, std::string_view stop,
                             std::string_view other_stop) {
    for (;;) {
        std::string_view t = peek_token(s);
        if (t.empty() || t == stop || t == other_stop) return no_offset;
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
    if (!seek_past(object_keyword, s)) return "another object, as the counts promise";
    if (!seek_past(vertices_keyword, s)) return "a \"Vertices:\" count";
    if (!read_unsigned(s, vertices)) return "a number after \"Vertices:\"";
    return nullptr;
}

// The next object's tokens must never stand in for this one's.
bool heading_within_object(TokenStream& s, std::string_view first_word) {
    return seek_past_before(first_word, object_keyword, s) && seek_past_before(list_keyword, object_keyword, s);
}

const char* vertex_list_of(TokenStream& s, std::uint32_t vertices) {
    if (vertices != 0 && !heading_within_object(s, vertex_keyword)) return "the \"Vertex list:\" heading";
    return nullptr;
}

const char* face_list_of(TokenStream& s, std::uint32_t& faces) {
    if (!seek_past_before(faces_keyword, object_keyword, s)) return "a \"Faces:\" count in the object";
    if (!read_unsigned(s, faces)) return "a number after \"Faces:\"";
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
            if (const char* expected = read_vertex_entry(s, v)) return stopped_at(s.reader, expected);
            write_vertex(out, v);
            if (out.failed) return write_failure();
        }
        if (std::uint64_t at = further_record(s, vertex_keyword, face_keyword, object_keyword); at != no_offset)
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
        if (std::uint64_t at = further_record(s, face_keyword, object_keyword, object_keyword); at != no_offset)
            return read_failure("no more faces than the object's \"Faces:\" count", at);
        vertex_sum += object_vertices;
        vertices_before += object_vertices;
        face_sum += object_faces;
        if (s.failed) return face_sum == total ? Outcome{} : stopped_at(s.reader, "another object, as the counts promise");
    } while (face_sum != total);
    return {};
}

}  // namespace

std::uint32_t verts_in_asc(const BufferedReader& input) { return sum_counts(input, vertices_keyword); }

std::uint32_t faces_in_asc(const BufferedReader& input) { return sum_counts(input, faces_keyword); }

int pack_scene(const std::string& in_name, const std::string& out_name, OptionFlags) {
    TokenStream s;
    struct stat in_stat;
    if (!open_input_file(s.reader, in_name, true, in_stat)) return 1;
    BufferedWriter out;
    if (!create_output_file(out, out_name, 0666, in_stat)) return 1;

    std::uint32_t total_vertices = verts_in_asc(s.reader);
    say_count("Number of verts in .asc: ", total_vertices);
    std::uint32_t total_faces = faces_in_asc(s.reader);
    say_count("Number of faces in .asc: ", total_faces);

    write_header(out, {total_vertices, total_faces});
    Outcome result = vertex_pass(s, out, total_vertices);
    if (result.kind == Outcome::Kind::done && s.reader.error) result = read_error(s.reader);
    if (result.kind != Outcome::Kind::done) return finish(result, out, s.reader, in_name);

    // The face pass starts again from the top, on a fresh stream.
    TokenStream faces;
    reread_input(faces.reader, s.reader);
    result = face_pass(faces, out, total_faces, total_vertices);
    if (result.kind == Outcome::Kind::done && faces.reader.error) result = read_error(faces.reader);
    return finish(result, out, s.reader, in_name);
}

}  // namespace meshpack
