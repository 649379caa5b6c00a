/*
 * Runs vrmlpack as a user would, typing the two file names on standard input, and checks its
 * console text, exit status and the bytes of the mesh it writes. Every test starts the program
 * through pack(), in its own TempDir, and builds the expected mesh from header, vertex and
 * face_of, followed by the eight-byte trailer. A world that is read must print the prompts and
 * both counts, with nothing on standard error. A world that fails must exit with status 1, print
 * the counts, then an error line naming the line where reading stopped and what was wanted there,
 * and leave no output file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "mesh_bytes.hpp"
#include "run_program.hpp"

using namespace meshpack::testing;

namespace {

const std::string exe = VRMLPACK_EXE;
// The prompts end without a newline, so the counts follow straight after the last prompt in the
// captured output.
const std::string prompts = "Input file   : Output file  : ";
// Every expected mesh ends in these eight zero bytes, with or without faces.
const std::string trailer(8, '\0');

// The two lines printed after the prompts. Every expected console text is the prompts, then these
// lines, then one error line if reading fails.
std::string counts(unsigned verts, unsigned faces) {
    return "Number of verts in .wrl: " + std::to_string(verts) + "\nNumber of faces in .wrl: " + std::to_string(faces) +
           "\n";
}

// The smallest complete world: three points and one triangle. Several tests use it as their input.
const std::string triangle_world =
    "#VRML V1.0 ascii\n"
    "Separator {\n"
    "  Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
    "  IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n"
    "}\n";

// Each point is scaled by 500, so (1, 0, 0) becomes (500, 0, 0).
const std::string triangle_vertices = vertex(0, 0, 0) + vertex(500, 0, 0) + vertex(0, 500, 0);
const std::string triangle_mesh = header(3, 1) + triangle_vertices + face_of(0, 1, 2, 0) + trailer;

// The names go in on standard input, as a user types them.
RunResult pack(const TempDir& dir, const std::string& in, const std::string& out, mode_t mask = 022) {
    RunOptions o;
    // Both names go on one line, separated by a space and ended by a newline, as typed after the
    // two prompts.
    o.input = in + " " + out + "\n";
    // Relative names resolve inside dir, so each run reads and writes only in its own temporary
    // directory.
    o.cwd = dir.path();
    // The default of 022 is a usual shell umask. One test passes 0 to show that the output's mode
    // does not follow the umask.
    o.umask = mask;
    return run_program(exe, o);
}

TEST(Vrmlpack, PacksTheFirstMesh) {
    // An 8-byte header, three 16-byte vertices, one 52-byte face and the 8-byte trailer: 8 + 48 +
    // 52 + 8 = 116. The same offsets appear in mesh_triangles in the Coin test.
    ASSERT_EQ(triangle_mesh.size(), 116u);
    struct Case {
        const char* what;
        std::string world;
        std::string counts;
        std::string mesh;
    };
    // In the expected vertex counts, the count is one more than the commas from Coordinate3 to the
    // next "]". So a trailing comma adds a vertex at the origin, and so does a comma in a comment
    // inside the node: 2 + 1 + 1 + 1 = 5. The scaled case also shows 0.002 × 500 = 1 and .5 × 500
    // = 250.
    const Case cases[] = {
        {"three points, one triangle", triangle_world, counts(3, 1), triangle_mesh},
        {"no IndexedFaceSet: header, vertices, trailer",
         "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n", counts(3, 0), header(3, 0) + triangle_vertices + trailer},
        {"empty index list", "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\nIndexedFaceSet { coordIndex [ ] }\n",
         counts(3, 0), header(3, 0) + triangle_vertices + trailer},
        {"comma after the last point: one more vertex, at the origin",
         "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, ] }\nIndexedFaceSet { coordIndex [ 0, 1, 2, -1, ] }\n",
         counts(4, 1), header(4, 1) + triangle_vertices + vertex(0, 0, 0) + face_of(0, 1, 2, 0) + trailer},
        {"every counted vertex past the bracket is at the origin",
         "Coordinate3 { # x, y z\n point [ 0 0 0, 1 0 0, 0 1 0, ] }\nIndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n",
         counts(5, 1),
         header(5, 1) + triangle_vertices + vertex(0, 0, 0) + vertex(0, 0, 0) + face_of(0, 1, 2, 0) + trailer},
        {"scaled by 500 in double, stored in single",
         "Coordinate3 { point [ 0.002 0.1 -2e-3,\n 1.5e2 -0 .5 ] }\n", counts(2, 0),
         header(2, 0) + vertex(1.0f, 50.0f, -1.0f) + vertex(75000.0f, -0.0f, 250.0f) + trailer},
        {"only the first nodes, corner numbers as they stand",
         "Separator {\n"
         "  Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
         "  IndexedFaceSet { coordIndex [ 2, 0, 1, -1, 1, 2, 0, -1 ] }\n"
         "}\n"
         "Separator {\n"
         "  Coordinate3 { point [ 9 9 9, 8 8 8, 7 7 7, 6 6 6 ] }\n"
         "  IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 1, 2, 3, -1, 0, 2, 3, -1 ] }\n"
         "}\n",
         counts(3, 2),
         header(3, 2) + triangle_vertices + face_of(2, 0, 1, 0) + face_of(1, 2, 0, 1) + trailer},
        {"fields before coordIndex, comments outside the lists",
         "#VRML V1.0 ascii\n"
         "# A comment, with commas - minus signs - and [ brackets ].\n"
         "Separator {\n"
         "    ShapeHints { vertexOrdering COUNTERCLOCKWISE creaseAngle 0.5 }  # after a node, -1,\n"
         "    Coordinate3 {\n"
         "        point [\n"
         "            0 0 0,\n"
         "            1 0 0,\n"
         "            0 1 0\n"
         "        ]  # three points, no more\n"
         "    }\n"
         "    # between the nodes: -1, -1, -1\n"
         "    IndexedFaceSet {\n"
         "        materialIndex 0\n"
         "        normalIndex 0\n"
         "        coordIndex [\n"
         "            0,1,2,-1\n"
         "        ]\n"
         "    }  # the end, -1\n"
         "}\n",
         counts(3, 1), triangle_mesh},
        // Brackets and braces glued to their neighbours: each pass reads its own list.
        {"glued points, then a Normal list",
         "Coordinate3 { point [0 0 0, 1 0 0, 0 1 0 ] }\nNormal { vector [ 0 0 -1, 0 0 1 ] }\n"
         "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n",
         counts(3, 1), triangle_mesh},
        {"glued index list, then a materialIndex list",
         "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
         "IndexedFaceSet { coordIndex [0, 1, 2, -1] materialIndex [ 0, 0, 0, -1 ] }\n",
         counts(3, 1), triangle_mesh},
        {"brace glued to the node keywords",
         "Coordinate3{ point [ 0 0 0, 1 0 0, 0 1 0 ] }\nIndexedFaceSet{ coordIndex [ 0, 1, 2, -1 ] }\n", counts(3, 1),
         triangle_mesh},
        {"everything glued", "Coordinate3{point[0 0 0,1 0 0,0 1 0]}IndexedFaceSet{coordIndex[0,1,2,-1]}", counts(3, 1),
         triangle_mesh},
        {"coordinates that scale to the edge of float range",
         "Coordinate3 { point [ 6.8e35 -6.8e35 1e-50 ] }\n", counts(1, 0),
         header(1, 0) +
             vertex(static_cast<float>(static_cast<double>(6.8e35f) * 500.0),
                    static_cast<float>(static_cast<double>(-6.8e35f) * 500.0), 0.0f) +
             trailer},
        {"whole numbers with leading zeros, ending at brackets and commas",
         "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\nIndexedFaceSet { coordIndex [00,01 ,0000000000002,-1] }\n",
         counts(3, 1), triangle_mesh},
        {"a node without a list and no faces counted",
         "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\nIndexedFaceSet { }\n", counts(3, 0),
         header(3, 0) + triangle_vertices + trailer},
    };
    // Each case gets a fresh directory, so an out.3d left by one case can never satisfy the next.
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "in.wrl", c.world);
        RunResult r = pack(dir, "in.wrl", "out.3d");
        EXPECT_EQ(r.status, 0) << c.what;
        // The whole standard output is compared, so any extra line, even a warning, fails the
        // case.
        EXPECT_EQ(r.output, prompts + c.counts) << c.what;
        EXPECT_EQ(r.errors, "") << c.what;
        // The comparison is byte for byte, float bits included, so the -0 coordinate of the scaled
        // case must stay -0 in the file.
        EXPECT_EQ(read_file(dir / "out.3d"), c.mesh) << c.what;
    }
}

TEST(Vrmlpack, OutputIsOwnerOnlyAndAnExistingFileIsReplaced) {
    TempDir dir;
    write_file(dir / "in.wrl", triangle_world);
    // Under umask 0 nothing is masked off, so the 0600 mode must be set by the program itself.
    EXPECT_EQ(pack(dir, "in.wrl", "new.3d", 0).status, 0);
    EXPECT_EQ(file_mode(dir / "new.3d"), 0600u);

    // The old file is longer than the new mesh. Reading back exactly 116 bytes shows it is
    // truncated and replaced, not written over in place.
    write_file(dir / "old.3d", std::string(10000, 'x'));
    EXPECT_EQ(pack(dir, "in.wrl", "old.3d").status, 0);
    EXPECT_EQ(read_file(dir / "old.3d"), triangle_mesh);
}

// Lists far larger than one read buffer, so that every kind of token ends
// across a refill somewhere.
TEST(Vrmlpack, LargeWorld) {
    constexpr unsigned n = 30000;  // i * 500 stays exact in a float
    // Each point goes on its own line, so the list spans 30000 lines and crosses many buffer
    // refills.
    std::string world = "Coordinate3 { point [\n";
    std::string mesh;
    for (unsigned i = 0; i < n; ++i) {
        world += std::to_string(i) + " -" + std::to_string(i) + " 0.5" + (i + 1 < n ? ",\n" : "\n");
        // The largest coordinate is 29999 × 500 = 14,999,500, below 2^24. So the float product
        // here equals the program's scaled value stored as a float, and 0.5 × 500 gives 250
        // exactly.
        mesh += vertex(static_cast<float>(i) * 500.0f, static_cast<float>(i) * -500.0f, 250.0f);
    }
    world += "] }\nIndexedFaceSet { coordIndex [\n";
    // A strip of n - 2 = 29998 triangles, each sharing two corners with the one before it.
    for (unsigned i = 0; i + 2 < n; ++i) {
        world += std::to_string(i) + ", " + std::to_string(i + 1) + ", " + std::to_string(i + 2) + ", -1,\n";
        mesh += face_of(i, i + 1, i + 2, i);
    }
    world += "] }\n";
    mesh = header(n, n - 2) + mesh + trailer;

    TempDir dir;
    write_file(dir / "in.wrl", world);
    RunResult r = pack(dir, "in.wrl", "out.3d");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, prompts + counts(n, n - 2));
    // EXPECT_TRUE is used rather than EXPECT_EQ so that a failure does not print two strings of
    // about two megabytes each: 480,000 bytes of vertices plus 29998 × 52 bytes of faces.
    EXPECT_TRUE(read_file(dir / "out.3d") == mesh);
}

// A world cut anywhere either still holds a complete first mesh (the point
// list closed and no IndexedFaceSet begun, or everything) or fails cleanly.
TEST(Vrmlpack, EveryPrefixConvertsCompletelyOrFails) {
    // One past the first "]", the one that closes the point list.
    const std::size_t points_end = triangle_world.find(']') + 1;
    // One past the last letter of the keyword. A prefix that ends inside the word holds no face
    // set node and still converts.
    const std::size_t face_set_end = triangle_world.find("IndexedFaceSet") + std::string("IndexedFaceSet").size();
    // One past the last "]", the one that closes the index list.
    const std::size_t index_end = triangle_world.rfind(']') + 1;
    TempDir dir;
    // The loop starts at length 0, so the empty file must fail as well.
    for (std::size_t len = 0; len <= triangle_world.size(); ++len) {
        write_file(dir / "in.wrl", triangle_world.substr(0, len));
        RunResult r = pack(dir, "in.wrl", "out.3d");
        // From the closing "]" of the index list on, the remaining braces may be missing: the
        // first mesh is already complete.
        if (len >= index_end) {
            EXPECT_EQ(r.status, 0) << len;
            EXPECT_EQ(read_file(dir / "out.3d"), triangle_mesh) << len;
        } else if (len >= points_end && len < face_set_end) {
            EXPECT_EQ(r.status, 0) << len;
            EXPECT_EQ(read_file(dir / "out.3d"), header(3, 0) + triangle_vertices + trailer) << len;
        } else {
            EXPECT_EQ(r.status, 1) << len;
            // find is used here because the line number in the message changes with where the
            // world is cut.
            EXPECT_NE(r.output.find("\nError reading input file in.wrl: line "), std::string::npos)
                << len << ": " << r.output;
            EXPECT_FALSE(file_exists(dir / "out.3d")) << len;
        }
        ::unlink((dir / "out.3d").c_str());
    }
}

// Each failing run: exact stdout, status 1, and no output file left behind.
TEST(Vrmlpack, UnreadableWorldsLeaveNoOutput) {
    struct Case {
        const char* what;
        std::string world;
        std::string counts;
        std::string error;  // where reading stopped and what was wanted there
    };
    // Four points, so corner 3 is the last valid one and corner 4 is the first out of range.
    const std::string points = "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0 ] }\n";
    // In the expected face counts, the count is the minus signs from IndexedFaceSet to the next
    // "]". That is why a list cut at a bare "-" counts 2, "-10" counts 1, "corner -1" counts 2,
    // and a list glued into IndexedLineSet is still counted.
    const Case cases[] = {
        {"no Coordinate3", "#VRML V1.0 ascii\nGroup { }\n", counts(1, 0),
         "line 3 (end of file): a Coordinate3 node with its \"point [\" list"},
        {"point list cut short", "Coordinate3 { point [ 0 0 0, 1 0", counts(2, 0),
         "line 1 (end of file): three numbers for a point"},
        {"points without commas", "Coordinate3 { point [ 0 0 0 1 0 0 0 1 0 ] }\n", counts(1, 0),
         "line 1: \",\" or \"]\" after a point"},
        {"missing comma between points", "Coordinate3 { point [ 0 0 0 15 0 0, ] }\n", counts(2, 0),
         "line 1: \",\" or \"]\" after a point"},
        {"] before the points", "Coordinate3 { # ]\n point [ 0 0 0, 1 0 0 ] }\n", counts(1, 0),
         "line 2: a Coordinate3 node with its \"point [\" list"},
        {"malformed coordinate", "Coordinate3 { point [ 0 0 0, 1 x 0 ] }\n", counts(2, 0),
         "line 1: three numbers for a point"},
        {"spelled-out infinity", "Coordinate3 { point [ 0 0 inf ] }\n", counts(1, 0),
         "line 1: three numbers for a point"},
        {"index list cut short", points + "IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 1, 2, 3, -", counts(4, 2),
         "line 2: a triangle \"a, b, c, -1\""},
        {"index list cut after a terminator", points + "IndexedFaceSet { coordIndex [ 0, 1, 2, -1", counts(4, 1),
         "line 2 (end of file): a triangle \"a, b, c, -1\""},
        {"malformed corner number", points + "IndexedFaceSet { coordIndex [ 0, 1, x, -1 ] }\n", counts(4, 1),
         "line 2: a triangle \"a, b, c, -1\""},
        {"quad", points + "IndexedFaceSet { coordIndex [ 0, 1, 2, 3, -1 ] }\n", counts(4, 1),
         "line 2: a triangle \"a, b, c, -1\" (vrmlpack -w reads polygons)"},
        {"triangle then quad", points + "IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 0, 1, 2, 3, -1 ] }\n", counts(4, 2),
         "line 2: a triangle \"a, b, c, -1\" (vrmlpack -w reads polygons)"},
        {"quad and a two-corner face that make up the count",
         points + "IndexedFaceSet { coordIndex [ 0, 1, 2, 3, -1, 3, 0, -1 ] }\n", counts(4, 2),
         "line 2: a triangle \"a, b, c, -1\" (vrmlpack -w reads polygons)"},
        {"last face without -1", points + "IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 1, 2, 3 ] }\n", counts(4, 1),
         "line 2: \"]\" after the faces counted"},
        {"only face without -1", points + "IndexedFaceSet { coordIndex [ 0, 1, 2 ] }\n", counts(4, 0),
         "line 2: \"]\" after the faces counted"},
        {"corners without commas", points + "IndexedFaceSet { coordIndex [ 0 1 2 -1 ] }\n", counts(4, 1),
         "line 2: a triangle \"a, b, c, -1\""},
        {"missing comma between corners", points + "IndexedFaceSet { coordIndex [ 0, 1 22, -1 ] }\n", counts(4, 1),
         "line 2: a triangle \"a, b, c, -1\""},
        {"glued list without -1", points + "IndexedFaceSet { coordIndex [0, 1, 2] }\n", counts(4, 0),
         "line 2: \"]\" after the faces counted"},
        // Never another list than the one counted.
        {"normalIndex list before coordIndex",
         points + "IndexedFaceSet { normalIndex [ 0, 0, 0, -1 ] coordIndex [ 0, 1, 2, -1 ] }\n", counts(4, 1),
         "line 2: \"coordIndex\" before the first \"[\" of IndexedFaceSet"},
        {"textureCoordIndex list before coordIndex",
         points + "IndexedFaceSet { textureCoordIndex [0, 1, 2, -1] coordIndex [0, 1, 2, -1] }\n", counts(4, 1),
         "line 2: \"coordIndex\" before the first \"[\" of IndexedFaceSet"},
        {"a field name glued to another word", "Coordinate3 { xpoint [ 0 0 0, 1 0 0 ] }\n", counts(2, 0),
         "line 1: \"point\" before the first \"[\" of Coordinate3"},
        {"a field name after a comma", points + "IndexedFaceSet { x,coordIndex [ 0, 1, 2, -1 ] }\n", counts(4, 1),
         "line 2: \"coordIndex\" before the first \"[\" of IndexedFaceSet"},
        {"a node without a list, then another node's",
         points + "IndexedFaceSet { }\nIndexedLineSet { coordIndex [ 0, 1, 2, -1 ] }\n", counts(4, 1),
         "line 3: the \"coordIndex [\" list of IndexedFaceSet"},
        {"points in a node without a list", "Coordinate3 { }\nNormal { vector [ 0 0 1, 0 1 0 ] }\n", counts(2, 0),
         "line 2: a Coordinate3 node with its \"point [\" list"},
        {"faces counted before the points",
         "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n" + points + "IndexedFaceSet { coordIndex [ 1, 2, 3, -1 ] }\n",
         counts(4, 1), "line 3: the IndexedFaceSet node that was counted, after the points"},
        {"an empty face set before the points", "IndexedFaceSet { coordIndex [ ] }\n" + points, counts(4, 0),
         "line 3 (end of file): the IndexedFaceSet node that was counted, after the points"},
        {"a node cut before its list", points + "IndexedFaceSet { coordIndex", counts(4, 0),
         "line 2 (end of file): the rest of the IndexedFaceSet node"},
        // A face never points outside the points.
        {"corner past the points", points + "IndexedFaceSet { coordIndex [ 0, 1, 9, -1 ] }\n", counts(4, 1),
         "line 2: corners below the 4 points counted"},
        {"corner equal to the point count", points + "IndexedFaceSet { coordIndex [ 0, 1, 4, -1 ] }\n", counts(4, 1),
         "line 2: corners below the 4 points counted"},
        // Whole corner numbers, and coordinates that a float can hold once scaled.
        {"corner -1", points + "IndexedFaceSet { coordIndex [ 0, -1, 2, -1 ] }\n", counts(4, 2),
         "line 2: a triangle \"a, b, c, -1\""},
        {"a corner that would wrap to 2", points + "IndexedFaceSet { coordIndex [ 0, 1, 4294967298, -1 ] }\n",
         counts(4, 1), "line 2: whole corner numbers up to 4294967295"},
        {"letters glued to a corner", points + "IndexedFaceSet { coordIndex [ 0, 1, 2abc, -1 ] }\n", counts(4, 1),
         "line 2: whole corner numbers up to 4294967295"},
        {"a fraction as a corner", points + "IndexedFaceSet { coordIndex [ 0, 1.9, 2, -1 ] }\n", counts(4, 1),
         "line 2: whole corner numbers up to 4294967295"},
        {"a signed corner", points + "IndexedFaceSet { coordIndex [ +0, 1, 2, -1 ] }\n", counts(4, 1),
         "line 2: a triangle \"a, b, c, -1\""},
        {"a terminator with more digits", points + "IndexedFaceSet { coordIndex [ 0, 1, 2, -10 ] }\n", counts(4, 1),
         "line 2: a triangle \"a, b, c, -1\""},
        {"a coordinate beyond float range once scaled", "Coordinate3 { point [ 0 0 0,\n 0 1e36 0 ] }\n", counts(2, 0),
         "line 2: a point within float range once scaled by 500"},
        {"a coordinate beyond float range", "Coordinate3 { point [ 0 0 0,\n\n 0 0 -1e39 ] }\n", counts(2, 0),
         "line 3: a point within float range once scaled by 500"},
        {"letters glued to a coordinate", "Coordinate3 { point [ 0 0 0, 1.5abc 0 0 ] }\n", counts(2, 0),
         "line 1: three numbers for a point"},
        {"a coordinate glued to a brace", "Coordinate3 { point [ 0 0 0}, 1 0 0 ] }\n", counts(2, 0),
         "line 1: three numbers for a point"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "in.wrl", c.world);
        RunResult r = pack(dir, "in.wrl", "out.3d");
        EXPECT_EQ(r.status, 1) << c.what;
        // The error line comes after the counts, and its text begins with the line where reading
        // stopped.
        EXPECT_EQ(r.output, prompts + c.counts + "Error reading input file in.wrl: " + c.error + "\n") << c.what;
        // A failed run must leave no partial mesh behind.
        EXPECT_FALSE(file_exists(dir / "out.3d")) << c.what;
    }
}

}  // namespace

namespace {

// Both counts come from one scan where that scan meets the keywords as two
// scans from the top would; these layouts are where it must not: a node's
// keyword before the other's, or inside the other's counted bytes, or glued
// to the points' "]".
TEST(Vrmlpack, CountsAsTwoScansFromTheTop) {
    // Each of these two pieces is complete on its own. The cases arrange them, or cut pieces of
    // them, in orders that the single counting scan has to handle.
    const std::string points = "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n";
    const std::string faces = "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n";
    struct Case {
        const char* what;
        std::string world;
        std::string console;  // after the prompts
    };
    // Each expected console text holds the counts and any error line together. The glued "]}" case
    // has no error line, so that world must convert.
    const Case cases[] = {
        {"faces before points", faces + points,
         counts(3, 1) + "Error reading input file in.wrl: line 3 (end of file): the IndexedFaceSet node that was "
                        "counted, after the points\n"},
        {"a face set keyword glued to the points' bracket",
         "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ]IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n",
         counts(3, 0) + "Error reading input file in.wrl: line 1: the IndexedFaceSet node that was counted, after the "
                        "points\n"},
        {"a face set keyword before the points' list",
         "Coordinate3 { IndexedFaceSet point [ 0 0 0, 1 0 0 ] }\n" + faces,
         counts(2, 0) + "Error reading input file in.wrl: line 2: the IndexedFaceSet node that was counted, after the "
                        "points\n"},
        {"a brace glued after the points' bracket",
         "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ]}IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n",
         counts(3, 1)},
        {"points cut off before their bracket", "Coordinate3 { point [ 0 0 0, 1 0 0, " + faces,
         counts(6, 1) + "Error reading input file in.wrl: line 1: three numbers for a point\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "in.wrl", c.world);
        RunResult r = pack(dir, "in.wrl", "out.3d");
        // Only standard output is checked here. The exit status and the output file are left to
        // the other tests.
        EXPECT_EQ(r.output, prompts + c.console);
    }
}

}  // namespace
