// scenepack and vrmlpack read their input once into a file they can write at
// offsets, and count first, then convert, into anything else (scenepack in
// two passes, vertices then faces). Both ways must give the same bytes,
// console text and status on every layout, odd or broken: the single reading
// hands whatever it is not sure of to the counting first.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "run_program.hpp"
#include "scene_text.hpp"

using namespace meshpack::testing;

namespace {

// Both paths are build-time definitions naming the packers under test.
const std::string scenepack = SCENEPACK_EXE;
const std::string vrmlpack = VRMLPACK_EXE;

// The outcome of one run: its exit status and console text together with whatever reached the
// output name.
struct Packed {
    RunResult run;
    std::string bytes;  // the output; empty if none was left
};

// A regular output file takes the read-once path. Bytes are read back only if the program left the
// file, so a failure yields an empty string.
Packed pack_into_file(const std::string& exe, const std::string& text) {
    TempDir dir;
    write_file(dir / "in", text);
    RunOptions o;
    o.cwd = dir.path();
    o.args = {"in", "out.3d"};
    Packed p{run_program(exe, o), {}};
    // file_exists uses lstat, so any leftover entry at the name counts, not only a regular file.
    if (file_exists(dir / "out.3d")) p.bytes = read_file(dir / "out.3d");
    return p;
}

// Through a FIFO, drained by a thread while the program writes.
Packed pack_into_fifo(const std::string& exe, const std::string& text) {
    TempDir dir;
    write_file(dir / "in", text);
    std::string fifo = dir / "out.3d";
    if (::mkfifo(fifo.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    // Open for reading first, without waiting, so the program's open finds a reader.
    int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::string bytes;
    std::atomic<bool> ended{false};
    // The descriptor is non-blocking, so read returns -1 when the FIFO is empty and 0 when no
    // writer has it open. Both just loop until `ended` is set. The 5 ms poll keeps the loop from
    // spinning at full speed.
    std::thread drain([&] {
        char buf[1 << 16];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 5);
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                bytes.append(buf, static_cast<std::size_t>(n));
            } else if (ended) {
                return;  // the program is gone and nothing is left
            }
        }
    });
    RunOptions o;
    o.cwd = dir.path();
    o.args = {"in", "out.3d"};
    Packed p{run_program(exe, o), {}};
    // `bytes` belongs to the thread until join returns; only after that is it read here.
    ended = true;
    drain.join();
    ::close(fd);
    p.bytes = bytes;
    return p;
}

// Status and console text must match whichever path ran. On success the bytes must match too. On
// failure only the regular file is checked, to be absent.
void expect_both_ways_alike(const std::string& exe, const std::string& text) {
    Packed file = pack_into_file(exe, text);
    Packed fifo = pack_into_fifo(exe, text);
    EXPECT_EQ(file.run.status, fifo.run.status);
    EXPECT_EQ(file.run.output, fifo.run.output);
    if (file.run.status == 0) {
        EXPECT_EQ(file.bytes, fifo.bytes);
    } else {
        EXPECT_EQ(file.bytes, "");  // a failure leaves no file
    }
}

// The counts are separated by one space, without the tab meshdump writes.
const std::string head = "Named object: \"a\"\nTri-mesh, Vertices: 3 Faces: 1\n";
const std::string vertices = "Vertex list:\nVertex 0: X: 0 Y: 0 Z: 0\nVertex 1: X: 1 Y: 0 Z: 0\nVertex 2: X: 0 Y: 1 Z: 0\n";
const std::string faces = "Face list:\nFace 0: A:0 B:1 C:2\n";
const std::string triangle = head + vertices + faces;

