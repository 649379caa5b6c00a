#include "shell.hpp"

#include <algorithm>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "text_scene.hpp"
#include "token_scanner.hpp"

#ifndef MESHPACK_VERSION
#error "the build defines MESHPACK_VERSION"
#endif

namespace meshpack {

namespace {

constexpr std::string_view cannot_open_input = "Error opening input file ";
constexpr std::string_view cannot_open_output = "Error opening output file ";
constexpr std::string_view cannot_read_input = "Error reading input file ";
constexpr std::string_view cannot_write_output = "Error writing output file ";

// What was wrong, then the usage line; status 1.
int usage_error(const ProgramInfo& program, std::string_view what, std::string_view detail = {}) {
    say(program.name, ": ", joined({what, detail, "\n"}));
    say(program.usage, "\n");
    return 1;
}

void say_help(const ProgramInfo& program) {
    say(program.usage, "\n");
    say(program.summary, "\n");
    say("\nOptions:\n");
    struct Line {
        std::string names;
        std::string_view help;
    };
    std::vector<Line> lines;
    for (const ProgramOption& option : program.options)
        lines.push_back({joined({option.short_name, ", ", option.long_name}), option.help});
    lines.push_back({"-h, --help", "show this help and exit"});
    lines.push_back({"--version", "show the version and exit"});
    lines.push_back({"--", "end of options: the names that follow may start with \"-\""});
    std::size_t width = 0;  // the texts start in one column
    for (const Line& line : lines) width = std::max(width, line.names.size());
    for (Line& line : lines) {
        line.names.resize(width + 3, ' ');
        say("  ", line.names, joined({line.help, "\n"}));
    }
    say("\nThe manual page tells more: man ", program.name, "\n");
}

// The bit of the program's own option arg, or 0 if it is none of them.
OptionFlags option_flag(const ProgramInfo& program, std::string_view arg) {
    for (std::size_t i = 0; i < program.options.size(); ++i)
        if (arg == program.options[i].short_name || arg == program.options[i].long_name) return OptionFlags{1} << i;
    return 0;
}

// Where reading stopped at `at`: the line of the next non-blank byte,
// counted from 1, or the last line and "end of file" when only whitespace
// follows. Reads the input again: this runs only when a conversion has
// already failed.
struct Place {
    std::uint64_t line = 1;
    bool at_end = false;
};

Place place_in(const BufferedReader& input, std::uint64_t at) {
    Place p;
    BufferedReader in(64 * 1024);
    reread_input(in, input);
    // A line ends at LF, at CR LF, or at a CR alone (old Mac files): a CR
    // counts when the byte after it is no LF, known once that byte is seen.
    bool after_cr = false;
    auto pass = [&](char c) {
        if (after_cr && c != '\n') ++p.line;
        if (c == '\n') ++p.line;
        after_cr = c == '\r';
    };
    for (std::uint64_t offset = 0;;) {
        if (in.pos == in.end && fill(in) == 0) {
            p.at_end = true;
            p.line += after_cr;
            return p;
        }
        if (offset < at) {
            std::size_t n = buffered(in);
            if (at - offset < n) n = static_cast<std::size_t>(at - offset);
            const char* end = in.pos + n;
            if (std::memchr(in.pos, '\r', n) == nullptr && !after_cr) {
                p.line += static_cast<std::uint64_t>(std::count(in.pos, end, '\n'));
            } else {
                for (const char* c = in.pos; c < end; ++c) pass(*c);
            }
            in.pos = end;
            offset += n;
            continue;
        }
        // Where reading stopped: a CR just before it ends a line unless an LF follows.
        char c = *in.pos;
        if (after_cr && c != '\n') {
            ++p.line;
            after_cr = false;
        }
        if (!is_blank(static_cast<unsigned char>(c))) return p;
        pass(c);
        ++in.pos;
    }
}

std::string read_failure_text(const Outcome& outcome, const BufferedReader& in) {
    std::string text;
    if (outcome.at != no_offset) {
        Place p = place_in(in, outcome.at);
        text = joined({"line ", std::to_string(p.line), p.at_end ? " (end of file)" : ""});
        if (!outcome.why.empty()) text += ": ";
    }
    return text + outcome.why;
}

}  // namespace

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

int program_main(const ProgramInfo& program, int argc, char** argv, Convert convert) {
    guard_standard_descriptors();
    std::string names[2];
    int given = 0;
    bool options_end = false;
    std::string_view unknown;  // an unknown option found before --help or --version
    OptionFlags flags = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!options_end && arg.size() > 1 && arg[0] == '-') {
            if (arg == "--") {
                options_end = true;
            } else if (arg == "--help" || arg == "-h") {
                say_help(program);
                return 0;
            } else if (arg == "--version") {
                say(program.name, " " MESHPACK_VERSION "\n");
                return 0;
            } else if (OptionFlags flag = option_flag(program, arg); flag != 0) {
                flags |= flag;
            } else {
                unknown = arg;
                break;
            }
            continue;
        }
        if (given < 2) names[given] = arg;
        ++given;
    }
    if (!unknown.empty()) return usage_error(program, "unknown option ", unknown);
    if (program.dialogue && given == 0) {
        FileNames asked = ask_file_names();
        return convert(asked.input, asked.output, flags);
    }
    if (given != 2) return usage_error(program, joined({std::to_string(given), given == 1 ? " name" : " names"}), " given, 2 expected");
    return convert(names[0], names[1], flags);
}

