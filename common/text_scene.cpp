#include "text_scene.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>

namespace meshpack {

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

namespace {

// Digits are made and moved as the bytes of 64-bit words, first digit lowest.
static_assert(std::endian::native == std::endian::little);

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
    // bit_width * log10(2): the length, or one below it (v | 1: no test for 0).
    int guess = (static_cast<int>(std::bit_width(v | 1)) * 1233) >> 12;
    return guess + ((v | 1) >= powers_of_ten_u32[guess]);
}

// The eight digits of v < 10^8, leading zeros included, as the bytes of a
// word in memory order (little-endian): each step splits every lane in two,
// dividing by multiplying, so no digit waits for the one before it.
inline std::uint64_t eight_digits(std::uint32_t v) {
    std::uint64_t merged = (v / 10000) | (std::uint64_t{v % 10000} << 32);
    std::uint64_t hundreds = ((merged * 10486) >> 20) & 0x0000007f0000007fu;  // x / 100 for x < 43699
    std::uint64_t pairs = ((merged - 100 * hundreds) << 16) + hundreds;
    std::uint64_t tens = ((pairs * 103) >> 10) & 0x000f000f000f000fu;  // x / 10 for x < 179
    std::uint64_t digits = tens + ((pairs - 10 * tens) << 8);
    return digits | 0x3030303030303030u;
}

// Writes v, and up to 10 bytes at out whatever its length.
inline char* put_u32(char* out, std::uint32_t v) {
    if (v >= 100000000) {
        std::uint32_t head = v / 100000000;
        v %= 100000000;
        if (head >= 10) put_pair(out, head), out += 2;
        else *out++ = static_cast<char>('0' + head);
        std::uint64_t word = eight_digits(v);
        std::memcpy(out, &word, 8);
        return out + 8;
    }
    int n = decimal_length(v);
    std::uint64_t word = eight_digits(v) >> (8 * (8 - n));  // the leading zeros dropped
    std::memcpy(out, &word, 8);
    return out + n;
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

// A value's six significant digits as an integer, and the decimal exponent of the first.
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

constexpr std::uint64_t powers_of_five[] = {1,         5,          25,         125,         625,          3125,
                                            15625,     78125,      390625,     1953125,     9765625,      48828125,
                                            244140625, 1220703125, 6103515625, 30517578125, 152587890625, 762939453125};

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
            // At e2 = 63, 10^(p+1) = 10^19 still fits 64 bits.
            std::uint64_t next = ten * 10;
            next_from = e2 >= 23 ? (next + (std::uint64_t{1} << (e2 - 23)) - 1) >> (e2 - 23) : next << (23 - e2);
        } else {
            std::uint64_t two = std::uint64_t{1} << -e2, ten = 1;
            while (ten < two) ten *= 10, --p;  // 10^-p >= 2^-e2
            // 10^(p+1) = 1 / (ten / 10); m >= 2^(23-e2) / (ten / 10), rounded up.
            std::uint64_t den = ten / 10, num = std::uint64_t{1} << (23 - e2);
            next_from = (num + den - 1) / den;
        }
        t[static_cast<std::size_t>(e2 - fast_min_e2)] = {
            p, next_from >= (1u << 24) ? 1u << 24 : static_cast<std::uint32_t>(next_from)};
    }
    return t;
}();

// 10^-j as the double nearest it.
constexpr double negative_powers_of_ten[] = {1e0,  1e-1, 1e-2,  1e-3,  1e-4,  1e-5,  1e-6, 1e-7,
                                             1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14};

