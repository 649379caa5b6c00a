// Whitespace-token scanning of a text input, forward only. Whitespace is
// exactly blank, tab, LF, VT, FF and CR; every other byte belongs to a token.
//
// Every extraction skips whitespace first. The stream fails when an extraction
// finds no input left, or not the number or text it asks for; from then on
// every extraction fails at once and leaves its destination as it was (a
// token destination is left empty).
//
// Numbers are read whole: the byte after one must be whitespace, the end of
// the input, or a delimiter of the list it stands in. A number that fails
// leaves the stream at the first byte that does not fit it, so that where
// reading stopped is always on the number's own line.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <array>
#include <cstdint>
#include <span>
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

// Digits a word at a time, over the eight bytes from p (a reader's buffer
// holds read_padding bytes after its NUL mark for that).
static_assert(std::endian::native == std::endian::little, "the word-at-a-time digits assume it");
inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
// How many of the eight bytes of w, from its first, are digits before one
// that is not: no branch per digit, so no misprediction at the end of a run.
inline int digit_run(std::uint64_t w) {
    std::uint64_t not_digit = ((w + 0x4646464646464646u) | (w - 0x3030303030303030u)) & 0x8080808080808080u;
    return std::countr_zero(not_digit) >> 3;
}
// The value of the first n (1 to 8) digits of w: the rest shifted out, then
// pairs, fours and eights combined.
inline std::uint64_t digits_value(std::uint64_t w, int n) {
    w = (w - 0x3030303030303030u) << (8 * (8 - n));
    w = w * 10 + (w >> 8);
    return ((w & 0x000000ff000000ffu) * (100 + (1000000ull << 32)) +
            ((w >> 16) & 0x000000ff000000ffu) * (1 + (10000ull << 32))) >>
           32;
}

// Up to seven digits at p, read a word at a time: where they end, with
// their value in n; nullptr where no digit stands there, or eight or more.
inline const char* short_whole(const char* p, std::uint32_t& n) {
    std::uint64_t w = load8(p);
    int len = digit_run(w);
    if (len == 0 || len == 8) return nullptr;
    n = static_cast<std::uint32_t>(digits_value(w, len));
    return p + len;
}

// Exact powers of ten: every one up to 10^22 is a double without rounding.
inline constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// By scale + 22: 10^scale for a scale above 0, else 1; 10^-scale below 0,
// else 1.
inline constexpr auto scale_up = [] {
    std::array<double, 45> t{};
    for (int i = 0; i < 45; ++i) t[static_cast<std::size_t>(i)] = i > 22 ? exact_powers_of_ten[i - 22] : 1.0;
    return t;
}();
inline constexpr auto scale_down = [] {
    std::array<double, 45> t{};
    for (int i = 0; i < 45; ++i) t[static_cast<std::size_t>(i)] = i < 22 ? exact_powers_of_ten[22 - i] : 1.0;
    return t;
}();

inline constexpr std::uint64_t powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The usual coordinate, read a word at a time: at most 7 digits before the
// point and 7 after (so the significand is exact in a double), an exponent
// of at most two digits. Returns where it ends, with the value the general
// reading gives (the same one IEEE operation), or nullptr for anything else.
template <bool Comma>
inline const char* quick_decimal(const char* p, double& value) {
    const char* q = p;
    bool negative = *q == '-';
    q += negative || *q == '+';
    std::uint64_t w = load8(q);
    int n = digit_run(w);
    if (n == 8) return nullptr;
    std::uint64_t m = n > 0 ? digits_value(w, n) : 0;
    q += n;
    int frac = 0;
    if (*q == '.' || (Comma && *q == ',')) {
        w = load8(q + 1);
        frac = digit_run(w);
        if (frac == 8) return nullptr;
        if (frac > 0) m = m * powers_of_ten[frac] + digits_value(w, frac);
        q += 1 + frac;
    }
    if (n + frac == 0) return nullptr;
    int scale = -frac;
    if ((*q | 0x20) == 'e') {
        const char* x = q + 1;
        bool exp_negative = *x == '-';
        x += exp_negative || *x == '+';
        if (!digit(*x)) return nullptr;  // an "e" without digits: the general reading decides
        int e = *x++ - '0';
        if (digit(*x)) e = e * 10 + (*x++ - '0');
        if (digit(*x)) return nullptr;
        scale += exp_negative ? -e : e;
        q = x;
    }
    if (scale < -22 || scale > 22) return nullptr;
    // One multiplication and one division, one of them by 1: no branch on
    // the kind of number, whose kinds come in no order a predictor could learn.
    auto at = static_cast<std::size_t>(scale + 22);
    double d = static_cast<double>(m) * scale_up[at] / scale_down[at];
    // The sign as a bit, for the same reason.
    value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(d) | std::uint64_t{negative} << 63);
    return q;
}
}  // namespace detail

// What may end a number besides whitespace and the end of the input.
enum class Delimiters : unsigned char {
    blanks,  // nothing else, as in a scene file, where a coordinate may have a decimal comma
    list,    // also "," and "]", which separate and close the lists of a VRML world
};

// How an extraction of a whole number ended.
enum class NumberStatus : unsigned char {
    ok,
    missing,    // no digit where it starts, or the end of the input
    malformed,  // digits glued to another byte, or a value above 4294967295
};

