// Every extraction over arbitrary bytes, run twice: with a 64-byte buffer and
// with the default one. Refills, the long-number path and the in-place path
// must all give the same answers, bit for bit.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "token_scanner.hpp"

using namespace meshpack;

namespace {

// Records each result as a 'y' or 'n' byte followed by the eight bytes of a value, so two runs
// compare as plain strings.
struct Trace {
    std::string events;
    void add(bool ok, std::uint64_t value) {
        events += ok ? 'y' : 'n';
        events.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
};

Trace run(const std::uint8_t* ops, std::size_t op_count, const std::uint8_t* text, std::size_t size,
          std::size_t capacity) {
    // An in-memory file holds the text. The offset is rewound because write leaves it at the end.
    int fd = ::memfd_create("scan", 0);
    if (fd < 0 || ::write(fd, text, size) != static_cast<ssize_t>(size)) fuzz::fail("memfd");
    ::lseek(fd, 0, SEEK_SET);
    // Only the capacity differs between the two runs.
    TokenStream s(capacity);
    attach_input(s.reader, fd);
    Trace t;
    for (std::size_t i = 0; i < op_count; ++i) {
        // Sentinels, reset for each operation, let the check after the switch see whether a failed
        // extraction wrote its destination.
        std::uint32_t u = 7;
        float f = 7;
        char c = '7';
        std::string token = "7";
        const std::array<std::string_view, 2> objects = {"object:", "Object:"};
        // Whatever an extraction returns, its failure and the stream's agree.
        auto whole = [&](Delimiters d) {
            NumberStatus status = read_whole(s, u, d);
            if ((status == NumberStatus::ok) == s.failed) fuzz::fail("read_whole's status and the stream disagree");
            // The status goes above the value so both are compared.
            t.add(status == NumberStatus::ok, static_cast<std::uint64_t>(status) << 32 | u);
        };
        // Each op byte picks one of 14 operations.
        switch (ops[i] % 14) {
        case 0: t.add(seek_past("Vertex", s), 0); break;
        case 1: t.add(seek_past("list:", s), 0); break;
        case 2: t.add(skip_token(s), 0); break;
        case 3: {
            bool ok = read_token(s, token);
            t.add(ok, token.size());
            // The token text follows its length, so equal lengths with different contents still
            // differ.
            t.events += token;
            break;
        }
        case 4: whole(Delimiters::blanks); break;
        case 5: whole(Delimiters::list); break;
        case 6: t.add(read_float(s, f, Delimiters::blanks), std::bit_cast<std::uint32_t>(f)); break;
        case 7: t.add(read_float(s, f, Delimiters::list), std::bit_cast<std::uint32_t>(f)); break;
        case 8: t.add(read_char(s, c), static_cast<unsigned char>(c)); break;
        case 9: t.add(true, static_cast<std::uint64_t>(peek_nonblank(s))); break;
        case 10: t.add(true, count_until(s, ']', ',')); break;
        case 11: t.add(read_literal(s, "X:"), 0); break;
        case 12: t.add(read_literal(s, 'A'), 0); break;
        case 13: t.add(true, static_cast<std::uint64_t>(seek_past_any(objects, s) + 1)); break;
        }
        // A failed stream yields nothing and keeps its destinations.
        if (s.failed && (u != 7 || f != 7 || c != '7')) fuzz::fail("failed extraction changed its destination");
        // The failed state after each operation is recorded too, so the two runs must fail at the
        // same step.
        t.add(s.failed, 0);
    }
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte asks for up to 31 operations, cut so the op bytes fit; the rest is text.
    // Example: size 5 and a first byte of 31 give 4 operations and no text.
    std::size_t op_count = data[0] % 32u;
    if (op_count + 1 > size) op_count = size - 1;
    const std::uint8_t* ops = data + 1;
    const std::uint8_t* text = data + 1 + op_count;
    std::size_t text_size = size - 1 - op_count;
    // The 64-byte buffer makes the stream refill far more often than the default one.
    Trace small = run(ops, op_count, text, text_size, 64);
    Trace large = run(ops, op_count, text, text_size, default_buffer_size);
    if (small.events != large.events) fuzz::fail("results depend on the buffer size");
    return 0;
}