// Six significant digits of a normal v with fast_min_e2 <= e2 <= fast_max_e2,
// the exact value rounded to nearest, a tie to even: v * 10^(5 - exponent)
// as a quotient and a remainder of integers, the remainder compared with half
// the divisor.
Digits six_digits_by_integers(float v, Binary b) {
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
        up = rest + (q & 1) > std::uint64_t{1} << (shift - 1);
    } else {
        // v / 10^j = m * 2^(e2 - 23 - j) / 5^j, the power of two on whichever
        // side is whole. The quotient of doubles is off by at most one, and
        // the remainder of integers puts it right.
        int j = -k;
        int shift = b.e2 - 23 - j;
        std::uint64_t num = std::uint64_t{b.m} << (shift >= 0 ? shift : 0);
        std::uint64_t den = powers_of_five[j] << (shift >= 0 ? 0 : -shift);
        q = static_cast<std::uint64_t>(static_cast<double>(std::fabs(v)) * negative_powers_of_ten[j]);
        auto rest = static_cast<std::int64_t>(num - q * den);
        if (rest < 0) --q, rest += static_cast<std::int64_t>(den);
        else if (rest >= static_cast<std::int64_t>(den)) ++q, rest -= static_cast<std::int64_t>(den);
        up = 2 * static_cast<std::uint64_t>(rest) + (q & 1) > den;
    }
    q += up;
    if (q == 1000000) q = 100000, ++exponent;  // 999999.5 and up
    return {static_cast<std::uint32_t>(q), exponent};
}

// The first n digits of the scientific text of a positive value
// ("d.ddde+dd"), as an integer, and its exponent; n counts them.
struct SciText {
    std::uint64_t value;
    int count;
    int exponent;
};

SciText parse_scientific(const char* p, const char* e) {
    SciText r{0, 0, 0};
    for (; *p != 'e'; ++p)
        if (*p != '.') r.value = r.value * 10 + static_cast<std::uint64_t>(*p - '0'), ++r.count;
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
    auto value = static_cast<std::uint32_t>(s.value);  // at most nine digits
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

// A word's bytes, first in memory first.
inline std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
inline void store_word(char* p, std::uint64_t w) { std::memcpy(p, &w, 8); }

// Writes the six digits of d (100000 to 999999) in the layout: exponent form
// when the exponent is below -4 or at least 6, plain otherwise, trailing
// zeros dropped. The digits are one word, moved and stored whole: the stores
// reach up to 13 bytes from out whatever the length returned.
inline char* place_six_digits(char* out, Digits d) {
    std::uint64_t digits = eight_digits(d.value) >> 16;  // six digits, then two zero bytes
    // Digits to keep: up to the last byte that is not '0'.
    int n = (63 - std::countl_zero(digits ^ 0x303030303030u)) / 8 + 1;
    int exponent = d.exponent;
    if (exponent >= 0 && exponent < 6) {
        // The first `whole` digits, the point, the others: zeros past n fill the whole part.
        int whole = exponent + 1;
        int cut = 8 * whole;
        std::uint64_t low = whole == 6 ? digits : digits & ((std::uint64_t{1} << cut) - 1);
        std::uint64_t high = whole == 6 ? 0 : (digits >> cut) << (cut + 8);
        store_word(out, low | (std::uint64_t{'.'} << cut) | high);
        return out + (n > whole ? n + 1 : whole);
    }
    if (exponent < 0 && exponent >= -4) {
        store_word(out, load_word("0.000000"));
        char* p = out + 1 - exponent;  // after "0." and the zeros
        store_word(p, digits);
        return p + n;
    }
    store_word(out, (digits & 0xff) | (std::uint64_t{'.'} << 8) | ((digits >> 8) << 16));
    char* p = out + n + (n > 1);
    p[0] = 'e';
    p[1] = exponent < 0 ? '-' : '+';
    put_pair(p + 2, static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent));  // at most 38
    return p + 4;
}

// Whether the packers' reading of the text gives v: the decimal to the
// nearest double (from_chars rounds correctly, as their scanner does), then
// that to the nearest float.
bool reads_back(const char* first, const char* last, float v) {
    double d = 0;
    auto [end, ec] = std::from_chars(first, last, d);
    return ec == std::errc() && end == last &&
           std::bit_cast<std::uint32_t>(static_cast<float>(d)) == std::bit_cast<std::uint32_t>(v);
}