namespace detail {
// The bytes that may follow a number in a list: one table look-up.
inline constexpr auto list_end = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = is_blank(static_cast<unsigned char>(c));
    t[','] = t[']'] = true;
    return t;
}();
// Whether c, a byte inside the buffer, may follow a number.
inline constexpr bool ends_number(char c, Delimiters d) {
    return d == Delimiters::list ? list_end[static_cast<unsigned char>(c)] : blank(c);
}
// The general forms: refills, the end of input, failures.
bool skip_token_slow(TokenStream& s);
NumberStatus read_whole_slow(TokenStream& s, std::uint32_t& out, Delimiters d);
bool read_literal_slow(TokenStream& s, std::string_view text);
bool read_char_slow(TokenStream& s, char& out);
int peek_nonblank_slow(TokenStream& s);
bool read_float_blanks(TokenStream& s, float& out);
bool read_float_list(TokenStream& s, float& out);
}  // namespace detail

// Skips to just after the next token equal to keyword (at most max_keyword
// bytes, no whitespace). Tokens are compared whole, of any length. At the end of input
// the stream is failed and false returned. With brace_bounded, "{" and "}"
// bound the keyword as whitespace does (a VRML node written "}Coordinate3{"),
// and the stream then stands before the brace after it.
bool seek_past(std::string_view keyword, TokenStream& s, bool brace_bounded = false);

// As seek_past, for whichever of the keywords (one to four) comes first;
// returns its index, or -1 at the end of input (the stream then failed).
// Each later keyword is hunted only up to the earliest find so far, so the
// one met most often goes first.
int seek_past_any(std::span<const std::string_view> keywords, TokenStream& s, bool brace_bounded = false);

// As seek_past, but stops before a token equal to one of `stops` (one or
// two) if that comes first (false, the stream still good and the stop
// unread); false and failed at the end of input.
bool seek_past_before(std::string_view keyword, std::span<const std::string_view> stops, TokenStream& s);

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

// Decimal digits, a value from 0 to 4294967295 (leading zeros of any
// length allowed), ending at whitespace, a delimiter or the end of input. No
// sign: a "+" or "-" is no digit.
inline NumberStatus read_whole(TokenStream& s, std::uint32_t& out, Delimiters d) {
    const char* p = s.reader.pos;
    while (detail::blank(*p)) ++p;
    // Up to seven digits, a word at a time. Longer numbers, the end of the
    // buffer (its NUL mark) and a byte that may not follow go the general way.
    std::uint32_t n;
    const char* after = detail::short_whole(p, n);
    if (after == nullptr || !detail::ends_number(*after, d) || s.failed) return detail::read_whole_slow(s, out, d);
    s.reader.pos = after;
    out = n;
    return NumberStatus::ok;
}

// Skips whitespace and takes exactly the bytes of text (at most max_peek of
// them), whatever follows: a label glued to its number, as in "X:-1.5", reads
// as "X: -1.5" does. Fails the stream if the input goes on otherwise,
// taking only the whitespace.
inline bool read_literal(TokenStream& s, std::string_view text) {
    const char* p = s.reader.pos;
    while (detail::blank(*p)) ++p;
    if (static_cast<std::size_t>(s.reader.end - p) < text.size() || s.failed)
        return detail::read_literal_slow(s, text);
    s.reader.pos = p;
    // Byte by byte: labels are a byte or two, and a call to memcmp costs more.
    for (char c : text)
        if (*p++ != c) {
            s.failed = true;
            return false;
        }
    s.reader.pos = p;
    return true;
}

// One byte, such as a corner letter.
inline bool read_literal(TokenStream& s, char c) {
    const char* p = s.reader.pos;
    while (detail::blank(*p)) ++p;
    if (*p != c || p == s.reader.end || s.failed) return detail::read_literal_slow(s, {&c, 1});
    s.reader.pos = p + 1;
    return true;
}

// [+-]digits[.digits][(e|E)[+-]digits] (".5" and "5." count, a lone "." or
// sign does not), converted to double, then rounded to float, and ending as
// a whole number does (an "e" without digits is a byte that may not follow).
// With Delimiters::blanks a "," stands for the point, as exporters on some
// locales write it. Overflow gives an infinity, underflow a zero: the callers
// decide what a coordinate may be.
inline bool read_float(TokenStream& s, float& out, Delimiters d) {
    const char* p = s.reader.pos;
    while (detail::blank(*p)) ++p;
    double v;
    const char* after = d == Delimiters::blanks ? detail::quick_decimal<true>(p, v) : detail::quick_decimal<false>(p, v);
    if (after != nullptr && after != s.reader.end && detail::ends_number(*after, d) && !s.failed) {
        out = static_cast<float>(v);
        s.reader.pos = after;
        return true;
    }
    return d == Delimiters::blanks ? detail::read_float_blanks(s, out) : detail::read_float_list(s, out);
}

// The longest number prefix of [p, e) as read_float takes it (no decimal
// comma), where *e may be read (the NUL mark after buffered bytes). Where
// `exact`, `value` is already the correctly rounded double (at most 19
// digits, a 53-bit significand, a power of ten within 22): the quick path
// of any reader of decimal numbers.
struct FloatScan {
    std::size_t length;  // of the longest number prefix; 0 if none
    bool open;           // more input could extend or complete the number
    bool exact;          // value already holds the correctly rounded double
    double value;
};
FloatScan scan_number(const char* p, const char* e);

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
inline int peek_nonblank(TokenStream& s) {
    const char* p = s.reader.pos;
    while (detail::blank(*p)) ++p;
    if (p == s.reader.end || s.failed) return detail::peek_nonblank_slow(s);
    s.reader.pos = p;
    return static_cast<unsigned char>(*p);
}

// Reads bytes up to and including the first `stop`, returning how many of them
// equal `counted`. Fails the stream if the input ends before `stop`. With
// `seen`, also sets *seen if any of the bytes before `stop` is `watched`.
std::uint32_t count_until(TokenStream& s, char stop, char counted, char watched = '\0', bool* seen = nullptr);

}  // namespace meshpack
