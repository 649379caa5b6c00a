// The count scan that rides along with a conversion must find the sums the
// count scan of its own finds, however the reads cut the input; where it
// cannot tell, it must say so rather than give other sums.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "count_along.hpp"
#include "file_io.hpp"
#include "scenepack.hpp"

using namespace meshpack;

namespace {

struct Sums {
    CountSum vertices, faces;
};

Sums counted_alone(const std::string& text) {
    int fd = ::memfd_create("scene", 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    BufferedReader in;
    attach_input(in, fd);
    Sums s{verts_in_asc(in), faces_in_asc(in)};
    close_input(in);
    return s;
}

CountAlong counted_along(const std::string& text, std::size_t first, std::size_t rest) {
    CountAlong c;
    std::size_t at = 0;
    for (std::size_t n = first; at < text.size(); n = rest) {
        std::size_t take = std::min(n, text.size() - at);
        count_along(c, text.data() + at, take);
        at += take;
    }
    count_along_end(c);
    return c;
}

TEST(CountAlong, FindsTheSumsOfTheCountScanInEveryCut) {
    struct Case {
        const char* what;
        std::string text;
        bool regular;  // whether the ride-along scan can tell
    };
    const std::string zeros(70, '0');
    const Case cases[] = {
        {"one object", "Named object: \"a\"\nTri-mesh, Vertices: 3 Faces: 1\nVertex list:\nVertex 0: X: 1", true},
        {"two objects, CR LF", "Tri-mesh, Vertices: 3\r\nFaces: 1\r\nTri-mesh, Vertices: 12\tFaces: 40\r\n", true},
        {"keywords inside other words", "xVertices: 3 Vertices:x 4 Faces:: 5 sFaces: 6 Faces: 7 steel Vertices: 8",
         true},
        {"a count at the very end", "Vertices: 4294967295", true},
        {"no count at all", "Camera\nPosition: X: 1 Y: 2 Z: 3\n", true},
        {"empty", "", true},
        {"blanks only", " \n\t ", true},
        {"a long word before a keyword", std::string(200, 'x') + " Faces: 2 " + std::string(100, 's') + " Vertices: 1",
         true},
        {"a count that is no number", "Vertices: 3x Faces: 1", false},
        {"a count glued to the keyword", "Vertices:3 Faces: 1", true},
        {"a keyword and then the end", "Faces: 1 Vertices:", false},
        {"a sum past 4294967295", "Vertices: 4294967295 Vertices: 1", false},
        {"a count past 4294967295", "Faces: 4294967296", false},
        {"a count with 70 leading zeros", "Vertices: " + zeros + "5", false},
        {"a NUL glued to a count", std::string("Vertices: 3\0 Faces: 1", 22), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sums alone = counted_alone(c.text);
        bool alone_fails = alone.vertices.failure.kind != Outcome::Kind::done ||
                           alone.faces.failure.kind != Outcome::Kind::done;
        for (std::size_t first = 1; first <= c.text.size() + 1; ++first) {
            for (std::size_t rest : {std::size_t{1}, std::size_t{2}, std::size_t{7}, c.text.size() + 1}) {
                SCOPED_TRACE("pieces of " + std::to_string(first) + " then " + std::to_string(rest));
                CountAlong along = counted_along(c.text, first, rest);
                ASSERT_EQ(along.irregular, !c.regular);
                if (alone_fails) {
                    EXPECT_TRUE(along.irregular);  // never sums where the scan fails
                    continue;
                }
                if (along.irregular) continue;  // unsure: the caller counts alone
                EXPECT_EQ(along.vertices, alone.vertices.total);
                EXPECT_EQ(along.faces, alone.faces.total);
                EXPECT_EQ(along.vertices_found, alone.vertices.found);
                EXPECT_EQ(along.faces_found, alone.faces.found);
            }
        }
    }
}

}  // namespace
