// Helpers shared by the fuzz targets: the conversions open files by name and
// talk on standard output, so each run gets a scratch folder and a silenced
// console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace meshpack::fuzz {

// Sends standard output to /dev/null and makes a private scratch folder.
void init();
// Writes the input to the scratch file "in" and removes any "out" left by the
// last run; returns their paths.
struct Files {
    std::string in, out;
};
Files prepare(const std::uint8_t* data, std::size_t size);

// Path of a file in the scratch folder.
std::string scratch(const char* name);
void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size);
// Whole file, or empty if it does not exist.
bool read_bytes(const std::string& path, std::string& out);
bool exists(const std::string& path);
[[noreturn]] void fail(const char* what);
[[noreturn]] void fail(const std::string& what);

// A mesh file is exactly as long as its header says, plus an optional trailer.
bool mesh_size_matches(const std::string& mesh, std::size_t trailer);

// Every face names three vertices below the header's vertex count and its own
// ordinal, all times 16; every zero word is zero. Fails otherwise. Takes a
// mesh whose size matches its header.
void check_records(const std::string& mesh, std::size_t trailer);

// What a second, plain reading of the input says a conversion must do. The
// readings live in the targets and share nothing with the programs; these
// helpers only hold the number syntax and the comparison.
struct Point {
    float x, y, z;
};
struct Corners {
    std::uint32_t a, b, c;
};
struct Expected {
    // unsure: a shape the plain reading does not judge; nothing is compared.
    enum class Kind { unsure, rejected, mesh } kind = Kind::unsure;
    std::string reason;  // why the input must be rejected
    // At least points.size(); the vertices past the points are (0, 0, 0).
    std::uint32_t vertex_count = 0;
    std::vector<Point> points;
    std::vector<Corners> faces;  // vertex numbers, not references
};
Expected rejected(std::string reason);

// Compares a successful run's mesh with the expectation; fails on a success
// that should have been a failure, or on the first record that differs.
void check_expected(const std::string& mesh, const Expected& e, std::size_t trailer);

inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
std::size_t skip_spaces(std::string_view t, std::size_t p);
// Whether a number may end at p: the end, a space, or in a VRML list "," or "]".
bool number_ends(std::string_view t, std::size_t p, bool list);
// A decimal number starting exactly at p: an optional sign glued to digits
// with an optional point (with `comma`, a "," may stand for it), then an
// optional exponent ("e" without digits is not part of it). Returns its
// length, 0 if none; the value goes decimal to double (strtod) to float.
std::size_t plain_float(std::string_view t, std::size_t p, float& out, bool comma);
// After spaces: decimal digits, no sign, a value up to 4294967295, ending
// where a number may. Returns where the digits end, or npos.
std::size_t plain_whole(std::string_view t, std::size_t p, std::uint32_t& out, bool list);

}  // namespace meshpack::fuzz
