#include "world_tokens.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <unistd.h>

#include "token_scanner.hpp"

namespace meshpack {

namespace {

// Moves the unread bytes to the front and reads once more; the number of
// bytes added, 0 at the end of input, on an error or with a full buffer.
std::size_t refill(WorldReader& r) {
    if (r.eof || r.error_number != 0) return 0;
    char* b = r.buf.get();
    std::size_t unread = static_cast<std::size_t>(r.end - r.pos);
    if (r.pos != b) {
        r.base += static_cast<std::uint64_t>(r.pos - b);
        std::memmove(b, r.pos, unread);
        r.pos = b;
        r.end = b + unread;
        *r.end = '\0';
    }
    std::size_t room = r.capacity - unread;
    if (room == 0) return 0;
    for (;;) {
        ssize_t n = ::pread(r.fd, r.end, room, static_cast<off_t>(r.base + unread));
        if (n > 0) {
            r.end += n;
            *r.end = '\0';
            return static_cast<std::size_t>(n);
        }
        if (n == 0) {
            r.eof = true;
            return 0;
        }
        if (errno != EINTR) {
            r.error_number = errno;
            return 0;
        }
    }
}

// Skips separators and comments. Returns false at the end of input.
bool skip_separators(WorldReader& r) {
    for (;;) {
        char* p = r.pos;
        while (kind_of(*p) == Byte::separator) ++p;
        r.pos = p;
        if (*p == '#') {
            // A comment runs to LF or CR, which the next round skips.
            while (*p != '\n' && *p != '\r') {
                if (*p == '\0' && p == r.end) {
                    r.pos = p;
                    if (refill(r) == 0) return false;
                    p = r.pos;
                    continue;
                }
                ++p;
            }
            r.pos = p;
            continue;
        }
        if (p != r.end) return true;
        if (refill(r) == 0) return false;
    }
}

// A string from its opening quote; backslash escapes the next byte.
TokenKind skip_string(WorldReader& r) {
    char* p = r.pos + 1;
    for (;;) {
        if (p == r.end) {
            r.pos = p;
            if (refill(r) == 0) return TokenKind::open_string;
            p = r.pos;
            continue;
        }
        if (*p == '"') {
            r.pos = p + 1;
            return TokenKind::string;
        }
        if (*p == '\\') {
            if (p + 1 == r.end) {
                // Keep the backslash so that the escaped byte is read with it.
                r.pos = p;
                if (refill(r) == 0 || r.end - r.pos < 2) return TokenKind::open_string;
                p = r.pos;
            }
            p += 2;
            continue;
        }
        ++p;
    }
}

}  // namespace

WorldReader::WorldReader(int fd_, std::size_t cap)
    : fd(fd_), buf(new char[cap + 8]()), capacity(cap), pos(buf.get()), end(buf.get()) {
    buf[0] = '\0';
}

void jump_to(WorldReader& r, std::uint64_t at) {
    std::uint64_t held = static_cast<std::uint64_t>(r.end - r.buf.get());
    if (at >= r.base && at - r.base <= held) {
        r.pos = r.buf.get() + (at - r.base);
        return;
    }
    r.base = at;
    r.pos = r.end = r.buf.get();
    *r.end = '\0';
    r.eof = false;
}

Token next_token(WorldReader& r) {
    Token t;
    if (!skip_separators(r)) {
        t.at = offset(r);
        return t;
    }
    t.at = offset(r);
    switch (*r.pos) {
    case '{': ++r.pos; t.kind = TokenKind::open_brace; return t;
    case '}': ++r.pos; t.kind = TokenKind::close_brace; return t;
    case '[': ++r.pos; t.kind = TokenKind::open_bracket; return t;
    case ']': ++r.pos; t.kind = TokenKind::close_bracket; return t;
    case '"': t.kind = skip_string(r); return t;
    default: break;
    }
    std::size_t len = 0;  // word bytes from r.pos
    for (;;) {
        char* p = r.pos + len;
        for (Byte k; (k = kind_of(*p)) == Byte::word || (k == Byte::nul && p != r.end);) ++p;
        len = static_cast<std::size_t>(p - r.pos);
        if (p != r.end) break;  // a separator or a token of its own ends the word
        if (len == r.capacity) {
            t.kind = TokenKind::too_long;
            return t;
        }
        if (refill(r) == 0) break;  // the input ends with the word
    }
    t.kind = TokenKind::word;
    t.text = {r.pos, len};
    r.pos += len;
    return t;
}

const char* plain_coordinate(const char* p, const char* end, float& out) {
    FloatScan f = scan_number(p, end);
    const char* after = p + f.length;
    if (f.length == 0 || f.open || !f.exact || !ends_word(*after)) return nullptr;
    out = static_cast<float>(f.value);
    return after;
}

std::uint64_t count_words(WorldReader& r) {
    // One table look-up and no branch but the stop per byte: 0 for a
    // separator, 1 for a byte of a word, 2 to stop.
    static constexpr auto step = [] {
        std::array<unsigned char, 256> t{};
        for (std::size_t c = 0; c < 256; ++c)
            t[c] = byte_kind[c] == Byte::separator ? 0 : byte_kind[c] == Byte::word ? 1 : 2;
        return t;
    }();
    const char* p = r.pos;
    std::uint64_t words = 0;
    unsigned previous = 0;  // 1 after a byte of a word
    for (;;) {
        unsigned k = step[static_cast<unsigned char>(*p)];
        if (k > 1) break;
        words += k & (previous ^ 1);
        previous = k;
        ++p;
    }
    if (p == r.end && previous == 1) {
        // The word may go on past the buffered bytes: the general reading takes it whole.
        while (p != r.buf.get() && step[static_cast<unsigned char>(p[-1])] == 1) --p;
        --words;
    }
    r.pos = const_cast<char*>(p);
    return words;
}

bool skip_list(WorldReader& r) {
    for (;;) {
        char* p = r.pos;
        while (*p != ']' && *p != '#' && *p != '\0') ++p;
        r.pos = p;
        if (*p == ']') {
            ++r.pos;
            return true;
        }
        if (*p == '#') {
            if (!skip_separators(r)) return false;  // the comment, up to its line end
            continue;
        }
        if (p != r.end) {
            ++r.pos;  // a NUL of the input
            continue;
        }
        if (refill(r) == 0) return false;
    }
}

int peek_byte(WorldReader& r) {
    if (!skip_separators(r)) return -1;
    return static_cast<unsigned char>(*r.pos);
}

std::string_view header_version(WorldReader& r) {
    constexpr std::string_view tag = "#VRML V";
    while (static_cast<std::size_t>(r.end - r.pos) < 64 && refill(r) > 0) {
    }
    std::string_view head(r.pos, static_cast<std::size_t>(r.end - r.pos));
    if (r.base != 0 || r.pos != r.buf.get() || !head.starts_with(tag)) return {};
    std::string_view rest = head.substr(tag.size());
    std::size_t n = 0;
    while (n < rest.size() && kind_of(rest[n]) == Byte::word) ++n;
    return rest.substr(0, n);
}

WordNumber parse_double(std::string_view w, double& out) {
    // [+-] digits [. digits] [e [+-] digits], or the digits after the point only.
    const char* p = w.data();
    const char* e = p + w.size();
    const char* start = p;
    bool negative = false;
    if (p != e && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        start = *p == '+' ? p + 1 : p;
        ++p;
    }
    const char* q = p;
    while (q != e && digit(*q)) ++q;
    std::ptrdiff_t int_digits = q - p;
    std::ptrdiff_t frac_digits = 0;
    const char* first_nonzero = nullptr;  // to tell overflow from underflow
    for (const char* d = p; d != q && first_nonzero == nullptr; ++d)
        if (*d != '0') first_nonzero = d;
    if (q != e && *q == '.') {
        const char* f = ++q;
        while (q != e && digit(*q)) ++q;
        frac_digits = q - f;
    }
    if (int_digits + frac_digits == 0) return WordNumber::not_a_number;
    if (q != e && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q != e && (*q == '+' || *q == '-')) ++q;
        const char* x = q;
        while (q != e && digit(*q)) ++q;
        if (q == x) return WordNumber::not_a_number;
    }
    if (q != e) return WordNumber::not_a_number;
    double d = 0;
    auto [stop, ec] = std::from_chars(start, e, d);
    if (stop != e) return WordNumber::not_a_number;
    if (ec == std::errc::result_out_of_range) {
        // Too large only if the significand has integer digits or a positive
        // exponent brings them; otherwise too small, which rounds to zero.
        bool large = first_nonzero != nullptr;
        const char* x = std::find_if(w.data(), e, [](char c) { return c == 'e' || c == 'E'; });
        if (x != e) large = x[1] != '-';
        if (large) return WordNumber::out_of_range;
        d = 0.0;
    } else if (ec != std::errc()) {
        return WordNumber::not_a_number;
    }
    out = negative ? -std::fabs(d) : d;
    return WordNumber::ok;
}

WordNumber parse_float(std::string_view w, float& out) {
    double d;
    WordNumber s = parse_double(w, d);
    if (s != WordNumber::ok) return s;
    float f = static_cast<float>(d);
    if (std::isinf(f)) return WordNumber::out_of_range;
    out = f;
    return WordNumber::ok;
}

WordNumber parse_index(std::string_view w, std::int64_t& out) {
    const char* p = w.data();
    const char* e = p + w.size();
    bool negative = false;
    if (p != e && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == e) return WordNumber::not_a_number;
    std::int64_t v = 0;
    constexpr std::int64_t cap = std::numeric_limits<std::int64_t>::max() / 10 - 10;
    for (; p != e; ++p) {
        if (!digit(*p)) return WordNumber::not_a_number;
        if (v < cap) v = v * 10 + (*p - '0');  // saturates far beyond any corner number
    }
    out = negative ? -v : v;
    return WordNumber::ok;
}

}  // namespace meshpack