TEST(ScenepackPasses, OnePassAndTwoPassesAgree) {
    struct Case {
        const char* what;
        std::string scene;
    };
    const Case cases[] = {
        {"one object", triangle},
        {"two objects", triangle + "Named object: \"b\"\n" + triangle.substr(triangle.find("Tri-mesh"))},
        {"a line between the counts and the heading", head + "Mapped\n" + vertices + faces},
        {"mapping values and edge flags",
         head + "Vertex list:\nVertex 0: X: 0 Y: 0 Z: 0 U: 0 V: 1\nVertex 1: X: 1 Y: 0 Z: 0 U: 1 V: 1\n"
                "Vertex 2: X: 0 Y: 1 Z: 0 U: 0 V: 0\nFace list:\nFace 0: A:0 B:1 C:2 AB:1 BC:1 CA:1\n"
                "Material:\"WOOD\"\nSmoothing: 1\n"},
        {"cameras and lights around", "Named object: \"Cam\"\nCamera\nPosition: X: 1 Y: 2 Z: 3\n" + triangle +
                                          "Named object: \"Light\"\nDirect light\n"},
        {"faces counted before vertices", "Named object: \"a\"\nTri-mesh, Faces: 1 Vertices: 3\n" + vertices + faces},
        {"the face list before the vertex list", head + faces + vertices},
        {"a Face token inside the vertex list",
         head + "Vertex list:\nVertex 0: X: 0 Y: 0 Z: 0 Face\nVertex 1: X: 1 Y: 0 Z: 0\nVertex 2: X: 0 Y: 1 Z: 0\n" +
             faces},
        {"a Face list heading inside the vertex list",
         head + "Vertex list:\nVertex 0: X: 0 Y: 0 Z: 0\nFace list:\nVertex 1: X: 1 Y: 0 Z: 0\nVertex 2: X: 0 Y: 1 Z: 0\n" +
             "Face 0: A:0 B:1 C:2\n"},
        {"an object: token between faces", head + vertices + "Face list:\nobject:\nFace 0: A:0 B:1 C:2\n"},
        {"no faces counted, a Face line anyway", "Named object: \"a\"\nTri-mesh, Vertices: 3 Faces: 0\n" + vertices +
                                                     "Face list:\nFace 0: A:0 B:1 C:2\n"},
        {"no vertices, no faces", "Named object: \"a\"\nTri-mesh, Vertices: 0 Faces: 0\n" + triangle},
        {"an object with vertices only", "Named object: \"a\"\nTri-mesh, Vertices: 3 Faces: 0\n" + vertices + triangle},
        {"a count glued to the next word", "Named object: \"a\"\nTri-mesh, Vertices: 3 Faces: 1Vertex list:\n" +
                                               vertices.substr(13) + faces},
        {"a record number that is no number", head + "Vertex list:\nVertex Face: X: 0 Y: 0 Z: 0\n" +
                                                  vertices.substr(vertices.find("Vertex 1")) + faces},
        {"errors in a vertex and in a face",
         head + "Vertex list:\nVertex 0: X: 0 Y: 0 Z: 0\nVertex 1: X: one Y: 0 Z: 0\nVertex 2: X: 0 Y: 1 Z: 0\n"
                "Face list:\nFace 0: A:0 B:1 C:9\n"},
        {"a corner out of range", head + vertices + "Face list:\nFace 0: A:0 B:1 C:3\n"},
        {"more vertices than counted", head + vertices + "Vertex 3: X: 0 Y: 0 Z: 1\n" + faces},
        {"more faces than counted", triangle + "Face 1: A:0 B:1 C:2\n"},
        {"the file cut in the faces", head + vertices + "Face list:\nFace 0: A:0 B:"},
        {"the file cut in the vertices", head + "Vertex list:\nVertex 0: X: 0 Y: 0"},
        // A scene of one object is read once, its own counts checked by
        // the count scan riding along: these must not pass that check.
        {"a count in an object's name", "Named object: \"Vertices: 2\"\n" + triangle},
        {"a count among the vertex records",
         head + "Vertex list:\nVertex 0: X: 0 Y: 0 Z: 0 Faces: 1\nVertex 1: X: 1 Y: 0 Z: 0\nVertex 2: X: 0 Y: 1 Z: 0\n" +
             faces},
        {"a count among the face records", head + vertices + "Face list:\nFace 0: A:0 B:1 C:2 Vertices: 0\n"},
        {"a count after the last face", triangle + "Faces: 2\n"},
        {"an empty object after the first", triangle + "Named object: \"b\"\nTri-mesh, Vertices: 0 Faces: 0\n"},
        {"a broken count after the last face", triangle + "Vertices: x\n"},
        {"a count cut by the end", triangle + "Faces:"},
        {"no mesh object at all", "Named object: \"Cam\"\nCamera\n"},
        {"an empty file", ""},
    };
    // SCOPED_TRACE attaches the case name to every failed expectation made inside
    // expect_both_ways_alike.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_both_ways_alike(scenepack, c.scene);
    }
}

