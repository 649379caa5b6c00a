#include "text_scene.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace meshpack {

static char* format_non_finite(char* out, float v) {
    if (std::isnan(v)) return append(out, std::signbit(v) ? "-NaN" : "NaN");
    return append(out, v < 0 ? "-Infinity" : "Infinity");
}

char* format_coord_exact(char* out, float v) {
    if (!std::isfinite(v)) return format_non_finite(out, v);
    // to_chars with a precision rounds the exact binary value, like printf's %g.
    return std::to_chars(out, out + max_coord_chars, static_cast<double>(v), std::chars_format::general, 6).ptr;
}

char* format_coord(char* out, float v) { return format_coord_exact(out, v); }

char* format_u32(char* out, std::uint32_t v) { return std::to_chars(out, out + max_int_chars, v).ptr; }

char* format_i32(char* out, std::int32_t v) { return std::to_chars(out, out + max_int_chars, v).ptr; }

}  // namespace meshpack
