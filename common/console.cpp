/*
 * Prompts on standard output for an input and an output file name, reading each as one token from
 * standard input, and prints labelled counts as single lines.
 */
#include "console.hpp"

#include "file_io.hpp"
#include "text_scene.hpp"
#include "token_scanner.hpp"

namespace meshpack {

FileNames ask_file_names() {
    FileNames names;
    TokenStream console(4096);
    attach_input(console.reader, 0);
    say("Input file   : ");
    read_token(console, names.input);
    say("Output file  : ");
    read_token(console, names.output);
    console.reader.fd = -1;  // standard input is not ours to close
    return names;
}

void say_count(std::string_view label, std::uint32_t n) {
    char digits[max_int_chars];
    // format_u32 returns the end of the digits it wrote, so the difference is their count, and say
    // sends label, number and line feed in one write.
    say(label, {digits, static_cast<std::size_t>(format_u32(digits, n) - digits)}, "\n");
}

}  // namespace meshpack
