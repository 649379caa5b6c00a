#include "scenepack.hpp"

#include "console.hpp"
#include "file_io.hpp"
#include "mesh_file.hpp"
#include "text_scene.hpp"
#include "token_scanner.hpp"

using namespace meshpack;

namespace {

enum class Status { ok, read_failed, write_failed };

// How a pass ended; for a read failure, what it wanted where it stopped.
struct Pass {
    Status status = Status::ok;
    const char* expected = nullptr;
    std::uint64_t at = 0;  // file offset
};

Pass read_failure(const TokenStream& s, const char* expected) {
    return {Status::read_failed, expected, offset(s.reader)};
}

std::uint32_t sum_counts(const std::string& name, std::string_view keyword) {
    TokenStream s;
    if (open_input(s.reader, name, true) != OpenStatus::ok) {
        say("Error opening input file ", name, "\n");
        return 0;
    }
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

const char* read_face_entry(TokenStream& s, MeshFace& f) {
    if (!seek_past(face_keyword, s)) return "a \"Face\" line";
    if (!skip_token(s)) return "the face number";
    if (!read_corner(s, f.a)) return "corner A and its vertex number";
    if (!read_corner(s, f.b)) return "corner B and its vertex number";
    if (!read_corner(s, f.c)) return "corner C and its vertex number";
    return nullptr;
}

// After an object's counted records, up to the first `stop` token: a further
// record (`record` not followed by "list:") means the count leaves it out.
// Only the few tokens after the last record are looked at.
bool no_further_record(TokenStream& s, std::string_view record, std::string_view stop, std::string_view other_stop) {
    for (;;) {
        std::string_view t = peek_token(s);
        if (t.empty() || t == stop || t == other_stop) return true;
        bool is_record = t == record;
        skip_token(s);
        if (is_record && peek_token(s) != list_keyword) return false;
    }
}

// Each pass walks the objects until its running sum meets the counted total.
// Once the stream has failed the pass ends: well if nothing counted is
// missing, as a read failure otherwise. Every record consumes input, so the
// output stays bounded by the input whatever the counts claim.
Pass vertex_pass(TokenStream& s, BufferedWriter& out, std::uint32_t total) {
    std::uint32_t vertex_sum = 0;
    do {
        std::uint32_t object_vertices = 0;
        seek_past(object_keyword, s);
        seek_past(vertices_keyword, s);
        read_unsigned(s, object_vertices);
        seek_past(vertex_keyword, s);
        seek_past(list_keyword, s);
        MeshVertex v;
        for (std::uint32_t i = 0; i < object_vertices; ++i) {
            if (const char* expected = read_vertex_entry(s, v)) return read_failure(s, expected);
            write_vertex(out, v);
            if (out.failed) return {Status::write_failed};
        }
        if (!no_further_record(s, vertex_keyword, face_keyword, object_keyword))
            return read_failure(s, "no more vertices than the object's \"Vertices:\" count");
        vertex_sum += object_vertices;
        if (s.failed) return vertex_sum == total ? Pass{} : read_failure(s, "an object with the vertices counted");
    } while (vertex_sum != total);
    return {};
}

Pass face_pass(TokenStream& s, BufferedWriter& out, std::uint32_t total) {
    std::uint32_t vertex_sum = 0;
    std::uint32_t face_sum = 0;
    do {
        std::uint32_t object_vertices = 0;
        std::uint32_t object_faces = 0;
        seek_past(object_keyword, s);
        seek_past(vertices_keyword, s);
        read_unsigned(s, object_vertices);
        seek_past(faces_keyword, s);
        read_unsigned(s, object_faces);
        seek_past(face_keyword, s);
        seek_past(list_keyword, s);
        MeshFace f;
        for (std::uint32_t i = 0; i < object_faces; ++i) {
            if (const char* expected = read_face_entry(s, f)) return read_failure(s, expected);
            // A corner outside its object would point past the vertex array,
            // or into another object's vertices once shifted.
            if (f.a >= object_vertices || f.b >= object_vertices || f.c >= object_vertices)
                return read_failure(s, "corner numbers below the object's \"Vertices:\" count");
            // Corners are numbered within their object: shift them past the
            // vertices of the objects before it.
            write_face(out, {f.a + vertex_sum, f.b + vertex_sum, f.c + vertex_sum}, i + face_sum);
            if (out.failed) return {Status::write_failed};
        }
        if (!no_further_record(s, face_keyword, object_keyword, object_keyword))
            return read_failure(s, "no more faces than the object's \"Faces:\" count");
        vertex_sum += object_vertices;
        face_sum += object_faces;
        if (s.failed) return face_sum == total ? Pass{} : read_failure(s, "an object with the faces counted");
    } while (face_sum != total);
    return {};
}

int fail(Pass result, BufferedWriter& out, const std::string& in_name) {
    discard_output(out);
    if (result.status == Status::write_failed) say("Error writing output file ", out.name, "\n");
    else say("Error reading input file ", in_name, "\n");
    return 1;
}

}  // namespace

std::uint32_t verts_in_asc(const std::string& name) { return sum_counts(name, vertices_keyword); }

std::uint32_t faces_in_asc(const std::string& name) { return sum_counts(name, faces_keyword); }

int pack_scene(const std::string& in_name, const std::string& out_name) {
    TokenStream s;
    struct stat in_stat;
    if (open_input(s.reader, in_name, true, &in_stat) != OpenStatus::ok) {
        say("Error opening input file ", in_name, "\n");
        return 1;
    }
    BufferedWriter out;
    if (create_output(out, out_name, 0666, &in_stat) != CreateStatus::ok) {
        say("Error opening output file ", out_name, "\n");
        return 1;
    }

    std::uint32_t total_vertices = verts_in_asc(in_name);
    say_count("Number of verts in .asc: ", total_vertices);
    std::uint32_t total_faces = faces_in_asc(in_name);
    say_count("Number of faces in .asc: ", total_faces);

    write_header(out, {total_vertices, total_faces});
    Pass result = vertex_pass(s, out, total_vertices);
    if (result.status == Status::ok && s.reader.error) result = read_failure(s, "more input");
    if (result.status != Status::ok) return fail(result, out, in_name);

    // The face pass starts again from the top, on a fresh stream.
    s.failed = open_input(s.reader, in_name, true) != OpenStatus::ok;
    result = face_pass(s, out, total_faces);
    if (result.status == Status::ok && s.reader.error) result = read_failure(s, "more input");
    if (result.status != Status::ok) return fail(result, out, in_name);

    if (!close_output(out)) return fail({Status::write_failed}, out, in_name);
    return 0;
}
