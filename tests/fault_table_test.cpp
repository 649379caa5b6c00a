// Hostile inputs and failing systems, one row each, over the three built
// programs: exact status and console text, nothing but the output touched, a
// failed run leaving no output, bounded time, console text and memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <pwd.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <string_view>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mesh_bytes.hpp"
#include "run_program.hpp"

using namespace meshpack::testing;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool measure_memory = false;  // the sanitizer's shadow memory dwarfs the program's
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool measure_memory = false;
#else
// Compilers that know __has_feature but build without the address sanitizer measure memory.
constexpr bool measure_memory = true;
#endif
#else
constexpr bool measure_memory = true;
#endif

const std::string scenepack = SCENEPACK_EXE;
const std::string vrmlpack = VRMLPACK_EXE;
const std::string meshdump = MESHDUMP_EXE;
// The packers' two dialogue prompts, written without line ends; meshdump takes its names as
// arguments and prints no prompt.
const std::string prompts = "Input file   : Output file  : ";

std::string scene_of(const std::string& x0, const std::string& sep = "\n") {
    return "Named object: \"a\"" + sep + "Tri-mesh, Vertices: 3 Faces: 1" + sep + "Vertex list:" + sep +
           "Vertex 0: X: " + x0 + " Y: 0 Z: 0" + sep + "Vertex 1: X: 1 Y: 0 Z: 0" + sep +
           "Vertex 2: X: 0 Y: 1 Z: 0" + sep + "Face list:" + sep + "Face 0: A:0 B:1 C:2" + sep;
}
const std::string scene = scene_of("0");
const std::string world = "#VRML V1.0 ascii\nCoordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
                          "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n";
// Three equal vertices (1, 2, 3) and one face; mesh_listing is meshdump's text for it.
const std::string mesh = header(3, 1) + vertex(1, 2, 3) + vertex(1, 2, 3) + vertex(1, 2, 3) + face_of(0, 1, 2, 0);

// What each program makes of the three above.
const std::string scene_mesh =
    header(3, 1) + vertex(0, 0, 0) + vertex(1, 0, 0) + vertex(0, 1, 0) + face_of(0, 1, 2, 0);
// vrmlpack's output for the triangle: its coordinates of 1 become 500, and it ends in 8 zero bytes
// that scenepack's output lacks.
const std::string world_mesh =
    header(3, 1) + vertex(0, 0, 0) + vertex(500, 0, 0) + vertex(0, 500, 0) + face_of(0, 1, 2, 0) + std::string(8, '\0');
// meshdump's listing, with a tab after each value and no line end after the face, matched byte for
// byte where a row gives out_bytes.
const std::string mesh_listing =
    "Named object: \"Thread object\"\nTri-mesh, Vertices: 3\tFaces: 1\nVertex list:\n"
    "Vertex 0: X: 1\t Y: 2\t Z: 3\nVertex 1: X: 1\t Y: 2\t Z: 3\nVertex 2: X: 1\t Y: 2\t Z: 3\n"
    "Face list:\nFace 0: A:0\t B:1\t C:2";

// The two count lines a program prints; counts_of("asc", 3, 1) gives "Number of verts in .asc:
// 3\nNumber of faces in .asc: 1\n".
std::string counts_of(const std::string& ext, std::size_t verts, std::size_t faces) {
    return "Number of verts in ." + ext + ": " + std::to_string(verts) + "\nNumber of faces in ." + ext + ": " +
           std::to_string(faces) + "\n";
}
const std::string scene_counts = counts_of("asc", 3, 1);
const std::string world_counts = counts_of("wrl", 3, 1);
const std::string mesh_counts = counts_of("3d", 3, 1);

// Bytes repeated `count` times.
struct Piece {
    std::string bytes;
    std::size_t count = 1;
};

// Writes each piece's bytes count times in chunks of about 64 KiB, so that an input of tens of
// megabytes is never held whole by the test.
void write_pieces(const std::string& path, const std::vector<Piece>& pieces) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string chunk;
    for (const Piece& p : pieces) {
        for (std::size_t left = p.count; left > 0;) {
            // Repeats per chunk are 65536 / (size + 1) + 1, at least 1 even for an empty piece; a
            // 24-byte vertex line gives 2622 repeats, a chunk of 62928 bytes.
            std::size_t n = std::min<std::size_t>(left, (1u << 16) / (p.bytes.size() + 1) + 1);
            chunk.clear();
            for (std::size_t i = 0; i < n; ++i) chunk += p.bytes;
            ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
            left -= n;
        }
    }
    ::close(fd);
}

// Size and hash of a file, read in chunks.
std::string digest(const std::string& path) {
    // Reads 64 KiB at a time and folds each block's hash into a running one, so files are compared
    // without being loaded whole.
    int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t size = 0, hash = 0;
    char buf[1 << 16];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        size += static_cast<std::size_t>(n);
        // Multiplying before the xor makes the result depend on the order of the blocks, not only
        // on their set.
        hash = hash * 1000003u ^ std::hash<std::string_view>{}({buf, static_cast<std::size_t>(n)});
    }
    ::close(fd);
    // Size first, so that EveryRow can read the size back with std::stoul, which stops at the
    // colon.
    return std::to_string(size) + ":" + std::to_string(hash);
}

