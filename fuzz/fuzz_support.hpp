// Helpers shared by the fuzz targets: the conversions open files by name and
// talk on standard output, so each run gets a scratch folder and a silenced
// console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// A mesh file is exactly as long as its header says, plus an optional trailer.
bool mesh_size_matches(const std::string& mesh, std::size_t trailer);

}  // namespace meshpack::fuzz
