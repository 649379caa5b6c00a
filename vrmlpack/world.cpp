#include "world.hpp"

#include <cerrno>
#include <unistd.h>

#include "mesh_file.hpp"
#include "shell.hpp"
#include "world_mesh.hpp"
#include "world_traversal.hpp"

namespace meshpack {

namespace {

constexpr std::string_view shape_names[shape_kinds] = {"Cube",           "Sphere",   "Cone",     "Cylinder",
                                                       "AsciiText",      "IndexedLineSet", "PointSet", "WWWInline"};

// "Passed over: 4 Sphere, 1 AsciiText", in order of first appearance.
void say_passed_over(const Summary& world) {
    if (world.kinds == 0) return;
    std::string line = "Passed over: ";
    for (unsigned i = 0; i < world.kinds; ++i) {
        unsigned char k = world.order[i];
        line += joined({i == 0 ? "" : ", ", std::to_string(world.shapes[k]), " ", shape_names[k]});
    }
    say(line, "\n");
}

// A regular output opened for reading gives back the vertices just written;
// anything else (a pipe, a device, a write-only file) does not.
bool output_reads_back(const BufferedWriter& out) {
    unsigned char header[header_bytes];
    ssize_t got;
    do got = ::pread(out.fd, header, sizeof header, 0);
    while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof header);
}

bool failed(const Outcome& r) { return r.kind != Outcome::Kind::done; }

// The counting passes: the totals, and the world's first error in file order
// where every number is checked.
Outcome count_world(WorldRun& run) {
    run.walk_uses = false;
    if (Outcome r = traverse(run, Pass::count); failed(r)) return r;
    run.walk_uses = true;
    if (run.uses_to_walk) {
        if (Outcome r = traverse(run, Pass::count); failed(r)) return r;
    }
    if (run.triangles == 0) return read_failure("an IndexedFaceSet with a polygon", offset(run.in));
    return {};
}

// Where some numbers of points were only counted and a pass then failed:
// the first error in file order, which counting again with every number
// checked finds, as the counting pass would have. None if it finds none.
Outcome first_error(const WorldRun& run) {
    if (!run.points_unchecked) return {};
    WorldRun again(run.in.fd, run.out);
    again.check_points = true;
    return count_world(again);
}

Outcome convert(WorldRun& run, BufferedWriter& out) {
    if (Outcome r = count_world(run); failed(r)) {
        Outcome first = first_error(run);
        return failed(first) ? first : r;
    }
    auto vertex_count = static_cast<std::uint32_t>(run.vertices);
    auto face_count = static_cast<std::uint32_t>(run.triangles);
    write_header(out, {vertex_count, face_count});
    // The counts are told once the vertex pass has read every point as a
    // number, as they were once the counting pass had checked them all.
    Outcome r = traverse(run, Pass::vertices);
    if (!failed(r)) r = check_points_unread(run);
    if (failed(r)) {
        if (Outcome first = first_error(run); failed(first)) return first;
    }
    say_count("Number of verts in .wrl: ", vertex_count);
    say_count("Number of faces in .wrl: ", face_count);
    say_passed_over(run.world);
    if (failed(r)) return r;
    if (out.failed || !flush(out)) return write_failure();
    run.read_back = output_reads_back(out);
    if (r = traverse(run, Pass::faces); failed(r)) return r;
    if (run.vertices != vertex_count || run.triangles != face_count)
        return read_failure("the same world in every pass (the file changed)");
    write_trailer(out);
    return out.failed ? write_failure() : Outcome{};
}

}  // namespace

int pack_whole_world(const std::string& in_name, const std::string& out_name) {
    BufferedReader in(64);  // only its descriptor: the world is read with pread
    struct stat in_stat;
    if (!open_input_file(in, in_name, true, in_stat)) return 1;
    BufferedWriter out;
    if (!create_output_file(out, out_name, 0600, in_stat)) return 1;
    WorldRun run(in.fd, out);
    return finish(convert(run, out), out, in, in_name);
}

}  // namespace meshpack
