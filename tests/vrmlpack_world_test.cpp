// vrmlpack -w end to end: every mesh a VRML 1.0 viewer draws, with its
// transformation, in one mesh file; and the clear error where a world
// cannot be read. Both readings side by side where they differ.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "mesh_bytes.hpp"
#include "run_program.hpp"

using namespace meshpack::testing;

namespace {

// The program under test; its path comes from the VRMLPACK_EXE definition made when the tests are
// built.
const std::string exe = VRMLPACK_EXE;
// Eight zero bytes that close every expected mesh file: mesh() appends them, and the size checks
// further down count them as the final 8 bytes.
const std::string trailer(8, '\0');

// The two lines every run prints first once the world has been counted. For example, counts(4, 2)
// gives "Number of verts in .wrl: 4\nNumber of faces in .wrl: 2\n". A run that fails while writing
// still prints them before its error, as TransformedBeyondSinglePrecision and BothReadings expect.
std::string counts(unsigned verts, unsigned faces) {
    return "Number of verts in .wrl: " + std::to_string(verts) + "\nNumber of faces in .wrl: " + std::to_string(faces) +
           "\n";
}

using Point = std::array<float, 3>;
using Face = std::array<unsigned, 3>;

// The mesh file of these vertices (world coordinates, before the factor
// 500) and triangles, with the trailer.
std::string mesh(const std::vector<Point>& points, const std::vector<Face>& faces) {
    // The expected bytes are built from the same helpers for every case. The factor 500 is applied
    // here in float arithmetic, so the expected points match a world written in unscaled
    // coordinates. Each face also gets its position in file order, counted from 0, as a fourth
    // argument.
    std::string m = header(static_cast<unsigned>(points.size()), static_cast<unsigned>(faces.size()));
    for (const Point& p : points) m += vertex(p[0] * 500, p[1] * 500, p[2] * 500);
    for (std::size_t i = 0; i < faces.size(); ++i)
        m += face_of(faces[i][0], faces[i][1], faces[i][2], static_cast<unsigned>(i));
    return m + trailer;
}

// One run of the program on this world in this directory. With whole set, the -w reading runs;
// without it, the classic reading runs.
RunResult pack(const TempDir& dir, const std::string& world, bool whole) {
    // in.wrl is overwritten on each call. out.3d is unlinked next, so that tests reusing one
    // TempDir (BothReadings, SameBytes, EveryPrefix, InstancesThatMultiply) never see a file left
    // by an earlier run when they check file_exists or read_file.
    write_file(dir / "in.wrl", world);
    ::unlink((dir / "out.3d").c_str());
    RunOptions o;
    o.args = whole ? std::vector<std::string>{"-w", "in.wrl", "out.3d"} : std::vector<std::string>{"in.wrl", "out.3d"};
    // The file names are relative, so the program must start in the temporary directory.
    o.cwd = dir.path();
    return run_program(exe, o);
}

// n darts, each concave at its fourth corner, for ear clipping, named from
// the end of the point list to its start; `before` goes before the points.
std::string dart_world(unsigned n, const std::string& before) {
    // ShapeHints comes first so that every polygon is ear-clipped rather than fanned. `before`
    // lands after it and ahead of the points, for instance a Translation that then applies to
    // every dart.
    std::string w = "ShapeHints { faceType UNKNOWN_FACE_TYPE }\n" + before + "Coordinate3 { point [\n";
    for (unsigned i = 0; i < n; ++i) {
        std::string x = std::to_string(i);
        // Dart i has the corners (i,0), (i.75,1), (i,2) and (i.25,1). For i = 2 the line reads "2
        // 0 0, 2.75 1 0, 2 2 0, 2.25 1 0,". The string concatenation gives the fraction, so the
        // fourth corner lies inside the triangle of the other three.
        w += x + " 0 0, " + x + ".75 1 0, " + x + " 2 0, " + x + ".25 1 0,\n";
    }
    w += "] }\nIndexedFaceSet { coordIndex [\n";
    // `i-- > 0` tests and then decrements, so the body sees n-1 down to 0. Polygon k in the file
    // is therefore dart n-1-k, with corners 4(n-1-k) to 4(n-1-k)+3. LargeConcaveWorld builds its
    // expected faces in that same order.
    for (unsigned i = n; i-- > 0;)
        w += std::to_string(4 * i) + " " + std::to_string(4 * i + 1) + " " + std::to_string(4 * i + 2) + " " +
             std::to_string(4 * i + 3) + " -1\n";
    return w + "] }\n";
}

// The unit square at z = 0 as world text. square_points holds the same four points as expected
// vertices, and triangle_set uses only the first three of them, so one triangle results.
const std::string square = "Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }\n";
const std::vector<Point> square_points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const std::string triangle_set = "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n";

// Each coordinate is scaled first and then offset, p * s + d. For example, moved(square_points, 3,
// 0, 0, 4, 1, 1) takes (1,0,0) to (7,0,0). This is the order in which the Transformations cases
// expect the program to apply a Translation written before a Scale.
std::vector<Point> moved(const std::vector<Point>& ps, float dx, float dy, float dz, float sx = 1, float sy = 1,
                         float sz = 1) {
    std::vector<Point> out;
    for (const Point& p : ps) out.push_back({p[0] * sx + dx, p[1] * sy + dy, p[2] * sz + dz});
    return out;
}

// Appends one block of expected points after another. `a` is taken by value, so the operands are
// never changed. The order of the operands is the order in which the mesh writes the blocks.
std::vector<Point> operator+(std::vector<Point> a, const std::vector<Point>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One -w conversion that must succeed. Its expected standard output is the count lines followed by
// `output`, and its expected mesh is the exact bytes of `mesh`.
struct Case {
    const char* what;
    std::string world;
    std::string output;  // after the count lines
    std::string mesh;
    // The count lines, derived by converts from the expected point and face lists so that they
    // cannot disagree with the mesh.
    std::string counts;
};

// Each case runs in a fresh TempDir, and the checks use EXPECT so that one failing case still lets
// the rest run. Standard error must stay empty. The mesh is compared with EXPECT_TRUE, so a binary
// difference is reported only as "mesh differs" instead of being printed.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RunResult r = pack(dir, c.world, true);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, c.counts + c.output);
        EXPECT_EQ(r.errors, "");
        EXPECT_TRUE(read_file(dir / "out.3d") == c.mesh) << "mesh differs";
    }
}

