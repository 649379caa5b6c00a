#include "vrmlpack.hpp"

#include "console.hpp"
#include "file_io.hpp"
#include "mesh_file.hpp"
#include "text_scene.hpp"
#include "token_scanner.hpp"

using namespace meshpack;

namespace {

constexpr std::string_view coordinate_keyword = "Coordinate3";
constexpr std::string_view face_set_keyword = "IndexedFaceSet";
constexpr std::string_view open_bracket = "[";
constexpr double scale = 500.0;

enum class Pass { ok, read_failed, write_failed };

std::uint32_t count_in_list(const std::string& name, std::string_view keyword, char counted) {
    TokenStream s;
    if (open_input(s.reader, name) != OpenStatus::ok) {
        say("Error opening input file ", name, "\n");
        return 0;
    }
    seek_past(keyword, s);
    return count_until(s, ']', counted);
}

// The counted records must have used up the list: a list that goes on would
// lose records without a word.
bool at_list_end(TokenStream& s, bool closed) { return closed || peek_nonblank(s) == ']'; }

// Points are "x y z" separated by commas. A count that runs past the closing
// bracket (a comma after the last point) gives zero vertices.
Pass vertex_list(TokenStream& s, BufferedWriter& out, std::uint32_t count) {
    seek_past(coordinate_keyword, s);
    seek_past(open_bracket, s);
    bool closed = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!closed && peek_nonblank(s) == ']') closed = true;
        MeshVertex v{0.0f, 0.0f, 0.0f};
        if (!closed) {
            float x, y, z;
            char separator;
            if (!(read_float(s, x) && read_float(s, y) && read_float(s, z) && read_char(s, separator)))
                return Pass::read_failed;
            // A separator that is not a comma means the numbers are not in threes.
            if (separator != ',' && separator != ']') return Pass::read_failed;
            closed = separator == ']';
            // Scaled in double precision, stored in single.
            v = {static_cast<float>(x * scale), static_cast<float>(y * scale), static_cast<float>(z * scale)};
        }
        write_vertex(out, v);
        if (out.failed) return Pass::write_failed;
    }
    return at_list_end(s, closed) ? Pass::ok : Pass::read_failed;
}

// Faces are "a, b, c, -1," with the last separator normally "]". Only
// triangles can be stored, so any other terminator is a failure.
Pass face_list(TokenStream& s, BufferedWriter& out, std::uint32_t count) {
    // Only a world without the node has no faces; a node without its "["
    // (a glued "[0,") would otherwise drop its faces without a word.
    if (!seek_past(face_set_keyword, s)) return count == 0 ? Pass::ok : Pass::read_failed;
    seek_past(open_bracket, s);
    bool closed = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        MeshFace f;
        std::int32_t terminator;
        char sa, sb, sc, st;
        if (closed || !(read_unsigned(s, f.a) && read_char(s, sa) && read_unsigned(s, f.b) && read_char(s, sb) &&
                        read_unsigned(s, f.c) && read_char(s, sc) && read_signed(s, terminator) &&
                        read_char(s, st)))
            return Pass::read_failed;
        if (terminator != -1 || sa != ',' || sb != ',' || sc != ',' || (st != ',' && st != ']'))
            return Pass::read_failed;
        closed = st == ']';
        write_face(out, f, i);
        if (out.failed) return Pass::write_failed;
    }
    return at_list_end(s, closed) ? Pass::ok : Pass::read_failed;
}

int fail(Pass result, BufferedWriter& out, const std::string& in_name) {
    discard_output(out);
    if (result == Pass::write_failed) say("Error writing output file ", out.name, "\n");
    else say("Error reading input file ", in_name, "\n");
    return 1;
}

}  // namespace

std::uint32_t verts_in_wrl(const std::string& name) {
    // Plus one in every case: n commas separate n + 1 points.
    return count_in_list(name, coordinate_keyword, ',') + 1;
}

std::uint32_t faces_in_wrl(const std::string& name) {
    // One minus sign per face, in its -1 terminator.
    return count_in_list(name, face_set_keyword, '-');
}

int pack_world(const std::string& in_name, const std::string& out_name) {
    TokenStream s;
    struct stat in_stat;
    if (open_input(s.reader, in_name) != OpenStatus::ok || ::fstat(s.reader.fd, &in_stat) != 0) {
        say("Error opening input file ", in_name, "\n");
        return 1;
    }
    BufferedWriter out;
    if (create_output(out, out_name, 0600, &in_stat) != CreateStatus::ok) {
        say("Error opening output file ", out_name, "\n");
        return 1;
    }

    std::uint32_t vertex_count = verts_in_wrl(in_name);
    say_count("Number of verts in .wrl: ", vertex_count);
    std::uint32_t face_count = faces_in_wrl(in_name);
    say_count("Number of faces in .wrl: ", face_count);

    write_header(out, {vertex_count, face_count});
    Pass result = vertex_list(s, out, vertex_count);
    if (result == Pass::ok) result = face_list(s, out, face_count);
    if (result == Pass::ok && s.reader.error) result = Pass::read_failed;
    if (result != Pass::ok) return fail(result, out, in_name);

    write_trailer(out);
    if (!close_output(out)) return fail(Pass::write_failed, out, in_name);
    return 0;
}
