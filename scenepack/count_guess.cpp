#include "count_guess.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "count_along.hpp"
#include "text_scene.hpp"
#include "token_scanner.hpp"

namespace meshpack {

namespace {

// Fills dst from offset `at` on, short only at the end of the input; -1 on
// a read error.
long long read_at(int fd, char* dst, std::size_t n, std::uint64_t at) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, dst + got, n - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(got);
}

struct RecordLine {
    bool face = false;
    std::uint64_t number = 0;
    std::uint64_t at = 0;  // input offset of the line's start
};

bool within_line_blank(char c) { return c == ' ' || c == '\t'; }

// Whether the line [p, e) starts, after blanks, "Vertex <n>:" or "Face <n>:".
bool record_line(const char* p, const char* e, std::uint64_t at, RecordLine& r) {
    while (p < e && within_line_blank(*p)) ++p;
    std::string_view rest(p, static_cast<std::size_t>(e - p));
    bool face = rest.starts_with(face_keyword);
    if (!face && !rest.starts_with(vertex_keyword)) return false;
    p += face ? face_keyword.size() : vertex_keyword.size();
    if (p == e || !within_line_blank(*p)) return false;
    while (p < e && within_line_blank(*p)) ++p;
    const char* digits = p;
    std::uint64_t n = 0;
    while (p < e && detail::digit(*p) && p - digits < 12) n = n * 10 + static_cast<unsigned>(*p++ - '0');
    if (p == digits || p == e || *p != ':') return false;
    r = {face, n, at};
    return true;
}

// A record list's lines stand close together: a few lines of another kind
// ("Smoothing:", "Material:") at most between two records.
constexpr int lines_looked_at = 16;

// The last record line of [b, e), e just past a line end; b at `from`.
bool last_record_line(const char* b, const char* e, std::uint64_t from, RecordLine& r) {
    const char* line_end = e - 1;
    for (int i = 0; i < lines_looked_at && line_end > b; ++i) {
        auto* nl = static_cast<const char*>(::memrchr(b, '\n', static_cast<std::size_t>(line_end - b)));
        const char* start = nl == nullptr ? b : nl + 1;
        if (record_line(start, line_end, from + static_cast<std::uint64_t>(start - b), r)) return true;
        if (nl == nullptr) break;
        line_end = nl;
    }
    return false;
}

// The first record line of the kind `face` in [b, e), b at a line start
// at `from`; only complete lines are looked at.
bool first_record_line(const char* b, const char* e, std::uint64_t from, bool face, RecordLine& r) {
    const char* start = b;
    for (int i = 0; i < lines_looked_at && start < e; ++i) {
        auto* nl = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(e - start)));
        if (nl == nullptr) break;
        if (record_line(start, nl, from + static_cast<std::uint64_t>(start - b), r) && r.face == face) return true;
        start = nl + 1;
    }
    return false;
}

struct Plan {
    RecordLine last;      // the last record line read
    std::uint32_t limit;  // its object's count of records of that kind
    double rate;          // bytes a record, there
    std::uint64_t target;
};

// Whether the last object's records could fill four windows or more, taking
// more than 16 bytes each: a smaller object is read through.
bool long_object(const CountAlong& c, std::size_t window) {
    return c.object_at != 0 && (std::uint64_t{c.object_vertices} + c.object_faces) * 16 >= 4 * std::uint64_t{window};
}

// The first record line read of a list, for the rate over all of the list
// read so far: lines tend to grow along a list, their numbers getting longer.
struct Anchor {
    std::uint64_t object_at = 0;  // of the object it belongs to
    RecordLine first;
};