// `extra` is whatever follows the count lines, such as a "Passed over:" line. It defaults to
// nothing.
Case converts(const char* what, std::string world, const std::vector<Point>& points, const std::vector<Face>& faces,
              std::string extra = {}) {
    return {what, std::move(world), std::move(extra), mesh(points, faces),
            counts(static_cast<unsigned>(points.size()), static_cast<unsigned>(faces.size()))};
}

TEST(VrmlpackWorld, Syntax) {
    const std::vector<Face> one = {{0, 1, 2}};
    // The fan of the corners 0 1 2 3: a quad becomes the two triangles (0,1,2) and (0,2,3).
    const std::vector<Face> quad = {{0, 1, 2}, {0, 2, 3}};
    // In the comment case, "# -1," hides the -1, so 0 1 2 3 -1 is one quad and gives two faces.
    // The "]" inside "# second, ]" does not end the points either. In the strings case, the
    // IndexedFaceSet text inside a string adds no face, and only the AsciiText node itself is
    // reported as passed over.
    run_cases({
        converts("no header: read as VRML 1.0", square + triangle_set, square_points, one),
        converts("comments anywhere, commas left out",
                 "#VRML V1.0 ascii\n# a world\nCoordinate3 { point [ 0 0 0 # first\n 1 0 0, # second, ]\n"
                 "1 1 0 0 1 0 ] } # } ]\nIndexedFaceSet { coordIndex [ 0 1 # -1,\n 2 3 -1 ] }\n",
                 square_points, quad),
        converts("brackets and braces glued", "Coordinate3{point[0 0 0,1 0 0,1 1 0,0 1 0]}IndexedFaceSet{coordIndex[0,1,2,3]}",
                 square_points, quad),
        converts("CR line ends, a comment ended by CR", "#VRML V1.0 ascii\r# a comment\rCoordinate3 { point [ 0 0 0, 1 0 0,\r"
                 "1 1 0, 0 1 0 ] }\rIndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\r",
                 square_points, one),
        converts("CR LF line ends", "#VRML V1.0 ascii\r\nCoordinate3 { point [ 0 0 0, 1 0 0,\r\n1 1 0, 0 1 0 ] }\r\n"
                 "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\r\n",
                 square_points, one),
        converts("strings skipped whole, with escapes and brackets inside",
                 "Info { string \"a } [ # \\\" ] {\" }\n" + square +
                     "AsciiText { string [ \"x\", \"IndexedFaceSet { coordIndex [ 9 ] }\" ] }\n" + triangle_set,
                 square_points, one, "Passed over: 1 AsciiText\n"),
        converts("a comma after the last point and the last corner", "Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0, ] }\n"
                 "IndexedFaceSet { coordIndex [ 0, 1, 2, -1, ] }\n",
                 square_points, one),
    });
}

TEST(VrmlpackWorld, NodesAndFields) {
    const std::vector<Face> one = {{0, 1, 2}};
    // An empty Coordinate3 still supplies one point at the origin. The corners 0, 0, 0 then make a
    // triangle with all three corners at that point, and it is written like any other face.
    run_cases({
        converts("unknown nodes and fields are passed over",
                 "Material { diffuseColor [ 1 0 0, 0 1 0 ] shininess 0.5 }\n"
                 "ShapeHints { vertexOrdering COUNTERCLOCKWISE shapeType SOLID creaseAngle 0.5 }\n"
                 "Cylinder { parts (SIDES | TOP) radius 2 }\n" + square +
                     "IndexedFaceSet { materialIndex [ 0, 1, -1 ] normalIndex 0 coordIndex [ 0, 1, 2, -1 ] "
                     "textureCoordIndex [ 5, 6, 7, -1 ] }\n",
                 square_points, one, "Passed over: 1 Cylinder\n"),
        converts("an extension node with its field declarations: its children are read",
                 "MyExporterNode { fields [ SFFloat weight, MFNode children ] weight 2\n" + square + triangle_set + "}\n",
                 square_points, one),
        converts("a node as the value of an extension field",
                 "NavigationInfoPlus { headlightNode DirectionalLight { intensity 0.5 } speed 2 }\n" + square + triangle_set,
                 square_points, one),
        converts("Coordinate3 without points: one point at the origin",
                 "Coordinate3 { }\nIndexedFaceSet { coordIndex [ 0, 0, 0, -1 ] }\n", {{0, 0, 0}}, {{0, 0, 0}}),
        converts("one point without brackets", "Coordinate3 { point 1 2 3 }\nIndexedFaceSet { coordIndex [ 0, 0, 0 ] }\n",
                 {{1, 2, 3}}, {{0, 0, 0}}),
        converts("an IndexedFaceSet without coordIndex or with an empty one adds nothing",
                 square + "IndexedFaceSet { }\nIndexedFaceSet { coordIndex [ ] }\n" + triangle_set, square_points, one),
    });
}