// One row of the table: the program, the files written into the folder before the run, the two
// names, and what the run must print and leave.
struct Row {
    std::string what;
    const std::string* program;
    std::map<std::string, std::string> files;  // written into the folder first
    std::string in;                            // input name
    std::string out;                           // output name
    std::optional<std::string> stdin_text;     // packers: defaults to "in out"; closed when "closed"
    int status;
    std::string console;  // exact standard output
    // Checked only for an output inside the folder that is not the input under another name.
    bool output_left;     // whether `out` exists afterwards
    // A large input, written piece by piece when its row runs: a child's peak
    // memory counts this process's own peak (fork copies it), so the test
    // must never hold a large file whole.
    std::vector<Piece> big_input = {};
    int signal = 0;  // sent in the middle of the conversion
    std::optional<std::string> out_bytes = {};  // what the output must hold, when given
};

// Every file in the folder, with a digest of its bytes.
std::map<std::string, std::string> snapshot(const TempDir& dir) {
    // Maps each name to its digest and permission bits for a regular file, to "link" for a
    // symbolic link, which lstat does not follow, and to "other" for FIFOs, folders and the rest;
    // comparing two snapshots shows any file made, removed, changed or given another mode.
    std::map<std::string, std::string> files;
    DIR* d = ::opendir(dir.path().c_str());
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        ::lstat((dir / name).c_str(), &st);
        if (S_ISREG(st.st_mode)) {
            // st_mode & 07777 keeps the permission, setuid, setgid and sticky bits, so a mode
            // change shows even when the bytes stay the same.
            files[name] = digest(dir / name) + " mode " + std::to_string(st.st_mode & 07777);
        }
        else if (S_ISLNK(st.st_mode)) files[name] = "link";
        else files[name] = "other";
    }
    ::closedir(d);
    return files;
}

// The output's name in the folder, or "" when it lies elsewhere.
std::string name_in_folder(std::string_view name) {
    while (name.starts_with("./")) name.remove_prefix(2);
    // Leading "./" are stripped first, so the 3000-byte hops name comes down to "out"; a name
    // holding a slash, such as "none/out" or "/dev/full", or one of 256 bytes or more, such as the
    // 5000-byte names, gives "".
    if (name.empty() || name.size() >= 256 || name.find('/') != std::string_view::npos) return "";
    return std::string(name);
}

// Whether more than 1 MiB of the output is written, under its name or a
// temporary one beside it.
bool output_grew(const std::string& folder, const std::string& out) {
    // Looks at the output and at any hidden ".OUT." file beside it, since a regular output may be
    // written under a temporary name first; the threshold is 1 << 20 bytes.
    bool big = false;
    DIR* d = ::opendir(folder.c_str());
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        struct stat st;
        if ((name == out || name.starts_with("." + out + ".")) &&
            ::stat((folder + "/" + name).c_str(), &st) == 0 && st.st_size > (1 << 20))
            big = true;
    }
    ::closedir(d);
    return big;
}

// meshdump gets its names as arguments and empty standard input; the packers get no arguments and
// read the names from standard input, by default one per line, otherwise the row's own text, or no
// text at all when the row says "closed".
RunResult run_row(const Row& row, const TempDir& dir) {
    RunOptions o;
    o.cwd = dir.path();
    if (row.program == &meshdump) {
        o.args = {row.in, row.out};
        o.input = "";
    } else if (row.stdin_text && *row.stdin_text == "closed") {
        o.input = std::nullopt;
    } else {
        o.input = row.stdin_text ? *row.stdin_text : row.in + "\n" + row.out + "\n";
    }
    if (row.signal != 0) {
        // Mid-run: for a device, once the counts are out; for a file, once a
        // good part of the mesh is written (a scene of one object says its
        // counts only once it is converted).
        o.signal = row.signal;
        std::string device = row.out.starts_with("/dev/") ? row.out : "";
        std::string folder = dir.path();
        std::string out = row.out;
        // Called with the output read so far; it returns true once the signal should be sent: for
        // a device output once the face count line has appeared, otherwise once more than 1 MiB of
        // the output exists on disk.
        o.signal_when = [device, folder, out](const std::string& output) {
            if (!device.empty()) return output.find(" faces in ") != std::string::npos;
            return output_grew(folder, out);
        };
    }
    return run_program(*row.program, o);
}