bool reads_back(const SciText& c, float v) {
    char text[40];
    char* p = std::to_chars(text, text + 20, c.value).ptr;
    *p++ = 'e';
    p = std::to_chars(p, text + sizeof text, c.exponent - c.count + 1).ptr;
    return reads_back(text, p, v);
}

// Every power of ten up to 10^22 is a double without rounding.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// x * 10^p in at most three roundings for |p| <= 66: a power of ten at a
// time, each of them exact.
double times_power_of_ten(double x, int p) {
    while (p > 22) x *= exact_powers_of_ten[22], p -= 22;
    while (p < -22) x /= exact_powers_of_ten[22], p += 22;
    return p >= 0 ? x * exact_powers_of_ten[p] : x / exact_powers_of_ten[-p];
}

// Whether a positive x below 10^10 * 10^p may lie within half a double
// spacing (2^-53 of x) of a multiple of 10^p. The quotient x / 10^p is below
// 10^10 and within 3 * 2^-53 of itself: with the half spacing, it is within
// 10^10 * 4 * 2^-53 < 5e-6 of the exact one's integer, so 2e-5 rules nothing
// out that could be there.
bool may_lie_on_grid(double x, int p) {
    x = times_power_of_ten(x, -p);
    return std::fabs(x - std::nearbyint(x)) <= 2e-5;
}

SciText shortest_scientific(double a) {
    char sci[40];
    return parse_scientific(sci, std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific).ptr);
}

// The digits of a positive, finite v for format_coord_precise. The shortest
// digits that read back as the float directly, S, are the answer but in two
// ways, both rare (a search over every float found one pair, 0x15ae43fd and
// 0x15ae43fe, and their negatives):
// - The decimal S rounds to a double on the midpoint between v and its
//   neighbour, and that midpoint goes to the even one of them, not v. The
//   digits of the next lengths are tried then, the rounding of v and the
//   numbers either side of it (one of the two holds v between it and the rounding).
// - v is even, so doubles on its midpoints read back as v, and a decimal
//   just outside a midpoint (within half a double spacing) does too: such a
//   decimal is the shortest of that midpoint double, tried when shorter than S.
SciText precise_digits(float v) {
    char sci[24];
    const char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    SciText best = parse_scientific(sci, end);
    if (!reads_back(sci, end, v)) {
        for (int count = best.count;; ++count) {
            char text[40];
            SciText r = parse_scientific(text, std::to_chars(text, text + sizeof text, static_cast<double>(v),
                                                             std::chars_format::scientific, count - 1)
                                                   .ptr);
            // Nine digits are within 5e-9 of v, well inside what reads back as v.
            if (count == 9 || reads_back(r, v)) return r;
            std::uint64_t first = powers_of_ten_u32[count - 1];
            SciText below = r.value > first ? SciText{r.value - 1, count, r.exponent}
                                            : SciText{10 * first - 1, count, r.exponent - 1};
            if (reads_back(below, v)) return below;
            SciText above = r.value + 1 < 10 * first ? SciText{r.value + 1, count, r.exponent}
                                                     : SciText{first, count, r.exponent + 1};
            if (reads_back(above, v)) return above;
        }
    }
    if ((std::bit_cast<std::uint32_t>(v) & 1) == 0) {
        double a = v;
        double midpoints[] = {(a + std::nextafter(v, std::numeric_limits<float>::infinity())) / 2,
                              (a + std::nextafter(v, 0.0f)) / 2};
        // A decimal shorter than S is a multiple of 10^grid (fewer digits in
        // the decade of v and S), or of a tenth of that below the decade.
        int grid = best.exponent - best.count + 2;
        for (double m : midpoints) {
            if (best.count == 1 || !std::isfinite(m)) continue;  // none shorter, or above the largest float
            bool below_decade = times_power_of_ten(m, -best.exponent) < 1 + 0x1p-40;
            if (!may_lie_on_grid(m, grid - below_decade)) continue;
            SciText t = shortest_scientific(m);
            if (t.count < best.count && reads_back(t, v)) best = t;
        }
    }
    return best;
}