TEST(VrmlpackWorld, Traversal) {
    const std::string in_square = "Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }\n";
    const std::string two = "Coordinate3 { point [ 5 5 5, 6 5 5, 6 6 5 ] }\n";
    const std::vector<Point> two_points = {{5, 5, 5}, {6, 5, 5}, {6, 6, 5}};
    const std::vector<Face> one = {{0, 1, 2}};
    // Each instance writes every point of its Coordinate3, including the unused fourth point of
    // the square, so a second instance of the square starts at vertex 4.
    const std::vector<Face> two_blocks = {{0, 1, 2}, {4, 5, 6}};
    const std::vector<Face> three_blocks = {{0, 1, 2}, {4, 5, 6}, {8, 9, 10}};
    (void)in_square;
    // Two cases are worth tracing. In the Switch case, whichChild -3 traverses the Translation by
    // 1, and the Switch keeps its effect. whichChild 1 then picks the second Translation by 1, so
    // the blocks stand at +1 and +2. In the redefinition case, the top-level DEF A moves by 1 and
    // B's triangle stands at 2. The second DEF A makes the state 6, but USE B still uses the A
    // bound before B, so it stands at 7. In the last case, T1 S2 twice maps x to 4x + 3.
    run_cases({
        converts("a Separator restores the points and the transformation",
                 square + "Separator { Translation { translation 1 0 0 } " + two + triangle_set + "}\n" + triangle_set,
                 moved(two_points, 1, 0, 0) + square_points, {{0, 1, 2}, {3, 4, 5}}),
        converts("a TransformSeparator restores only the transformation",
                 square + "TransformSeparator { Translation { translation 1 0 0 } " + two + triangle_set + "}\n" +
                     triangle_set,
                 moved(two_points, 1, 0, 0) + two_points, {{0, 1, 2}, {3, 4, 5}}),
        converts("a Group restores nothing",
                 square + "Group { Translation { translation 1 0 0 } }\n" + triangle_set,
                 moved(square_points, 1, 0, 0), one),
        converts("Switch: no child by default, every child with -3, else the one chosen",
                 square + "Switch { " + triangle_set + "}\n"
                     "Switch { whichChild -3 Translation { translation 1 0 0 } " + triangle_set + "}\n"
                     "Switch { whichChild 1 Translation { translation 9 9 9 } Translation { translation 1 0 0 } }\n" +
                     triangle_set,
                 moved(square_points, 1, 0, 0) + moved(square_points, 2, 0, 0), two_blocks),
        converts("LOD: the first child only", square + "LOD { range [ 1, 2 ] " + triangle_set +
                     "Separator { Translation { translation 1 0 0 } " + triangle_set + "} }\n",
                 square_points, one),
        converts("an unknown node's children, as in a Separator",
                 square + "Extension { Translation { translation 1 0 0 } " + triangle_set + "}\n" + triangle_set,
                 moved(square_points, 1, 0, 0) + square_points, two_blocks),
        converts("USE: the node again, with the state where it is used",
                 square + "DEF Tri Separator { " + triangle_set + "}\nTranslation { translation 1 0 0 }\nUSE Tri\n"
                     "Translation { translation 1 0 0 }\nUSE Tri\n",
                 square_points + moved(square_points, 1, 0, 0) + moved(square_points, 2, 0, 0), three_blocks),
        converts("USE of a name defined again takes the last DEF before it",
                 square + "DEF A Translation { translation 1 0 0 }\nDEF B Separator { USE A " + triangle_set + "}\n"
                     "DEF A Translation { translation 5 0 0 }\nUSE B\n",
                 moved(square_points, 2, 0, 0) + moved(square_points, 7, 0, 0), two_blocks),
        converts("a DEF inside a Switch not traversed is still defined",
                 square + "Switch { DEF Hidden Separator { Translation { translation 0 0 1 } " + triangle_set + "} }\n"
                     "USE Hidden\n",
                 moved(square_points, 0, 0, 1), one),
        converts("USE of a node that makes no triangles changes the state as the node does",
                 square + "DEF Move Group { Translation { translation 1 0 0 } Scale { scaleFactor 2 1 1 } }\n"
                     "USE Move\n" + triangle_set,
                 moved(square_points, 3, 0, 0, 4, 1, 1), one),
    });
}

// "The last node acts first": Translation 1 then Scale 2 maps x to 2x + 1. For the Transform with
// center (1,1,0), p maps to T + C + S(p - C), which gives (2x, 2y - 1, 0), so moved(0, -1, 0, 2,
// 2, 2) is expected. The identity Rotation and the zero Translation must leave -0 and 0.1 bit for
// bit.
TEST(VrmlpackWorld, Transformations) {
    const std::vector<Face> one = {{0, 1, 2}};
    run_cases({
        converts("Translation", square + "Translation { translation 1 2 3 }\n" + triangle_set, moved(square_points, 1, 2, 3), one),
        converts("Scale", square + "Scale { scaleFactor 2 3 4 }\n" + triangle_set, moved(square_points, 0, 0, 0, 2, 3, 4), one),
        converts("the last node acts on the points first",
                 square + "Translation { translation 1 0 0 }\nScale { scaleFactor 2 2 2 }\n" + triangle_set,
                 moved(square_points, 1, 0, 0, 2, 2, 2), one),
        converts("MatrixTransform: row by row, the translation in the last row",
                 square + "MatrixTransform { matrix 2 0 0 0  0 2 0 0  0 0 2 0  1 2 3 1 }\n" + triangle_set,
                 moved(square_points, 1, 2, 3, 2, 2, 2), one),
        converts("Transform: scale about its center, then its translation",
                 square + "Transform { translation 1 0 0 scaleFactor 2 2 2 center 1 1 0 }\n" + triangle_set,
                 moved(square_points, 0, -1, 0, 2, 2, 2), one),
        converts("Rotation by nothing and a Translation of zero keep the classic numbers",
                 "Coordinate3 { point [ -0 0.1 0.002, 1 0 0, 0 1 0 ] }\nRotation { rotation 0 0 1 0 }\n"
                 "Translation { translation 0 0 0 }\n" + triangle_set,
                 {{-0.0f, 0.1f, 0.002f}, {1, 0, 0}, {0, 1, 0}}, one),
    });
}

// A point that a transformation takes beyond single precision is found
// when it is written: the counts are out, the output is not.
TEST(VrmlpackWorld, TransformedBeyondSinglePrecision) {
    TempDir dir;
    RunResult r = pack(dir, "Scale { scaleFactor 1000 1 1 }\nCoordinate3 { point [ 1e35 0 0, 1 0 0, 0 1 0 ] }\n" + triangle_set, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, counts(3, 1) +
                            "Error reading input file in.wrl: line 2: a point within float range once transformed and "
                            "scaled by 500\n");
    // No mesh file may be left behind, even though counting had already succeeded.
    EXPECT_FALSE(file_exists(dir / "out.3d"));
}