// Scenes whose record lists are long enough for the counts to be guessed
// from a few parts of them; these must not pass the riding count's check
// where the parts not read hold a count, or fewer records than counted.
TEST(ScenepackPasses, GuessedCountsAndCountedFirstAgree) {
    // Thousands of records per object make these lists long enough for the counts to be guessed
    // from parts of them; the two objects are built with different names and sizes.
    const std::string a = mesh_object("a", 6000, 12000);
    const std::string b = mesh_object("b", 5000, 11000);
    // The +1 skips the line feed found with the heading, so the stray count line goes in right at
    // the start of the "Face 6000:" line.
    const std::size_t middle_face = a.find("\nFace 6000:") + 1;
    // Cutting before "Face 11000:" keeps 11000 of the 12000 counted faces, and the next object
    // then follows at once.
    std::string a_short = a.substr(0, a.find("Face 11000:"));
    struct Case {
        const char* what;
        std::string scene;
    };
    const Case cases[] = {
        {"several long objects", a + mesh_object("c", 3, 1) + b},
        {"a count among the face records not read",
         a.substr(0, middle_face) + "Faces: 3\n" + a.substr(middle_face) + b},
        {"fewer faces than counted, then another object", a_short + b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_both_ways_alike(scenepack, c.scene);
    }
}

TEST(VrmlpackPasses, ReadOnceAndCountedFirstAgree) {
    struct Case {
        const char* what;
        std::string world;
    };
    // Four points and, in face_list, two triangles, each closed by -1.
    const std::string point_list = "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0 ] }\n";
    const std::string face_list = "IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 1, 3, 2, -1 ] }\n";
    const Case cases[] = {
        {"a mesh", "#VRML V1.0 ascii\nSeparator {\n" + point_list + face_list + "}\n"},
        {"glued brackets and braces", "Coordinate3{point[0 0 0,1 0 0,0 1 0]}IndexedFaceSet{coordIndex[0,1,2,-1]}"},
        {"a comma after the last point", "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, ] }\n" + face_list},
        {"a comma after the last face", point_list + "IndexedFaceSet { coordIndex [ 0, 1, 2, -1, ] }\n"},
        {"no points", "Coordinate3 { point [ ] }\n" + face_list},
        {"no faces", point_list + "IndexedFaceSet { coordIndex [ ] }\n"},
        {"no IndexedFaceSet", point_list},
        {"an IndexedFaceSet without coordIndex", point_list + "IndexedFaceSet { }\n" + face_list},
        {"the faces first", face_list + point_list + face_list},
        {"a comma before the point_list' bracket", "Coordinate3 { point, [ 0 0 0, 1 0 0, 0 1 0 ] }\n" + face_list},
        {"an IndexedFaceSet word before the point_list' bracket",
         "Coordinate3 { IndexedFaceSet point [ 0 0 0, 1 0 0, 0 1 0 ] }\n" + face_list},
        {"a minus sign before the corners' bracket", point_list + "IndexedFaceSet { -2 coordIndex [ 0, 1, 2, -1 ] }\n"},
        {"a word glued after the points", "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ]IndexedFaceSet { coordIndex "
                                          "[ 0, 1, 2, -1 ] } }\n" + face_list},
        {"a comment in the points", "Coordinate3 { point [ 0 0 0, # one\n 1 0 0, 0 1 0 ] }\n" + face_list},
        {"a polygon", point_list + "IndexedFaceSet { coordIndex [ 0, 1, 3, 2, -1 ] }\n"},
        {"a corner past the points", point_list + "IndexedFaceSet { coordIndex [ 0, 1, 4, -1 ] }\n"},
        {"a point of two numbers", "Coordinate3 { point [ 0 0 0, 1 0, 0 1 0 ] }\n" + face_list},
        {"a point out of range once scaled", "Coordinate3 { point [ 0 0 1e36, 1 0 0, 0 1 0 ] }\n" + face_list},
        {"the list cut by the end", "Coordinate3 { point [ 0 0 0, 1 0 0"},
        {"the faces cut by the end", point_list + "IndexedFaceSet { coordIndex [ 0, 1, 2, -1,"},
        {"no Coordinate3", face_list},
        {"an empty file", ""},
    };
    // Every world runs both ways as well, since vrmlpack also reads once into a regular file and
    // counts first into a FIFO.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_both_ways_alike(vrmlpack, c.world);
    }
}

}  // namespace
