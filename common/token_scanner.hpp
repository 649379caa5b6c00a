// Whitespace-token scanning of a text input, forward only. Whitespace is
// exactly blank, tab, LF, VT, FF and CR; every other byte belongs to a token.
//
// Every extraction skips whitespace first. The stream fails when an extraction
// finds no input left or no number where one is asked for; from then on every
// extraction fails at once and leaves its destination as it was (a token
// destination is left empty).
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "file_io.hpp"

namespace meshpack {

// A keyword, or a peeked token, must fit in the buffer with one byte to
// spare, hence the buffer's floor.
inline constexpr std::size_t max_keyword = 63;
inline constexpr std::size_t min_token_buffer = 64;

struct TokenStream {
    explicit TokenStream(std::size_t capacity = default_buffer_size)
        : reader(capacity < min_token_buffer ? min_token_buffer : capacity) {}

    BufferedReader reader;
    bool failed = false;
};

inline constexpr bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

namespace detail {
enum class ByteClass : unsigned char {
    blank,
    token,
    nul,  // a token byte that may also be the mark after the buffered bytes
};
inline constexpr auto byte_class = [] {
    std::array<ByteClass, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = is_blank(static_cast<unsigned char>(c)) ? ByteClass::blank : ByteClass::token;
    t[0] = ByteClass::nul;
    return t;
}();
inline constexpr bool blank(char c) { return byte_class[static_cast<unsigned char>(c)] == ByteClass::blank; }
inline constexpr bool plain_token_byte(char c) { return byte_class[static_cast<unsigned char>(c)] == ByteClass::token; }
inline constexpr bool digit(char c) { return static_cast<unsigned>(c - '0') <= 9u; }
// The general forms: refills, signs, the end of input, failures.
bool skip_token_slow(TokenStream& s);
bool read_unsigned_slow(TokenStream& s, std::uint32_t& out);
bool read_char_slow(TokenStream& s, char& out);
}  // namespace detail

// Skips to just after the next token equal to keyword (at most max_keyword
// bytes, no whitespace). Tokens are compared whole, of any length. At the end of input
// the stream is failed and false returned. With brace_bounded, "{" and "}"
// bound the keyword as whitespace does (a VRML node written "}Coordinate3{"),
// and the stream then stands before the brace after it.
bool seek_past(std::string_view keyword, TokenStream& s, bool brace_bounded = false);

// As seek_past, but stops before a token equal to `stop` if that comes
// first (false, the stream still good and `stop` unread); false and failed at
// the end of input.
bool seek_past_before(std::string_view keyword, std::string_view stop, TokenStream& s);

// Skips to just after the next token equal to any of the keywords and
// returns its index, or -1 at the end of input (the stream then failed). Each
// later keyword is hunted only up to the earliest find so far, so the one met
// most often goes first. brace_bounded as for seek_past. Instantiated for 2
// to 4 keywords.
template <std::size_t N>
int seek_past_any(const std::array<std::string_view, N>& keywords, TokenStream& s, bool brace_bounded = false);

// Skips whitespace and shows the next token without taking it: at most
// max_peek bytes of it, and one more if it is longer, so that comparing the
// view with a keyword is exact. Empty at the end of input or on a failed
// stream; never fails the stream. The view lasts until the next extraction.
inline constexpr std::size_t max_peek = 16;
static_assert(max_peek < min_token_buffer);
std::string_view peek_token(TokenStream& s);

// Reads the next token into out (any length; empty on failure); skip_token
// reads and drops it.
bool read_token(TokenStream& s, std::string& out);
bool skip_token(TokenStream& s);

// The record loops call the extractions below once per field, so each has an
// inline path for the usual case, a short item wholly inside the buffer.
// The loops need no bounds checks: they stop at the NUL after the buffered
// bytes, and anything unusual (the end of the buffer, a NUL of the input, a
// failed stream) goes to the general form.
inline bool skip_token(TokenStream& s) {
    const char* p = s.reader.pos;
    while (detail::blank(*p)) ++p;
    while (detail::plain_token_byte(*p)) ++p;
    if (*p == '\0' || s.failed) return detail::skip_token_slow(s);
    s.reader.pos = p;
    return true;
}

// Optional sign (whitespace may follow it), then decimal digits up to the
// first non-digit, which stays unread. Taken modulo 2^32; a minus negates
// modulo 2^32. A sign read before a failure stays consumed.
inline bool read_unsigned(TokenStream& s, std::uint32_t& out) {
    const char* p = s.reader.pos;
    while (detail::blank(*p)) ++p;
    bool negative = *p == '-';  // a sign glued to its digits, as in -1
    p += negative || *p == '+';
    if (!detail::digit(*p) || s.failed) return detail::read_unsigned_slow(s, out);
    std::uint32_t v = 0;
    do v = v * 10u + static_cast<std::uint32_t>(*p++ - '0');
    while (detail::digit(*p));
    if (p == s.reader.end) return detail::read_unsigned_slow(s, out);  // the number may go on
    s.reader.pos = p;
    out = negative ? 0u - v : v;
    return true;
}

inline bool read_signed(TokenStream& s, std::int32_t& out) {
    std::uint32_t v;
    if (!read_unsigned(s, v)) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// The longest prefix of [+-]digits[.digits][(e|E)[+-]digits] (".5" and "5."
// count, a lone "." or sign does not, an "e" without digits stays unread),
// converted to double, then rounded to float. Overflow gives an infinity,
// underflow a zero. On failure only the whitespace before it is taken.
bool read_float(TokenStream& s, float& out);

// The next non-whitespace byte, whatever it is.
inline bool read_char(TokenStream& s, char& out) {
    const char* p = s.reader.pos;
    while (detail::blank(*p)) ++p;
    if (p == s.reader.end || s.failed) return detail::read_char_slow(s, out);
    out = *p;
    s.reader.pos = p + 1;
    return true;
}

// Skips whitespace and returns the next byte without taking it, or -1 at the
// end of input. Never fails the stream.
int peek_nonblank(TokenStream& s);

// Reads bytes up to and including the first `stop`, returning how many of them
// equal `counted`. Fails the stream if the input ends before `stop`. With
// `seen`, also sets *seen if any of the bytes before `stop` is `watched`.
std::uint32_t count_until(TokenStream& s, char stop, char counted, char watched = '\0', bool* seen = nullptr);

}  // namespace meshpack