TEST(VrmlpackWorld, MeshesAndTriangles) {
    const std::string two_sets = square + "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n"
                                          "IndexedFaceSet { coordIndex [ 0, 2, 3, -1 ] }\n";
    // An L of six corners, concave at corner 3.
    const std::string l_shape = "Coordinate3 { point [ 0 0 0, 2 0 0, 2 1 0, 1 1 0, 1 2 0, 0 2 0 ] }\n"
                                "IndexedFaceSet { coordIndex [ 1, 2, 3, 4, 5, 0, -1 ] }\n";
    // The fan from corner 1 is the first expected list. The ear-clipping list starts its triangles
    // at corner 0 instead.
    const std::vector<Point> l_points = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    // Sharing cases: two face sets on the same points under the same transformation index one
    // block. A Translation by 0 0 0 inside a Separator leaves the same matrix values, so it still
    // shares, with faces (0,2,3). Under a real Translation, the points are written again from
    // vertex 4, giving faces (4,6,7). The DEF S line is met once at definition and then used
    // twice, so Sphere and Cube are counted 3 times each.
    run_cases({
        converts("polygons split as fans, in polygon order, the last without -1",
                 "Coordinate3 { point [ 0 0 0, 1 0 0, 2 1 0, 1 2 0, 0 1 0 ] }\n"
                 "IndexedFaceSet { coordIndex [ 0, 1, 2, 3, 4, -1, 4, 3, 2, 1 ] }\n",
                 {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {4, 3, 2}, {4, 2, 1}}),
        converts("a face set right after another on the same points shares its vertices", two_sets, square_points,
                 {{0, 1, 2}, {0, 2, 3}}),
        converts("a USE of the same Coordinate3 is the same points",
                 "DEF P " + square + "IndexedFaceSet { coordIndex [ 0, 1, 2 ] }\nUSE P\n"
                     "IndexedFaceSet { coordIndex [ 0, 2, 3 ] }\n",
                 square_points, {{0, 1, 2}, {0, 2, 3}}),
        converts("under another transformation, the points again",
                 square + "IndexedFaceSet { coordIndex [ 0, 1, 2 ] }\nTranslation { translation 0 0 1 }\n"
                          "IndexedFaceSet { coordIndex [ 0, 2, 3 ] }\n",
                 square_points + moved(square_points, 0, 0, 1), {{0, 1, 2}, {4, 6, 7}}),
        converts("the same values of a transformation made another way still share",
                 square + "Translation { translation 1 0 0 }\nIndexedFaceSet { coordIndex [ 0, 1, 2 ] }\n"
                          "Separator { Translation { translation 0 0 0 } IndexedFaceSet { coordIndex [ 0, 2, 3 ] } }\n",
                 moved(square_points, 1, 0, 0), {{0, 1, 2}, {0, 2, 3}}),
        converts("convex promised: the fan, even where it is wrong", l_shape, l_points,
                 {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {1, 5, 0}}),
        converts("UNKNOWN_FACE_TYPE: ears, none turned over",
                 "ShapeHints { faceType UNKNOWN_FACE_TYPE }\n" + l_shape, l_points,
                 {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {4, 5, 0}}),
        converts("ShapeHints inside a Separator ends with it",
                 "Separator { ShapeHints { faceType UNKNOWN_FACE_TYPE } }\n" + l_shape, l_points,
                 {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {1, 5, 0}}),
        converts("shapes passed over, in order of first appearance, instances counted",
                 "DEF S Separator { Sphere { } Cube { } }\nUSE S\nWWWInline { name \"x.wrl\" }\nCone { }\nUSE S\n"
                 "IndexedLineSet { coordIndex [ 0, 1, -1 ] }\nPointSet { }\nCylinder { }\nAsciiText { string \"a\" }\n" +
                     square + triangle_set,
                 square_points, {{0, 1, 2}},
                 "Passed over: 3 Sphere, 3 Cube, 1 WWWInline, 1 Cone, 1 IndexedLineSet, 1 PointSet, 1 Cylinder, 1 AsciiText\n"),
    });
}

// A list of n points of every form a coordinate takes (short and long
// digit runs, exponents, signs, leading zeros, lone points), one after
// another, so that in a long list they meet the end of every read buffer.
std::string many_forms(unsigned n) {
    // The forms are written as text exactly as listed and are never parsed by the test itself.
    static const char* const forms[] = {
        "0.002", "-2e-3", "1.5e2", "-0", ".5", "5.", "+5", "-.5e2", "1234567.1234567", "12345678.5",
        "0.12345678", "0.1234567890123456789", "1234567890123456789012", "1e-30", "-123e25", "1.5e-45", "7e-46",
        "1e001", "1E0001", "0000000001.5", "-00.000", "6.805646e35", "16777217", "0.30000001192092896", "9e-7",
    };
    // The number of forms, 25.
    constexpr unsigned count = sizeof forms / sizeof forms[0];
    std::string w;
    for (unsigned i = 0; i < 3 * n; ++i) {
        // The multiplier 7 shares no factor with 25, so each run of 25 consecutive numbers meets
        // every form once. The i / count term shifts the cycle after every run. For example, i = 0
        // gives form 0, i = 1 gives form 7, and i = 25 gives (175 + 1) % 25 = 1.
        w += forms[(i * 7 + i / count) % count];
        // Every third number ends a point. The last point gets no comma, so the list ends on a
        // plain space before "]".
        w += i % 3 == 2 && i + 1 < 3 * n ? ",\n      " : " ";  // the classic reading counts the commas
    }
    return w;
}

// The world's first mesh of triangles, without transformation: -w writes
// exactly what the classic reading writes, whatever the form of a number.
TEST(VrmlpackWorld, SameBytesAsTheClassicReading) {
    // One triangle for each full group of three points; leftover points are left unused. For 25
    // points, i runs over 0, 3, …, 21, which gives 8 triangles, and point 24 goes unused. Every
    // triangle, including the last, ends with "-1,".
    auto triangles = [](unsigned points) {
        std::string w;
        for (unsigned i = 0; i + 2 < points; i += 3)
            w += std::to_string(i) + ", " + std::to_string(i + 1) + ", " + std::to_string(i + 2) + ", -1,\n";
        return w;
    };
    auto world_of = [&](const std::string& points, unsigned n) {
        return "#VRML V1.0 ascii\nSeparator {\n Coordinate3 { point [ " + points + " ] }\n IndexedFaceSet { coordIndex [ " +
               triangles(n) + "] }\n}\n";
    };
    const std::pair<const char*, std::string> rows[] = {
        {"a few", "#VRML V1.0 ascii\nSeparator {\n Coordinate3 { point [ 0.002 0.1 -2e-3,\n 1.5e2 -0 .5, "
                  "3 4 5, 1e-7 -1e7 7 ] }\n IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 2, 3, 0, -1 ] }\n}\n"},
        {"every form", world_of(many_forms(25), 25)},
        {"every form, across read buffers", world_of(many_forms(40000), 40000)},
    };
    // The classic run comes first and its mesh is read before the -w run. pack unlinks out.3d
    // between them, so the final read holds only the -w output. The statuses, the standard output
    // and the mesh bytes must all match.
    for (const auto& [what, world] : rows) {
        SCOPED_TRACE(what);
        TempDir dir;
        RunResult classic = pack(dir, world, false);
        std::string classic_mesh = read_file(dir / "out.3d");
        RunResult whole = pack(dir, world, true);
        EXPECT_EQ(classic.status, 0) << classic.output;
        EXPECT_EQ(whole.status, 0) << whole.output;
        EXPECT_EQ(classic.output, whole.output);
        EXPECT_TRUE(read_file(dir / "out.3d") == classic_mesh);
    }
}