std::vector<Row> rows() {
    std::vector<Row> r;
    // What the common rows need of each program: its input's name and bytes, the counts it prints
    // for them, its prompt prefix, its output and the extension in its count lines.
    struct Program {
        const std::string* exe;
        std::string in_name, input, counts, prefix, output, ext;
    };
    const Program programs[] = {{&scenepack, "in.asc", scene, scene_counts, prompts, scene_mesh, "asc"},
                                {&vrmlpack, "in.wrl", world, world_counts, prompts, world_mesh, "wrl"},
                                {&meshdump, "in.3d", mesh, mesh_counts, "", mesh_listing, "3d"}};
    // 5000 bytes, so opening fails with File name too long, as the long-name rows expect.
    const std::string long_name(5000, 'n');
    std::string hops;  // a name of thousands of bytes that names a file in the folder
    // 1500 times "./": 3000 bytes that all resolve to the folder itself.
    for (int i = 0; i < 1500; ++i) hops += "./";
    // 40,000 vertices: more than the output buffer, so that a write fails
    // inside the vertex pass rather than at the last flush.
    const std::size_t many = 40000;
    // The same 40,000 vertices in each program's input format, in the order of programs, so
    // many_vertices[k] belongs to programs[k].
    const std::vector<Piece> many_vertices[] = {
        {{"Named object: \"Big\"\nTri-mesh, Vertices: 40000\tFaces: 0\nVertex list:\n"},
         {"Vertex 0: X: 1\t Y: 2\t Z: 3\n", many},
         {"Face list:"}},
        {{"Coordinate3 { point [\n"}, {"1 2 3,\n", many - 1}, {"1 2 3 ] }\n"}},
        {{header(many, 0)}, {vertex(1, 2, 3), many}}};
    for (std::size_t k = 0; k < std::size(programs); ++k) {
        const Program& p = programs[k];
        const std::string& in = p.in_name;
        std::string tag = " (" + in + ")";
        // The counts are printed before the failing write; /dev/full is not a name in the folder,
        // so output_left is not checked for it, and only that it is still a device.
        r.push_back(
            {"output on /dev/full, failing inside the vertex pass" + tag,
             p.exe,
             {},
             in,
             "/dev/full",
             {},
             1,
             p.prefix + counts_of(p.ext, many, 0) + "Error writing output file /dev/full: No space left on device\n",
             true,
             many_vertices[k]});
        r.push_back({"output on /dev/full" + tag,
                     p.exe,
                     {{in, p.input}},
                     in,
                     "/dev/full",
                     {},
                     1,
                     p.prefix + p.counts + "Error writing output file /dev/full: No space left on device\n",
                     true});
        r.push_back({"output in a missing folder" + tag, p.exe, {{in, p.input}}, in, "none/out", {}, 1,
                     p.prefix + "Error opening output file none/out: No such file or directory\n", false});
        // sub holds a file so that it exists as a folder; "." is the working folder itself.
        for (const char* folder : {"sub", "."})
            r.push_back({std::string("input is the folder ") + folder + tag, p.exe, {{"sub/keep", "x"}}, folder, "out",
                         {}, 1, p.prefix + "Error opening input file " + folder + ": Is a directory\n", false});
        r.push_back({"input missing" + tag, p.exe, {}, "gone", "out", {}, 1,
                     p.prefix + "Error opening input file gone: No such file or directory\n", false});
        // An existing out stays when the input cannot be opened; the snapshot comparison checks it
        // byte for byte and by mode.
        r.push_back({"input missing, an older output kept" + tag, p.exe, {{"out", "older"}}, "gone", "out", {}, 1,
                     p.prefix + "Error opening input file gone: No such file or directory\n", true});
        // Four names of the input: itself, itself after "./", and the hard and symbolic links
        // EveryRow makes for any regular input; each must be refused as the same file, leaving the
        // input as it was.
        for (const char* out : {"in", "./in", "hard", "soft"}) {
            std::string out_name = std::string(out) == "in" ? in : std::string(out) == "./in" ? "./" + in : out;
            r.push_back({std::string("output is the input: ") + out + tag,
                         p.exe,
                         {{in, p.input}},
                         in,
                         out_name,
                         {},
                         1,
                         p.prefix + "Error opening output file " + out_name + ": the same file as the input\n",
                         true});
        }
        r.push_back({"input name of 5000 bytes" + tag, p.exe, {}, long_name, "out", {}, 1,
                     p.prefix + "Error opening input file " + long_name + ": File name too long\n", false});
        r.push_back({"output name of 5000 bytes" + tag, p.exe, {{in, p.input}}, in, long_name, {}, 1,
                     p.prefix + "Error opening output file " + long_name + ": File name too long\n", false});
        // Both names reach the program with all 3000 bytes of "./" and the run must work;
        // name_in_folder brings the output name down to "out" for the checks.
        r.push_back({"names of 3000 bytes, used whole" + tag, p.exe, {{in, p.input}}, hops + in, hops + "out", {}, 0,
                     p.prefix + p.counts, true, {}, 0, p.output});
        if (p.exe != &meshdump) {
            // Read several times by name: anything but a regular file could hang them.
            for (const char* device : {"/dev/zero", "/dev/null"})
                r.push_back({std::string("input is ") + device + tag,
                             p.exe,
                             {},
                             device,
                             "out",
                             {},
                             1,
                             p.prefix + "Error opening input file " + device + ": not a regular file\n",
                             false});
            // EveryRow replaces the empty "fifo" file with a real FIFO before the run.
            r.push_back({"input is a FIFO" + tag,
                         p.exe,
                         {{"fifo", ""}},
                         "fifo",
                         "out",
                         {},
                         1,
                         p.prefix + "Error opening input file fifo: not a regular file\n",
                         false});
            // Standard input closed, empty or blank: the first name read is empty and opening it
            // fails, after both prompts, so both names are asked for before the input is opened.
            r.push_back({"stdin closed before the first name" + tag, p.exe, {{in, p.input}}, in, "out", "closed", 1,
                         prompts + "Error opening input file : No such file or directory\n", false});
            r.push_back({"no names on standard input" + tag, p.exe, {{in, p.input}}, in, "out", "", 1,
                         prompts + "Error opening input file : No such file or directory\n", false});
            r.push_back({"only blanks on standard input" + tag, p.exe, {{in, p.input}}, in, "out", " \n\t\n", 1,
                         prompts + "Error opening input file : No such file or directory\n", false});
            // Only the input name, with or without its line end: the output name is empty and
            // opening it fails; with out empty, the output checks are skipped.
            r.push_back({"stdin ends before the second name" + tag, p.exe, {{in, p.input}}, in, "", in, 1,
                         prompts + "Error opening output file : No such file or directory\n", false});
            r.push_back({"stdin ends after the first name's line" + tag, p.exe, {{in, p.input}}, in, "", in + "\n", 1,
                         prompts + "Error opening output file : No such file or directory\n", false});
        }
    }

    // Names swapped by mistake, or a bad input over a good output: the file
    // named second stays as it was, byte for byte and mode.
    r.push_back({"names swapped (world)", &vrmlpack, {{"in.wrl", world}, {"in.3d", world_mesh}}, "in.3d", "in.wrl", {},
                 1,
                 prompts + counts_of("wrl", 1, 0) +
                     "Error reading input file in.3d: line 1 (end of file): a Coordinate3 node with its \"point [\" "
                     "list\n",
                 true});
    // scenepack reads the mesh bytes as text and finds no "Vertices:" keyword, so both counts are
    // 0; in.asc, named as the output, must stay as it was.
    r.push_back({"names swapped (scene)", &scenepack, {{"in.asc", scene}, {"in.3d", scene_mesh}}, "in.3d", "in.asc",
                 {}, 1,
                 prompts + counts_of("asc", 0, 0) +
                     "Error reading input file in.3d: no mesh object (no \"Vertices:\" count)\n",
                 true});
    // meshdump reads the scene text as a mesh header, so its counts are whatever the text's first
    // bytes give, and the file ends long before that many vertices.
    r.push_back({"names swapped (lister)", &meshdump, {{"in.asc", scene}, {"in.3d", scene_mesh}}, "in.asc", "in.3d", {},
                 1,
                 "Number of verts in .3d: 1701667150\nNumber of faces in .3d: 1651449956\n"
                 "Error reading input file in.asc: the file ends in vertex 11 of 1701667150\n",
                 true});
    // The error follows the counts, and the older out is kept, mode 0640 included.
    r.push_back({"a bad scene over a good output", &scenepack, {{"in.asc", scene_of("x")}, {"out", scene_mesh}},
                 "in.asc", "out", {}, 1,
                 prompts + scene_counts + "Error reading input file in.asc: line 4: a number after \"X:\"\n", true});

    const std::string scene_ok = prompts + scene_counts;
    // "@" marks where the first vertex's X value goes, so a number of a million digits can be
    // written around it in pieces.
    const std::string marked = scene_of("@");  // where the long number goes
    const std::size_t at = marked.find('@');
    const std::string read_error = "Error reading input file in.asc: line ";
    // Text scenes that cannot be read whole.
    r.push_back({"counts promise more than the file holds",
                 &scenepack,
                 {{"in.asc",
                   scene + "Named object: \"b\" Tri-mesh, Vertices: 2 Faces: 0 Vertex list: Vertex 0: X: 1 Y: 1 Z: 1"}},
                 "in.asc",
                 "out",
                 {},
                 1,
                 prompts + "Number of verts in .asc: 5\nNumber of faces in .asc: 1\n" + read_error +
                     "9 (end of file): a \"Vertex\" line\n",
                 false});
    r.push_back({"counts wrap modulo 2^32 to a small total",
                 &scenepack,
                 {{"in.asc",
                   "Named object: \"a\" Tri-mesh, Vertices: 4294967295 Faces: 1 Vertex list: Vertex 0: X: 1 Y: 1 Z: 1 "
                   "Named object: \"b\" Tri-mesh, Vertices: 2 Faces: 0 Vertex list: Vertex 0: X: 1 Y: 1 Z: 1"}},
                 "in.asc",
                 "out",
                 {},
                 1,
                 prompts + "Number of verts in .asc: 4294967295\nNumber of faces in .asc: 1\n" + read_error +
                     "1: \"Vertices:\" counts whose sum is at most 4294967295\n",
                 false});
    // Text scenes that are fine however odd their bytes.
    r.push_back({"a token of 10 MB", &scenepack, {}, "in.asc", "out", {}, 0, scene_ok, true,
                 {{"Q", 10 << 20}, {" " + scene}}, 0, scene_mesh});
    // A mebibyte of zeros before "1.5" makes the first X 1.5; no out_bytes is given, so only the
    // output's size is checked.
    r.push_back({"a number of 1 MB of digits", &scenepack, {}, "in.asc", "out", {}, 0, scene_ok, true,
                 {{marked.substr(0, at)}, {"0", 1 << 20}, {"1.5" + marked.substr(at + 1)}}});
    // NULs, bytes above 0x7F and a Camera word before the scene; the length 16 is given because
    // the literal holds NULs.
    r.push_back({"NUL and bytes above 0x7F", &scenepack,
                 {{"in.asc", std::string("\0\xff\x80 Camera\0 \xe2\x82\xac\n", 16) + scene}}, "in.asc", "out", {}, 0,
                 scene_ok, true, {}, 0, scene_mesh});
    r.push_back({"CR LF line ends", &scenepack, {{"in.asc", scene_of("0", "\r\n")}}, "in.asc", "out", {}, 0,
                 scene_ok, true, {}, 0, scene_mesh});
    // Blanks in place of every line end.
    r.push_back({"no line feed at all", &scenepack, {{"in.asc", scene_of("0", " ")}}, "in.asc", "out", {}, 0,
                 scene_ok, true, {}, 0, scene_mesh});
    r.push_back({"a token of 10 MB (world)", &vrmlpack, {}, "in.wrl", "out", {}, 0, prompts + world_counts, true,
                 {{"Q", 10 << 20}, {" " + world}}, 0, world_mesh});
    // A mebibyte of zeros before "1" makes the first X 1, and the file ends in CR LF.
    r.push_back({"a number of 1 MB of digits (world)", &vrmlpack, {}, "in.wrl", "out", {}, 0, prompts + world_counts, true,
                 {{"Coordinate3 { point [ "}, {"0", 1 << 20},
                  {"1 0 0, 1 0 0, 0 1 0 ] }\nIndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\r\n"}}});
    // The line of a failure far into a large file, counted across many buffers.
    const std::size_t lines = 200000;
    r.push_back(
        {"a bad number on line 200,004",
         &scenepack,
         {},
         "in.asc",
         "out",
         {},
         1,
         prompts + "Number of verts in .asc: " + std::to_string(lines + 1) + "\nNumber of faces in .asc: 0\n" +
             "Error reading input file in.asc: line " + std::to_string(lines + 4) + ": a number after \"Y:\"\n",
         false,
         {{"Named object: \"Big\"\nTri-mesh, Vertices: " + std::to_string(lines + 1) + " Faces: 0\nVertex list:\n"},
          {"Vertex 0: X: 1 Y: 2 Z: 3\n", lines},
          {"Vertex 1: X: 1 Y: oops Z: 3\n"}}});
    // Mesh files shorter than their header says.
    const std::string mesh_error = "Error reading input file in.3d: the file ends in ";
    // Cut after 5 bytes, inside the header, so no counts are printed.
    r.push_back({"mesh cut inside the header",
                 &meshdump,
                 {{"in.3d", mesh.substr(0, 5)}},
                 "in.3d",
                 "out",
                 {},
                 1,
                 mesh_error + "the header\n",
                 false});
    // 30 bytes are the 8-byte header, one 16-byte vertex and 6 bytes of the second, so the counts
    // print and vertex 2 is reported cut.
    r.push_back({"mesh cut inside a vertex",
                 &meshdump,
                 {{"in.3d", mesh.substr(0, 30)}},
                 "in.3d",
                 "out",
                 {},
                 1,
                 mesh_counts + mesh_error + "vertex 2 of 3\n",
                 false});
    // Three bytes short of the end, inside the only face.
    r.push_back({"mesh cut inside the face",
                 &meshdump,
                 {{"in.3d", mesh.substr(0, mesh.size() - 3)}},
                 "in.3d",
                 "out",
                 {},
                 1,
                 mesh_counts + mesh_error + "face 1 of 1\n",
                 false});
    // The header promises 4294967295 of each but only 4 bytes follow; the row's time and memory
    // limits apply to it as well.
    r.push_back({"header claims 4294967295 of each",
                 &meshdump,
                 {{"in.3d", header(0xffffffffu, 0xffffffffu) + "tiny"}},
                 "in.3d",
                 "out",
                 {},
                 1,
                 "Number of verts in .3d: 4294967295\nNumber of faces in .3d: 4294967295\n" + mesh_error +
                     "vertex 1 of 4294967295\n",
                 false});
    // meshdump does not refuse devices: /dev/zero's bytes read as counts of 0, so it ends at once
    // with an empty listing.
    r.push_back({"meshdump reads a device: /dev/zero is an empty mesh", &meshdump, {}, "/dev/zero", "out", {}, 0,
                 "Number of verts in .3d: 0\nNumber of faces in .3d: 0\n", true});

    // Interrupted runs: a regular output is removed, a device is left alone,
    // and the program dies of the signal.
    const std::size_t n = 1 << 20;
    // n vertices and n faces, all alike, enough bytes that the signal arrives mid-conversion.
    const std::vector<Piece> big_scene = {{"Named object: \"Big\"\nTri-mesh, Vertices: " + std::to_string(n) +
                                           " Faces: " + std::to_string(n) + "\nVertex list:\n"},
                                          {"Vertex 0: X: 1 Y: 2 Z: 3\n", n},
                                          {"Face list:\n"},
                                          {"Face 0: A:0 B:1 C:2\n", n}};
    // 2n points and 2n faces, each face over the first three points.
    const std::vector<Piece> big_world = {{"Coordinate3 { point [\n"}, {"1 2 3,\n", 2 * n - 1},
                                          {"1 2 3 ] }\nIndexedFaceSet { coordIndex [\n"}, {"0, 1, 2, -1,\n", 2 * n - 1},
                                          {"0, 1, 2, -1 ] }\n"}};
    // 2n vertices and no faces, for meshdump.
    const std::vector<Piece> big_mesh = {{header(2 * n, 0)}, {vertex(1.5f, -2.0f, 1e-3f), 2 * n}};
    const std::string big_scene_counts = prompts + "Number of verts in .asc: " + std::to_string(n) +
                                         "\nNumber of faces in .asc: " + std::to_string(n) + "\n";
    struct Signal {
        int number;
        const char* name;
    };
    // A scene of one object is read once into a file, its counts said at the end.
    for (Signal sig : {Signal{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGPIPE, "SIGPIPE"}}) {
        // Status 128 plus the signal's number, the shell's status for death by a signal; only the
        // prompts are printed because a one-object scene's counts come after its conversion.
        r.push_back({std::string(sig.name) + " in the middle of a scene", &scenepack, {}, "in.asc", "out", {},
                     128 + sig.number, prompts, false, big_scene, sig.number});
        // The old file stays as it was, byte for byte and mode.
        r.push_back({std::string(sig.name) + " over an existing output", &scenepack, {{"out", "older"}}, "in.asc",
                     "out", {}, 128 + sig.number, prompts, true, big_scene, sig.number});
    }
    // So is a world.
    r.push_back({"SIGINT in the middle of a world", &vrmlpack, {}, "in.wrl", "out", {}, 128 + SIGINT, prompts, false,
                 big_world, SIGINT});
    r.push_back({"SIGINT in the middle of a world, over an existing output", &vrmlpack, {{"out", "older"}}, "in.wrl",
                 "out", {}, 128 + SIGINT, prompts, true, big_world, SIGINT});
    // With /dev/null as the output, the signal goes once the counts appear, and the device must
    // stay a device.
    r.push_back({"SIGTERM in the middle of a world, with a device as the output", &vrmlpack, {}, "in.wrl",
                 "/dev/null", {}, 128 + SIGTERM,
                 prompts + "Number of verts in .wrl: " + std::to_string(2 * n) + "\nNumber of faces in .wrl: " +
                     std::to_string(2 * n) + "\n",
                 true, big_world, SIGTERM});
    r.push_back({"SIGTERM in the middle of a listing, over an existing output", &meshdump, {{"out", "older"}},
                 "in.3d", "out", {}, 128 + SIGTERM,
                 "Number of verts in .3d: " + std::to_string(2 * n) + "\nNumber of faces in .3d: 0\n", true, big_mesh,
                 SIGTERM});
    r.push_back({"SIGINT in the middle of a listing", &meshdump, {}, "in.3d", "out", {}, 128 + SIGINT,
                 "Number of verts in .3d: " + std::to_string(2 * n) + "\nNumber of faces in .3d: 0\n", false, big_mesh,
                 SIGINT});
    r.push_back({"SIGTERM with a device as the output", &scenepack, {}, "in.asc", "/dev/null", {}, 128 + SIGTERM,
                 big_scene_counts, true, big_scene, SIGTERM});
    return r;
}

