// The programs' command line: names as arguments, help, version, "--", and
// usage errors that create nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh_bytes.hpp"
#include "run_program.hpp"

using namespace meshpack::testing;

namespace {

// Paths of the three built programs, given to the build as macros; HelpNamesTheManualPage takes
// the text after the last slash of each path as the program's name.
const std::string scenepack = SCENEPACK_EXE;
const std::string vrmlpack = VRMLPACK_EXE;
const std::string meshdump = MESHDUMP_EXE;

// One object of three vertices and one face, so scenepack's count scan finds 3 and 1, as
// scene_counts expects.
const std::string scene =
    "Named object: \"a\"\nTri-mesh, Vertices: 3 Faces: 1\nVertex list:\n"
    "Vertex 0: X: 0 Y: 0 Z: 0\nVertex 1: X: 1 Y: 0 Z: 0\nVertex 2: X: 0 Y: 1 Z: 0\n"
    "Face list:\nFace 0: A:0 B:1 C:2\n";
// The same triangle as a world: one Coordinate3 point list of three points and one coordIndex list
// whose face ends in -1, counted as 3 vertices and 1 face.
const std::string world =
    "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\nIndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n";
const std::string scene_counts = "Number of verts in .asc: 3\nNumber of faces in .asc: 1\n";
const std::string world_counts = "Number of verts in .wrl: 3\nNumber of faces in .wrl: 1\n";
// A quad: the classic reading refuses it, -w splits it in two.
const std::string quad_world =
    "Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }\nIndexedFaceSet { coordIndex [ 0, 1, 2, 3, -1 ] }\n";
// Four vertices, and two faces because -w splits the quad; the refusal case without -w expects a
// face count of 1, since the counts are printed before the error.
const std::string quad_counts = "Number of verts in .wrl: 4\nNumber of faces in .wrl: 2\n";
const std::string mesh_counts = "Number of verts in .3d: 3\nNumber of faces in .3d: 1\n";
// The exact usage line each program prints after a usage error and at the start of its help;
// meshdump's names are required, while the packers' are in brackets because without them the
// dialogue asks for them.
const std::string scene_usage = "Usage: scenepack [input.asc output.3d]\n";
const std::string world_usage = "Usage: vrmlpack [-w] [input.wrl output.3d]\n";
const std::string mesh_usage = "Usage: meshdump [-p] input.3d output.asc\n";

// The same triangle as binary mesh bytes built with the mesh_bytes.hpp helpers, for meshdump;
// mesh_counts matches it.
const std::string mesh = header(3, 1) + vertex(0, 0, 0) + vertex(1, 0, 0) + vertex(0, 1, 0) + face_of(0, 1, 2, 0);

// Every folder holds these; a run may add only the files it names.
const std::vector<std::pair<std::string, std::string>> inputs = {
    {"in.asc", scene}, {"my scene.asc", scene}, {"-in.asc", scene}, {"in.wrl", world}, {"quad.wrl", quad_world},
    {"in.3d", mesh}};

// Each case runs one program in a fresh folder holding all of `inputs`, then checks the status,
// the standard output and that only the files the case names were made.
TEST(CommandLine, NamesHelpVersionAndUsage) {
    // `created` lists the files the run must leave; every other name in the loop's list below must
    // not exist afterwards.
    struct Case {
        const char* what;
        const std::string* program;
        std::vector<std::string> args;
        int status;
        std::string output;  // exact, or the start of it when `starts` is set
        std::vector<std::string> created;
        bool starts = false;
    };
    // Options may come before or after the names, and whichever of an unknown option and a help
    // option comes first decides the run, as the "-x --help" and "-h -x" cases show; usage errors
    // give status 1 and the usage line.
    const Case cases[] = {
        {"names as arguments", &scenepack, {"in.asc", "out.3d"}, 0, scene_counts, {"out.3d"}},
        {"names with blanks", &scenepack, {"my scene.asc", "my mesh.3d"}, 0, scene_counts, {"my mesh.3d"}},
        {"names as arguments (world)", &vrmlpack, {"in.wrl", "out.3d"}, 0, world_counts, {"out.3d"}},
        {"-w", &vrmlpack, {"-w", "quad.wrl", "out.3d"}, 0, quad_counts, {"out.3d"}},
        {"--world after the names", &vrmlpack, {"quad.wrl", "out.3d", "--world"}, 0, quad_counts, {"out.3d"}},
        {"without -w a quad is refused", &vrmlpack, {"quad.wrl", "out.3d"}, 1,
         "Number of verts in .wrl: 4\nNumber of faces in .wrl: 1\nError reading input file quad.wrl: line 2: a triangle "
         "\"a, b, c, -1\" (vrmlpack -w reads polygons)\n", {}},
        {"-w is vrmlpack's own", &scenepack, {"-w", "in.asc", "out.3d"}, 1, "scenepack: unknown option -w\n" + scene_usage, {}},
        {"-w with one name", &vrmlpack, {"-w", "quad.wrl"}, 1, "vrmlpack: 1 name given, 2 expected\n" + world_usage, {}},
        {"names after --", &scenepack, {"--", "-in.asc", "-out.3d"}, 0, scene_counts, {"-out.3d"}},
        {"a lone - is a name", &scenepack, {"-", "out.3d"}, 1, "Error opening input file -: No such file or directory\n", {}},
        {"one name only", &scenepack, {"in.asc"}, 1, "scenepack: 1 name given, 2 expected\n" + scene_usage, {}},
        {"one name only (world)", &vrmlpack, {"in.wrl"}, 1, "vrmlpack: 1 name given, 2 expected\n" + world_usage, {}},
        {"three names", &scenepack, {"in.asc", "out.3d", "more"}, 1, "scenepack: 3 names given, 2 expected\n" + scene_usage, {}},
        {"three names (lister)", &meshdump, {"in.3d", "out.asc", "more"}, 1, "meshdump: 3 names given, 2 expected\n" + mesh_usage, {}},
        {"an unknown option", &scenepack, {"-x", "in.asc", "out.3d"}, 1, "scenepack: unknown option -x\n" + scene_usage, {}},
        {"an unknown long option", &vrmlpack, {"in.wrl", "out.3d", "--fast"}, 1, "vrmlpack: unknown option --fast\n" + world_usage, {}},
        {"an unknown option (lister)", &meshdump, {"-v", "in.3d", "out.asc"}, 1, "meshdump: unknown option -v\n" + mesh_usage, {}},
        {"a bad option before --help", &scenepack, {"-x", "--help"}, 1, "scenepack: unknown option -x\n" + scene_usage, {}},
        {"lister with one name", &meshdump, {"in.3d"}, 1, "meshdump: 1 name given, 2 expected\n" + mesh_usage, {}},
        {"lister with no name", &meshdump, {}, 1, "meshdump: 0 names given, 2 expected\n" + mesh_usage, {}},
        {"--help", &scenepack, {"--help"}, 0, scene_usage + "Packs", {}, true},
        {"-h", &vrmlpack, {"-h"}, 0, world_usage + "Packs", {}, true},
        {"--help after the names", &meshdump, {"in.3d", "--help"}, 0, mesh_usage + "Lists", {}, true},
        {"--help before a bad option", &scenepack, {"-h", "-x"}, 0, scene_usage, {}, true},
        {"the lister's -p", &meshdump, {"-p", "in.3d", "out.asc"}, 0, mesh_counts, {"out.asc"}},
        {"the lister's --precise after the names", &meshdump, {"in.3d", "out.asc", "--precise"}, 0, mesh_counts, {"out.asc"}},
        {"-p is the lister's own", &scenepack, {"-p", "in.asc", "out.3d"}, 1, "scenepack: unknown option -p\n" + scene_usage, {}},
        {"--help lists -p", &meshdump, {"--help"}, 0, mesh_usage + "Lists a binary mesh file (.3d) as a text scene file (.asc) of one object.\n\nOptions:\n  -p, --precise   each coordinate", {}, true},
        {"--version", &scenepack, {"--version"}, 0, "scenepack " MESHPACK_TEST_VERSION "\n", {}},
        {"--version (world)", &vrmlpack, {"--version"}, 0, "vrmlpack " MESHPACK_TEST_VERSION "\n", {}},
        {"--version (lister)", &meshdump, {"--version"}, 0, "meshdump " MESHPACK_TEST_VERSION "\n", {}},
        {"-- then --help is a name",
         &meshdump,
         {"--", "--help", "out.asc"},
         1,
         "Error opening input file --help: No such file or directory\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder per case, so that a file made by one case cannot satisfy another case's
        // file_exists check.
        TempDir dir;
        for (const auto& [name, bytes] : inputs) write_file(dir / name, bytes);
        RunOptions o;
        o.args = c.args;
        o.cwd = dir.path();
        // Standard input names in.asc and stdin.3d: if a program given names still read the
        // dialogue, stdin.3d would appear and the check below would fail.
        o.input = "in.asc stdin.3d\n";  // must stay unread when names are given
        RunResult r = run_program(*c.program, o);
        EXPECT_EQ(r.status, c.status);
        // Help text is compared only by its start, so the rest of it may change without breaking
        // these cases.
        if (c.starts) {
            EXPECT_TRUE(r.output.starts_with(c.output)) << r.output;
        } else {
            EXPECT_EQ(r.output, c.output);
        }
        // Every message, the errors included, must go to standard output; standard error must stay
        // empty.
        EXPECT_EQ(r.errors, "");
        for (const std::string& name : c.created) EXPECT_TRUE(file_exists(dir / name)) << name;
        // Names no run may make unless its case lists them: the dialogue's output, the usual
        // outputs, and arguments that a wrong parse could take as names, such as --help, -x and
        // more.
        for (const char* never : {"stdin.3d", "out.3d", "out.asc", "--help", "-x", "more"}) {
            bool named = false;
            // Skips any of these the case expects, such as out.3d for a packer that succeeds.
            for (const std::string& name : c.created) named = named || name == never;
            if (!named) {
                EXPECT_FALSE(file_exists(dir / never)) << never;
            }
        }
    }
}

// Each program's help must point at its manual page by the program's own name and mention
// --version.
TEST(CommandLine, HelpNamesTheManualPage) {
    for (const std::string* program : {&scenepack, &vrmlpack, &meshdump}) {
        RunOptions o;
        o.args = {"--help"};
        RunResult r = run_program(*program, o);
        // For a path ending in "/scenepack", rfind finds the last slash and name becomes
        // "scenepack"; with no slash rfind gives npos, npos + 1 wraps to 0, and the whole string
        // is kept.
        std::string name = program->substr(program->rfind('/') + 1);
        EXPECT_NE(r.output.find("man " + name + "\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("--version"), std::string::npos) << r.output;
    }
}

TEST(CommandLine, HelpTellsVrmlpacksOption) {
    RunOptions o;
    o.args = {"--help"};
    RunResult r = run_program(vrmlpack, o);
    // -w must appear in the options list, on its own line indented by two blanks.
    EXPECT_NE(r.output.find("\n  -w, --world  "), std::string::npos) << r.output;
}

// -w alone, then the names by the dialogue.
TEST(CommandLine, OptionBeforeTheDialogue) {
    TempDir dir;
    write_file(dir / "quad.wrl", quad_world);
    RunOptions o;
    o.args = {"-w"};
    o.cwd = dir.path();
    // Both names on one line: the output shows the two prompts back to back, since they are
    // written without line ends and the names are not echoed.
    o.input = "quad.wrl out.3d\n";
    RunResult r = run_program(vrmlpack, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "Input file   : Output file  : " + quad_counts);
    // 4 vertices and 2 faces give 8 + 4 × 16 + 2 × 52 + 8 = 184 bytes, so the option given before
    // the dialogue must still split the quad into two faces.
    EXPECT_EQ(read_file(dir / "out.3d").size(), 8u + 4 * 16 + 2 * 52 + 8);
}

// With no arguments at all, scenepack asks for both names on standard input.
TEST(CommandLine, WithoutNamesTheDialogueStays) {
    TempDir dir;
    write_file(dir / "in.asc", scene);
    RunOptions o;
    o.cwd = dir.path();
    o.input = "in.asc out.3d\n";
    RunResult r = run_program(scenepack, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "Input file   : Output file  : " + scene_counts);
    EXPECT_TRUE(file_exists(dir / "out.3d"));
}

}  // namespace