// A long list is read in runs that stop before anything unusual, which the
// general reading takes: where a wrong word stands anywhere around the end
// of the first read buffer, it is the one reported, on its own line.
TEST(VrmlpackWorld, WrongWordInALongList) {
    // With 30000 lines in either list, the list runs far past the 256 KiB offset checked below.
    constexpr unsigned many = 30000;  // about 400 kB of points, or of corners
    std::string long_points, long_corners;
    for (unsigned i = 0; i < many; ++i) long_points += std::to_string(i) + ".25 -1.5e-3 7,\n";
    for (unsigned i = 0; i < many; ++i) long_corners += std::to_string(i % 7) + ", 8, 9, -1,\n";
    const std::string few_points = "0 0 0, 1 0 0, 0 1 0, 1 1 0, 2 0 0, 2 1 0, 3 0 0, 3 1 0, 4 0 0, 4 1 0\n";
    const std::string few_corners = "0, 1, 2, -1\n";
    const std::string head = "#VRML V1.0 ascii\nCoordinate3 { point [\n";
    // The points come before the corners, so a change in the point list shifts nothing before it,
    // while a change in the corner list has the few points and the middle text ahead of it.
    const std::string middle = "] }\nIndexedFaceSet { coordIndex [\n";
    struct Row {
        const char* what;
        bool in_points;
        // The word replaces exactly one number of the long list and leaves its comma and spacing
        // in place.
        std::string word;  // put in the place of a number
        std::string error;
    };
    const Row rows[] = {
        {"a point that is not a number", true, "1.5x", "three numbers for a point"},
        {"a point beyond single precision", true, "1e39", "a number within the range of a float"},
        {"a point beyond single precision once scaled", true, "1e36", "a point within float range once scaled by 500"},
        {"a corner that is not a number", false, "1x", "a corner number, or -1 to end a polygon"},
        {"a corner below -1", false, "-2", "a corner number, or -1 to end a polygon"},
        {"a corner just past the points", false, "10", "corners below the 10 points of its Coordinate3"},
        {"a corner far past the points", false, "123456789", "corners below the 10 points of its Coordinate3"},
    };
    // The file offset around which words are replaced, taken here as the end of the first read
    // buffer.
    constexpr std::size_t buffer = 256 * 1024;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string& list = r.in_points ? long_points : long_corners;
        // list_at is where the long list starts in the world. The loop starts at the first line
        // that begins at or after 40 bytes before `buffer` in file terms. It then steps to just
        // past each following space or newline, stopping at 40 bytes beyond `buffer`, so every
        // number starting in that 80-byte window is tried.
        std::size_t list_at = head.size() + (r.in_points ? 0 : few_points.size() + middle.size());
        // Each number that starts within 40 bytes of the first buffer's end.
        for (std::size_t at = list.find('\n', buffer - list_at - 40) + 1; at < buffer - list_at + 40;
             at = list.find_first_of(" \n", at) + 1) {
            // In the corner list this passes over each -1. In the point list it also passes over
            // every second coordinate, -1.5e-3, which starts with '-' too.
            if (list[at] == '-') continue;  // a polygon's end
            // The length runs up to the next space, comma or newline. For "7,\n" it is 1, so only
            // the digit is replaced.
            std::size_t length = list.find_first_of(" ,\n", at) - at;
            std::string changed = list;
            changed.replace(at, length, r.word);
            std::string world = r.in_points ? head + changed + middle + few_corners + "] }\n"
                                            : head + few_points + middle + changed + "] }\n";
            // Nothing before `at` changes in the list, so this is the word's offset in the world.
            // Its line is the count of newlines before it plus one, and that is the line the error
            // must name.
            auto before = static_cast<std::ptrdiff_t>(list_at + at);
            auto line = std::count(world.begin(), world.begin() + before, '\n') + 1;
            // On failure, the offset of the replaced word is printed alongside the row.
            SCOPED_TRACE(before);
            TempDir dir;
            RunResult result = pack(dir, world, true);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.output,
                      "Error reading input file in.wrl: line " + std::to_string(line) + ": " + r.error + "\n");
            EXPECT_FALSE(file_exists(dir / "out.3d"));
        }
    }
}

