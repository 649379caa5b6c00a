// The tokens of a VRML 1.0 world, read through the input's one open
// descriptor with pread(2), so that reading can jump back to a node that a
// USE names and return. Commas, blanks and "#" comments (up to LF or CR)
// separate tokens; "{", "}", "[" and "]" are tokens of their own, glued to
// their neighbours or not; a double-quoted string is one token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace meshpack {

inline constexpr std::size_t world_buffer_size = 256 * 1024;

struct WorldReader {
    explicit WorldReader(int fd, std::size_t capacity = world_buffer_size);

    int fd;
    std::unique_ptr<char[]> buf;  // capacity + 1: a NUL stands after the buffered bytes
    std::size_t capacity;
    char* pos;
    char* end;
    std::uint64_t base = 0;  // file offset of buf[0]
    bool eof = false;
    int error_number = 0;  // errno of a failed pread, 0 if none
};

inline std::uint64_t offset(const WorldReader& r) { return r.base + static_cast<std::uint64_t>(r.pos - r.buf.get()); }

// Continues reading at file offset `at`, keeping the buffer if it holds it.
void jump_to(WorldReader& r, std::uint64_t at);

enum class TokenKind : unsigned char {
    end,            // end of input (or a read error: see error_number)
    word,           // names, numbers, anything else
    string,         // "...", skipped whole: text is empty
    open_brace,     // {
    close_brace,    // }
    open_bracket,   // [
    close_bracket,  // ]
    too_long,       // a word longer than the buffer
    open_string,    // a string the input ends inside
};

struct Token {
    TokenKind kind = TokenKind::end;
    std::string_view text;  // a word; valid until the next read
    std::uint64_t at = 0;   // file offset of its first byte
};

// Reads the next token.
Token next_token(WorldReader& r);

// Skips separators and comments; returns the next byte without taking it,
// or -1 at the end of input.
int peek_byte(WorldReader& r);

// Fast paths for the long lists. Each skips separators and comments, then
// takes the next word if it is a plain number wholly in the buffer (a
// decimal of at most 18 digits; a float of at most 19 significant digits,
// exactly rounded as the general reading rounds it). Otherwise it takes
// nothing more and says so, and the caller goes the general way.
enum class Quick { taken, other };
Quick quick_index(WorldReader& r, std::int64_t& out, std::uint64_t& at);
Quick quick_float(WorldReader& r, float& out, std::uint64_t& at);
// Takes a plain decimal number without computing it, where its digits and
// exponent show it below 10^34: a coordinate that stays finite even times 500.
Quick quick_small_number(WorldReader& r);

// Skips the rest of a list whose values are words (no strings), up to and
// past its "]". False if the input ends first.
bool skip_list(WorldReader& r);

// The header line: "#VRML V" followed by a version. Empty if the world has
// no such line (it is then read as VRML 1.0).
std::string_view header_version(WorldReader& r);

// Numbers are whole words. A coordinate is decimal to double to float, as
// the classic reading rounds it; an index fits in 64 bits or saturates.
enum class WordNumber { ok, not_a_number, out_of_range };
WordNumber parse_float(std::string_view word, float& out);
WordNumber parse_double(std::string_view word, double& out);
WordNumber parse_index(std::string_view word, std::int64_t& out);

}  // namespace meshpack
