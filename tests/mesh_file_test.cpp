/*
 * Tests the mesh record encoders and decoders, the buffered readers and the buffered writer
 * against byte strings built by the mesh_bytes helpers. Encode cases compare whole records byte
 * for byte, and decode cases check that stored references are divided by the 16-byte stride and
 * that unused words are ignored. The reader test runs every prefix of a one-vertex, one-face file
 * through memory descriptors at several buffer capacities. The writer test streams pseudo-random
 * records past page boundaries and reads the descriptor back.
 */
#include "mesh_file.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <string>

#include "file_io.hpp"
#include "mesh_bytes.hpp"

using namespace meshpack;
using meshpack::testing::face_record;
using meshpack::testing::header;
using meshpack::testing::le32;
using meshpack::testing::le32f;
using meshpack::testing::vertex;

namespace {

// Wraps raw bytes as a string so that EXPECT_EQ compares and prints their contents.
std::string bytes(const unsigned char* p, std::size_t n) { return {reinterpret_cast<const char*>(p), n}; }

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

TEST(MeshRecords, EncodeByteForByte) {
    struct Case {
        const char* what;
        MeshFace face;
        std::uint32_t ordinal;
        std::string expected;
    };
    // In the wrapping case, 0x10000001 * 16 is 0x100000010 and keeps only 0x10, 0xffffffff * 16
    // keeps 0xfffffff0, and ordinal 0x10000000 * 16 is exactly 2^32, so it stores 0.
    const Case cases[] = {
        {"first triangle", {0, 1, 2}, 0, face_record(0x00, 0x10, 0x20, 0x00)},
        {"second face", {0, 0, 0}, 1, face_record(0, 0, 0, 0x10)},
        {"tenth face", {0, 0, 0}, 9, face_record(0, 0, 0, 0x90)},
        {"vertex 5", {5, 5, 5}, 0, face_record(0x50, 0x50, 0x50, 0)},
        {"shift wraps modulo 2^32", {0x10000001u, 0xffffffffu, 0}, 0x10000000u,
         face_record(0x10, 0xfffffff0u, 0, 0)},
    };
    for (const Case& c : cases) {
        unsigned char out[face_bytes];
        encode_face(out, c.face, c.ordinal);
        EXPECT_EQ(bytes(out, face_bytes), c.expected) << c.what;
    }

    unsigned char v[vertex_bytes];
    encode_vertex(v, {1.0f, -2.5f, 0.0f});
    // 1.0f is 0x3f800000 and -2.5f is 0xc0200000, written low byte first; the zero z and the
    // unused word give the eight trailing zero bytes.
    EXPECT_EQ(bytes(v, vertex_bytes), std::string("\x00\x00\x80\x3f\x00\x00\x20\xc0", 8) + zeros(8));

    unsigned char h[header_bytes];
    encode_header(h, {3, 0x01020304});
    EXPECT_EQ(bytes(h, header_bytes), header(3, 0x01020304));
}

TEST(MeshRecords, DecodeDropsLowBitsAndIgnoresOtherWords) {
    // Fifty-two bytes in all. 0x57 decodes to 5, as do 0x50 and 0xffffffff to 5 and 0x0fffffff,
    // since the low four bits are dropped; the 0xff filler must not reach the result.
    std::string face = le32(0x57) + le32(0x50) + le32(0xffffffffu) + std::string(40, '\xff');
    MeshFace f = decode_face(reinterpret_cast<const unsigned char*>(face.data()));
    EXPECT_EQ(f.a, 5u);
    EXPECT_EQ(f.b, 5u);
    EXPECT_EQ(f.c, 0x0fffffffu);

    // Negative zero and NaN are compared by bit pattern, since == treats -0.0 as equal to 0.0 and
    // a NaN as unequal to itself.
    std::string vertex = le32f(-0.0f) + le32f(1.5f) + le32(0x7fc00000u) + le32(0xdeadbeef);
    MeshVertex v = decode_vertex(reinterpret_cast<const unsigned char*>(vertex.data()));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v.x), 0x80000000u);
    EXPECT_EQ(v.y, 1.5f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v.z), 0x7fc00000u);
}