// Worlds the classic reading refuses or reads only in part, and -w reads whole.
TEST(VrmlpackWorld, BothReadings) {
    struct Row {
        const char* what;
        std::string world;
        std::string classic;  // its output after the prompts-free run
        std::string whole;
    };
    const std::string err = "Error reading input file in.wrl: ";
    // The classic reading takes only triangles, one mesh, and lists without comments, and it needs
    // a closing -1. For a quad it counts 4 points and 1 face and then fails. For two meshes it
    // reads only the first, counting 4 and 1, where -w counts 8 and 2. For a missing final -1 it
    // counts no faces.
    const Row rows[] = {
        {"a quad", square + "IndexedFaceSet { coordIndex [ 0, 1, 2, 3, -1 ] }\n",
         counts(4, 1) + err + "line 2: a triangle \"a, b, c, -1\" (vrmlpack -w reads polygons)\n", counts(4, 2)},
        {"two meshes", square + triangle_set + "Separator { " + square + triangle_set + "}\n", counts(4, 1), counts(8, 2)},
        {"a comment inside the points", "Coordinate3 { point [ 0 0 0, # x\n 1 0 0, 0 1 0 ] }\n" + triangle_set,
         counts(3, 1) + err + "line 1: three numbers for a point\n", counts(3, 1)},
        {"the last polygon without -1", square + "IndexedFaceSet { coordIndex [ 0, 1, 2 ] }\n",
         counts(4, 0) + err + "line 2: \"]\" after the faces counted\n", counts(4, 1)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TempDir dir;
        // Both readings run in the same directory, classic first, and only their standard output
        // is compared here.
        EXPECT_EQ(pack(dir, r.world, false).output, r.classic);
        EXPECT_EQ(pack(dir, r.world, true).output, r.whole);
    }
}

TEST(VrmlpackWorld, UnreadableWorldsLeaveNoOutput) {
    struct Bad {
        const char* what;
        std::string world;
        std::string error;
    };
    const std::string points = "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0 ] }\n";
    const Bad cases[] = {
        {"VRML 2.0", "#VRML V2.0 utf8\nShape { }\n", "line 1: a VRML V1.0 world (this one says VRML V2.0)"},
        {"no face set", "#VRML V1.0 ascii\nGroup { Sphere { } }\n", "line 3 (end of file): an IndexedFaceSet with a polygon"},
        {"only empty face sets", points + "IndexedFaceSet { coordIndex [ ] }\n",
         "line 3 (end of file): an IndexedFaceSet with a polygon"},
        {"no Coordinate3 in effect", "Separator { " + points + "}\n" + triangle_set,
         "line 3: a Coordinate3 node in effect before the IndexedFaceSet"},
        {"a polygon of two corners", points + "IndexedFaceSet { coordIndex [ 0, 1, -1, 0, 1, 2 ] }\n",
         "line 2: a polygon of 3 corners or more"},
        {"an empty polygon", points + "IndexedFaceSet { coordIndex [ 0, 1, 2, -1, -1 ] }\n",
         "line 2: a polygon of 3 corners or more"},
        {"a last polygon of two corners", points + "IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 0, 1 ] }\n",
         "line 2: a polygon of 3 corners or more"},
        {"a corner below -1", points + "IndexedFaceSet { coordIndex [ 0, 1, -2, -1 ] }\n",
         "line 2: a corner number, or -1 to end a polygon"},
        {"a corner past the points", points + "IndexedFaceSet { coordIndex [ 0, 1, 4, -1 ] }\n",
         "line 2: corners below the 4 points of its Coordinate3"},
        {"a corner of many digits", points + "IndexedFaceSet { coordIndex [ 0, 1, 11111111111111111111114, -1 ] }\n",
         "line 2: corners below the 4 points of its Coordinate3"},
        {"a corner that is not a number", points + "IndexedFaceSet { coordIndex [ 0, 1, 2x, -1 ] }\n",
         "line 2: a corner number, or -1 to end a polygon"},
        {"points not in threes", "Coordinate3 { point [ 0 0 0, 1 0 ] }\n" + triangle_set, "line 1: three numbers for a point"},
        {"a point that is not a number", "Coordinate3 { point [ 0 0 0, 1 0 x ] }\n" + triangle_set,
         "line 1: three numbers for a point"},
        {"a coordinate beyond single precision", "Coordinate3 { point [ 0 0 1e39 ] }\n" + triangle_set,
         "line 1: a number within the range of a float"},
        {"a coordinate beyond single precision once scaled", "Coordinate3 { point [ 0 0 1e36 ] }\n" + triangle_set,
         "line 1: a point within float range once scaled by 500"},
        {"USE of a name not defined", points + "USE Nothing\n", "line 2: a node defined by \"DEF Nothing\" before \"USE Nothing\""},
        {"USE of a name defined only after it", points + "USE Later\nDEF Later Group { }\n",
         "line 2: a node defined by \"DEF Later\" before \"USE Later\""},
        {"USE inside its own definition", "DEF Self Separator {\n USE Self\n}\n", "line 2: \"USE Self\" outside the node it names"},
        {"a node cut off", points + "Separator { " + triangle_set, "line 3 (end of file): \"}\" closing the Separator node"},
        {"an unknown node cut off", points + "Thing { ", "line 2 (end of file): \"}\" closing a node"},
        {"a \"}\" too many", points + triangle_set + "}\n", "line 3: a node, not \"}\""},
        {"a word that is no node", points + "Separator\n", "line 3 (end of file): \"{\" after the node type Separator"},
        {"a string cut off", points + "Info { string \"abc }\n", "line 2: the closing quote of a string"},
        {"a Translation of two numbers", points + "Translation { translation 1 2 }\n" + triangle_set,
         "line 2: 3 numbers for \"translation\""},
        {"a MatrixTransform of fifteen numbers",
         points + "MatrixTransform { matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 }\n" + triangle_set,
         "line 2: 16 numbers for \"matrix\""},
        {"a faceType of another kind", "ShapeHints { faceType SOLID }\n", "line 1: UNKNOWN_FACE_TYPE or CONVEX for \"faceType\""},
        {"a whichChild that is no number", "Switch { whichChild all }\n", "line 1: a whole number for \"whichChild\""},
        {"two coordIndex fields", points + "IndexedFaceSet { coordIndex [ 0, 1, 2 ] coordIndex [ 1, 2, 3 ] }\n",
         "line 2: one \"coordIndex\" field in an IndexedFaceSet"},
        {"a field without a value", "Material { shininess }\n", "line 1: a value for the field \"shininess\""},
        // The counting pass counts the points without reading them; an error
        // the later passes meet is still told as the first in file order.
        {"a wrong point of a Coordinate3 no face set uses", "Coordinate3 { point [ 0 0 0, 1 0 x ] }\n" + points + triangle_set,
         "line 1: three numbers for a point"},
        {"a wrong point under a Switch that shows nothing",
         "Switch { whichChild -1 Coordinate3 { point [ 0 0 x ] } }\n" + points + triangle_set,
         "line 1: three numbers for a point"},
        {"a wrong point in a world without a face set", "Coordinate3 { point [ 0 0 x ] }\n",
         "line 1: three numbers for a point"},
        {"a wrong point before a node cut off", "Coordinate3 { point [ 0 0 x ] }\nSeparator {\n",
         "line 1: three numbers for a point"},
        {"a point beyond single precision before a corner past the points",
         "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 1e39 ] }\nIndexedFaceSet { coordIndex [ 0, 1, 5, -1 ] }\n",
         "line 1: a number within the range of a float"},
        {"a short coordinate beyond single precision",
         "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 9999999e38 ] }\n" + triangle_set,
         "line 1: a number within the range of a float"},
        {"a corner past the points before a wrong point",
         points + "IndexedFaceSet { coordIndex [ 0, 1, 9, -1 ] }\nCoordinate3 { point [ 0 0 x ] }\n",
         "line 2: corners below the 4 points of its Coordinate3"},
        {"a coordinate beyond single precision once scaled, under a Scale that makes it small",
         "Scale { scaleFactor 0.001 1 1 }\nCoordinate3 { point [ 1e36 0 0, 1 0 0, 0 1 0 ] }\n" + triangle_set,
         "line 2: a point within float range once scaled by 500"},
        {"a list not closed", "Material { diffuseColor [ 1 0 0 }\n", "line 1: \"]\" closing the list of \"diffuseColor\""},
    };
    // These errors come with no count lines before them, unlike TransformedBeyondSinglePrecision,
    // and every case needs status 1 and no mesh file.
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RunResult r = pack(dir, c.world, true);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "Error reading input file in.wrl: " + c.error + "\n");
        EXPECT_FALSE(file_exists(dir / "out.3d"));
    }
}