TEST(FaultTable, EveryRow) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        for (const auto& [name, bytes] : row.files) {
            // A name such as "sub/keep" gets its folder made first.
            if (auto slash = name.find('/'); slash != std::string::npos) ::mkdir((dir / name.substr(0, slash)).c_str(), 0755);
            write_file(dir / name, bytes);
        }
        if (!row.big_input.empty()) write_pieces(dir / row.in, row.big_input);
        if (row.files.count("in.3d") == 1 || row.files.count("out") == 1) {
            // Modes that no program gives a new file, to see them kept.
            for (const char* name : {"in.3d", "in.wrl", "in.asc", "out"})
                if (row.files.count(name) == 1 && name != row.in) ::chmod((dir / name).c_str(), 0640);
        }
        if (row.files.count("fifo") == 1) {
            ::unlink((dir / "fifo").c_str());
            ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
        }
        struct stat in_stat;
        // For a regular input with a short name, "hard" and "soft" name it too; they are in the
        // snapshot, so they must be unchanged afterwards, and the output-is-input rows use them.
        if (row.in.size() < 256 && ::stat((dir / row.in).c_str(), &in_stat) == 0 && S_ISREG(in_stat.st_mode)) {
            const std::string& in = row.in;
            ASSERT_EQ(::link((dir / in).c_str(), (dir / "hard").c_str()), 0);
            ASSERT_EQ(::symlink(in.c_str(), (dir / "soft").c_str()), 0);
        }
        auto before = snapshot(dir);
        RunResult r = run_row(row, dir);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.output, row.console);
        EXPECT_EQ(r.errors, "");
        // Each row must finish within 20 seconds and, where memory is measured, with a peak
        // resident set under 16 MiB, even for the largest inputs.
        EXPECT_LT(r.seconds, 20.0);
        if (measure_memory) {
            EXPECT_LT(r.peak_rss_kib, 16 * 1024);
        }

        auto after = snapshot(dir);
        const std::string out = name_in_folder(row.out);
        // When the output names the input, its presence is not checked; the snapshot comparison
        // then requires the input to be unchanged.
        const bool out_is_input = out == name_in_folder(row.in) || out == "hard" || out == "soft";
        // No hidden file may remain, such as a temporary output beside the real one.
        for (const auto& [name, digest] : after) EXPECT_FALSE(name.starts_with(".")) << "left behind: " << name;
        if (!out.empty() && !out_is_input) {
            EXPECT_EQ(after.count(out) == 1, row.output_left);
            if (row.output_left && row.status == 0) {
                const unsigned long size = std::stoul(after[out]);  // the digest starts with it
                EXPECT_LT(size, 1000u);  // bounded: three vertices, one face
                EXPECT_GE(size, 8u);
            }
            if (row.out_bytes) {
                EXPECT_EQ(read_file(dir / out), *row.out_bytes);
            }
            // A failed run leaves an older output as it was: compared below with the rest.
            if (row.status == 0 || before.count(out) == 0) {
                before.erase(out);
                after.erase(out);
            }
        }
        EXPECT_EQ(after, before) << "something besides the output changed";
        // A device named as the output must still be a device, not a regular file made in its
        // place.
        if (row.out.starts_with("/dev/")) {
            struct stat st;
            EXPECT_TRUE(::stat(row.out.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) << "a device output was touched";
        }
    }
}

}  // namespace

