#include "token_scanner.hpp"

#include <algorithm>
#include <cassert>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace meshpack {

namespace {

using detail::blank;
using detail::digit;
using detail::exact_powers_of_ten;
using detail::ends_number;

bool fail(TokenStream& s) {
    s.failed = true;
    return false;
}

// Leaves at least one non-blank byte buffered at reader.pos; false at the end of input.
bool skip_blanks(BufferedReader& in) {
    for (;;) {
        const char* p = in.pos;
        while (p < in.end && blank(*p)) ++p;
        in.pos = p;
        if (p < in.end) return true;
        if (fill(in) == 0) return false;
    }
}

// Skips non-blank bytes; returns how many.
std::size_t skip_nonblanks(BufferedReader& in) {
    std::size_t n = 0;
    for (;;) {
        const char* p = in.pos;
        while (p < in.end && !blank(*p)) ++p;
        n += static_cast<std::size_t>(p - in.pos);
        in.pos = p;
        if (p < in.end || fill(in) == 0) return n;
    }
}

// A decimal significand and exponent of bounded size, however many digits the
// text had: beyond 800 significant digits only whether any is non-zero can
// still change a double's rounding, so the rest collapses into one sticky digit.
struct Decimal {
    static constexpr int max_digits = 800;
    // Far beyond any double's range, yet no number of a real file (under
    // 10^17 bytes) can reach it, so clamping here never changes a result.
    static constexpr long long exp_limit = 100'000'000'000'000'000;
    char digits[max_digits + 1];
    int count = 0;
    bool sticky = false;
    long long point = 0;  // value = 0.digits * 10^(point + exponent)
    long long exponent = 0;
    bool exponent_negative = false;
    bool negative = false;