// Ear clipping reads the vertices back from a regular output, and finds the
// points again in the input where the output cannot be read (a FIFO here):
// both give the same mesh.
TEST(VrmlpackWorld, SameMeshWhereTheOutputCannotBeRead) {
    // 3000 darts under a Translation, enough concave polygons for ear clipping to work through
    // many vertices.
    const std::string w = dart_world(3000, "Translation { translation 0.1 0 0 }\n");
    TempDir dir;
    RunResult file = pack(dir, w, true);
    ASSERT_EQ(file.status, 0) << file.output;
    std::string from_file = read_file(dir / "out.3d");

    // A FIFO cannot be read back by the program, which exercises the input side of ear clipping.
    ASSERT_EQ(::mkfifo((dir / "fifo.3d").c_str(), 0600), 0);
    std::string from_fifo;
    // The reader thread starts before the program, because opening a FIFO for writing blocks until
    // some process opens it for reading. read_file returns once the program closes its end.
    std::thread reader([&] { from_fifo = read_file(dir / "fifo.3d"); });
    RunOptions o;
    o.args = {"-w", "in.wrl", "fifo.3d"};
    o.cwd = dir.path();
    RunResult fifo = run_program(exe, o);
    reader.join();
    EXPECT_EQ(fifo.status, 0) << fifo.output;
    // The status and output must match the regular-file run, and the FIFO must carry the same
    // bytes as the regular file.
    EXPECT_EQ(fifo.output, file.output);
    EXPECT_TRUE(from_fifo == from_file);
}

// A world cut anywhere converts what it holds so far, whole, or fails
// cleanly and leaves nothing.
TEST(VrmlpackWorld, EveryPrefixConvertsWholeOrFails) {
    // The Separator holds one quad under a Translation by 1, giving 4 points and 2 faces. USE A
    // adds 2 more faces at the same place, for 4 faces in all. The trailing Info and comment add
    // nothing, so prefixes ending inside them must still succeed.
    const std::string world = "#VRML V1.0 ascii\nDEF A Separator { Translation { translation 1 0 0 }\n" + square +
                              "IndexedFaceSet { coordIndex [ 0, 1, 2, 3, -1 ] } }\nUSE A\n"
                              "Info { string \"x\" } # the end\n";
    TempDir dir;
    // Starting at length 0, an empty world, every prefix is run in the same directory, and pack
    // clears out.3d before each run.
    for (std::size_t len = 0; len <= world.size(); ++len) {
        SCOPED_TRACE(len);
        RunResult r = pack(dir, world.substr(0, len), true);
        if (r.status == 0) {
            std::string m = read_file(dir / "out.3d");
            ASSERT_GE(m.size(), 8u);
            // The test reads the first byte of the vertex count and of the face count. That is
            // enough here, because the counts stay at 8 vertices and 4 faces or below.
            unsigned v = static_cast<unsigned char>(m[0]), f = static_cast<unsigned char>(m[4]);
            // The size the test expects: 8 header bytes, 16 per vertex, 52 per face and the 8-byte
            // trailer.
            EXPECT_EQ(m.size(), 8 + 16 * v + 52 * f + 8u);
            // Only whole instances are written: either the first Separator's two triangles or both
            // instances' four, never one triangle of a quad.
            EXPECT_TRUE(f == 2 || f == 4) << f;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.output.starts_with("Error reading input file in.wrl: line ")) << r.output;
            EXPECT_FALSE(file_exists(dir / "out.3d"));
        }
    }
    // The whole world: the second instance stands where the first does, the
    // same points under the same transformation, and shares their vertices.
    RunResult r = pack(dir, world, true);
    // Four vertices, not eight: the USE stands under the same transformation, so its instance
    // shares them.
    EXPECT_EQ(r.output, counts(4, 4));
}

