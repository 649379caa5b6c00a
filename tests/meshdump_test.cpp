/*
 * Drives the meshdump program end to end. Each test builds a binary mesh with the byte helpers and
 * writes it into a fresh TempDir, then runs meshdump through dump. It checks the exit status, the
 * two count lines on standard output, an empty standard error and the listing written to the
 * output file, byte for byte. Every listing expected here names the object "Thread object" and
 * ends without a line feed. One test hands a precise listing to scenepack and expects the original
 * bytes back, so it also fixes the text form the packer must read. Failing runs must exit with
 * status 1 and leave no output file.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mesh_bytes.hpp"
#include "run_program.hpp"

using namespace meshpack::testing;

namespace {

const std::string exe = MESHDUMP_EXE;

// Header counts of 3 vertices and 1 face, then the records; the Y of 1.5 makes sure a fractional
// coordinate shows in the listing as written.
const std::string triangle_mesh =
    header(3, 1) + vertex(0, 0, 0) + vertex(1, 0, 0) + vertex(0, 1.5f, 0) + face_of(0, 1, 2, 0);

// Tabs come before Y, Z, B and C. The last face line has no line feed after it, so a changed line
// ending in meshdump breaks every case that compares against this text.
const std::string triangle_listing =
    "Named object: \"Thread object\"\n"
    "Tri-mesh, Vertices: 3\tFaces: 1\n"
    "Vertex list:\n"
    "Vertex 0: X: 0\t Y: 0\t Z: 0\n"
    "Vertex 1: X: 1\t Y: 0\t Z: 0\n"
    "Vertex 2: X: 0\t Y: 1.5\t Z: 0\n"
    "Face list:\n"
    "Face 0: A:0\t B:1\t C:2";

// Options go before the two file names. Standard input is given as an empty string rather than
// closed. The umask defaults to 022, which the permission test overrides.
RunResult dump(const TempDir& dir, const std::string& in, const std::string& out, mode_t mask = 022,
               const std::vector<std::string>& options = {}) {
    RunOptions o;
    o.args = options;
    o.args.push_back(in);
    o.args.push_back(out);
    o.input = "";
    o.cwd = dir.path();
    o.umask = mask;
    return run_program(exe, o);
}

TEST(Meshdump, ListsTheMesh) {
    struct Case {
        const char* what;
        std::string mesh;
        std::string counts;
        std::string listing;
    };
    // The last case traces how a face reference is listed: each stored value loses its low four
    // bits, so 0x57 and 0x5f both list as 5 and 0xfffffff0 lists as 268435455. With 0 vertices in
    // the header, none of these references is rejected.
    const Case cases[] = {
        {"one triangle", triangle_mesh, "Number of verts in .3d: 3\nNumber of faces in .3d: 1\n", triangle_listing},
        {"trailer after the last face is never read", triangle_mesh + std::string(8, '\0') + "junk",
         "Number of verts in .3d: 3\nNumber of faces in .3d: 1\n", triangle_listing},
        {"empty mesh", header(0, 0), "Number of verts in .3d: 0\nNumber of faces in .3d: 0\n",
         "Named object: \"Thread object\"\nTri-mesh, Vertices: 0\tFaces: 0\nVertex list:\nFace list:"},
        {"low bits of a reference dropped, references not checked",
         header(0, 2) + face_record(0x57, 0x5f, 0xfffffff0u, 0) + face_of(0, 0, 0, 1),
         "Number of verts in .3d: 0\nNumber of faces in .3d: 2\n",
         "Named object: \"Thread object\"\nTri-mesh, Vertices: 0\tFaces: 2\nVertex list:\nFace list:\n"
         "Face 0: A:5\t B:5\t C:268435455\nFace 1: A:0\t B:0\t C:0"},
    };
    // Each case gets its own folder, so an output file from one case can never satisfy the next.
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "in.3d", c.mesh);
        RunResult r = dump(dir, "in.3d", "out.asc");
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.output, c.counts) << c.what;
        EXPECT_EQ(r.errors, "") << c.what;
        EXPECT_EQ(read_file(dir / "out.asc"), c.listing) << c.what;
    }
}

TEST(Meshdump, PreciseListsTheFewestDigitsThatReadBack) {
    // 925911.94 needs eight digits and 16777216 needs eight, so the six-digit default rounds them
    // to 925912 and 1.67772e+07, while -p prints just enough digits to read back. 0.1 and 1.5 are
    // already shortest and look the same both ways. Negative infinity lists as "-Infinity" in
    // either mode.
    const std::string mesh = header(2, 0) + vertex(0.1f, 925911.94f, -std::bit_cast<float>(0x15ae43fdu)) +
                             vertex(1.5f, 16777216.0f, -std::numeric_limits<float>::infinity());
    const std::string start = "Named object: \"Thread object\"\nTri-mesh, Vertices: 2\tFaces: 0\nVertex list:\n";
    struct Case {
        std::vector<std::string> options;
        std::string vertices;
    };
    // The short and long spellings of the option must give identical listings.
    const Case cases[] = {
        {{}, "Vertex 0: X: 0.1\t Y: 925912\t Z: -7.03853e-26\nVertex 1: X: 1.5\t Y: 1.67772e+07\t Z: -Infinity"},
        {{"-p"},
         "Vertex 0: X: 0.1\t Y: 925911.94\t Z: -7.0385307e-26\nVertex 1: X: 1.5\t Y: 1.6777216e+07\t Z: -Infinity"},
        {{"--precise"},
         "Vertex 0: X: 0.1\t Y: 925911.94\t Z: -7.0385307e-26\nVertex 1: X: 1.5\t Y: 1.6777216e+07\t Z: -Infinity"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "in.3d", mesh);
        RunResult r = dump(dir, "in.3d", "out.asc", 022, c.options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "Number of verts in .3d: 2\nNumber of faces in .3d: 0\n");
        EXPECT_EQ(read_file(dir / "out.asc"), start + c.vertices + "\nFace list:");
    }
}

// A precise listing packs back to the very bytes it was listed from: random
// finite bit patterns (subnormal, huge, and everything between), decimal-like
// values, and the floats whose shortest digits round twice to another.
TEST(Meshdump, PreciseListingPacksBackToTheSameBytes) {
    // A fixed seed makes the random coordinates and faces the same on every run, so a failure can
    // be repeated.
    std::mt19937 rng(77);
    // Rounds 0 to 2 use 6000 coordinates and 500 faces; round 3 uses 90000 and 30000.
    for (int round = 0; round < 4; ++round) {
        std::vector<float> coords = {0.1f, 925911.94f, 0.3f, -2.675f, 1e-45f, 3.4028235e38f,
                                     std::bit_cast<float>(0x15ae43fdu), std::bit_cast<float>(0x15ae43feu),
                                     -0.0f, 0.0f, 1.1754942e-38f, 123456.79f};
        // The last round lists more than the packer's read buffer holds, so
        // that lines cut by its end are read back too.
        const std::size_t wanted = round == 3 ? 90000 : 6000;
        while (coords.size() < wanted) {
            auto bits = static_cast<std::uint32_t>(rng());
            // Clearing the eight exponent bits keeps only sign and fraction, so every fourth draw
            // is a subnormal or a signed zero, which random bits would almost never give.
            if (coords.size() % 4 == 0) bits &= 0x807fffffu;  // subnormal
            float f = std::bit_cast<float>(bits);
            // Random bits with an all-ones exponent are infinities or NaNs; they are dropped
            // because the round trip is only promised for finite values.
            if (std::isfinite(f)) coords.push_back(f);
        }
        std::shuffle(coords.begin(), coords.end(), rng);
        // The loop stops at exactly `wanted`, a multiple of 3, so the division loses nothing: 6000
        // coordinates give 2000 vertices and 90000 give 30000.
        const auto n_vertices = static_cast<unsigned>(coords.size() / 3);
        const unsigned n_faces = round == 3 ? 30000 : 500;
        std::string mesh = header(n_vertices, n_faces);
        for (std::size_t i = 0; i < coords.size(); i += 3) mesh += vertex(coords[i], coords[i + 1], coords[i + 2]);
        for (unsigned j = 0; j < n_faces; ++j)
            mesh += face_of(static_cast<unsigned>(rng() % n_vertices), static_cast<unsigned>(rng() % n_vertices),
                            static_cast<unsigned>(rng() % n_vertices), j);

        TempDir dir;
        write_file(dir / "in.3d", mesh);
        // ASSERT stops the round early, so scenepack is never run on a listing that was not
        // written.
        ASSERT_EQ(dump(dir, "in.3d", "listing.asc", 022, {"-p"}).status, 0);
        RunOptions o;
        // Here scenepack gets its names as arguments, with standard input closed.
        o.args = {"listing.asc", "back.3d"};
        o.cwd = dir.path();
        RunResult r = run_program(SCENEPACK_EXE, o);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string back = read_file(dir / "back.3d");
        // Checking the size first keeps the word-by-word substr comparisons within both strings.
        ASSERT_EQ(back.size(), mesh.size());
        // Comparing four bytes at a time reports the first differing word by its byte offset, and
        // ASSERT stops at that first one instead of flooding the log.
        for (std::size_t at = 0; at < mesh.size(); at += 4)
            ASSERT_EQ(back.substr(at, 4), mesh.substr(at, 4)) << "byte " << at;
    }
}

// Both files come from the same input; only the umask changes.
TEST(Meshdump, OutputPermissionFollowsUmaskAndAnExistingFileIsReplaced) {
    TempDir dir;
    write_file(dir / "in.3d", triangle_mesh);
    EXPECT_EQ(dump(dir, "in.3d", "a.asc", 0).status, 0);
    // With umask 0 meshdump's file is 0664, so it creates the file without write permission for
    // others; 022 narrows that to 0644.
    EXPECT_EQ(file_mode(dir / "a.asc"), 0664u);
    EXPECT_EQ(dump(dir, "in.3d", "b.asc", 022).status, 0);
    EXPECT_EQ(file_mode(dir / "b.asc"), 0644u);

    // The old file is far longer than the listing, so an equal read-back proves the file was
    // truncated and not just overwritten from the start.
    write_file(dir / "old.asc", std::string(10000, 'x'));
    EXPECT_EQ(dump(dir, "in.3d", "old.asc").status, 0);
    EXPECT_EQ(read_file(dir / "old.asc"), triangle_listing);
}

TEST(Meshdump, FewerThanTwoArgumentsPrintUsage) {
    // With no input set, run_program closes standard input, so the usage message cannot depend on
    // anything read from it.
    for (std::size_t n : {0u, 1u}) {
        TempDir dir;
        write_file(dir / "in.3d", triangle_mesh);
        RunOptions o;
        o.cwd = dir.path();
        if (n == 1) o.args = {"in.3d"};
        RunResult r = run_program(exe, o);
        EXPECT_EQ(r.status, 1);
        // The count is spelled out, with "name" for 1 and "names" for 0, and the usage line
        // follows on standard output.
        EXPECT_EQ(r.output, "meshdump: " + std::to_string(n) + (n == 1 ? " name" : " names") +
                                " given, 2 expected\nUsage: meshdump [-p] input.3d output.asc\n");
    }
}

// Each failing run: exact stdout, status 1, and no output file left behind.
TEST(Meshdump, FailuresLeaveNoOutput) {
    // The count lines are printed as soon as the header has been read, before any record is read.
    const std::string counts_huge = "Number of verts in .3d: 4294967295\nNumber of faces in .3d: 4294967295\n";
    const std::string counts_31 = "Number of verts in .3d: 3\nNumber of faces in .3d: 1\n";
    struct Case {
        const char* what;
        std::string mesh;
        std::string in;
        std::string expected;
    };
    // Worked offsets: the header takes 8 bytes and each vertex 16. Seven bytes end inside the
    // header, so no counts are printed. 8 + 16 + 7 bytes hold the first vertex and part of the
    // second, reported as "vertex 2 of 3". Dropping the last byte of the triangle mesh leaves face
    // 1 of 1 incomplete. A header claiming 4294967295 of each fails on the first vertex, because
    // nothing follows the header.
    const Case cases[] = {
        {"empty file", "", "empty.3d", "Error reading input file empty.3d: the file ends in the header\n"},
        {"inside the header", le32(3) + "\1\0\0", "in.3d",
         "Error reading input file in.3d: the file ends in the header\n"},
        {"inside a vertex", triangle_mesh.substr(0, 8 + 16 + 7), "in.3d",
         counts_31 + "Error reading input file in.3d: the file ends in vertex 2 of 3\n"},
        {"inside the face", triangle_mesh.substr(0, triangle_mesh.size() - 1), "in.3d",
         counts_31 + "Error reading input file in.3d: the file ends in face 1 of 1\n"},
        {"header claims the maximum", header(0xffffffffu, 0xffffffffu), "in.3d",
         counts_huge + "Error reading input file in.3d: the file ends in vertex 1 of 4294967295\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / c.in, c.mesh);
        RunResult r = dump(dir, c.in, "out.asc");
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.output, c.expected) << c.what;
        // The output name is opened only after the header is read, or removed again, so no failing
        // case may leave even an empty file.
        EXPECT_FALSE(file_exists(dir / "out.asc")) << c.what;
    }
}

}  // namespace
