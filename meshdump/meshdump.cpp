/*
 * Converts a binary mesh file into a text scene of one object. dump_mesh opens both files, reads
 * the header and reports its two counts, then list_mesh writes each vertex and then each face as a
 * numbered line. A short read or a failed write stops the listing with an Outcome, which finish
 * turns into the exit status. ends_in names the record in which the file ran out.
 */
#include "meshdump.hpp"

#include <cstdint>
#include <string>

#include "file_io.hpp"
#include "mesh_file.hpp"
#include "shell.hpp"
#include "text_scene.hpp"

namespace meshpack {

namespace {

// Which record a short file ends in, counted from 1, of how many.
Outcome ends_in(const BufferedReader& in, const char* record, std::uint32_t i, std::uint32_t count) {
    if (in.error) return read_error(in);
    // A zero count marks the header, which is reported without a number.
    if (count == 0) return read_failure(joined({"the file ends in ", record}));
    // Index 2 of 5 reads "vertex 3 of 5"; widening to 64 bits keeps the largest index from
    // wrapping.
    return read_failure(
        joined({"the file ends in ", record, " ", std::to_string(std::uint64_t{i} + 1), " of ", std::to_string(count)}));
}

Outcome list_mesh(BufferedReader& in, BufferedWriter& out, const MeshHeader& h, bool precise) {
    write_object_header(out, h);
    MeshVertex v;
    Ordinal ordinal;
    for (std::uint32_t i = 0; i < h.vertex_count; ++i, count_up(ordinal)) {
        if (!read_vertex(in, v)) return ends_in(in, "vertex", i, h.vertex_count);
        if (precise) write_precise_vertex_line(out, ordinal, v);
        else write_vertex_line(out, ordinal, v);
        if (out.failed) return write_failure();
    }
    write_face_list_heading(out);
    MeshFace f;
    // Faces are numbered from the start again.
    ordinal = {};
    for (std::uint32_t j = 0; j < h.face_count; ++j, count_up(ordinal)) {
        if (!read_face(in, f)) return ends_in(in, "face", j, h.face_count);
        write_face_line(out, ordinal, f);
        if (out.failed) return write_failure();
    }
    return {};
}

}  // namespace

int dump_mesh(const std::string& in_name, const std::string& out_name, OptionFlags flags) {
    BufferedReader in;
    struct stat in_stat;
    if (!open_input_file(in, in_name, false, in_stat)) return 1;
    BufferedWriter out;
    if (!create_output_file(out, out_name, 0664, in_stat)) return 1;

    MeshHeader h;
    if (!read_header(in, h)) return finish(ends_in(in, "the header", 0, 0), out, in, in_name);
    say_count("Number of verts in .3d: ", h.vertex_count);
    say_count("Number of faces in .3d: ", h.face_count);
    return finish(list_mesh(in, out, h, (flags & precise_option) != 0), out, in, in_name);
}

}  // namespace meshpack
