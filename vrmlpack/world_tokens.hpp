// The tokens of a VRML 1.0 world, read through the input's one open
// descriptor with pread(2), so that reading can jump back to a node that a
// USE names and return. Commas, blanks and "#" comments (up to LF or CR)
// separate tokens; "{", "}", "[" and "]" are tokens of their own, glued to
// their neighbours or not; a double-quoted string is one token.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "token_scanner.hpp"

namespace meshpack {

inline constexpr std::size_t world_buffer_size = 256 * 1024;

struct WorldReader {
    explicit WorldReader(int fd, std::size_t capacity = world_buffer_size);

    int fd;
    // capacity + 8: a NUL stands after the buffered bytes, and seven more
    // bytes let a fast path load eight at once from any byte up to it.
    std::unique_ptr<char[]> buf;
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

// The bytes of a world, one table look-up each.
enum class Byte : unsigned char { word, separator, comment, punct, quote, nul };
inline constexpr auto byte_kind = [] {
    std::array<Byte, 256> t{};
    for (std::size_t c = 0; c < 256; ++c) t[c] = Byte::word;
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r', ','}) t[static_cast<unsigned char>(c)] = Byte::separator;
    for (char c : {'{', '}', '[', ']'}) t[static_cast<unsigned char>(c)] = Byte::punct;
    t['#'] = Byte::comment;
    t['"'] = Byte::quote;
    t[0] = Byte::nul;  // the mark after the buffered bytes, or a NUL of the input
    return t;
}();
inline Byte kind_of(char c) { return byte_kind[static_cast<unsigned char>(c)]; }

// Fast paths for the long lists, on a cursor into the buffer: the NUL mark
// after the buffered bytes stops every loop. Each takes a word only where
// it is plain and ends inside the buffer, at a byte that ends a word (not a
// NUL, which the buffer's end may be); otherwise it returns null, and the
// caller goes the general way from the word's first byte.
inline const char* skip_blanks(const char* p) {
    while (kind_of(*p) == Byte::separator) ++p;
    return p;
}
inline bool ends_word(char c) { return kind_of(c) != Byte::word && c != '\0'; }
inline bool digit(char c) { return static_cast<unsigned>(c - '0') <= 9u; }

// A corner number: "-1", or decimal digits of a value below 2^32 (at most
// ten digits, so that no value wraps).
inline const char* plain_corner(const char* p, std::int64_t& out) {
    if (*p == '-') {
        if (p[1] != '1' || !ends_word(p[2])) return nullptr;
        out = -1;
        return p + 2;
    }
    // The usual corner of up to seven digits a word at a time.
    std::uint32_t n;
    if (const char* after = detail::short_whole(p, n); after != nullptr && ends_word(*after)) {
        out = n;
        return after;
    }
    const char* start = p;
    std::uint64_t v = 0;  // may wrap on a long run of digits, which is refused below
    while (digit(*p)) v = v * 10 + static_cast<unsigned>(*p++ - '0');
    if (p == start || p - start > 10 || !ends_word(*p)) return nullptr;
    out = static_cast<std::int64_t>(v);
    return p;
}

// A decimal number whose digits and exponent show it below 10^34, without
// computing it: a coordinate that stays finite even times 500.
inline const char* plain_small_number(const char* p) {
    const char* start = p + (*p == '-' || *p == '+');
    p = start;
    while (*p == '0') ++p;
    const char* first = p;
    while (digit(*p)) ++p;
    long magnitude = p - first;  // digits before the point, leading zeros aside
    bool any = p != start;       // a zero counts too
    if (*p == '.') {
        const char* frac = ++p;
        while (digit(*p)) ++p;
        any = any || p != frac;
    }
    if (!any) return nullptr;
    if (*p == 'e' || *p == 'E') {
        const char* x = p + 1;
        bool exp_negative = *x == '-';
        x += exp_negative || *x == '+';
        const char* exp_digits = x;
        long exponent = 0;
        while (digit(*x) && x - exp_digits < 4) exponent = exponent * 10 + (*x++ - '0');
        if (x == exp_digits) return nullptr;
        magnitude += exp_negative ? -exponent : exponent;
        p = x;
    }
    return ends_word(*p) && magnitude <= 34 ? p : nullptr;
}

// A coordinate the scanner's quick reading leaves (more digits), where it
// needs no general conversion: the packers' own reading of a number, exactly
// rounded as the general reading rounds it.
const char* plain_coordinate(const char* p, const char* end, float& out);

// Counts the words of a list without reading them, from where `r` stands up
// to the first byte that is neither a separator nor part of a word (the "]"
// that closes the list, a comment, a brace, a string, a NUL), or up to the
// start of a word that the buffered bytes may cut; stops there.
std::uint64_t count_words(WorldReader& r);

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
