#include "text_scene.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>

namespace meshpack {

namespace {

// "00" to "99": integers are written two digits at a time.
constexpr auto digit_pairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

inline void put_pair(char* out, std::uint32_t v) { std::memcpy(out, &digit_pairs[2 * v], 2); }

constexpr std::uint32_t powers_of_ten_u32[] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};

inline int decimal_length(std::uint32_t v) {
    // bit_width * log10(2): the length, or one below it.
    int guess = (static_cast<int>(std::bit_width(v)) * 1233) >> 12;
    return guess + ((v | 1) >= powers_of_ten_u32[guess]);
}

inline char* put_u32(char* out, std::uint32_t v) {
    char* end = out + decimal_length(v);
    char* p = end;
    while (v >= 100) {
        p -= 2;
        put_pair(p, v % 100);
        v /= 100;
    }
    if (v >= 10) put_pair(p - 2, v);
    else p[-1] = static_cast<char>('0' + v);
    return end;
}

inline char* put_i32(char* out, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    if (v < 0) {
        *out++ = '-';
        u = 0u - u;
    }
    return put_u32(out, u);
}

char* format_non_finite(char* out, float v) {
    if (std::isnan(v)) return append(out, std::signbit(v) ? "-NaN" : "NaN");
    return append(out, v < 0 ? "-Infinity" : "Infinity");
}

// A value's significant digits, as an integer of six digits or, in the
// precise rendering, of at most nine, and the decimal exponent of the first.
struct Digits {
    std::uint32_t value;
    int exponent;
};

// The float's significand (with its hidden bit) and binary exponent, for
// normal v: |v| = m * 2^(e2 - 23), 2^23 <= m < 2^24.
struct Binary {
    std::uint32_t m;
    int e2;
};

inline Binary binary_of(float v) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    return {(bits & 0x7fffffu) | 0x800000u, static_cast<int>((bits >> 23) & 0xff) - 127};
}

constexpr std::uint64_t powers_of_five[] = {1,           5,           25,           125,          625,
                                            3125,        15625,       78125,        390625,       1953125,
                                            9765625,     48828125,    244140625,    1220703125,   6103515625,
                                            30517578125, 152587890625, 762939453125};

// The integer path's range of binary exponents: from 2^-39 (above 1e-12, so
// a six-digit scaling multiplies by at most 10^17 = 5^17 * 2^17, and m * 5^17
// fits 64 bits) to 2^64 (the value shifted to an integer fits 64 bits).
constexpr int fast_min_e2 = -39;
constexpr int fast_max_e2 = 63;

// For each binary exponent, the decimal exponent of 2^e2 and the least
// significand whose value reaches the next power of ten (2^24: none does).
struct DecadeStep {
    int exponent;
    std::uint32_t next_from;
};

constexpr auto decade_steps = [] {
    std::array<DecadeStep, fast_max_e2 - fast_min_e2 + 1> t{};
    for (int e2 = fast_min_e2; e2 <= fast_max_e2; ++e2) {
        // p: the largest with 10^p <= 2^e2; then the least m with m * 2^(e2-23) >= 10^(p+1).
        int p = 0;
        std::uint64_t next_from = 0;
        if (e2 >= 0) {
            std::uint64_t two = std::uint64_t{1} << e2, ten = 1;
            while (ten <= two / 10) ten *= 10, ++p;
            // 10^(p+1) may be past 2^64 only when e2 = 63, and there it is not: 10^19 < 2^64.
            std::uint64_t next = ten * 10;
            next_from = e2 >= 23 ? (next + (std::uint64_t{1} << (e2 - 23)) - 1) >> (e2 - 23) : next << (23 - e2);
        } else {
            std::uint64_t two = std::uint64_t{1} << -e2, ten = 1;
            while (ten < two) ten *= 10, --p;  // 10^-p >= 2^-e2
            // 10^(p+1) = 1 / (ten / 10); m >= 2^(23-e2) / (ten / 10), rounded up.
            std::uint64_t den = ten / 10, num = std::uint64_t{1} << (23 - e2);
            next_from = (num + den - 1) / den;
        }
        t[static_cast<std::size_t>(e2 - fast_min_e2)] = {p, next_from >= (1u << 24) ? 1u << 24 : static_cast<std::uint32_t>(next_from)};
    }
    return t;
}();