// A small world whose instances multiply: the error comes at once, without
// walking them, and nothing is written.
TEST(VrmlpackWorld, InstancesThatMultiply) {
    // L0 is one quad without a final -1, giving 2 triangles. Each Li holds two uses of the one
    // before it, so L40 alone holds 2^40 copies of L0, or 2^41 triangles, far above 4294967295.
    // The 5-second bound requires the total to come from multiplying, not from walking every
    // instance.
    std::string world = square + "DEF L0 Separator { IndexedFaceSet { coordIndex [ 0, 1, 2, 3 ] } }\n";
    for (int i = 1; i <= 40; ++i) {
        std::string prev = "L" + std::to_string(i - 1);
        world += "DEF L" + std::to_string(i) + " Separator { USE " + prev + " Translation { translation 1 0 0 } USE " +
                 prev + " }\n";
    }
    TempDir dir;
    RunResult r = pack(dir, world, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("at most 4294967295 triangles"), std::string::npos) << r.output;
    EXPECT_LT(r.seconds, 5.0);
    EXPECT_FALSE(file_exists(dir / "out.3d"));

    // Fewer triangles than the limit, but each instance its own vertices.
    std::string vertices = "DEF V0 Separator { Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } " + triangle_set + "}\n";
    for (int i = 1; i <= 31; ++i) {
        std::string prev = "V" + std::to_string(i - 1);
        vertices += "DEF V" + std::to_string(i) + " Separator { USE " + prev + " Translation { translation 0 1 0 } USE " +
                    prev + " }\n";
    }
    r = pack(dir, vertices, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("at most 4294967295 vertices"), std::string::npos) << r.output;
    EXPECT_LT(r.seconds, 5.0);
    EXPECT_FALSE(file_exists(dir / "out.3d"));

    // Nodes that make no triangles, used 2^41 - 1 times over, cost nothing either.
    std::string empty = square + "DEF E0 Group { Translation { translation 0 0 0 } Cube { } }\n";
    for (int i = 1; i <= 40; ++i) {
        std::string prev = "E" + std::to_string(i - 1);
        empty += "DEF E" + std::to_string(i) + " Group { USE " + prev + " USE " + prev + " }\n";
    }
    r = pack(dir, empty + triangle_set, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, counts(4, 1) + "Passed over: 2199023255551 Cube\n");
    EXPECT_LT(r.seconds, 5.0);
}

// Nesting is never the program's stack: a world nested a hundred thousand deep.
TEST(VrmlpackWorld, DeepNesting) {
    // 100000 nodes alternate between Separator and Group around one triangle set. The Groups keep
    // their state, and the Separators restore it.
    constexpr int depth = 100000;
    std::string world = square;
    // The closing braces come last, all on one line, so the error line names stay small even at
    // this depth.
    for (int i = 0; i < depth; ++i) world += i % 2 == 0 ? "Separator {" : "Group {\n";
    world += triangle_set;
    for (int i = 0; i < depth; ++i) world += "}";
    TempDir dir;
    RunResult r = pack(dir, world, true);
    EXPECT_EQ(r.status, 0) << r.output.substr(0, 200);
    EXPECT_EQ(r.output, counts(4, 1));
}

// Memory does not grow with the points and faces: a world ten times larger
// takes about the same peak memory.
TEST(VrmlpackWorld, MemoryStaysFlat) {
    // Written piece by piece: the test never holds the large world whole, so
    // that the program's peak memory does not start from this process's.
    auto write_world = [](const std::string& path, int quads) {
        // The world is written first with write_file, and then the rest is appended through a
        // FILE* so that it never sits whole in this process's memory.
        write_file(path, "#VRML V1.0 ascii\n");
        std::FILE* f = std::fopen(path.c_str(), "a");
        ASSERT_NE(f, nullptr);
        for (int s = 0; s < 4; ++s) {
            // Four Separators, each shifted by 1 more along x, each with its own points and quads.
            std::fprintf(f, "Separator { Translation { translation %d 0 0 }\nCoordinate3 { point [\n", s);
            // Two points per step, 2 * (quads + 1) in all. For 100000 quads that is 200002 per
            // Separator, and 4 * 200002 in the world.
            for (int i = 0; i <= quads; ++i) std::fprintf(f, "%d 0 0, %d 1 0,\n", i, i);
            std::fprintf(f, "] }\nIndexedFaceSet { coordIndex [\n");
            // Each quad runs 2i, 2i+2, 2i+3, 2i+1 around one cell of the strip. Each one is split
            // into two triangles, so 100000 quads give 200000 faces per Separator.
            for (int i = 0; i < quads; ++i) std::fprintf(f, "%d, %d, %d, %d, -1,\n", 2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1);
            std::fprintf(f, "] }\n}\n");
        }
        std::fclose(f);
    };
    TempDir dir;
    RunOptions o;
    o.args = {"-w", "in.wrl", "out.3d"};
    o.cwd = dir.path();
    write_world(dir / "in.wrl", 2000);
    RunResult small = run_program(exe, o);
    write_world(dir / "in.wrl", 100000);
    RunResult large = run_program(exe, o);
    ASSERT_EQ(small.status, 0);
    ASSERT_EQ(large.status, 0);
    EXPECT_EQ(large.output, counts(4 * 200002, 4 * 200000));
    // Fifty times the quads of the small world may raise the peak resident memory by less than
    // 1024 KiB.
    EXPECT_LT(large.peak_rss_kib, small.peak_rss_kib + 1024) << small.peak_rss_kib;
}

// Ear clipping over many read buffers: darts, each concave at its fourth
// corner, named from the end of the point list to its start, so that the
// points are found again far from where the last search stopped.
TEST(VrmlpackWorld, LargeConcaveWorld) {
    // 30000 darts, 120000 points, without any transformation.
    constexpr unsigned n = 30000;
    TempDir dir;
    {
        write_file(dir / "in.wrl", dart_world(n, ""));
    }
    RunOptions o;
    o.args = {"-w", "in.wrl", "out.3d"};
    o.cwd = dir.path();
    RunResult r = run_program(exe, o);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, counts(4 * n, 2 * n));
    // The fan from the first corner would turn its second triangle over; the
    // ear at the first corner, then the rest, does not.
    std::string want;
    for (unsigned k = 0; k < n; ++k) {
        unsigned i = n - 1 - k, a = 4 * i;
        // Polygon k is dart i = n-1-k with first corner a. The ear at a is (a+3, a, a+1), and the
        // rest is (a+1, a+2, a+3). The faces are numbered 2k and 2k+1. For k = 0, i = 29999 and a
        // = 119996, which gives (119999, 119996, 119997) and (119997, 119998, 119999).
        want += face_of(a + 3, a, a + 1, 2 * k) + face_of(a + 1, a + 2, a + 3, 2 * k + 1);
    }
    std::string got = read_file(dir / "out.3d");
    // Header, four vertices per dart, two faces per dart and the trailer: the same size rule as in
    // EveryPrefixConvertsWholeOrFails.
    ASSERT_EQ(got.size(), 8 + 16 * 4 * n + 52 * 2 * n + 8u);
    // Only the faces are compared, skipping the 8 header bytes and all vertices, and stopping
    // before the trailer.
    EXPECT_TRUE(got.substr(8 + 16 * 4 * n, 52 * 2 * n) == want);
}

}  // namespace