    void significant(char c) {
        if (count < max_digits) digits[count++] = c;
        else if (c != '0') sticky = true;
    }
    void int_digit(char c) {
        if (count == 0 && c == '0') return;
        significant(c);
        if (point < exp_limit) ++point;
    }
    void frac_digit(char c) {
        if (count == 0 && c == '0') {
            if (point > -exp_limit) --point;
            return;
        }
        significant(c);
    }
    void exp_digit(char c) {
        if (exponent < exp_limit) exponent = exponent * 10 + (c - '0');
    }
    double value() {
        double zero = negative ? -0.0 : 0.0;
        if (count == 0) return zero;
        long long e = point + (exponent_negative ? -exponent : exponent);
        char text[max_digits + 40];
        char* p = text;
        *p++ = '0';
        *p++ = '.';
        std::memcpy(p, digits, static_cast<std::size_t>(count));
        p += count;
        if (sticky) *p++ = '1';
        *p++ = 'e';
        p = std::to_chars(p, text + sizeof text, e).ptr;
        double d = 0;
        auto [end, ec] = std::from_chars(text, p, d);
        assert(end == p);  // the text was made here, a number from end to end
        (void)end;
        if (ec == std::errc::result_out_of_range) {
            // from_chars leaves d untouched when out of range; the C library's
            // answer is an infinity for overflow and a zero for underflow.
            d = e > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
        return negative ? -d : d;
    }
};

// One pass over the longest number prefix of [p, e), where *e is the NUL
// mark after the buffered bytes; with Comma, a "," may stand for the point.
// A number of at most 19 digits whose significand fits 53 bits and whose
// power of ten is within 22 is an exact double times or over an exact double:
// the one IEEE operation rounds it correctly, so it needs no general
// conversion.
template <bool Comma>
FloatScan scan_float(const char* p, const char* e) {
    FloatScan r{0, true, false, 0.0};
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    std::uint64_t significand = 0;
    const char* int_start = q;
    while (digit(*q)) significand = significand * 10 + static_cast<unsigned>(*q++ - '0');
    long digits = q - int_start;
    long scale = 0;
    if (*q == '.' || (Comma && *q == ',')) {
        const char* frac = ++q;
        while (digit(*q)) significand = significand * 10 + static_cast<unsigned>(*q++ - '0');
        digits += q - frac;
        scale = -(q - frac);
    }
    if (digits == 0) {
        r.open = q == e;  // "", "-" or "." so far: more input may make it a number
        return r;
    }
    r.length = static_cast<std::size_t>(q - p);
    if (*q == 'e' || *q == 'E') {
        const char* x = q + 1;
        bool exp_negative = false;
        if (*x == '+' || *x == '-') exp_negative = *x++ == '-';
        const char* exp_digits = x;
        long exponent = 0;
        for (; digit(*x); ++x)
            if (exponent < 100000) exponent = exponent * 10 + (*x - '0');
        r.open = x == e;  // the exponent may go on, or get its first digit
        if (x != exp_digits) {  // an "e" without digits is not part of the number
            r.length = static_cast<std::size_t>(x - p);
            scale += exp_negative ? -exponent : exponent;
        }
    } else {
        r.open = q == e;
    }
    if (digits <= 19 && significand <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
        double d = static_cast<double>(significand);
        d = scale < 0 ? d / exact_powers_of_ten[-scale] : d * exact_powers_of_ten[scale];
        r.value = negative ? -d : d;
        r.exact = true;
    }
    return r;
}

// [p, e) is a number that scan_float measured.
double to_double(const char* p, const char* e) {
    bool plus = *p == '+';
    const char* start = plus ? p + 1 : p;
    double d = 0;
    auto [end, ec] = std::from_chars(start, e, d);
    if (end == e && ec == std::errc()) return d;
    // Out of range, or a decimal comma that from_chars stops at: the bounded
    // decimal reads it, and decides the direction of a number out of range.
    Decimal dec;
    const char* q = p;
    if (*q == '+' || *q == '-') dec.negative = *q++ == '-';
    while (q < e && digit(*q)) dec.int_digit(*q++);
    if (q < e && (*q == '.' || *q == ','))
        for (++q; q < e && digit(*q); ++q) dec.frac_digit(*q);
    if (q < e) {  // exponent
        ++q;
        if (*q == '+' || *q == '-') dec.exponent_negative = *q++ == '-';
        for (; q < e; ++q) dec.exp_digit(*q);
    }
    return dec.value();
}

// Returns the byte k places ahead of reader.pos (k small), or -1 at the end of input.
int peek_at(BufferedReader& in, std::size_t k) {
    while (buffered(in) <= k)
        if (fill(in) == 0) return -1;
    return static_cast<unsigned char>(in.pos[k]);
}

// A number too long for the buffer: read it byte by byte into a bounded Decimal.
// Called at a valid number that fills the whole buffer.
double read_long_float(BufferedReader& in, bool comma) {
    Decimal dec;
    int c = peek_at(in, 0);
    if (c == '+' || c == '-') {
        dec.negative = c == '-';
        ++in.pos;
        c = peek_at(in, 0);
    }
    while (c >= 0 && digit(static_cast<char>(c))) {
        dec.int_digit(static_cast<char>(c));
        ++in.pos;
        c = peek_at(in, 0);
    }
    if (c == '.' || (comma && c == ',')) {
        ++in.pos;
        c = peek_at(in, 0);
        while (c >= 0 && digit(static_cast<char>(c))) {
            dec.frac_digit(static_cast<char>(c));
            ++in.pos;
            c = peek_at(in, 0);
        }
    }
    if (c == 'e' || c == 'E') {
        // The exponent counts only if digits follow; otherwise the "e" stays unread.
        int s = peek_at(in, 1);
        std::size_t first = (s == '+' || s == '-') ? 2 : 1;
        int d = peek_at(in, first);
        if (d >= 0 && digit(static_cast<char>(d))) {
            dec.exponent_negative = s == '-';
            in.pos += first;
            c = peek_at(in, 0);
            while (c >= 0 && digit(static_cast<char>(c))) {
                dec.exp_digit(static_cast<char>(c));
                ++in.pos;
                c = peek_at(in, 0);
            }
        }
    }
    return dec.value();
}

// Bytes that fill the record lines of scenes and worlds: digits, signs,
// points, colons, commas, brackets and the letters of "Vertex", "Face" and
// the labels. seek_past hunts for the first keyword byte outside this set, so
// that a search across a long run of records meets few false starts. With
// "o" and "i" (of the "Smoothing:" line after each face of many exporters,
// and of "Material:") and "O" in the set, "object:" and "Object:" are both
// hunted by their "b", in one search, and "Vertices:" and "Faces:" by their
// "s", which no vertex, face or smoothing line holds.
constexpr auto common_in_records = [] {
    std::array<bool, 256> t{};
    for (char c : std::string_view("0123456789+-.,:[]eEVrtxXYZFacABCoOi")) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

std::size_t anchor_of(std::string_view keyword) {
    for (std::size_t i = 0; i < keyword.size(); ++i)
        if (!common_in_records[static_cast<unsigned char>(keyword[i])]) return i;
    return 0;
}

// Moves to the start of the next token equal to one of the keywords and
// returns which, or -1 at the end of input (the stream then failed). Each
// keyword is hunted by its own anchor byte; the earliest place where any of
// them could start is looked at first.
// Every record of a scene is found this way: one keyword and no braces is
// its own instance, with none of the work for the general case.
template <std::size_t N, bool BraceBounded>
int seek_any(const std::array<std::string_view, N>& keywords, TokenStream& s) {
    if (s.failed) return -1;
    // Whether a byte ends the token before or after the keyword.
    auto bound = [](char c) { return blank(c) || (BraceBounded && (c == '{' || c == '}')); };
    BufferedReader& in = s.reader;
    std::array<std::size_t, N> k;
    std::array<bool, N> hunted;  // false where an earlier keyword has the same anchor
    std::size_t max_len = 0, max_k = 0;
    for (std::size_t i = 0; i < N; ++i) {
        assert(!keywords[i].empty() && keywords[i].size() <= max_keyword);
        k[i] = anchor_of(keywords[i]);
        hunted[i] = true;
        for (std::size_t j = 0; j < i; ++j)
            if (k[j] == k[i] && keywords[j][k[j]] == keywords[i][k[i]]) hunted[i] = false;
        max_len = std::max(max_len, keywords[i].size());
        max_k = std::max(max_k, k[i]);
    }
    bool at_start = true;  // whether reader.pos may begin a token
    // Moves reader.pos forward to t, keeping at_start true to the bytes.
    auto advance = [&](const char* t) {
        if (t > in.pos) at_start = bound(t[-1]);
        in.pos = t;
    };
    for (;;) {
        // A token that starts at or after pos has its anchor at or after pos + k.
        const char* t = nullptr;
        if constexpr (N == 1) {
            if (buffered(in) > k[0]) {
                auto* c = static_cast<const char*>(std::memchr(in.pos + k[0], keywords[0][k[0]], buffered(in) - k[0]));
                if (c != nullptr) t = c - k[0];
            }
        } else {
            for (std::size_t i = 0; i < N; ++i) {
                if (!hunted[i] || buffered(in) <= k[i]) continue;
                // Only a start before the best so far matters.
                const char* limit = t != nullptr ? std::min(t + k[i], in.end) : in.end;
                if (limit <= in.pos + k[i]) continue;
                auto* c = static_cast<const char*>(std::memchr(in.pos + k[i], keywords[i][k[i]],
                                                               static_cast<std::size_t>(limit - (in.pos + k[i]))));
                if (c != nullptr) t = c - k[i];
            }
        }
        if (t == nullptr) {
            // Only a token starting in the last bytes may still match.
            if (buffered(in) > max_k) advance(in.end - max_k);
            if (fill(in) == 0) {
                in.pos = in.end;  // too short to hold a keyword: all of it is passed
                s.failed = true;
                return -1;
            }
            continue;
        }
        bool starts = t == in.pos ? at_start : bound(t[-1]);
        if (starts) {
            std::size_t avail = static_cast<std::size_t>(in.end - t);
            if (avail <= max_len && !in.eof && !in.error) {
                // Not enough to see the whole token and its end: keep t, read more.
                advance(t);
                if (fill(in) == 0 && !in.eof && !in.error) {
                    s.failed = true;
                    return -1;
                }
                continue;
            }
            for (std::size_t i = 0; i < N; ++i) {
                std::size_t len = keywords[i].size();
                if (avail >= len && std::memcmp(t, keywords[i].data(), len) == 0 && (avail == len || bound(t[len]))) {
                    in.pos = t;
                    return static_cast<int>(i);
                }
            }
        }
        advance(t);
        at_start = bound(*t);  // a token byte, unless a brace that bounds
        in.pos = t + 1;
    }
}

// read_float for one kind of delimiters, fixed when compiled: one function
// each, as small as the general one was before delimiters.
template <Delimiters D>
bool read_float_in(TokenStream& s, float& out) {
    constexpr bool comma = D == Delimiters::blanks;
    BufferedReader& in = s.reader;
    if (s.failed) return false;
    while (blank(*in.pos)) ++in.pos;
    if (in.pos == in.end && !skip_blanks(in)) return fail(s);
    for (;;) {
        FloatScan f = scan_float<comma>(in.pos, in.end);
        if (f.open && !in.eof && !in.error) {
            if (in.pos == in.buf.get() && in.end == in.buf.get() + in.capacity) {
                double v = read_long_float(in, comma);
                int next = peek_at(in, 0);
                if (next >= 0 && !ends_number(static_cast<char>(next), D)) return fail(s);
                out = static_cast<float>(v);
                return true;
            }
            fill(in);
            continue;
        }
        if (f.length == 0) return fail(s);
        const char* after = in.pos + f.length;
        // The NUL mark at the end is no delimiter: the end of input ends a number too.
        if (!ends_number(*after, D) && after != in.end) {
            in.pos = after;
            return fail(s);
        }
        // Two roundings, decimal to double to float, as the format has always done.
        out = static_cast<float>(f.exact ? f.value : to_double(in.pos, after));
        in.pos = after;
        return true;
    }
}

}  // namespace

FloatScan scan_number(const char* p, const char* e) { return scan_float<false>(p, e); }

bool seek_past(std::string_view keyword, TokenStream& s, bool brace_bounded) {
    int found = brace_bounded ? seek_any<1, true>({keyword}, s) : seek_any<1, false>({keyword}, s);
    if (found < 0) return false;
    s.reader.pos += keyword.size();
    return true;
}

int seek_past_any(std::span<const std::string_view> keywords, TokenStream& s, bool brace_bounded) {
    int found = -1;
    auto at = [&keywords](std::size_t i) { return keywords[i]; };
    switch (keywords.size() * 2 + brace_bounded) {
    case 2: return seek_past(keywords[0], s) ? 0 : -1;  // seek_past's own instance stays inline there
    case 3: return seek_past(keywords[0], s, true) ? 0 : -1;
    case 4: found = seek_any<2, false>({at(0), at(1)}, s); break;
    case 5: found = seek_any<2, true>({at(0), at(1)}, s); break;
    case 6: found = seek_any<3, false>({at(0), at(1), at(2)}, s); break;
    case 8: found = seek_any<4, false>({at(0), at(1), at(2), at(3)}, s); break;
    default: assert(false && "one to four keywords, two with braces");
    }
    if (found >= 0) s.reader.pos += keywords[static_cast<std::size_t>(found)].size();
    return found;
}

bool seek_past_before(std::string_view keyword, std::span<const std::string_view> stops, TokenStream& s) {
    int found = -1;
    switch (stops.size()) {
    case 1: found = seek_any<2, false>({keyword, stops[0]}, s); break;
    case 2: found = seek_any<3, false>({keyword, stops[0], stops[1]}, s); break;
    default: assert(false && "one or two stops");
    }
    if (found == 0) s.reader.pos += keyword.size();
    return found == 0;
}


bool read_token(TokenStream& s, std::string& out) {
    BufferedReader& in = s.reader;
    out.clear();
    if (s.failed || !skip_blanks(in)) return fail(s);
    for (;;) {
        const char* p = in.pos;
        while (p < in.end && !blank(*p)) ++p;
        out.append(in.pos, p);
        in.pos = p;
        if (p < in.end || fill(in) == 0) return true;
    }
}

bool detail::skip_token_slow(TokenStream& s) {
    if (s.failed || !skip_blanks(s.reader)) return fail(s);
    skip_nonblanks(s.reader);
    return true;
}

NumberStatus detail::read_whole_slow(TokenStream& s, std::uint32_t& out, Delimiters d) {
    BufferedReader& in = s.reader;
    if (s.failed) return NumberStatus::missing;
    if (!skip_blanks(in) || !digit(*in.pos)) {
        fail(s);
        return NumberStatus::missing;
    }
    std::uint64_t v = 0;
    for (;;) {
        const char* p = in.pos;
        for (; p < in.end && digit(*p); ++p) {
            v = v * 10 + static_cast<unsigned>(*p - '0');
            if (v > 0xffffffffu) {
                in.pos = p;  // the digit that takes it out of range
                fail(s);
                return NumberStatus::malformed;
            }
        }
        in.pos = p;
        if (p < in.end || fill(in) == 0) break;
    }
    if (in.pos < in.end && !ends_number(*in.pos, d)) {
        fail(s);
        return NumberStatus::malformed;
    }
    out = static_cast<std::uint32_t>(v);
    return NumberStatus::ok;
}

bool detail::read_literal_slow(TokenStream& s, std::string_view text) {
    BufferedReader& in = s.reader;
    if (s.failed || !skip_blanks(in)) return fail(s);
    while (buffered(in) < text.size() && fill(in) > 0) {
    }
    if (buffered(in) < text.size() || std::memcmp(in.pos, text.data(), text.size()) != 0) return fail(s);
    in.pos += text.size();
    return true;
}

bool detail::read_float_blanks(TokenStream& s, float& out) { return read_float_in<Delimiters::blanks>(s, out); }

bool detail::read_float_list(TokenStream& s, float& out) { return read_float_in<Delimiters::list>(s, out); }

bool detail::read_char_slow(TokenStream& s, char& out) {
    if (s.failed || !skip_blanks(s.reader)) return fail(s);
    out = *s.reader.pos++;
    return true;
}

std::string_view peek_token(TokenStream& s) {
    BufferedReader& in = s.reader;
    if (s.failed || !skip_blanks(in)) return {};
    while (buffered(in) <= max_peek && fill(in) > 0) {
    }
    const char* p = in.pos;
    const char* limit = in.pos + std::min(buffered(in), max_peek + 1);
    while (p < limit && !blank(*p)) ++p;
    return {in.pos, static_cast<std::size_t>(p - in.pos)};
}

int detail::peek_nonblank_slow(TokenStream& s) {
    if (s.failed || !skip_blanks(s.reader)) return -1;
    return static_cast<unsigned char>(*s.reader.pos);
}

namespace {

// How many bytes of [p, e) equal c, eight at a time: the lists counted are
// most of a world's bytes.
std::uint32_t count_byte(const char* p, const char* e, char c) {
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fu;
    const std::uint64_t pattern = 0x0101010101010101u * static_cast<unsigned char>(c);
    std::uint32_t n = 0;
    for (; e - p >= 8; p += 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        v ^= pattern;
        // 0x80 in exactly the bytes of v that are zero; the multiply adds
        // those bits up in the top byte (no popcnt instruction is assumed).
        std::uint64_t zero = ~(((v & low7) + low7) | v | low7);
        n += static_cast<std::uint32_t>(((zero >> 7) * 0x0101010101010101u) >> 56);
    }
    for (; p < e; ++p) n += *p == c;
    return n;
}

}  // namespace

std::uint32_t count_until(TokenStream& s, char stop, char counted, char watched, bool* seen) {
    BufferedReader& in = s.reader;
    std::uint32_t n = 0;
    if (s.failed) return n;
    for (;;) {
        auto* hit = static_cast<const char*>(std::memchr(in.pos, stop, buffered(in)));
        const char* limit = hit != nullptr ? hit : in.end;
        n += count_byte(in.pos, limit, counted);
        if (seen != nullptr && !*seen && std::memchr(in.pos, watched, static_cast<std::size_t>(limit - in.pos)))
            *seen = true;
        if (hit != nullptr) {
            in.pos = hit + 1;
            return n;
        }
        in.pos = in.end;
        if (fill(in) == 0) {
            fail(s);
            return n;
        }
    }
}

}  // namespace meshpack
