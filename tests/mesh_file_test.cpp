#include "mesh_file.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <string>

#include "mesh_bytes.hpp"

using namespace meshpack;
using meshpack::testing::face_record;
using meshpack::testing::header;
using meshpack::testing::le32;
using meshpack::testing::le32f;
using meshpack::testing::vertex;

namespace {

std::string bytes(const unsigned char* p, std::size_t n) { return {reinterpret_cast<const char*>(p), n}; }

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

TEST(MeshRecords, EncodeByteForByte) {
    struct Case {
        const char* what;
        MeshFace face;
        std::uint32_t ordinal;
        std::string expected;
    };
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
    EXPECT_EQ(bytes(v, vertex_bytes), std::string("\x00\x00\x80\x3f\x00\x00\x20\xc0", 8) + zeros(8));

    unsigned char h[header_bytes];
    encode_header(h, {3, 0x01020304});
    EXPECT_EQ(bytes(h, header_bytes), header(3, 0x01020304));
}

TEST(MeshRecords, DecodeDropsLowBitsAndIgnoresOtherWords) {
    std::string face = le32(0x57) + le32(0x50) + le32(0xffffffffu) + std::string(40, '\xff');
    MeshFace f = decode_face(reinterpret_cast<const unsigned char*>(face.data()));
    EXPECT_EQ(f.a, 5u);
    EXPECT_EQ(f.b, 5u);
    EXPECT_EQ(f.c, 0x0fffffffu);

    std::string vertex = le32f(-0.0f) + le32f(1.5f) + le32(0x7fc00000u) + le32(0xdeadbeef);
    MeshVertex v = decode_vertex(reinterpret_cast<const unsigned char*>(vertex.data()));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v.x), 0x80000000u);
    EXPECT_EQ(v.y, 1.5f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v.z), 0x7fc00000u);
}

// A memory file, so that the readers run over a real descriptor.
int memory_file(const std::string& contents) {
    int fd = ::memfd_create("mesh", 0);
    EXPECT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

TEST(MeshRecords, ReadersStopAtTheEndOfEveryPrefix) {
    std::string file = header(1, 1) + vertex(1.0f, 2.0f, 3.0f) + face_record(0x10, 0x20, 0x30, 0);
    // A small buffer makes records straddle refills.
    for (std::size_t capacity : {std::size_t{5}, std::size_t{64}, default_buffer_size}) {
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
                EXPECT_EQ(f.c, 3u);
            }
        }
    }
}

}  // namespace
