#include "meshdump.hpp"

#include <cstdint>

#include "console.hpp"
#include "file_io.hpp"
#include "mesh_file.hpp"
#include "text_scene.hpp"

using namespace meshpack;

namespace {

int fail_reading(BufferedWriter& out, const std::string& in_name) {
    discard_output(out);
    say("Error reading input file ", in_name, "\n");
    return 1;
}

int fail_writing(BufferedWriter& out) {
    discard_output(out);
    say("Error writing output file ", out.name, "\n");
    return 1;
}

}  // namespace

int dump_mesh(const std::string& in_name, const std::string& out_name) {
    BufferedReader in;
    struct stat in_stat;
    if (open_input(in, in_name) != OpenStatus::ok || ::fstat(in.fd, &in_stat) != 0) {
        say("Error opening input file ", in_name, "\n");
        return 1;
    }
    BufferedWriter out;
    if (create_output(out, out_name, 0664, &in_stat) != CreateStatus::ok) {
        say("Error opening output file ", out_name, "\n");
        return 1;
    }

    MeshHeader h;
    if (!read_header(in, h)) return fail_reading(out, in_name);
    say_count("Number of verts in .3d: ", h.vertex_count);
    say_count("Number of faces in .3d: ", h.face_count);

    write_object_header(out, h);
    // Ordinals are listed as signed 32-bit numbers, as the layout has always had them.
    MeshVertex v;
    for (std::uint32_t i = 0; i < h.vertex_count; ++i) {
        if (!read_vertex(in, v)) return fail_reading(out, in_name);
        write_vertex_line(out, static_cast<std::int32_t>(i), v);
        if (out.failed) return fail_writing(out);
    }
    write_face_list_heading(out);
    MeshFace f;
    for (std::uint32_t j = 0; j < h.face_count; ++j) {
        if (!read_face(in, f)) return fail_reading(out, in_name);
        write_face_line(out, static_cast<std::int32_t>(j), f);
        if (out.failed) return fail_writing(out);
    }
    if (!close_output(out)) return fail_writing(out);
    return 0;
}
