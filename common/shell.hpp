// What every program does around its conversion: take the two names (from
// the command line, or the packers' dialogue), open the input, create the
// output, and end in one of three ways. The error lines live here, and only
// here, as does the rule that a failed run leaves no output behind.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "file_io.hpp"

namespace meshpack {

// An option of one program's own, such as vrmlpack's "-w": given or not.
struct ProgramOption {
    std::string_view short_name;  // "-w"
    std::string_view long_name;   // "--world"
    std::string_view help;        // its line in --help, after the names
};

struct ProgramInfo {
    std::string_view name;
    std::string_view usage;    // the usage line, without its line feed
    std::string_view summary;  // what the program does, in a line or two
    bool dialogue;             // with no names given, asks for them on standard input
    std::span<const ProgramOption> options = {};
};

// Bit i is set when options[i] was given.
using OptionFlags = unsigned;

// Converts the file named input into the file named output, reporting on
// standard output; returns the exit status.
using Convert = int (*)(const std::string& input, const std::string& output, OptionFlags flags);

// The whole program: guards the standard descriptors, reads the command line
// ("--help", "-h", "--version", "--", the program's own options and the
// names; any other argument that starts with "-", a lone "-" aside, is a
// usage error), takes the names from it or from the dialogue, and runs
// convert. Returns the exit status.
int program_main(const ProgramInfo& program, int argc, char** argv, Convert convert);

// The packers' dialogue: shows each prompt before waiting for its name, one
// whitespace-free word of standard input (empty at its end).
struct FileNames {
    std::string input;
    std::string output;
};
FileNames ask_file_names();

// Open the input and fill in its status, or create the output (refusing the
// input itself under any name); on failure print the error line and return
// false. regular_only: for programs that read the input more than once.
bool open_input_file(BufferedReader& in, const std::string& name, bool regular_only, struct stat& st);
bool create_output_file(BufferedWriter& out, const std::string& name, mode_t mode, const struct stat& input);

// One count line: the label, the number, a line feed.
void say_count(std::string_view label, std::uint32_t n);

// The parts one after another: texts built only on the failure paths.
std::string joined(std::initializer_list<std::string_view> parts);

inline constexpr std::uint64_t no_offset = ~std::uint64_t{0};

// How a conversion ended. A read failure says what was wrong, and for a text
// input where: the line is counted only when the run fails, so the main path
// pays nothing for it.
struct Outcome {
    enum class Kind { done, read_failed, write_failed };
    Kind kind = Kind::done;
    std::string why;
    std::uint64_t at = no_offset;  // file offset where reading stopped
};

inline Outcome read_failure(std::string why, std::uint64_t at = no_offset) {
    return {Outcome::Kind::read_failed, std::move(why), at};
}
// Reading of a text input stopped where `in` stands, wanting `expected`.
inline Outcome stopped_at(const BufferedReader& in, std::string expected) {
    return read_failure(std::move(expected), offset(in));
}
// A read of the input that failed in the system (not at its end).
Outcome read_error(const BufferedReader& in);
inline Outcome write_failure() { return {Outcome::Kind::write_failed, {}, no_offset}; }

// Ends the run. A done conversion closes the output (putting it in place), a
// failed close making it a write failure; a failure discards the output and
// prints its one line, finding the line where reading stopped in the input
// `in` still holds open. Returns the exit status.
int finish(const Outcome& outcome, BufferedWriter& out, const BufferedReader& in, const std::string& in_name);

}  // namespace meshpack