// Whether the records after the window [b, b + n) at `from` fill enough of
// the input to jump over most of them, and to where: a little short of the
// last one of the kind the window ends in, the rest being read as usual.
bool plan_jump(const CountAlong& c, const char* b, std::size_t n, std::uint64_t from, std::size_t window,
               Anchor& anchor, Plan& plan) {
    if (!long_object(c, window) || c.awaits != CountAlong::Awaits::keyword) return false;
    // Only lines after the object's counts belong to it.
    std::uint64_t skip = c.object_at > from ? c.object_at - from : 0;
    const char* region = b + skip;
    const char* e = b + n;
    if (region >= e) return false;
    if (skip > 0) {
        auto* nl = static_cast<const char*>(std::memchr(region, '\n', static_cast<std::size_t>(e - region)));
        if (nl == nullptr) return false;
        region = nl + 1;
    }
    std::uint64_t region_at = from + static_cast<std::uint64_t>(region - b);
    RecordLine last;
    if (!last_record_line(region, e, region_at, last)) return false;
    bool anchored = anchor.object_at == c.object_at && anchor.first.face == last.face &&
                    anchor.first.number < last.number && anchor.first.at < last.at;
    if (!anchored) {
        RecordLine first;
        if (!first_record_line(region, e, region_at, last.face, first)) return false;
        anchor = {c.object_at, first};
    }
    const RecordLine& first = anchor.first;
    // The rate is learnt from a few records at least.
    if (first.number + 8 > last.number || first.at >= last.at) return false;
    std::uint32_t limit = last.face ? c.object_faces : c.object_vertices;
    if (last.number >= limit) return false;
    double span = static_cast<double>(last.at - first.at);
    double rate = span / static_cast<double>(last.number - first.number);
    double distance = static_cast<double>(limit - 1 - last.number) * rate;
    if (distance < 2.0 * static_cast<double>(window)) return false;
    // Short of the estimate by a margin, so as not to land past the list,
    // and no further than the rate can tell.
    double margin = static_cast<double>(window) / 4 + distance / 16;
    double reach = std::min(distance - margin, 64 * span);
    plan = {last, limit, rate, last.at + static_cast<std::uint64_t>(reach)};
    return plan.target >= from + n;  // never back over lines counted
}

// Reads the window at the plan's target: it must show a record line of the
// same list, numbered not far from what the rate says (the records after
// the first ones may well be longer). Where the reading goes on.
bool land(int fd, char* buf, std::size_t window, const Plan& plan, std::uint64_t& line_at, CountGuess& guess) {
    long long got = read_at(fd, buf, window, plan.target);
    if (got <= 0) return false;
    guess.bytes_read += static_cast<std::uint64_t>(got);
    const char* e = buf + got;
    auto* nl = static_cast<const char*>(std::memchr(buf, '\n', static_cast<std::size_t>(got)));
    if (nl == nullptr) return false;
    line_at = plan.target + static_cast<std::uint64_t>(nl + 1 - buf);
    RecordLine r;
    if (!first_record_line(nl + 1, e, line_at, plan.last.face, r)) return false;
    if (r.number <= plan.last.number || r.number >= plan.limit) return false;
    double passed = static_cast<double>(r.number - plan.last.number);
    double foretold = static_cast<double>(r.at - plan.last.at) / plan.rate;
    return passed * 3 >= foretold && passed <= foretold * 3 + 16;
}

}  // namespace

bool guess_counts(int fd, CountGuess& guess, std::size_t window) {
    guess = {};
    std::unique_ptr<char[]> buf(new char[4 * window]);
    CountAlong c;
    std::uint64_t at = 0;
    std::uint64_t landing_failed_in = 0;  // the object_at of an object not to jump in again
    Anchor anchor;
    for (;;) {
        // A window at a time within an object whose lists may be jumped
        // over, four at a time elsewhere (small objects are read through).
        std::size_t want = c.object_at != landing_failed_in && long_object(c, window) ? window : 4 * window;
        long long got = read_at(fd, buf.get(), want, at);
        if (got < 0) return false;
        guess.bytes_read += static_cast<std::uint64_t>(got);
        std::size_t n = static_cast<std::size_t>(got);
        bool at_end = n < want;
        // A window ends at a line end, so that a jump starts between lines.
        if (!at_end) {
            auto* nl = static_cast<const char*>(::memrchr(buf.get(), '\n', n));
            if (nl == nullptr) return false;
            n = static_cast<std::size_t>(nl + 1 - buf.get());
        }
        count_along(c, buf.get(), n);
        if (c.irregular) return false;
        if (at_end) break;
        std::uint64_t from = at;
        at += n;
        // Where a landing shows other lines than the rate promised, this
        // object's records are read through.
        Plan plan;
        std::uint64_t line_at;
        if (c.object_at != landing_failed_in && plan_jump(c, buf.get(), n, from, window, anchor, plan)) {
            if (land(fd, buf.get(), window, plan, line_at, guess)) {
                at = line_at;
                c.seen = at;
                ++guess.jumps;
            } else {
                landing_failed_in = c.object_at;
            }
        }
    }
    count_along_end(c);
    if (c.irregular || !c.vertices_found) return false;
    guess.vertices = c.vertices;
    guess.faces = c.faces;
    return true;
}

}  // namespace meshpack
