// The packers' console dialogue: two prompts, each answered by one
// whitespace-free word on standard input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace meshpack {

struct FileNames {
    std::string input;
    std::string output;
};

// Shows each prompt before waiting for its name. A name may be of any length;
// at the end of standard input it is empty.
FileNames ask_file_names();

// One count line: the label, the number, a line feed.
void say_count(std::string_view label, std::uint32_t n);

}  // namespace meshpack