// Writes count digits (the first not 0) in the layout of place_six_digits, byte by byte.
char* place_digits(char* out, const SciText& d) {
    char digits[24];
    std::to_chars(digits, digits + sizeof digits, d.value);
    int n = d.count;
    while (n > 1 && digits[n - 1] == '0') --n;
    int exponent = d.exponent;
    if (exponent < -4 || exponent >= 6) {
        *out++ = digits[0];
        if (n > 1) {
            *out++ = '.';
            out = append(out, {digits + 1, static_cast<std::size_t>(n - 1)});
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        put_pair(out, static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent));  // at most 45
        return out + 2;
    }
    if (exponent >= 0) {
        int whole = exponent + 1;
        for (int i = 0; i < whole; ++i) *out++ = i < n ? digits[i] : '0';
        if (n > whole) {
            *out++ = '.';
            out = append(out, {digits + whole, static_cast<std::size_t>(n - whole)});
        }
        return out;
    }
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > exponent; --i) *out++ = '0';
    return append(out, {digits, static_cast<std::size_t>(n)});
}

inline char* put_ordinal(char* out, const Ordinal& ordinal) {
    store_word(out, load_word(ordinal.text));
    store_word(out + 8, load_word(ordinal.text + 8));
    return out + ordinal.size;
}

template <char* (*format)(char*, float)>
void write_vertex_line_with(BufferedWriter& out, const Ordinal& i, const MeshVertex& v) {
    char* p = reserve(out, vertex_line_chars);
    p = append(p, vertex_entry);
    p = put_ordinal(p, i);
    p = append(p, x_label);
    p = format(p, v.x);
    p = append(p, y_label);
    p = format(p, v.y);
    p = append(p, z_label);
    p = format(p, v.z);
    commit(out, p);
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
    if (b.e2 >= fast_min_e2 && b.e2 <= fast_max_e2) {
        *out = '-';
        return place_six_digits(out + std::signbit(v), six_digits_by_integers(v, b));
    }
    if (!std::isfinite(v)) return format_non_finite(out, v);
    if (v == 0) return append(out, std::signbit(v) ? "-0" : "0");
    Digits d;
    if (std::fabs(v) < std::numeric_limits<float>::min() || !six_digits_by_shortest(v, d))
        return format_coord_exact(out, v);
    if (std::signbit(v)) *out++ = '-';
    return place_six_digits(out, d);
}

char* format_coord_precise(char* out, float v) {
    if (!std::isfinite(v)) return format_non_finite(out, v);
    if (v == 0) return append(out, std::signbit(v) ? "-0" : "0");
    if (std::signbit(v)) *out++ = '-';
    return place_digits(out, precise_digits(std::fabs(v)));
}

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

void count_up_carrying(Ordinal& ordinal) {
    std::uint32_t v = ++ordinal.value;
    if (v > std::numeric_limits<std::int32_t>::max() || v == 0) {  // negative, or back to 0
        ordinal.size = static_cast<std::size_t>(put_i32(ordinal.text, static_cast<std::int32_t>(v)) - ordinal.text);
        return;
    }
    std::size_t i = ordinal.size;
    while (i > 0 && ordinal.text[i - 1] == '9') ordinal.text[--i] = '0';
    if (i > 0) {
        ++ordinal.text[i - 1];
        return;
    }
    std::memmove(ordinal.text + 1, ordinal.text, ordinal.size);  // 99 becomes 100
    ordinal.text[0] = '1';
    ++ordinal.size;
}

void write_vertex_line(BufferedWriter& out, const Ordinal& i, const MeshVertex& v) {
    write_vertex_line_with<format_coord>(out, i, v);
}

void write_precise_vertex_line(BufferedWriter& out, const Ordinal& i, const MeshVertex& v) {
    write_vertex_line_with<format_coord_precise>(out, i, v);
}

void write_face_line(BufferedWriter& out, const Ordinal& j, const MeshFace& f) {
    char* p = reserve(out, face_line_chars);
    p = append(p, face_entry);
    p = put_ordinal(p, j);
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
