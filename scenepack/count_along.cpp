#include "count_along.hpp"

#include <cstring>
#include <string_view>

#include "text_scene.hpp"
#include "token_scanner.hpp"

namespace meshpack {

namespace {

// A whole token, ending at input offset `end_at`: a keyword, or the count a
// keyword awaits.
void take_token(CountAlong& c, const char* p, std::size_t n, bool cut_short, std::uint64_t end_at) {
    using Awaits = CountAlong::Awaits;
    if (c.awaits != Awaits::keyword) {
        std::uint64_t v = 0;
        bool whole = n > 0 && !cut_short;
        for (std::size_t i = 0; whole && i < n; ++i) {
            whole = detail::digit(p[i]);
            v = v * 10 + static_cast<unsigned>(p[i] - '0');
            if (v > UINT32_MAX) whole = false;
        }
        std::uint32_t& sum = c.awaits == Awaits::vertices ? c.vertices : c.faces;
        if (!whole || v > UINT32_MAX - sum) c.irregular = true;
        else sum += static_cast<std::uint32_t>(v);
        bool faces_after_vertices = c.awaits == Awaits::faces && c.vertices_last;
        if (c.awaits == Awaits::vertices) c.object_vertices = static_cast<std::uint32_t>(v);
        if (faces_after_vertices) c.object_faces = static_cast<std::uint32_t>(v);
        c.object_at = faces_after_vertices ? end_at : 0;
        c.vertices_last = c.awaits == Awaits::vertices;
        c.awaits = Awaits::keyword;
        return;
    }
    if (cut_short) return;  // longer than any keyword
    std::string_view t(p, n);
    if (t == vertices_keyword) {
        c.vertices_found = true;
        c.awaits = Awaits::vertices;
    } else if (t == faces_keyword) {
        c.faces_found = true;
        c.awaits = Awaits::faces;
    }
}

const char* skip_blanks(const char* p, const char* e) {
    while (p < e && is_blank(static_cast<unsigned char>(*p))) ++p;
    return p;
}

const char* token_end(const char* p, const char* e) {
    while (p < e && !is_blank(static_cast<unsigned char>(*p))) ++p;
    return p;
}

}  // namespace

void count_along(CountAlong& c, const char* p, std::size_t n) {
    if (c.irregular || n == 0) return;
    const char* const piece = p;
    const char* e = p + n;
    auto at = [&](const char* q) { return c.seen + static_cast<std::uint64_t>(q - piece); };
    // The rest of a token that the last piece cut.
    if (c.in_token) {
        const char* q = token_end(p, e);
        std::size_t more = static_cast<std::size_t>(q - p);
        std::size_t room = CountAlong::carry_capacity - c.carry_len;
        if (more > room) c.carry_long = true;
        std::memcpy(c.carry + c.carry_len, p, more < room ? more : room);
        c.carry_len += more < room ? more : room;
        if (q == e) {
            c.seen += n;
            return;
        }
        take_token(c, c.carry, c.carry_len, c.carry_long, at(q));
        c.in_token = false;
        c.carry_len = 0;
        c.carry_long = false;
        p = q;
    }
    // [p, last) holds whole tokens only: the piece's last token may go on.
    const char* last = e;
    while (last > p && !is_blank(static_cast<unsigned char>(last[-1]))) --last;
    const char* q = p;
    while (q < last) {
        if (c.awaits != CountAlong::Awaits::keyword) {
            q = skip_blanks(q, last);
            if (q == last) break;
            const char* t = token_end(q, last);
            take_token(c, q, static_cast<std::size_t>(t - q), false, at(t));
            q = t;
            continue;
        }
        // Both keywords hold an "s"; the lines of records hold few.
        auto* hit = static_cast<const char*>(std::memchr(q, 's', static_cast<std::size_t>(last - q)));
        if (hit == nullptr) break;
        const char* start = hit;
        while (start > q && !is_blank(static_cast<unsigned char>(start[-1]))) --start;
        // q stands where a token may start (the piece's start after whole
        // tokens, or the end of one), so the search back stops at it.
        const char* t = token_end(hit, last);
        take_token(c, start, static_cast<std::size_t>(t - start), false, at(t));
        q = t;
    }
    c.seen += n;
    if (c.irregular) return;
    if (last < e) {
        std::size_t len = static_cast<std::size_t>(e - last);
        c.carry_long = len > CountAlong::carry_capacity;
        c.carry_len = c.carry_long ? CountAlong::carry_capacity : len;
        std::memcpy(c.carry, last, c.carry_len);
        c.in_token = true;
    }
}

void count_along_end(CountAlong& c) {
    if (c.irregular) return;
    if (c.in_token) take_token(c, c.carry, c.carry_len, c.carry_long, c.seen);
    c.in_token = false;
    c.carry_len = 0;
    // A keyword with no count after it.
    if (c.awaits != CountAlong::Awaits::keyword) c.irregular = true;
}

void count_along_watch(void* context, const char* bytes, std::size_t n) {
    count_along(*static_cast<CountAlong*>(context), bytes, n);
}

}  // namespace meshpack