namespace {

// Where and how a regular output is replaced: through a link, keeping the
// old file's mode, owner and other names, in place where no temporary file
// can be made beside it, and never past a file the user may not write.
TEST(FaultTable, OutputsReplacedWhole) {
    const std::string new_mesh = scene_mesh;
    // Root passes over permissions: those rows run as "nobody" then.
    std::optional<std::pair<uid_t, gid_t>> user;
    // As root, permission checks are passed over, so the rows that depend on them run as "nobody"
    // when that user exists.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody != nullptr) user = std::pair{nobody->pw_uid, nobody->pw_gid};
    }
    if (user) {
        // A build inside a folder only root may enter (a clone in a mktemp
        // folder) cannot be run by another user: those rows are left out.
        RunOptions probe;
        probe.args = {"--version"};
        probe.run_as = user;
        // One --version run as that user decides whether it may run the program at all.
        if (run_program(scenepack, probe).status != 0) {
            std::printf("note: %s cannot be run as nobody; the rows run as nobody are left out\n", scenepack.c_str());
            user.reset();
        }
    }
    struct Case {
        const char* what;
        std::string out;                            // the name given
        std::function<void(const TempDir&)> setup;  // after in.asc is written
        int as_user;  // 0: as the tests run; 1: as a user who meets permissions; 2: and owns none of the files
        int status;
        std::string console_end;  // the end of standard output
        std::function<void(const TempDir&)> check;
    };
    // lstat, so a link gives its own inode; a missing path gives 0, as st starts zeroed.
    auto inode = [](const std::string& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_ino;
    };
    const std::string name_250(250, 'm');  // no room for ".NAME.XXXXXX"
    // Inodes recorded in setup and compared in check through capture by reference; an unchanged
    // inode means the file was written in place.
    std::map<std::string, ino_t> inodes;
    const Case cases[] = {
        {"a symbolic link stays a link; its file is replaced, its mode kept", "link.3d",
         [](const TempDir& d) {
             ::mkdir((d / "sub").c_str(), 0755);
             write_file(d / "sub/t.3d", "old");
             ::chmod((d / "sub/t.3d").c_str(), 0604);
             ASSERT_EQ(::symlink("sub/t.3d", (d / "link.3d").c_str()), 0);
         },
         0, 0, scene_counts,
         [](const TempDir& d) {
             struct stat st;
             ASSERT_EQ(::lstat((d / "link.3d").c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             EXPECT_EQ(read_file(d / "sub/t.3d"), scene_mesh);
             EXPECT_EQ(file_mode(d / "sub/t.3d"), 0604u);
         }},
        {"a link to a file not there yet makes it", "link.3d",
         [](const TempDir& d) { ASSERT_EQ(::symlink("new.3d", (d / "link.3d").c_str()), 0); }, 0, 0, scene_counts,
         [](const TempDir& d) {
             struct stat st;
             ASSERT_EQ(::lstat((d / "link.3d").c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             EXPECT_EQ(read_file(d / "new.3d"), scene_mesh);
         }},
        {"another hard link keeps the old content", "out.3d",
         [](const TempDir& d) {
             write_file(d / "out.3d", "old");
             ASSERT_EQ(::link((d / "out.3d").c_str(), (d / "other").c_str()), 0);
         },
         0, 0, scene_counts,
         [](const TempDir& d) {
             EXPECT_EQ(read_file(d / "out.3d"), scene_mesh);
             EXPECT_EQ(read_file(d / "other"), "old");
         }},
        {"owner and group kept where the process may set them", "out.3d",
         [&user](const TempDir& d) {
             write_file(d / "out.3d", "old");
             if (user) {
                 ASSERT_EQ(::chown((d / "out.3d").c_str(), user->first, user->second), 0);
             }
         },
         0, 0, scene_counts,
         [&user](const TempDir& d) {
             struct stat st;
             ASSERT_EQ(::stat((d / "out.3d").c_str(), &st), 0);
             EXPECT_EQ(st.st_uid, user ? user->first : ::geteuid());
             EXPECT_EQ(read_file(d / "out.3d"), scene_mesh);
         }},
        {"a name too long for a temporary one: written in place", name_250,
         [&](const TempDir& d) {
             write_file(d / name_250, "old");
             inodes["long"] = inode(d / name_250);
         },
         0, 0, scene_counts,
         [&](const TempDir& d) {
             EXPECT_EQ(read_file(d / name_250), scene_mesh);
             EXPECT_EQ(inode(d / name_250), inodes["long"]);
         }},
        {"a read-only folder with a writable file: written in place", "out.3d",
         [&](const TempDir& d) {
             write_file(d / "out.3d", "old");
             ::chmod((d / "out.3d").c_str(), 0666);
             inodes["ro"] = inode(d / "out.3d");
             ::chmod(d.path().c_str(), 0555);
         },
         1, 0, scene_counts,
         [&](const TempDir& d) {
             ::chmod(d.path().c_str(), 0755);
             EXPECT_EQ(read_file(d / "out.3d"), scene_mesh);
             EXPECT_EQ(inode(d / "out.3d"), inodes["ro"]);
         }},
        {"another user's writable file in a sticky folder: written in place", "out.3d",
         [&](const TempDir& d) {
             write_file(d / "out.3d", "old");
             ::chmod((d / "out.3d").c_str(), 0666);
             inodes["sticky"] = inode(d / "out.3d");
             ::chmod(d.path().c_str(), 01777);
         },
         2, 0, scene_counts,
         [&](const TempDir& d) {
             EXPECT_EQ(read_file(d / "out.3d"), scene_mesh);
             EXPECT_EQ(inode(d / "out.3d"), inodes["sticky"]);
         }},
        {"a read-only file in a writable folder stays refused", "out.3d",
         [](const TempDir& d) {
             write_file(d / "out.3d", "old");
             ::chmod((d / "out.3d").c_str(), 0444);
         },
         1, 1, "Error opening output file out.3d: Permission denied\n",
         [](const TempDir& d) { EXPECT_EQ(read_file(d / "out.3d"), "old"); }},
        {"a read-only folder without the file: refused", "out.3d",
         [](const TempDir& d) { ::chmod(d.path().c_str(), 0555); }, 1, 1,
         "Error opening output file out.3d: Permission denied\n",
         [](const TempDir& d) {
             ::chmod(d.path().c_str(), 0755);
             EXPECT_FALSE(file_exists(d / "out.3d"));
         }},
        {"/dev/null is written in place", "/dev/null", [](const TempDir&) {}, 0, 0, scene_counts,
         [](const TempDir&) {
             struct stat st;
             ASSERT_EQ(::stat("/dev/null", &st), 0);
             EXPECT_TRUE(S_ISCHR(st.st_mode));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.as_user != 0 && ::geteuid() == 0 && !user) {
            continue;  // no unprivileged user who can run the program
        }
        // Without root the test cannot make files owned by another user.
        if (c.as_user == 2 && ::geteuid() != 0) {
            continue;  // the files would be this user's own
        }
        TempDir dir;
        write_file(dir / "in.asc", scene);
        ::chmod(dir.path().c_str(), 0777);  // open to the unprivileged user
        ::chmod((dir / "in.asc").c_str(), 0644);
        c.setup(dir);
        RunOptions o;
        o.cwd = dir.path();
        o.args = {"in.asc", c.out};
        // Only root can run the program as another user; as a normal user the permission rows run
        // as it.
        if (c.as_user != 0 && ::geteuid() == 0) o.run_as = user;
        RunResult r = run_program(scenepack, o);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_TRUE(r.output.ends_with(c.console_end)) << r.output;
        c.check(dir);
        ::chmod(dir.path().c_str(), 0755);
        // The folder is opened again for listing, its mode restored above, so that no temporary
        // file is left behind.
        DIR* d = ::opendir(dir.path().c_str());
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            EXPECT_TRUE(name == "." || name == ".." || !name.starts_with(".")) << "left behind: " << name;
        }
        ::closedir(d);
    }
}

}  // namespace

namespace {

// A packer reads its input several times: every pass reads the file it
// opened first, even when the name is given to another file meanwhile.
TEST(FaultTable, InputReplacedMidRun) {
    // Half a million vertices and faces, so that the output passes 1 MiB well before the run ends.
    const std::size_t n = 1 << 19;
    const std::vector<Piece> big_scene = {{"Named object: \"Big\"\nTri-mesh, Vertices: " + std::to_string(n) +
                                           " Faces: " + std::to_string(n) + "\nVertex list:\n"},
                                          {"Vertex 0: X: 1 Y: 2 Z: 3\n", n},
                                          {"Face list:\n"},
                                          {"Face 0: A:0 B:1 C:2\n", n}};
    TempDir dir;
    write_pieces(dir / "in.asc", big_scene);
    RunOptions o;
    o.cwd = dir.path();
    o.args = {"in.asc", "out.3d"};
    bool replaced = false;
    o.signal = SIGTERM;  // never sent: the check below always says no
    // Called while the run goes on: once out.3d passes 1 MiB, the input is renamed and a
    // one-object scene is written under its name, a single time.
    o.signal_when = [&](const std::string&) {
        if (!replaced && output_grew(dir.path(), "out.3d")) {
            ::rename((dir / "in.asc").c_str(), (dir / "old.asc").c_str());
            write_file(dir / "in.asc", scene);
            replaced = true;
        }
        return false;
    };
    RunResult r = run_program(scenepack, o);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(r.status, 0) << r.output;
    // The counts and the size are the big scene's, so every pass read the file opened first: 8 +
    // 16n + 52n = 35,651,592 bytes for n = 524,288.
    EXPECT_EQ(r.output, counts_of("asc", n, n));
    struct stat st;
    ASSERT_EQ(::stat((dir / "out.3d").c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), 8 + 16 * n + 52 * n);
}

}  // namespace

namespace {

// A FIFO as the output waits for its reader in open(2); Ctrl-C must still
// end the run there (the signals are held only while a file is created).
TEST(FaultTable, SignalWhileAnOutputFifoWaitsForItsReader) {
    TempDir dir;
    write_file(dir / "in.asc", scene);
    // Nobody opens the FIFO for reading, so the program's open of out blocks.
    ASSERT_EQ(::mkfifo((dir / "out").c_str(), 0644), 0);
    RunOptions o;
    o.cwd = dir.path();
    o.args = {"in.asc", "out"};
    o.signal = SIGINT;
    auto start = std::chrono::steady_clock::now();
    // The signal goes 300 ms after the start, while the open waits.
    o.signal_when = [start](const std::string&) {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
    };
    RunResult r = run_program(scenepack, o);
    EXPECT_EQ(r.status, 128 + SIGINT);
    // No prompts, since the names are arguments, and no counts are printed before the run stops.
    EXPECT_EQ(r.output, "");
    // Well under the 20 seconds of the table: the signal must end the blocked open at once.
    EXPECT_LT(r.seconds, 5.0);
}

}  // namespace
