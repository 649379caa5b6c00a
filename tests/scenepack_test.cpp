/*
 * Drives scenepack end to end. It writes a text scene into a fresh TempDir and types the two file
 * names on standard input, then checks the exit status, the prompts and count lines, an empty
 * standard error and the packed bytes. Scenes are built from a few fixed texts, changed with
 * replaced, replaced_all and glued, which throw if the text to change is missing, so no case can
 * silently test the unchanged scene. Failure cases pin the exact error line, with the line number
 * and what was expected there, and require that no output file remains. The last tests fill the
 * disk and round-trip through meshdump.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "mesh_bytes.hpp"
#include "run_program.hpp"
#include "text_scene.hpp"

using namespace meshpack::testing;

namespace {

const std::string exe = SCENEPACK_EXE;
// Both prompts are printed without line feeds, so the count lines follow directly on the same
// output.
const std::string prompts = "Input file   : Output file  : ";

std::string counts(unsigned verts, unsigned faces) {
    return "Number of verts in .asc: " + std::to_string(verts) + "\nNumber of faces in .asc: " + std::to_string(faces) +
           "\n";
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    std::size_t at = s.find(from);
    // Throwing when `from` is absent makes a typo in a case fail loudly rather than test the
    // unchanged scene.
    if (at == std::string::npos) throw std::logic_error("no " + from);
    return s.replace(at, from.size(), to);
}

std::string replaced_all(std::string s, const std::string& from, const std::string& to) {
    if (s.find(from) == std::string::npos) throw std::logic_error("no " + from);
    // The search resumes after the inserted text, so a replacement containing `from`, as "\r\n"
    // contains "\n", is not rescanned and the loop ends.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Each label glued to its number, as some exporters write them.
std::string glued(std::string scene) {
    // Each label loses the space after it: "X: 1" becomes "X:1". The scene must contain all three
    // labels followed by a space, or replaced_all throws.
    for (const char* label : {"X:", "Y:", "Z:"}) scene = replaced_all(scene, std::string(label) + " ", label);
    return scene;
}

// The layout meshdump writes, no line feed at the end.
const std::string triangle_scene =
    "Named object: \"Tri\"\n"
    "Tri-mesh, Vertices: 3\tFaces: 1\n"
    "Vertex list:\n"
    "Vertex 0: X: 0\t Y: 0\t Z: 0\n"
    "Vertex 1: X: 1\t Y: 0\t Z: 0\n"
    "Vertex 2: X: 0\t Y: 1.5\t Z: 0\n"
    "Face list:\n"
    "Face 0: A:0\t B:1\t C:2";
// The same bytes meshdump's test lists; PacksScenes asserts the size of 108: an 8-byte header,
// three 16-byte vertices and one 52-byte face.
const std::string triangle_mesh =
    header(3, 1) + vertex(0, 0, 0) + vertex(1, 0, 0) + vertex(0, 1.5f, 0) + face_of(0, 1, 2, 0);

const std::string two_objects_scene =
    "Named object: \"Quad\"\n"
    "Tri-mesh, Vertices: 4\tFaces: 2\n"
    "Vertex list:\n"
    "Vertex 0: X: 0\t Y: 0\t Z: 0\n"
    "Vertex 1: X: 1\t Y: 0\t Z: 0\n"
    "Vertex 2: X: 1\t Y: 1\t Z: 0\n"
    "Vertex 3: X: 0\t Y: 1\t Z: 0\n"
    "Face list:\n"
    "Face 0: A:0\t B:1\t C:2\n"
    "Face 1: A:0\t B:2\t C:3\n"
    "Named object: \"Camera01\"\n"
    "Camera (Lens 50mm):\n"
    "Position:  X:0.0 Y:-160.0 Z:60.0\n"
    "Named object: \"Tri\"\n"
    "Tri-mesh, Vertices: 3\tFaces: 1\n"
    "Vertex list:\n"
    "Vertex 0: X: 2\t Y: 2\t Z: 2\n"
    "Vertex 1: X: 3\t Y: 2\t Z: 2\n"
    "Vertex 2: X: 2\t Y: 3\t Z: 2\n"
    "Face list:\n"
    "Face 0: A:2\t B:0\t C:1\n";
// The two meshes merge into one: the camera adds nothing, and the second triangle's corners 2, 0,
// 1 are shifted by the first object's 4 vertices to 6, 4, 5.
const std::string two_objects_mesh = header(7, 3) + vertex(0, 0, 0) + vertex(1, 0, 0) + vertex(1, 1, 0) +
                                     vertex(0, 1, 0) + vertex(2, 2, 2) + vertex(3, 2, 2) + vertex(2, 3, 2) +
                                     face_of(0, 1, 2, 0) + face_of(0, 2, 3, 1) + face_of(6, 4, 5, 2);

// As other exporters write it: objects of other kinds, mapping values after Z,
// edge flags after the corners, material and smoothing lines per face, CR LF.
const std::string exported_scene =
    "Ambient light color: Red=0.2 Green=0.2 Blue=0.2\r\n"
    "\r\n"
    "Named object: \"Camera01\"\r\n"
    "Camera (Lens 35mm):\r\n"
    "Position:  X:10.0 Y:-50.0 Z:20.0\r\n"
    "Target:  X:0.0 Y:0.0 Z:0.0\r\n"
    "\r\n"
    "Named object: \"Wedge\"\r\n"
    "Tri-mesh, Vertices: 4     Faces: 2\r\n"
    "Vertex list:\r\n"
    "Vertex 0:  X: -1.5     Y: 0.0     Z: 0.25     U: 0.0     V: 1.0\r\n"
    "Vertex 1:  X: 1.5     Y: 0.0     Z: 0.25     U: 1.0     V: 1.0\r\n"
    "Vertex 2:  X: 0.0     Y: 2.0e1     Z: -3     U: 0.5     V: 0.0\r\n"
    "Vertex 3:  X: .5     Y: -0.0     Z: 1E2     U: 0.5     V: 0.5\r\n"
    "Face list:\r\n"
    "Face 0:    A:0 B:1 C:2 AB:1 BC:1 CA:1\r\n"
    "Material:\"WOOD\"\r\n"
    "Smoothing:  1\r\n"
    "Face 1:    A: 1 B :3 C:2 AB:0 BC:1 CA:1\r\n"
    "Material:\"WOOD\"\r\n"
    "Smoothing:  1 2\r\n"
    "\r\n"
    "Named object: \"Light01\"\r\n"
    "Direct light\r\n"
    "Position:  X:100.0 Y:-100.0 Z:200.0\r\n"
    "\r\n"
    "Named object: \"Tile\"\r\n"
    "Tri-mesh, Vertices: 3     Faces: 1\r\n"
    "Vertex list:\r\n"
    "Vertex 0:  X: 4     Y: 4     Z: 4     U: 0     V: 0\r\n"
    "Vertex 1:  X: 5     Y: 4     Z: 4     U: 1     V: 0\r\n"
    "Vertex 2:  X: 4     Y: 5     Z: 4     U: 0     V: 1\r\n"
    "Face list:\r\n"
    "Face 0:    A:0 B:1 C:2 AB:1 BC:1 CA:0\r\n"
    "Material:\"CLAY\"\r\n"
    "Smoothing:  3\r\n";
// Worked readings of exported_scene: "2.0e1" packs as 20, ".5" as 0.5, "1E2" as 100 and "-0.0"
// keeps its sign. "A: 1 B :3 C:2" gives corners 1, 3, 2. The Tile's corners are shifted by 4.
const std::string exported_mesh = header(7, 3) + vertex(-1.5f, 0, 0.25f) + vertex(1.5f, 0, 0.25f) +
                                  vertex(0, 20, -3) + vertex(0.5f, -0.0f, 100) + vertex(4, 4, 4) + vertex(5, 4, 4) +
                                  vertex(4, 5, 4) + face_of(0, 1, 2, 0) + face_of(1, 3, 2, 1) + face_of(4, 5, 6, 2);

// With nullopt the child's standard input is closed rather than empty.
RunResult pack_names(const TempDir& dir, std::optional<std::string> names, mode_t mask = 022) {
    RunOptions o;
    o.input = std::move(names);
    o.cwd = dir.path();
    o.umask = mask;
    return run_program(exe, o);
}

// The names as a user types them, one per line.
RunResult pack(const TempDir& dir, const std::string& in, const std::string& out, mode_t mask = 022) {
    return pack_names(dir, in + "\n" + out + "\n", mask);
}

TEST(Scenepack, PacksScenes) {
    // A size check first, so that a change in the byte helpers shows up as one clear failure.
    ASSERT_EQ(triangle_mesh.size(), 108u);
    struct Case {
        const char* what;
        std::string scene;
        std::string counts;
        std::string mesh;
    };
    const Case cases[] = {
        {"one object", triangle_scene, counts(3, 1), triangle_mesh},
        {"one object, line feed at the end", triangle_scene + "\n", counts(3, 1), triangle_mesh},
        {"two objects merged around a camera", two_objects_scene, counts(7, 3), two_objects_mesh},
        {"an exporter's scene", exported_scene, counts(7, 3), exported_mesh},
        {"corners spaced every way", replaced(triangle_scene, "A:0\t B:1\t C:2", "A: 0 B :1 C\n:\n2"),
         counts(3, 1), triangle_mesh},
        {"the last corner of the object", replaced(triangle_scene, "C:2", "C:2 AB:1 BC:1 CA:1\nSmoothing: 1"),
         counts(3, 1), triangle_mesh},
        {"U and V after the vertices, a list heading after the faces",
         replaced(triangle_scene, "Z: 0\nFace list:", "Z: 0 U: 0.5 V: 1\nFace list:") + "\nFace list: Vertex list:",
         counts(3, 1), triangle_mesh},
        // Forms of real exporters, each packed exactly as the usual form.
        {"labels glued to their numbers", glued(triangle_scene), counts(3, 1), triangle_mesh},
        {"an exporter's scene, labels glued", glued(exported_scene), counts(7, 3), exported_mesh},
        {"3ds Max's \"Named Object:\"", replaced(triangle_scene, "Named object:", "Named Object:"), counts(3, 1),
         triangle_mesh},
        {"\"Named Object:\" and \"Named object:\" mixed",
         replaced(replaced(two_objects_scene, "Named object: \"Tri\"", "Named Object: \"Tri\""),
                  "Named object: \"Camera01\"", "Named Object: \"Camera01\""),
         counts(7, 3), two_objects_mesh},
        {"decimal commas", replaced(exported_scene, "X: -1.5     Y: 0.0     Z: 0.25", "X: -1,5     Y: 0,0     Z: 0,25"),
         counts(7, 3), exported_mesh},
        {"decimal commas, labels glued, every form", replaced(glued(exported_scene), "Z:1E2", "Z:1,0e2"),
         counts(7, 3), exported_mesh},
        {"whole numbers with leading zeros",
         replaced(replaced(triangle_scene, "Vertices: 3", "Vertices: 0003"), "C:2", "C:0000000000002"), counts(3, 1),
         triangle_mesh},
        {"an object of zero vertices and faces",
         "Named object: \"Empty\"\nTri-mesh, Vertices: 0\tFaces: 0\nVertex list:\nFace list:", counts(0, 0),
         header(0, 0)},
        {"an object of no faces and no face list, then another",
         replaced(triangle_scene, "Faces: 1", "Faces: 0").substr(0, triangle_scene.find("Face list:")) + "\n" +
             triangle_scene,
         counts(6, 1),
         header(6, 1) + vertex(0, 0, 0) + vertex(1, 0, 0) + vertex(0, 1.5f, 0) + vertex(0, 0, 0) + vertex(1, 0, 0) +
             vertex(0, 1.5f, 0) + face_of(3, 4, 5, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "in.asc", c.scene);
        RunResult r = pack(dir, "in.asc", "out.3d");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, prompts + c.counts);
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(read_file(dir / "out.3d"), c.mesh);
    }
}

TEST(Scenepack, NamesAreWordsOfStandardInput) {
    // Each text must give the same run, so names are read as whitespace-separated words and
    // anything after the second is ignored.
    const char* inputs[] = {
        "in.asc out.3d\n",          // both on one line: the second prompt is still shown
        "\n\t in.asc\r\n\n out.3d",  // any whitespace around them, no final line feed
        "in.asc\nout.3d\nextra words\n",
    };
    for (const char* stdin_text : inputs) {
        SCOPED_TRACE(stdin_text);
        TempDir dir;
        write_file(dir / "in.asc", triangle_scene);
        RunResult r = pack_names(dir, stdin_text);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, prompts + counts(3, 1));
        EXPECT_EQ(read_file(dir / "out.3d"), triangle_mesh);
    }
}

TEST(Scenepack, OutputPermissionAndAnExistingFileReplaced) {
    TempDir dir;
    write_file(dir / "in.asc", triangle_scene);
    ASSERT_EQ(pack(dir, "in.asc", "a.3d", 0).status, 0);
    // scenepack creates its file with mode 0666 less the umask: umask 0 leaves 0666, and 027 gives
    // 0640.
    EXPECT_EQ(file_mode(dir / "a.3d"), 0666u);
    ASSERT_EQ(pack(dir, "in.asc", "b.3d", 027).status, 0);
    EXPECT_EQ(file_mode(dir / "b.3d"), 0640u);

    // The old 10000 bytes outlast the mesh, so an equal read-back proves truncation.
    write_file(dir / "old.3d", std::string(10000, 'x'));
    ASSERT_EQ(pack(dir, "in.asc", "old.3d").status, 0);
    EXPECT_EQ(read_file(dir / "old.3d"), triangle_mesh);
}

// Each failing run: exact standard output, status 1, and no output left behind.
TEST(Scenepack, FailuresLeaveNoOutput) {
    // The one error line: where reading stopped and what was wanted there.
    auto at = [](const std::string& place) { return "Error reading input file in.asc: line " + place + "\n"; };
    struct Case {
        const char* what;
        std::string scene;
        std::string expected;
    };
    // A file that holds no mesh object at all: the line after the counts.
    const std::string no_mesh = "Error reading input file in.asc: no mesh object (no \"Vertices:\" count)\n";
    // The wording shared by every whole-number error, followed by the label whose number failed.
    const std::string count_in_range = "a whole number up to 4294967295 after ";
    const Case cases[] = {
        {"truncated inside a vertex", triangle_scene.substr(0, triangle_scene.find("Y: 1.5")),
         counts(3, 1) + at("6 (end of file): the \"Y:\" label")},
        {"truncated before the last corner", triangle_scene.substr(0, triangle_scene.size() - 1),
         counts(3, 1) + at("8 (end of file): " + count_in_range + "\"C:\"")},
        {"malformed coordinate", replaced(triangle_scene, "Y: 1.5", "Y: abc"),
         counts(3, 1) + at("6: a number after \"Y:\"")},
        {"malformed corner", replaced(triangle_scene, "B:1", "B:one"),
         counts(3, 1) + at("8: " + count_in_range + "\"B:\"")},
        // Lines end at LF, CR LF or a lone CR alike.
        {"malformed coordinate, CR line ends",
         replaced(replaced_all(triangle_scene, "\n", "\r"), "Y: 1.5", "Y: abc"), counts(3, 1) + at("6: a number after \"Y:\"")},
        {"malformed coordinate, CR LF line ends",
         replaced(replaced_all(triangle_scene, "\n", "\r\n"), "Y: 1.5", "Y: abc"), counts(3, 1) + at("6: a number after \"Y:\"")},
        {"truncated after a CR", replaced_all(triangle_scene.substr(0, triangle_scene.find("Vertex 2")), "\n", "\r"),
         counts(3, 1) + at("6 (end of file): a \"Vertex\" line")},
        // No mesh object: another kind of file, or the names swapped.
        {"no count tokens", "Ambient light color: Red=0.3\nNamed object: \"Camera01\"\n", counts(0, 0) + no_mesh},
        {"empty file", "", counts(0, 0) + no_mesh},
        {"a mesh file", triangle_mesh, counts(0, 0) + no_mesh},
        {"faces counted, but no vertices", "Named object: \"a\"\nTri-mesh, Faces: 1\n", counts(0, 1) + no_mesh},
        // Whole numbers: digits only, up to 4294967295, ending at a blank.
        {"a corner that would wrap to 2", replaced(triangle_scene, "C:2", "C:4294967298"),
         counts(3, 1) + at("8: " + count_in_range + "\"C:\"")},
        {"letters glued to a corner", replaced(triangle_scene, "C:2", "C:2abc"),
         counts(3, 1) + at("8: " + count_in_range + "\"C:\"")},
        {"a fraction as a corner", replaced(triangle_scene, "C:2", "C:1.9"),
         counts(3, 1) + at("8: " + count_in_range + "\"C:\"")},
        {"a fraction as a count", replaced(triangle_scene, "Vertices: 3", "Vertices: 3.5"),
         counts(0, 1) + at("2: " + count_in_range + "\"Vertices:\"")},
        {"a decimal comma in a count", replaced(triangle_scene, "Vertices: 3", "Vertices: 3,0"),
         counts(0, 1) + at("2: " + count_in_range + "\"Vertices:\"")},
        {"letters glued to a count", replaced(triangle_scene, "Faces: 1", "Faces: 1x"),
         counts(3, 0) + at("2: " + count_in_range + "\"Faces:\"")},
        {"a count that would wrap to 3", replaced(triangle_scene, "Vertices: 3", "Vertices: 4294967299"),
         counts(0, 1) + at("2: " + count_in_range + "\"Vertices:\"")},
        {"a signed count", replaced(triangle_scene, "Faces: 1", "Faces: +1"),
         counts(3, 0) + at("2: " + count_in_range + "\"Faces:\"")},
        {"counts whose sum passes 4294967295",
         replaced(triangle_scene, "Vertices: 3", "Vertices: 4294967295") + "\n" + triangle_scene,
         counts(4294967295u, 2) + at("10: \"Vertices:\" counts whose sum is at most 4294967295")},
        // Coordinates: whole numbers that a float can hold, after their own labels.
        {"labels out of order", replaced(triangle_scene, "X: 1\t Y: 0\t Z: 0", "Y: 1 X: 2 Z: 0"),
         counts(3, 1) + at("5: the \"X:\" label")},
        {"a missing label", replaced(triangle_scene, "X: 1\t Y: 0\t Z: 0", "X: 1 0 Z: 0"),
         counts(3, 1) + at("5: the \"Y:\" label")},
        {"a label without its colon", replaced(triangle_scene, "Y: 1.5", "Y 1.5"), counts(3, 1) + at("6: the \"Y:\" label")},
        {"a coordinate beyond float range", replaced(triangle_scene, "X: 1", "X: 1e39"),
         counts(3, 1) + at("5: a number within float range after \"X:\"")},
        {"a negative coordinate beyond float range, glued", replaced(glued(triangle_scene), "Z:0\nFace", "Z:-1e39\nFace"),
         counts(3, 1) + at("6: a number within float range after \"Z:\"")},
        {"letters glued to a coordinate", replaced(triangle_scene, "Y: 1.5", "Y: 1.5abc"),
         counts(3, 1) + at("6: a number after \"Y:\"")},
        {"a coordinate glued to the next label", replaced(triangle_scene, "X: 1\t Y: 0", "X: 1Y: 0"),
         counts(3, 1) + at("5: a number after \"X:\"")},
        {"an exponent without digits", replaced(triangle_scene, "Y: 1.5", "Y: 1.5e"),
         counts(3, 1) + at("6: a number after \"Y:\"")},
        {"a wrong corner letter", replaced(triangle_scene, "B:1\t C:2", "C:1\t B:2"), counts(3, 1) + at("8: the \"B:\" label")},
        {"a corner without its colon", replaced(triangle_scene, "B:1", "B 1"), counts(3, 1) + at("8: the \"B:\" label")},
        {"no vertex list heading", replaced(triangle_scene, "Vertex list:\n", ""),
         counts(3, 1) + at("7 (end of file): a \"Vertex\" line")},
        {"no face list heading", replaced(triangle_scene, "Face list:\n", ""),
         counts(3, 1) + at("7 (end of file): the \"Face list:\" heading")},
        {"Vertices: outside any object", "Vertices: 2\n" + triangle_scene,
         counts(5, 1) + at("9 (end of file): another object, as the counts promise")},
        {"Faces: outside any object", triangle_scene + "\nFaces: 1\n",
         counts(3, 2) + at("10 (end of file): another object, as the counts promise")},
        {"fewer faces than counted", replaced(triangle_scene, "Faces: 1", "Faces: 2"),
         counts(3, 2) + at("8 (end of file): a \"Face\" line")},
        {"a count no file can hold", replaced(triangle_scene, "Vertices: 3", "Vertices: 4294967295"),
         counts(4294967295u, 1) + at("8 (end of file): a \"Vertex\" line")},
        {"a count that is no number", replaced(triangle_scene, "Vertices: 3", "Vertices: three"),
         counts(0, 1) + at("2: " + count_in_range + "\"Vertices:\"")},
        // An object holds exactly what its counts say, and no corner points outside it.
        {"more faces listed than counted", triangle_scene + "\nFace 1: A:2 B:1 C:0",
         counts(3, 1) + at("9: no more faces than the object's \"Faces:\" count")},
        {"more vertices listed than counted",
         replaced(triangle_scene, "Face list:", "Vertex 3: X: 1 Y: 1 Z: 1\nFace list:"),
         counts(3, 1) + at("7: no more vertices than the object's \"Vertices:\" count")},
        {"an extra face before the next object", triangle_scene + "\nFace 1: A:2 B:1 C:0\n" + triangle_scene,
         counts(6, 2) + at("9: no more faces than the object's \"Faces:\" count")},
        {"an extra vertex in an object without faces",
         "Named object: \"P\"\nTri-mesh, Vertices: 1 Faces: 0\nVertex list:\nVertex 0: X: 1 Y: 1 Z: 1\n"
         "Vertex 1: X: 2 Y: 2 Z: 2\n",
         counts(1, 0) + at("5: no more vertices than the object's \"Vertices:\" count")},
        {"corner past its object's vertices", replaced(triangle_scene, "C:2", "C:7"),
         counts(3, 1) + at("8: corners below the object's \"Vertices:\" count of 3")},
        {"corner -1", replaced(triangle_scene, "C:2", "C:-1"), counts(3, 1) + at("8: " + count_in_range + "\"C:\"")},
        {"a stray count that is no number, between objects", triangle_scene + "\nVertices: none\n" + triangle_scene,
         counts(3, 2) + at("9: " + count_in_range + "\"Vertices:\"")},
        // Every search for an object's own tokens stops at the next object.
        {"an object without a \"Faces:\" count, then one with faces",
         replaced(triangle_scene, "\tFaces: 1", "").substr(0, triangle_scene.find("Face list:") - 9) + "\n" +
             triangle_scene,
         counts(6, 1) + at("8: a \"Faces:\" count in the object")},
        {"faces counted but no face list, then another object",
         triangle_scene.substr(0, triangle_scene.find("Face list:")) + triangle_scene, counts(6, 2) +
             at("7: the \"Face list:\" heading")},
        {"corner in the next object's vertices", replaced(triangle_scene, "C:2", "C:3") + "\n" + triangle_scene,
         counts(6, 2) + at("8: corners below the object's \"Vertices:\" count of 3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "in.asc", c.scene);
        RunResult r = pack(dir, "in.asc", "out.3d");
        // Standard output carries the prompts, the counts read so far and one error line; standard
        // error stays empty.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, prompts + c.expected);
        EXPECT_EQ(r.errors, "");
        EXPECT_FALSE(file_exists(dir / "out.3d"));
        // The input file must also come out unchanged, so a failure may not touch it.
        EXPECT_EQ(read_file(dir / "in.asc"), c.scene);
    }
}

// Every prefix of a valid scene fails cleanly: where it stops, or, cut
// before the vertex count, as no mesh object.
TEST(Scenepack, EveryPrefixOfAScene) {
    TempDir dir;
    // Every length from 0 up to one short of the whole scene is tried in the same folder.
    for (std::size_t n = 0; n < triangle_scene.size(); ++n) {
        SCOPED_TRACE(n);
        write_file(dir / "in.asc", triangle_scene.substr(0, n));
        ::unlink((dir / "out.3d").c_str());  // a failure keeps what an earlier prefix wrote
        RunResult r = pack(dir, "in.asc", "out.3d");
        EXPECT_EQ(r.status, 1);
        // A prefix counts as counted once it holds the whole "Vertices:" token. Shorter prefixes
        // must fail as files with no mesh object, longer ones at a line.
        const bool counted = n >= triangle_scene.find("Vertices:") + std::string("Vertices:").size();
        EXPECT_NE(r.output.find(counted ? "\nError reading input file in.asc: line "
                                        : "\nError reading input file in.asc: no mesh object"),
                  std::string::npos)
            << r.output;
        EXPECT_FALSE(file_exists(dir / "out.3d"));
        // The first failing prefix ends the test, so one fault does not print a failure for every
        // longer prefix.
        if (::testing::Test::HasFailure()) return;
    }
}

// 40,000 vertices: a mesh larger than the output buffer, so that writing
// fails inside the vertex pass.
std::string big_scene() {
    // 40000 vertices of 16 bytes each make well over the 100000-byte limit set below, so writing
    // fails partway through.
    std::string big = "Named object: \"Big\"\nTri-mesh, Vertices: 40000\tFaces: 0\nVertex list:\n";
    for (int i = 0; i < 40000; ++i) big += "Vertex " + std::to_string(i) + ": X: 1\t Y: 2\t Z: 3\n";
    return big + "Face list:";
}

// A disk that fills up: under a file size limit, with SIGXFSZ ignored (both
// inherited by the program), write(2) fails with EFBIG. The partial regular
// file must not stay behind.
TEST(Scenepack, FullDiskRemovesThePartialOutput) {
    TempDir dir;
    write_file(dir / "in.asc", big_scene());
    struct rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // The soft limit can be raised only up to the hard one, so a hard limit below 100000 leaves
    // nothing to test.
    if (old_limit.rlim_max != RLIM_INFINITY && old_limit.rlim_max < 100000) GTEST_SKIP() << "file size limit";
    struct sigaction ignore = {}, old_action;
    ignore.sa_handler = SIG_IGN;
    // The default action of SIGXFSZ kills the process. With it ignored, the oversized write
    // returns EFBIG, which the program must report.
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action), 0);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 100000;
    // The limit and the ignored signal apply to this test process too; the child inherits both
    // through fork and exec.
    const bool limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    RunResult r;
    // Both settings are restored before any ASSERT, so an early return cannot leave this process
    // limited.
    if (limited) r = pack(dir, "in.asc", "out.3d");
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);
    ASSERT_TRUE(limited);

    EXPECT_EQ(r.status, 1);
    // The message text after the colon is the strerror text of EFBIG.
    EXPECT_EQ(r.output, prompts + counts(40000, 0) + "Error writing output file out.3d: File too large\n");
    EXPECT_FALSE(file_exists(dir / "out.3d"));
}

// What meshdump lists, scenepack packs back: the same header and faces, and
// every coordinate as its six-digit rendering reads.
TEST(Scenepack, RoundTripThroughMeshdump) {
    // Hand-picked values near rounding and range edges, among them zeros of both signs, the
    // largest finite floats, the smallest normal, the smallest subnormal and values just below
    // powers of ten.
    std::vector<float> coords = {0.0f,         -0.0f,          1.5f,           -2.25f,          0.1f,
                                 123456.0f,    123456.5f,      1234567.0f,     1e-5f,           0.0001f,
                                 3.14159274f,  1e30f,          -1e-30f,        1.17549435e-38f, 1e-45f,
                                 3.4028235e38f, -3.4028235e38f, 999999.5f,      0.999999f,       65535.99f};
    std::mt19937 rng(12345);
    // Random finite bit patterns fill the list to 3000 coordinates, which is 1000 vertices.
    while (coords.size() < 3000) {
        float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (std::isfinite(f)) coords.push_back(f);
    }
    const unsigned n_vertices = static_cast<unsigned>(coords.size() / 3);
    const unsigned n_faces = 700;

    std::string vertices;
    for (std::size_t i = 0; i < coords.size(); i += 3) vertices += vertex(coords[i], coords[i + 1], coords[i + 2]);
    std::string faces;
    for (unsigned j = 0; j < n_faces; ++j)
        faces += face_of(static_cast<unsigned>(rng() % n_vertices), static_cast<unsigned>(rng() % n_vertices),
                      static_cast<unsigned>(rng() % n_vertices), j);

    // The expected vertices are what the six-digit text reads back as: format_coord renders each
    // coordinate, from_chars parses it as a double, and the cast rounds it to float.
    std::string expected_vertices;
    for (std::size_t i = 0; i < coords.size(); i += 3) {
        float back[3];
        for (std::size_t k = 0; k < 3; ++k) {
            char text[meshpack::max_coord_chars];
            char* end = meshpack::format_coord(text, coords[i + k]);
            double d = 0;
            ASSERT_EQ(std::from_chars(text, end, d).ec, std::errc()) << std::string(text, end);
            back[k] = static_cast<float>(d);
        }
        expected_vertices += vertex(back[0], back[1], back[2]);
    }

    TempDir dir;
    write_file(dir / "in.3d", header(n_vertices, n_faces) + vertices + faces);
    RunOptions o;
    o.args = {"in.3d", "listing.asc"};
    o.cwd = dir.path();
    // Without -p, meshdump lists the six-digit form, so only header and faces are expected to
    // return exactly.
    ASSERT_EQ(run_program(MESHDUMP_EXE, o).status, 0);

    RunResult r = pack(dir, "listing.asc", "back.3d");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, prompts + counts(n_vertices, n_faces));
    const std::string back = read_file(dir / "back.3d");
    // Comparing header, faces and then each 16-byte vertex separately names the first vertex that
    // differs.
    ASSERT_EQ(back.size(), 8 + vertices.size() + faces.size());
    EXPECT_EQ(back.substr(0, 8), header(n_vertices, n_faces));
    EXPECT_EQ(back.substr(8 + vertices.size()), faces);
    for (std::size_t i = 0; i < n_vertices; ++i) {
        const std::size_t at = 8 + 16 * i;
        ASSERT_EQ(back.substr(at, 16), expected_vertices.substr(16 * i, 16)) << "vertex " << i;
    }
}

}  // namespace
