// The count scan that rides along with a conversion must find the sums the
// count scan of its own finds, however the reads cut the input; where it
// cannot tell, it must say so rather than give other sums.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "count_along.hpp"
#include "count_guess.hpp"
#include "file_io.hpp"
#include "scene_text.hpp"
#include "scenepack.hpp"

using namespace meshpack;

namespace {

// Both results of the count scan run on its own, so that the ride-along scan's fields can be
// compared with them one by one.
struct Sums {
    CountSum vertices, faces;
};

// An anonymous in-memory file holding text, giving the readers a real descriptor without a folder;
// the write leaves the offset at the end, but verts_in_asc and faces_in_asc read from the file's
// start.
int memfd_holding(const std::string& text) {
    int fd = ::memfd_create("scene", 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return fd;
}

// Runs both count scans over one open reader, vertices first; each reads from the file's start.
Sums counted_alone(const std::string& text) {
    BufferedReader in;
    attach_input(in, memfd_holding(text));
    Sums s{verts_in_asc(in), faces_in_asc(in)};
    close_input(in);
    return s;
}

// Feeds text in a first piece of `first` bytes and then pieces of `rest` bytes, the last piece cut
// to what is left: 10 bytes with first 3 and rest 4 give pieces of 3, 4 and 3; count_along_end
// runs after the last piece.
CountAlong counted_along(const std::string& text, std::size_t first, std::size_t rest) {
    CountAlong c;
    std::size_t at = 0;
    // The loop ends once every byte is fed; for empty text no piece is fed and only
    // count_along_end runs.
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
    // A 71-digit count whose value, 5, fits: the case expects the ride-along scan to mark it
    // irregular all the same.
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
        // Whether either scan stopped with a failure instead of Outcome::Kind::done.
        bool alone_fails = alone.vertices.failure.kind != Outcome::Kind::done ||
                           alone.faces.failure.kind != Outcome::Kind::done;
        // Every first-piece size from 1 byte to one more than the text, each followed by pieces of
        // 1, 2, 7 or all the rest, so that each keyword, count and CR LF is cut at every place.
        for (std::size_t first = 1; first <= c.text.size() + 1; ++first) {
            for (std::size_t rest : {std::size_t{1}, std::size_t{2}, std::size_t{7}, c.text.size() + 1}) {
                SCOPED_TRACE("pieces of " + std::to_string(first) + " then " + std::to_string(rest));
                CountAlong along = counted_along(c.text, first, rest);
                // Whether the ride-along scan is unsure must depend only on the text, never on
                // where the reads cut it.
                ASSERT_EQ(along.irregular, !c.regular);
                if (alone_fails) {
                    EXPECT_TRUE(along.irregular);  // never sums where the scan fails
                    continue;
                }
                // Sums the scan marks as unsure are not used, so they are not compared.
                if (along.irregular) continue;  // unsure: the caller counts alone
                EXPECT_EQ(along.vertices, alone.vertices.total);
                EXPECT_EQ(along.faces, alone.faces.total);
                EXPECT_EQ(along.vertices_found, alone.vertices.found);
                EXPECT_EQ(along.faces_found, alone.faces.found);
            }
        }
    }
}

// The guess must find the sums of the count scan on what exporters write,
// reading little of a scene whose record lists are long.
TEST(CountGuess, FindsTheSumsReadingLittleOfLongLists) {
    // little: the guess must read under a quarter of the text; all: it must read at least the
    // whole text; nothing_sure: guess_counts must return false.
    enum class Reads { little, all, nothing_sure };
    struct Case {
        const char* what;
        std::string text;
        Reads reads;
    };
    // The styles vary what mesh_object writes: a two-blank indent without mapping or smoothing
    // lines, records numbered from 1, CR LF line ends, and lines that lengthen along a list.
    SceneStyle bare;
    bare.indent = "  ";
    bare.mapped = false;
    bare.smoothing = false;
    SceneStyle from_one;
    from_one.first_number = 1;
    SceneStyle crlf;
    crlf.eol = "\r\n";
    SceneStyle growing;
    growing.growing = true;
    growing.mapped = false;
    growing.smoothing = false;
    std::string small_objects;
    // 200 objects of 30 vertices and 50 faces: no list is long enough to skip, so the guess is
    // expected to read the whole text.
    for (int i = 0; i < 200; ++i) small_objects += mesh_object("o" + std::to_string(i), 30, 50);
    std::string faces_first = mesh_object("a", 3000, 6000);
    // Swaps the counts in the object's header line; the 30 bytes replaced are the text "Vertices:
    // 3000     Faces: 6000" as mesh_object writes it, and with faces first the guess must read
    // everything.
    faces_first.replace(faces_first.find("Vertices: 3000     Faces: 6000"), 30, "Faces: 6000 Vertices: 3000");
    const Case cases[] = {
        {"objects of many sizes",
         mesh_object("a", 3000, 6000) + mesh_object("b", 10, 5) + mesh_object("c", 4000, 0) +
             mesh_object("d", 0, 0) + mesh_object("e", 20000, 40000),
         Reads::little},
        {"indented records, no mapping, no smoothing", mesh_object("a", 5000, 9000, bare) + mesh_object("b", 7000, 100, bare),
         Reads::little},
        {"records numbered from 1", mesh_object("a", 5000, 9000, from_one) + mesh_object("b", 6000, 9000, from_one),
         Reads::little},
        {"lines twice as long at the end of a list as at its start", mesh_object("a", 200000, 400000, growing),
         Reads::little},
        {"CR LF line ends", mesh_object("a", 5000, 9000, crlf) + mesh_object("b", 6000, 9000, crlf), Reads::little},
        {"cameras and lights between objects",
         "Named object: \"Cam\"\nCamera\nPosition: X: 1 Y: 2 Z: 3\n" + mesh_object("a", 5000, 9000) +
             "Named object: \"Light\"\nDirect light\n" + mesh_object("b", 6000, 9000) + "Vertices: 2 Faces: 1\n",
         Reads::little},
        {"small objects only", small_objects, Reads::all},
        {"faces counted before vertices", faces_first, Reads::all},
        {"a line longer than the window", mesh_object("a", 50, 50) + std::string(9000, 'x') + "\n", Reads::nothing_sure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sums alone = counted_alone(c.text);
        int fd = memfd_holding(c.text);
        CountGuess guess;
        // A window of 2048 bytes; the case with a line of 9000 bytes exceeds it, and there the
        // guess must give up instead of returning sums.
        bool guessed = guess_counts(fd, guess, 2048);
        ::close(fd);
        if (c.reads == Reads::nothing_sure) {
            EXPECT_FALSE(guessed);
            continue;
        }
        ASSERT_TRUE(guessed);
        EXPECT_EQ(guess.vertices, alone.vertices.total);
        EXPECT_EQ(guess.faces, alone.faces.total);
        if (c.reads == Reads::little) {
            // Reading little means reading under a quarter of the text's bytes.
            EXPECT_LT(guess.bytes_read, c.text.size() / 4);
        } else {
            EXPECT_GE(guess.bytes_read, c.text.size());
        }
    }
}

}  // namespace
