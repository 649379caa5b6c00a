#include "scenepack.hpp"

#include "console.hpp"
#include "file_io.hpp"
#include "mesh_file.hpp"
#include "text_scene.hpp"
#include "token_scanner.hpp"

using namespace meshpack;

namespace {

enum class Pass { ok, read_failed, write_failed };

std::uint32_t sum_counts(const std::string& name, std::string_view keyword) {
    TokenStream s;
    if (open_input(s.reader, name) != OpenStatus::ok) {
        say("Error opening input file ", name, "\n");
        return 0;
    }
    std::uint32_t total = 0;
    std::uint32_t n;
    while (seek_past(keyword, s))
        if (read_unsigned(s, n)) total += n;
    return total;
}

bool read_vertex_entry(TokenStream& s, MeshVertex& v) {
    // Vertex <n>: X: x Y: y Z: z, the labels not interpreted.
    return seek_past(vertex_keyword, s) && skip_token(s) && skip_token(s) && read_float(s, v.x) &&
           skip_token(s) && read_float(s, v.y) && skip_token(s) && read_float(s, v.z);
}

bool read_corner(TokenStream& s, std::uint32_t& corner) {
    // Two non-blank characters (a corner letter and a colon), then the number.
    char label;
    return read_char(s, label) && read_char(s, label) && read_unsigned(s, corner);
}

bool read_face_entry(TokenStream& s, MeshFace& f) {
    return seek_past(face_keyword, s) && skip_token(s) && read_corner(s, f.a) && read_corner(s, f.b) &&
           read_corner(s, f.c);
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
            if (!read_vertex_entry(s, v)) return Pass::read_failed;
            write_vertex(out, v);
            if (out.failed) return Pass::write_failed;
        }
        vertex_sum += object_vertices;
        if (s.failed) return vertex_sum == total ? Pass::ok : Pass::read_failed;
    } while (vertex_sum != total);
    return Pass::ok;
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
            if (!read_face_entry(s, f)) return Pass::read_failed;
            // Corners are numbered within their object: shift them past the
            // vertices of the objects before it.
            write_face(out, {f.a + vertex_sum, f.b + vertex_sum, f.c + vertex_sum}, i + face_sum);
            if (out.failed) return Pass::write_failed;
        }
        vertex_sum += object_vertices;
        face_sum += object_faces;
        if (s.failed) return face_sum == total ? Pass::ok : Pass::read_failed;
    } while (face_sum != total);
    return Pass::ok;
}

int fail(Pass result, BufferedWriter& out, const std::string& in_name) {
    discard_output(out);
    if (result == Pass::write_failed) say("Error writing output file ", out.name, "\n");
    else say("Error reading input file ", in_name, "\n");
    return 1;
}

}  // namespace

std::uint32_t verts_in_asc(const std::string& name) { return sum_counts(name, vertices_keyword); }

std::uint32_t faces_in_asc(const std::string& name) { return sum_counts(name, faces_keyword); }

int pack_scene(const std::string& in_name, const std::string& out_name) {
    TokenStream s;
    struct stat in_stat;
    if (open_input(s.reader, in_name) != OpenStatus::ok || ::fstat(s.reader.fd, &in_stat) != 0) {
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
    if (result != Pass::ok || s.reader.error) return fail(result, out, in_name);

    // The face pass starts again from the top, on a fresh stream.
    if (open_input(s.reader, in_name) != OpenStatus::ok) s.failed = true;
    else s.failed = false;
    result = face_pass(s, out, total_faces);
    if (result != Pass::ok || s.reader.error) return fail(result, out, in_name);

    if (!close_output(out)) return fail(Pass::write_failed, out, in_name);
    return 0;
}
