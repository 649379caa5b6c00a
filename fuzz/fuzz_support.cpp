/*
 * Gives the fuzz targets a per-process scratch folder, file helpers around it, number parsing for
 * their plain readings, and an oracle that checks a mesh byte by byte. init must run first: it
 * sets scratch_dir, from which scratch, prepare and the exit cleanup build every path. The oracle
 * reads the mesh as little-endian 32-bit words: an 8-byte header with the vertex and face counts,
 * 16-byte vertex records, 52-byte face records, then a zero trailer. check_expected rebuilds the
 * wanted bytes with mesh_of and, on a mismatch, names the header, vertex, face or trailer where
 * they first differ.
 */
#include "fuzz_support.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mesh_file.hpp"

namespace meshpack::fuzz {

namespace {

// Set by init. Every scratch path and the exit handler's cleanup are built from it.
std::string scratch_dir;

// The oracle reads and writes the records on its own, not through the
// programs' record code.
std::uint32_t word_at(const std::string& mesh, std::size_t at) {
    // Each byte goes through unsigned char so bytes of 0x80 and above do not sign-extend. Four
    // bytes must exist at at.
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(mesh[at + i])); };
    // Little-endian: bytes 01 02 00 00 give 0x0201 = 513.
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

void put_word(std::string& out, std::uint32_t w) {
    // Low byte first, the order word_at reads, so put_word(m, 513) appends 01 02 00 00.
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(w >> shift & 0xffu);
}

// snprintf truncates anything longer than 255 characters.
std::string format(const char* pattern, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, args...);
    return buf;
}

// Builds the exact bytes a correct conversion writes. Each vertex is three float bit patterns and
// a zero word. Each face is 13 words: corners times 16, six zeros, its ordinal times 16 as word 9,
// three zeros. Example: face 2 with corners (0, 1, 3) gives 0, 16, 48, six zeros, 32, three zeros.
std::string mesh_of(const Expected& e, std::size_t trailer) {
    std::string m;
    put_word(m, e.vertex_count);
    put_word(m, static_cast<std::uint32_t>(e.faces.size()));
    for (std::size_t i = 0; i < e.vertex_count; ++i) {
        // Vertices past the read points are the origin, as Expected allows.
        Point p = i < e.points.size() ? e.points[i] : Point{0, 0, 0};
        for (float f : {p.x, p.y, p.z}) put_word(m, std::bit_cast<std::uint32_t>(f));
        put_word(m, 0);
    }
    for (std::size_t i = 0; i < e.faces.size(); ++i) {
        const Corners& f = e.faces[i];
        for (std::uint32_t n : {f.a, f.b, f.c}) put_word(m, n << 4);
        for (int w = 0; w < 6; ++w) put_word(m, 0);
        // Word 9 sits at byte 36 of the record, where check_records and check_expected look for
        // the ordinal.
        put_word(m, static_cast<std::uint32_t>(i) << 4);
        for (int w = 0; w < 3; ++w) put_word(m, 0);
    }
    m.append(trailer, '\0');
    return m;
}

std::string describe_vertex(const std::string& mesh, std::size_t at) {
    auto coord = [&](std::size_t i) { return static_cast<double>(std::bit_cast<float>(word_at(mesh, at + 4 * i))); };
    // Nine significant digits tell any two floats apart.
    return format("(%.9g, %.9g, %.9g)", coord(0), coord(1), coord(2));
}

std::string describe_face(const std::string& mesh, std::size_t at) {
    // Divides the references by 16 back to vertex numbers.
    return format("(%u, %u, %u)", word_at(mesh, at) / 16, word_at(mesh, at + 4) / 16, word_at(mesh, at + 8) / 16);
}

}  // namespace