// Six significant digits of a normal v with fast_min_e2 <= e2 <= fast_max_e2,
// the exact value rounded to nearest, a tie to even: v * 10^(5 - exponent)
// as a quotient and a remainder of integers, the remainder compared with half
// the divisor.
Digits six_digits_by_integers(Binary b) {
    const DecadeStep& step = decade_steps[static_cast<std::size_t>(b.e2 - fast_min_e2)];
    int exponent = step.exponent + (b.m >= step.next_from);
    int k = 5 - exponent;
    std::uint64_t q;
    bool up;
    if (k >= 0) {
        // v * 10^k = m * 5^k / 2^shift, shift = 23 - e2 - k, between 4 and 45 here.
        std::uint64_t scaled = b.m * powers_of_five[k];
        int shift = 23 - b.e2 - k;
        q = scaled >> shift;
        std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        std::uint64_t half = std::uint64_t{1} << (shift - 1);
        up = rest > half || (rest == half && (q & 1));
    } else {
        // v / 10^j = m * 2^(e2 - 23 - j) / 5^j, the power of two on whichever side is whole.
        int j = -k;
        int shift = b.e2 - 23 - j;
        std::uint64_t num = b.m, den = powers_of_five[j];
        if (shift >= 0) num <<= shift;
        else den <<= -shift;
        q = num / den;
        std::uint64_t rest = num % den;
        up = 2 * rest > den || (2 * rest == den && (q & 1));
    }
    q += up;
    if (q == 1000000) q = 100000, ++exponent;  // 999999.5 and up
    return {static_cast<std::uint32_t>(q), exponent};
}

// The first n digits of the scientific text of a positive value
// ("d.ddde+dd"), as an integer, and its exponent; n counts them.
struct SciText {
    std::uint32_t value;
    int count;
    int exponent;
};

SciText parse_scientific(const char* p, const char* e) {
    SciText r{0, 0, 0};
    for (; *p != 'e'; ++p)
        if (*p != '.') r.value = r.value * 10 + static_cast<std::uint32_t>(*p - '0'), ++r.count;
    ++p;
    bool negative = *p++ == '-';
    for (; p < e; ++p) r.exponent = r.exponent * 10 + (*p - '0');
    if (negative) r.exponent = -r.exponent;
    return r;
}

// Rounds the shortest round-trip digits of v (to_chars of the float) instead
// of the exact binary value. Why that is exact, with x the exact value of v
// and S its shortest digits:
// - S has at most 6 digits and v is normal: a float's spacing is below 1.2e-7
//   of its value, a 6-digit step at least 1e-6 of it, and |S - x| is at most
//   half a spacing, so S is the 6-digit value nearest x.
// - S has 7 or more digits: a rounding boundary (a 7-digit number ending in 5)
//   lying between x and S, or equal to x, would be a shorter or closer
//   round-trip form than S. So x and S round alike, unless S is the boundary
//   itself: 7 digits ending in 5, which only the exact value can decide.
// Returns false for those ties. Used outside the integer path's range only.
bool six_digits_by_shortest(float v, Digits& out) {
    char sci[24];
    const char* end = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific).ptr;
    SciText s = parse_scientific(sci, end);
    std::uint32_t value = s.value;
    int exponent = s.exponent;
    if (s.count > 6) {
        std::uint32_t drop = powers_of_ten_u32[s.count - 6];
        std::uint32_t rest = value % drop;
        value /= drop;
        if (rest == drop / 2) return false;
        // Above half: a 5 first has non-zero digits after it, the shortest form having no trailing zeros.
        if (rest > drop / 2 && ++value == 1000000) value = 100000, ++exponent;  // 999999.7 becomes 1e+06
    } else {
        value *= powers_of_ten_u32[6 - s.count];
    }
    out = {value, exponent};
    return true;
}

// Eight digit characters of a six-digit value, two zeros after them, and how
// many count once trailing zeros are dropped.
struct DigitText {
    char text[16];
    int count;
};

inline DigitText six_digit_text(std::uint32_t q) {
    DigitText d;
    std::uint32_t high = q / 10000, rest = q % 10000;
    std::uint32_t middle = rest / 100, low = rest % 100;
    put_pair(d.text, high);
    put_pair(d.text + 2, middle);
    put_pair(d.text + 4, low);
    std::memcpy(d.text + 6, "0000000000", 10);
    int n = low != 0 ? 6 : middle != 0 ? 4 : 2;
    d.count = n - (d.text[n - 1] == '0');
    return d;
}