bool open_input_file(BufferedReader& in, const std::string& name, bool regular_only, struct stat& st) {
    switch (open_input(in, name, regular_only, &st)) {
    case OpenStatus::ok: return true;
    case OpenStatus::not_regular: say(cannot_open_input, name, ": not a regular file\n"); return false;
    case OpenStatus::cannot_open:
    case OpenStatus::not_readable: break;
    }
    say(cannot_open_input, name, joined({": ", std::strerror(in.error_number), "\n"}));
    return false;
}

bool create_output_file(BufferedWriter& out, const std::string& name, mode_t mode, const struct stat& input) {
    switch (create_output(out, name, mode, &input)) {
    case CreateStatus::ok: return true;
    case CreateStatus::same_as_input: say(cannot_open_output, name, ": the same file as the input\n"); return false;
    case CreateStatus::cannot_create: break;
    }
    say(cannot_open_output, name, joined({": ", std::strerror(out.error_number), "\n"}));
    return false;
}

std::string joined(std::initializer_list<std::string_view> parts) {
    // Appended piece by piece: GCC 12 at -O3 warns of overlapping copies in
    // chains of std::string operator+ where there are none.
    std::string text;
    for (std::string_view part : parts) text.append(part);
    return text;
}

void say_count(std::string_view label, std::uint32_t n) {
    char digits[max_int_chars];
    say(label, {digits, static_cast<std::size_t>(format_u32(digits, n) - digits)}, "\n");
}

Outcome read_error(const BufferedReader& in) { return read_failure(std::strerror(in.error_number)); }

int finish(const Outcome& outcome, BufferedWriter& out, const BufferedReader& in, const std::string& in_name) {
    Outcome end = outcome;
    if (end.kind == Outcome::Kind::done && close_output(out)) return 0;
    if (end.kind == Outcome::Kind::done) end = write_failure();
    // The name goes before the output is removed, with the reason of its failure.
    std::string out_name = out.name;
    int write_errno = out.error_number;
    discard_output(out);
    if (end.kind == Outcome::Kind::write_failed) {
        say(cannot_write_output, out_name,
            write_errno != 0 ? joined({": ", std::strerror(write_errno), "\n"}) : "\n");
    } else {
        std::string why = read_failure_text(end, in);
        say(cannot_read_input, in_name, why.empty() ? "\n" : joined({": ", why, "\n"}));
    }
    return 1;
}

}  // namespace meshpack