void init() {
    // The conversions print on standard output; if /dev/null cannot be opened, output stays where
    // it was.
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, 1);
    // Prefers /dev/shm when writable, otherwise /tmp. The process id keeps parallel fuzzing
    // processes in separate folders.
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    scratch_dir = std::string(base) + "/meshpack-fuzz-" + std::to_string(::getpid());
    ::mkdir(scratch_dir.c_str(), 0700);
    // Removes the four scratch names the targets use, then the folder. rmdir fails if any other
    // file is left in it.
    std::atexit([] {
        for (const char* n : {"in", "out", "back", "again"}) ::unlink(scratch(n).c_str());
        ::rmdir(scratch_dir.c_str());
    });
}

std::string scratch(const char* name) { return scratch_dir + "/" + name; }

Files prepare(const std::uint8_t* data, std::size_t size) {
    // The same two paths serve every run.
    Files f{scratch("in"), scratch("out")};
    write_bytes(f.in, data, size);
    ::unlink(f.out.c_str());
    return f;
}

void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed open, a short write or a failed close ends the run through fail.
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size) || ::close(fd) != 0) fail("cannot write scratch file");
}

bool read_bytes(const std::string& path, std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY);
    // Returns false only when the file cannot be opened. A read error ends the loop as end of file
    // does.
    if (fd < 0) return false;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return true;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void fail(const char* what) {
    // abort makes the fuzzer record the input as a crash, with this message on standard error.
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

void fail(const std::string& what) { fail(what.c_str()); }

bool mesh_size_matches(const std::string& mesh, std::size_t trailer) {
    // Too short for a header: false before anything is decoded.
    if (mesh.size() < header_bytes) return false;
    MeshHeader h = decode_header(reinterpret_cast<const unsigned char*>(mesh.data()));
    // Summed in 64 bits so counts near 4294967295 cannot wrap. Example: 2 vertices, 1 face, no
    // trailer gives header_bytes + 32 + 52.
    unsigned long long expected = header_bytes + 16ull * h.vertex_count + 52ull * h.face_count + trailer;
    return mesh.size() == expected;
}

void check_records(const std::string& mesh, std::size_t trailer) {
    // Every offset below assumes the size already matches the header.
    std::uint32_t vertex_count = word_at(mesh, 0), face_count = word_at(mesh, 4);
    for (std::uint32_t i = 0; i < vertex_count; ++i)
        if (word_at(mesh, 8 + 16ull * i + 12) != 0) fail(format("vertex %u has a non-zero fourth word", i));
    std::size_t faces_at = 8 + 16ull * vertex_count;
    for (std::uint32_t i = 0; i < face_count; ++i) {
        std::size_t at = faces_at + 52ull * i;
        for (unsigned corner = 0; corner < 3; ++corner) {
            std::uint32_t ref = word_at(mesh, at + 4 * corner);
            // A reference must be a multiple of 16 and name a held vertex. With 3 vertices, 48
            // (vertex 3) and 20 (not a multiple) both fail.
            if (ref % 16 != 0 || ref / 16 >= vertex_count)
                fail(format("face %u refers to vertex %u (reference %u) of %u", i, ref / 16, ref, vertex_count));
        }
        if (word_at(mesh, at + 36) != i * 16u)
            fail(format("face %u carries the ordinal %u", i, word_at(mesh, at + 36) / 16));
        // Words 0 to 2 are corners and word 9 the ordinal; every other word must be zero.
        for (unsigned w : {3u, 4u, 5u, 6u, 7u, 8u, 10u, 11u, 12u})
            if (word_at(mesh, at + 4 * w) != 0) fail(format("face %u has a non-zero word %u", i, w));
    }
    // The trailer is the last `trailer` bytes.
    for (std::size_t at = mesh.size() - trailer; at < mesh.size(); ++at)
        if (mesh[at] != 0) fail("the trailer is not zero");
}

Expected rejected(std::string reason) {
    Expected e;
    e.kind = Expected::Kind::rejected;
    e.reason = std::move(reason);
    return e;
}

void check_expected(const std::string& mesh, const Expected& e, std::size_t trailer) {
    // unsure: the plain reading does not judge this input.
    if (e.kind == Expected::Kind::unsure) return;
    // check_expected runs only after the program succeeded, so an expected rejection is a
    // violation.
    if (e.kind == Expected::Kind::rejected) fail("succeeded on an input to be rejected: " + e.reason);
    std::string want = mesh_of(e, trailer);
    if (mesh == want) return;
    // The header is compared first so the offsets below, taken from e.vertex_count, describe the
    // same layout in both strings.
    if (mesh.compare(0, 8, want, 0, 8) != 0)
        fail(format("the header counts %u vertices and %u faces, the input holds %u and %u", word_at(mesh, 0),
                    word_at(mesh, 4), word_at(want, 0), word_at(want, 4)));
    std::size_t at = 8;
    while (mesh[at] == want[at]) ++at;
    std::size_t faces_at = 8 + 16ull * e.vertex_count;
    if (at < faces_at) {
        // Example: at = 45 gives vertex (45 - 8) / 16 = 2, whose record starts at 40.
        std::size_t i = (at - 8) / 16, start = 8 + 16 * i;
        fail(format("vertex %zu is ", i) + describe_vertex(mesh, start) + ", the input says " +
             describe_vertex(want, start));
    }
    // Past the vertices and before the trailer lies a face record.
    if (at < want.size() - trailer) {
        // Example: one vertex puts faces at 24; at = 80 gives face (80 - 24) / 52 = 1, starting at
        // 76.
        std::size_t i = (at - faces_at) / 52, start = faces_at + 52 * i;
        fail(format("face %zu is ", i) + describe_face(mesh, start) + " with ordinal " +
             std::to_string(word_at(mesh, start + 36) / 16) + ", the input says " + describe_face(want, start));
    }
    fail("the trailer differs");
}

std::size_t skip_spaces(std::string_view t, std::size_t p) {
    while (p < t.size() && is_space(t[p])) ++p;
    return p;
}

bool number_ends(std::string_view t, std::size_t p, bool list) {
    return p == t.size() || is_space(t[p]) || (list && (t[p] == ',' || t[p] == ']'));
}

std::size_t plain_float(std::string_view t, std::size_t p, float& out, bool comma) {
    std::size_t q = p, digits = 0;
    // The sign must be glued to the digits; a sign alone counts no digits.
    if (q < t.size() && (t[q] == '+' || t[q] == '-')) ++q;
    for (; q < t.size() && is_digit(t[q]); ++q) ++digits;
    if (q < t.size() && (t[q] == '.' || (comma && t[q] == ',')))
        for (++q; q < t.size() && is_digit(t[q]); ++q) ++digits;
    if (digits == 0) return 0;
    if (q < t.size() && (t[q] == 'e' || t[q] == 'E')) {
        std::size_t x = q + 1;
        if (x < t.size() && (t[x] == '+' || t[x] == '-')) ++x;
        std::size_t exponent_at = x;
        while (x < t.size() && is_digit(t[x])) ++x;
        // The exponent is taken only with digits: "1e" has length 1, "1e+5" length 4.
        if (x != exponent_at) q = x;
    }
    std::string text(t.substr(p, q - p));
    for (char& c : text)
        if (c == ',') c = '.';
    out = static_cast<float>(std::strtod(text.c_str(), nullptr));
    return q - p;
}

std::size_t plain_whole(std::string_view t, std::size_t p, std::uint32_t& out, bool list) {
    p = skip_spaces(t, p);
    std::size_t start = p;
    std::uint64_t value = 0;
    for (; p < t.size() && is_digit(t[p]); ++p) {
        value = value * 10 + static_cast<std::uint64_t>(t[p] - '0');
        // Checked after each digit, so value never passes 10 * 4294967295 + 9 and fits in 64 bits;
        // "4294967296" fails on its last digit.
        if (value > 0xffffffffu) return std::string_view::npos;
    }
    // No digits, or digits followed by something else, such as "12a", give npos. Leading zeros are
    // allowed: "007" is 7.
    if (p == start || !number_ends(t, p, list)) return std::string_view::npos;
    out = static_cast<std::uint32_t>(value);
    // The returned position is just after the digits, past any leading spaces.
    return p;
}

}  // namespace meshpack::fuzz
