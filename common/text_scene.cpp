#include "text_scene.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>

namespace meshpack {

namespace {

char* format_non_finite(char* out, float v) {
    if (std::isnan(v)) return append(out, std::signbit(v) ? "-NaN" : "NaN");
    return append(out, v < 0 ? "-Infinity" : "Infinity");
}

// Six significant digits of a value, as a digit string and its decimal exponent.
struct SixDigits {
    char digits[12];
    int count;     // significant digits, trailing zeros dropped
    int exponent;  // of the first digit
};

// Powers of ten that are exact doubles.
constexpr double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

// For 2^-23 <= a < 1e6: a times 10^k with k <= 12 is exact in double (24
// significant bits of a, at most 28 of 5^12), so rounding the scaled value to
// an integer rounds the exact value itself, ties to even included.
bool six_digits_by_scaling(float v, SixDigits& out) {
    double a = std::fabs(static_cast<double>(v));
    int binary_exponent = static_cast<int>((std::bit_cast<std::uint32_t>(v) >> 23) & 0xff) - 127;
    if (binary_exponent < -23 || a >= 1e6) return false;
    // floor(binary_exponent * log10 2) + 1: the decimal exponent, or one above it.
    int high = ((binary_exponent * 1233) >> 12) + 1;
    int k = high > 5 ? 0 : 5 - high;
    double scaled = a * powers_of_ten[k];
    if (scaled < 1e5) scaled *= 10, ++k;
    // Adding and taking away 2^52 rounds to an integer, ties to even.
    double rounded = (scaled + 4503599627370496.0) - 4503599627370496.0;
    auto n = static_cast<std::uint32_t>(rounded);
    int exponent = 5 - k;
    if (n == 1000000) n = 100000, ++exponent;  // 999999.5 and up
    for (int i = 5; i >= 0; --i, n /= 10) out.digits[i] = static_cast<char>('0' + n % 10);
    out.count = 6;
    out.exponent = exponent;
    return true;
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
// Returns false for those ties.
bool six_digits_by_shortest(float v, SixDigits& out) {
    // "d.ddddddde+dd" of |v|: up to 9 digits, and a normal float's decimal
    // exponent always takes exactly two digits.
    char sci[24];
    const char* e = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific).ptr - 4;
    int exp = (e[2] - '0') * 10 + (e[3] - '0');
    if (e[1] == '-') exp = -exp;
    // The first digit moves onto the point (or the "e"), so the digits follow one another.
    char* digits = sci + 1;
    int n = e == digits ? 1 : static_cast<int>(e - digits);
    digits[0] = sci[0];

    if (n > 6) {
        if (n == 7 && digits[6] == '5') return false;
        // A 5 here has non-zero digits after it (the shortest form has no
        // trailing zeros), so it is above the tie.
        bool up = digits[6] >= '5';
        n = 6;
        if (up) {
            while (n > 0 && digits[n - 1] == '9') --n;
            if (n == 0) {  // 999999.7 becomes 1e+06
                digits[n++] = '1';
                ++exp;
            } else {
                ++digits[n - 1];
            }
        }
    }
    std::memcpy(out.digits, digits, static_cast<std::size_t>(n));
    out.count = n;
    out.exponent = exp;
    return true;
}

}  // namespace

char* format_coord_exact(char* out, float v) {
    if (!std::isfinite(v)) return format_non_finite(out, v);
    // to_chars with a precision rounds the exact binary value, like printf's %g.
    return std::to_chars(out, out + max_coord_chars, static_cast<double>(v), std::chars_format::general, 6).ptr;
}

// The usual coordinates (2^-23 up to a million) are scaled to six digits in
// double precision; other normal values round their shortest digits; ties of
// those and subnormals take the exact path.
char* format_coord(char* out, float v) {
    if (!std::isfinite(v)) return format_non_finite(out, v);
    if (v == 0) return append(out, std::signbit(v) ? "-0" : "0");
    if (std::fabs(v) < std::numeric_limits<float>::min()) return format_coord_exact(out, v);
    SixDigits d;
    if (!six_digits_by_scaling(v, d) && !six_digits_by_shortest(v, d)) return format_coord_exact(out, v);
    const char* digits = d.digits;
    int n = d.count;
    int exp = d.exponent;
    while (n > 1 && digits[n - 1] == '0') --n;

    if (v < 0) *out++ = '-';
    if (exp < -4 || exp >= 6) {
        *out++ = digits[0];
        if (n > 1) {
            *out++ = '.';
            out = append(out, {digits + 1, static_cast<std::size_t>(n - 1)});
        }
        *out++ = 'e';
        *out++ = exp < 0 ? '-' : '+';
        int x = exp < 0 ? -exp : exp;  // at most 38
        *out++ = static_cast<char>('0' + x / 10);
        *out++ = static_cast<char>('0' + x % 10);
    } else if (exp >= 0) {
        int whole = exp + 1;  // digits before the point
        for (int i = 0; i < whole; ++i) *out++ = i < n ? digits[i] : '0';
        if (n > whole) {
            *out++ = '.';
            out = append(out, {digits + whole, static_cast<std::size_t>(n - whole)});
        }
    } else {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > exp; --i) *out++ = '0';
        out = append(out, {digits, static_cast<std::size_t>(n)});
    }
    return out;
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
    p = format_u32(p, h.vertex_count);
    p = append(p, faces_label);
    p = format_u32(p, h.face_count);
    p = append(p, vertex_list_heading);
    commit(out, p);
}

void write_vertex_line(BufferedWriter& out, std::int32_t i, const MeshVertex& v) {
    char* p = reserve(out, vertex_line_chars);
    p = append(p, vertex_entry);
    p = format_i32(p, i);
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
    p = format_i32(p, j);
    p = append(p, a_label);
    p = format_u32(p, f.a);
    p = append(p, b_label);
    p = format_u32(p, f.b);
    p = append(p, c_label);
    p = format_u32(p, f.c);
    commit(out, p);
}

char* format_u32(char* out, std::uint32_t v) { return std::to_chars(out, out + max_int_chars, v).ptr; }

char* format_i32(char* out, std::int32_t v) { return std::to_chars(out, out + max_int_chars, v).ptr; }

}  // namespace meshpack