// A memory file, so that the readers run over a real descriptor.
int memory_file(const std::string& contents) {
    // The descriptor is rewound after writing so that the reader starts at byte 0.
    int fd = ::memfd_create("mesh", 0);
    EXPECT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

TEST(MeshRecords, ReadersStopAtTheEndOfEveryPrefix) {
    std::string file = header(1, 1) + vertex(1.0f, 2.0f, 3.0f) + face_record(0x10, 0x20, 0x30, 0);
    // A small buffer makes records straddle refills.
    for (std::size_t capacity : {std::size_t{5}, std::size_t{64}, default_buffer_size}) {
        // Every length from empty to complete is tried; only the full file may read whole, and the
        // && chain stops at the first read that fails.
        for (std::size_t len = 0; len <= file.size(); ++len) {
            BufferedReader in(capacity);
            attach_input(in, memory_file(file.substr(0, len)));
            MeshHeader h{};
            MeshVertex v{};
            MeshFace f{};
            bool whole = read_header(in, h) && read_vertex(in, v) && read_face(in, f);
            EXPECT_EQ(whole, len == file.size()) << "prefix " << len << ", buffer " << capacity;
            if (whole) {
                EXPECT_EQ(h.vertex_count, 1u);
                EXPECT_EQ(v.z, 3.0f);
                // The stored 0x30 decodes to vertex 3.
                EXPECT_EQ(f.c, 3u);
            }
        }
    }
}

// The writers hold back the bytes after the last page boundary at each
// write: every byte must still reach its place, whatever the buffer's size
// and the offset the writer starts at, at offsets or in sequence.
TEST(BufferedWriter, EveryByteReachesItsPlaceAcrossPageBoundaries) {
    // One capacity is just over one 4096-byte page; the others are larger.
    for (std::size_t capacity : {std::size_t{4096 + 60}, std::size_t{10000}, std::size_t{1} << 18}) {
        // The starts sit on, just before and past a page boundary; the 'h' bytes before the start
        // must survive unchanged.
        for (std::uint64_t start : {0u, 8u, 4095u, 4096u, 5000u}) {
            for (bool at_offsets : {true, false}) {
                SCOPED_TRACE(std::to_string(capacity) + " bytes from " + std::to_string(start) +
                             (at_offsets ? " at offsets" : " in sequence"));
                int fd = ::memfd_create("out", 0);
                ASSERT_GE(fd, 0);
                std::string expected(start, 'h');
                ASSERT_EQ(::pwrite(fd, expected.data(), expected.size(), 0), static_cast<ssize_t>(start));
                BufferedWriter w(capacity);
                if (at_offsets) {
                    BufferedWriter file;
                    file.fd = fd;
                    write_at(w, file, start);
                    file.fd = -1;
                } else {
                    // Sets the descriptor's own offset and next_offset to the same value, so the
                    // writer and the file agree on where the next byte goes.
                    ASSERT_EQ(::lseek(fd, static_cast<off_t>(start), SEEK_SET), static_cast<off_t>(start));
                    w.fd = fd;
                    w.next_offset = start;
                }
                std::uint32_t x = 1;
                for (int i = 0; i < 20000; ++i) {
                    std::size_t n = i % 3 == 0 ? 16 : 52;  // records of both sizes
                    char* p = reserve(w, n);
                    for (std::size_t k = 0; k < n; ++k) {
                        // A linear congruential step; only its top byte becomes data.
                        x = x * 1103515245u + 12345u;
                        p[k] = static_cast<char>(x >> 24);
                    }
                    expected.append(p, n);
                    commit(w, p + n);
                    // Runs when i is 0, 5000, 10000 and 15000, mixing put between reserved
                    // records.
                    if (i % 5000 == 0) {
                        put(w, "a longer piece put as it is");
                        expected += "a longer piece put as it is";
                    }
                }
                ASSERT_TRUE(flush(w));
                // Asks for one byte more than expected, so a result of exactly expected.size()
                // shows that nothing lies past the written data.
                std::string got(expected.size() + 1, '\0');
                ASSERT_EQ(::pread(fd, got.data(), got.size(), 0), static_cast<ssize_t>(expected.size()));
                got.resize(expected.size());
                EXPECT_TRUE(got == expected);
                w.fd = -1;
                ::close(fd);
            }
        }
    }
}

}  // namespace