// Writes the digits in the layout: exponent form when the exponent is below
// -4 or at least 6, plain otherwise. Stores whole 8-byte words, so it may
// write up to 15 bytes at out whatever the length it returns (the digits
// text holds zeros after its digits, up to 16 bytes).
inline char* place_digits(char* out, const char* digits, int n, int exponent) {
    if (exponent < -4 || exponent >= 6) {
        out[0] = digits[0];
        char* p = out + 1;
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, digits + 1, 8);
            p += n - 1;
        }
        p[0] = 'e';
        p[1] = exponent < 0 ? '-' : '+';
        put_pair(p + 2, static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent));  // at most 45
        return p + 4;
    }
    if (exponent >= 0) {
        int whole = exponent + 1;  // digits before the point, zeros where the digits have ended
        std::memcpy(out, digits, 8);
        if (n <= whole) return out + whole;
        out[whole] = '.';
        std::memcpy(out + whole + 1, digits + whole, 8);
        return out + n + 1;
    }
    std::memcpy(out, "0.000000", 8);
    char* p = out + 1 - exponent;  // after "0." and the zeros
    std::memcpy(p, digits, 8);
    return p + n;
}

// The six-digit rendering of a finite, non-zero v whose digits were found.
inline char* place_six_digits(char* out, float v, Digits d) {
    if (std::signbit(v)) *out++ = '-';
    DigitText t = six_digit_text(d.value);
    return place_digits(out, t.text, t.count, d.exponent);
}

}  // namespace

char* format_coord_exact(char* out, float v) {
    if (!std::isfinite(v)) return format_non_finite(out, v);
    // to_chars with a precision rounds the exact binary value, like printf's %g.
    return std::to_chars(out, out + max_coord_chars, static_cast<double>(v), std::chars_format::general, 6).ptr;
}

// Normal values from 2^-39 to 2^64 take the integer path; other normal values
// round their shortest digits; ties of those and subnormals take the exact path.
char* format_coord(char* out, float v) {
    Binary b = binary_of(v);
    if (b.e2 >= fast_min_e2 && b.e2 <= fast_max_e2) return place_six_digits(out, v, six_digits_by_integers(b));
    if (!std::isfinite(v)) return format_non_finite(out, v);
    if (v == 0) return append(out, std::signbit(v) ? "-0" : "0");
    Digits d;
    if (std::fabs(v) < std::numeric_limits<float>::min() || !six_digits_by_shortest(v, d))
        return format_coord_exact(out, v);
    return place_six_digits(out, v, d);
}

// The longest line of each kind, reserved whole before it is written.
constexpr std::size_t object_header_chars = named_object.size() + 2 + object_name.size() + 1 + tri_mesh.size() +
                                            vertices_label.size() + max_int_chars + faces_label.size() + max_int_chars +
                                            vertex_list_heading.size();
constexpr std::size_t vertex_line_chars = vertex_entry.size() + max_int_chars + x_label.size() + y_label.size() +
                                          z_label.size() + 3 * max_coord_chars;
constexpr std::size_t face_line_chars = face_entry.size() + a_label.size() + b_label.size() + c_label.size() +
                                        4 * max_int_chars;
constexpr std::size_t max_line_chars = 128;
static_assert(object_header_chars <= max_line_chars && vertex_line_chars <= max_line_chars &&
              face_line_chars <= max_line_chars);
static_assert(max_line_chars <= default_buffer_size);

void write_object_header(BufferedWriter& out, const MeshHeader& h) {
    char* p = reserve(out, object_header_chars);
    p = append(p, named_object);
    *p++ = '"';
    p = append(p, object_name);
    *p++ = '"';
    *p++ = '\n';
    p = append(p, tri_mesh);
    p = append(p, vertices_label);
    p = put_u32(p, h.vertex_count);
    p = append(p, faces_label);
    p = put_u32(p, h.face_count);
    p = append(p, vertex_list_heading);
    commit(out, p);
}

void write_vertex_line(BufferedWriter& out, std::int32_t i, const MeshVertex& v) {
    char* p = reserve(out, vertex_line_chars);
    p = append(p, vertex_entry);
    p = put_i32(p, i);
    p = append(p, x_label);
    p = format_coord(p, v.x);
    p = append(p, y_label);
    p = format_coord(p, v.y);
    p = append(p, z_label);
    p = format_coord(p, v.z);
    commit(out, p);
}

void write_face_line(BufferedWriter& out, std::int32_t j, const MeshFace& f) {
    char* p = reserve(out, face_line_chars);
    p = append(p, face_entry);
    p = put_i32(p, j);
    p = append(p, a_label);
    p = put_u32(p, f.a);
    p = append(p, b_label);
    p = put_u32(p, f.b);
    p = append(p, c_label);
    p = put_u32(p, f.c);
    commit(out, p);
}

char* format_u32(char* out, std::uint32_t v) { return put_u32(out, v); }

char* format_i32(char* out, std::int32_t v) { return put_i32(out, v); }

}  // namespace meshpack
