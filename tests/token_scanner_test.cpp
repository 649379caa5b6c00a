/*
 * Tests the meshpack token scanner. Each extraction (tokens, whole-token keyword searches,
 * unsigned and float numbers, literals, single bytes, peeks and counting) runs against tables of
 * inputs. Each check covers the result, the stream's failed flag, and exactly which bytes stay
 * unread. Scan and Trickle build a TokenStream over a memfd or over a socket that yields one byte
 * per read. for_each_layout runs each check over both, plus 71 padded layouts in a 64-byte buffer,
 * so every byte position meets a refill. rest drains the reader directly through pos, end and fill
 * to show where an extraction stopped. Later tests cover sticky failure, interleaved extractions,
 * agreement with from_chars, and the word-at-a-time digit helpers against plain byte loops.
 */
#include "token_scanner.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace meshpack;

namespace {

// A scanner over text held in a memfd, read through a buffer of the given size.
struct Scan {
    // The member s is built with the given capacity before the body runs, so the buffer exists
    // before a descriptor is attached. Any failing step throws, so a test never runs over partly
    // written input.
    Scan(const std::string& text, std::size_t capacity) : s(capacity) {
        int fd = ::memfd_create("scan", MFD_CLOEXEC);
        // The rewind is needed because writing leaves the file offset at the end; without it the
        // reader would start there and see empty input.
        if (fd < 0 || !write_all(fd, text.data(), text.size()) || ::lseek(fd, 0, SEEK_SET) != 0)
            throw std::runtime_error("memfd");
        // From here on, fill pulls bytes from this descriptor into the buffer of s.
        attach_input(s.reader, fd);
    }
    TokenStream s;
};

// A scanner over a socket that hands out one byte per read(2), as a slow pipe
// or a terminal may: every extraction meets input that is there only in part.
struct Trickle {
    // The one-byte granularity comes from the socket, not the buffer, so the default size is
    // enough here.
    explicit Trickle(const std::string& text) : s(default_buffer_size) {
        int fds[2];
        // SOCK_SEQPACKET keeps message boundaries, so each one-byte send comes back as its own
        // read and no read can merge two bytes.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        // The lambda captures text by copy, so the caller's string may go away while the thread
        // still sends. Closing fds[1] after the last byte is what the reader sees as end of input.
        writer = std::thread([fd = fds[1], text] {
            for (char c : text)
                if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
            ::close(fd);
        });
        // fds[0] is the reading end; the writer thread owns fds[1].
        attach_input(s.reader, fds[0]);
    }
    ~Trickle() {
        ::shutdown(s.reader.fd, SHUT_RD);  // a writer still sending gives up
        // The join must come after the shutdown, so a writer blocked in send can return. A
        // still-joinable std::thread would call std::terminate when destroyed.
        writer.join();
    }
    TokenStream s;
    // Declared after s, so it is destroyed first; by then the destructor body has already joined
    // it.
    std::thread writer;
};

// Everything not yet consumed: shows exactly where an extraction stopped.
std::string rest(TokenStream& s) {
    // The loop appends whatever is buffered, marks it consumed, and refills until fill returns 0,
    // which it takes as the end of input.
    std::string r;
    // It works on the reader directly and ignores failed, so it still shows the raw remaining
    // bytes after a failure; FailureIsSticky relies on that.
    BufferedReader& in = s.reader;
    do {
        r.append(in.pos, in.end);
        in.pos = in.end;
    } while (fill(in) != 0);
    return r;
}

// Runs check on the text laid out every way that matters: in one big buffer,
// one byte per read, and in a 64-byte buffer behind 0 to 70 blanks, so that
// every token and number of a case straddles a refill at each of its bytes.
void for_each_layout(const std::string& text, const std::function<void(TokenStream&)>& check) {
    // Remembering earlier failures lets the early return below fire only for failures caused by
    // this text, not by an earlier case.
    const bool failed_before = ::testing::Test::HasFailure();
    {
        SCOPED_TRACE("default buffer");
        // The default layout usually holds a short case in one buffer, so it checks the plain path
        // with no refill in the middle.
        Scan scan(text, default_buffer_size);
        check(scan.s);
    }
    {
        SCOPED_TRACE("one byte per read");
        Trickle trickle(text);
        check(trickle.s);
    }
    // Shifting the text by 0 to 70 blanks moves each of its bytes through every offset of the
    // 64-byte buffer, so each byte lands at a refill boundary in some layout.
    for (std::size_t pad = 0; pad <= 70; ++pad) {
        SCOPED_TRACE("64-byte buffer, " + std::to_string(pad) + " blanks before");
        Scan scan(std::string(pad, ' ') + text, 64);
        check(scan.s);
        // The default and one-byte layouts always run. The padded loop stops at the first failing
        // layout, so one fault does not print dozens of near-identical traces.
        if (!failed_before && ::testing::Test::HasFailure()) return;  // one layout's failures tell it all
    }
}

// Comparing bit patterns makes -0 differ from 0, so a test catches a lost sign or an off-by-one
// rounding that == would hide.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// What the format produces: the decimal rounded to double, then to float.
float via_double(double d) { return static_cast<float>(d); }

// Expected result for decimals that overflow float or double.
const float inf = std::numeric_limits<float>::infinity();

TEST(TokenScanner, WhitespaceIsExactlyTheSixBytes) {
    // Every byte value is put between "a" and "b". Only the six C whitespace bytes must split the
    // text into two tokens; every other byte, NUL and high bytes included, joins a single token.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool ws = b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r';
        SCOPED_TRACE("byte " + std::to_string(b));
        // Each iteration uses a fresh scanner, so a failure from one byte cannot leak into the
        // next.
        Scan scan(std::string("a") + c + "b", 64);
        std::string t;
        ASSERT_TRUE(read_token(scan.s, t));
        if (ws) {
            EXPECT_EQ(t, "a");
            ASSERT_TRUE(read_token(scan.s, t));
            EXPECT_EQ(t, "b");
        } else {
            EXPECT_EQ(t, std::string("a") + c + "b");
        }
        // After the last token only the end of input remains, so one more read must fail.
        EXPECT_FALSE(read_token(scan.s, t));
    }
}

TEST(TokenScanner, ReadToken) {
    struct Case {
        const char* what;
        std::string input;
        bool ok;
        std::string token;
        std::string rest;
    };
    // At 3003 bytes this token spans dozens of 64-byte refills and must still come back in one
    // piece.
    const std::string long_token = std::string(3000, 'q') + "end";
    const Case cases[] = {
        {"blanks before, whitespace after stays unread", " \t\n\v\f\rabc def", true, "abc", " def"},
        {"token at the end without a line feed", "abc", true, "abc", ""},
        {"quotes, brackets and commas are token bytes", "\"Box01\",[1] x", true, "\"Box01\",[1]", " x"},
        {"NUL and high bytes are token bytes", std::string("a\0\x80\xff", 4) + "\n", true,
         std::string("a\0\x80\xff", 4), "\n"},
        {"a token longer than any buffer is read whole", long_token + " next", true, long_token, " next"},
        {"empty input", "", false, "", ""},
        {"only whitespace", " \t\r\n ", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for_each_layout(c.input, [&](TokenStream& s) {
            // The "before" sentinel shows that a failed read clears its output rather than leaving
            // the old contents.
            std::string t = "before";
            EXPECT_EQ(read_token(s, t), c.ok);
            EXPECT_EQ(s.failed, !c.ok);
            EXPECT_EQ(t, c.token);  // a failed read leaves the empty token
            // The whitespace that ends a token stays unread, so the next extraction starts on the
            // terminator.
            EXPECT_EQ(rest(s), c.rest);
        });
    }
}

TEST(TokenScanner, SeekPastMatchesWholeTokensOnly) {
    struct Case {
        const char* what;
        std::string keyword;
        std::string input;
        bool found;
        std::string rest;
    };
    // 1996 x's plus the four-byte keyword make exactly 2000 bytes, which straddles many refills of
    // the 64-byte buffer.
    const std::string x1996(1996, 'x');
    const Case cases[] = {
        {"stops right after the keyword", "list:", "Vertex list: Vertex 0:", true, " Vertex 0:"},
        {"first of several", "Face", "Face 0: Face 1:", true, " 0: Face 1:"},
        {"a token that starts with the keyword", "Face", "Faces: 3 Face 9", true, " 9"},
        {"Vertex is not Vertices:", "Vertex", "Vertices: 3", false, ""},
        {"object: is not object", "object:", "Named object \"x\"", false, ""},
        {"a token that ends with the keyword", "Face", "SurFace 1 Face 2", true, " 2"},
        {"a repeated first byte", "Face", "FFace FaFace Face 3", true, " 3"},
        {"at the very end, without a line feed", "Face", "a Face", true, ""},
        {"the whole input", "object:", "object:", true, ""},
        {"followed by each whitespace byte", "Face", "Face\v1", true, "\v1"},
        {"followed by CR", "Face", "Face\r\n1", true, "\r\n1"},
        {"compared case-sensitively", "Face", "face FACE", false, ""},
        {"NUL before it makes one token", "Face", std::string("\0Face 1", 7), false, ""},
        {"a high byte after it makes one token", "Face", "Face\x85 1", false, ""},
        {"a 2,000-byte token ending in the keyword", "Face", x1996 + "Face", false, ""},
        {"a 2,000-byte token, then the keyword", "Face", x1996 + "Face Face 7", true, " 7"},
        {"a 2,000-byte token starting with the keyword", "Face", "Face" + x1996 + " Face", true, ""},
        {"empty input", "Face", "", false, ""},
        // Keywords hunted by an inner byte ("i", "s") rather than the first.
        {"found by an inner byte", "Vertices:", "Vertex 0: X: 1 Vertices: 3", true, " 3"},
        {"inner byte inside other tokens", "Vertices:", "xVertices: Vertices:x Vertices: 5", true, " 5"},
        {"inner byte before where a token could start", "Faces:", "es: Faces: 2", true, " 2"},
        {"inner-byte keyword at the very end", "Faces:", "a Faces:", true, ""},
        {"only a prefix at the end", "Vertices:", "a Vertice", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for_each_layout(c.input, [&](TokenStream& s) {
            // A match counts only when the keyword is a whole whitespace-bounded token. On success
            // the stream stands just after it; on failure all input is consumed and failed is set.
            EXPECT_EQ(seek_past(c.keyword, s), c.found);
            EXPECT_EQ(s.failed, !c.found);
            EXPECT_EQ(rest(s), c.rest);
        });
    }
}

// VRML nodes: a brace glued to the keyword bounds it as whitespace does.
TEST(TokenScanner, SeekPastWithBraceBounds) {
    struct Case {
        const char* what;
        std::string input;
        bool found;
        std::string rest;
    };
    // A brace glued on either side bounds the keyword like whitespace, and the brace after it
    // stays unread. A bracket or any other byte still glues onto the token.
    const Case cases[] = {
        {"brace glued after", "IndexedFaceSet{ coordIndex", true, "{ coordIndex"},
        {"braces glued on both sides", "0]}IndexedFaceSet{coordIndex[", true, "{coordIndex["},
        {"closing brace glued after", "{IndexedFaceSet}", true, "}"},
        {"standing alone", "IndexedFaceSet {", true, " {"},
        {"a longer word", "IndexedFaceSets{ IndexedFaceSet", true, ""},
        {"another byte glued before", "xIndexedFaceSet{", false, ""},
        {"a bracket is no bound", "[IndexedFaceSet IndexedFaceSet[ IndexedFaceSet 1", true, " 1"},
        {"brace, then the keyword across refills", std::string(300, '}') + "IndexedFaceSet{", true, "{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for_each_layout(c.input, [&](TokenStream& s) {
            // The third argument switches on the brace bounds; the plain seek_past calls above
            // leave it off.
            EXPECT_EQ(seek_past("IndexedFaceSet", s, true), c.found);
            EXPECT_EQ(s.failed, !c.found);
            EXPECT_EQ(rest(s), c.rest);
        });
    }
}

// Comparing names instead of enum values makes gtest print readable statuses. The final return
// covers values outside the three enumerators.
std::string status_name(NumberStatus st) {
    switch (st) {
    case NumberStatus::ok: return "ok";
    case NumberStatus::missing: return "missing";
    case NumberStatus::malformed: return "malformed";
    }
    return "?";
}

// With blanks, a number ends only at whitespace or at the end of input. With list, as the cases
// show, a comma or closing bracket also ends it, and a brace never does.
constexpr Delimiters blanks = Delimiters::blanks;
constexpr Delimiters list = Delimiters::list;

TEST(TokenScanner, ReadWhole) {
    struct Case {
        const char* what;
        std::string input;
        NumberStatus status;
        std::uint32_t value;
        std::string rest;  // a failure stands at the first byte that does not fit
        Delimiters delimiters = blanks;
    };
    // One hundred leading zeros must not count toward overflow: 00…07 still reads as 7.
    const std::string zeros(100, '0');
    std::string long_number;  // 225 digits
    // Twenty-five repeats of nine digits give a 225-digit number, longer than the 64-byte buffer.
    for (int i = 0; i < 25; ++i) long_number += "123456789";
    constexpr auto ok = NumberStatus::ok, missing = NumberStatus::missing, malformed = NumberStatus::malformed;
    // A malformed number stops at the digit that would overflow. For "4294967298 ", the digits
    // 429496729 still fit, but 429496729 × 10 + 8 exceeds 4294967295, so "8 " is left unread.
    // Twenty nines fail at the tenth digit and leave eleven.
    const Case cases[] = {
        {"ends at a blank", "12 3", ok, 12, " 3"},
        {"blanks first", " \t\n\v\f\r42\r\n", ok, 42, "\r\n"},
        {"ends at the end of input", "7", ok, 7, ""},
        {"the largest", "4294967295 ", ok, 4294967295u, " "},
        {"leading zeros, decimal", zeros + "07", ok, 7, ""},
        {"leading zeros before the largest", zeros + "4294967295", ok, 4294967295u, ""},
        {"one past the largest", "4294967296", malformed, 0, "6"},
        {"a value that would wrap to 2", "4294967298 ", malformed, 0, "8 "},
        {"twenty digits", "99999999999999999999", malformed, 0, "99999999999"},
        {"longer than the buffer", long_number + "x", malformed, 0, long_number.substr(10) + "x"},
        {"letters glued", "2abc", malformed, 0, "abc"},
        {"a fraction", "3.5", malformed, 0, ".5"},
        {"an exponent", "1e3", malformed, 0, "e3"},
        {"no hexadecimal", "0x10", malformed, 0, "x10"},
        {"a comma ends nothing in a scene", "12,3", malformed, 0, ",3"},
        {"a comma ends it in a list", "12,3", ok, 12, ",3", list},
        {"a bracket ends it in a list", "5]", ok, 5, "]", list},
        {"a bracket in a scene", "5]", malformed, 0, "]"},
        {"a brace ends nothing", "5}", malformed, 0, "}", list},
        {"a NUL after the digits", std::string("5\0 ", 3), malformed, 0, std::string("\0 ", 2)},
        {"a high byte after the digits", "5\x85", malformed, 0, "\x85"},
        {"no plus", "+5", missing, 0, "+5"},
        {"no minus", "-1", missing, 0, "-1", list},
        {"a letter", "x", missing, 0, "x"},
        {"a high byte is no blank", "\x85" "5", missing, 0, "\x85" "5"},
        {"only blanks", " \n ", missing, 0, ""},
        {"empty input", "", missing, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for_each_layout(c.input, [&](TokenStream& s) {
            // The 0xdeadbeef sentinel shows that v is written only when the status is ok.
            std::uint32_t v = 0xdeadbeef;
            EXPECT_EQ(status_name(read_whole(s, v, c.delimiters)), status_name(c.status));
            EXPECT_EQ(s.failed, c.status != NumberStatus::ok);
            EXPECT_EQ(v, c.status == NumberStatus::ok ? c.value : 0xdeadbeef);
            EXPECT_EQ(rest(s), c.rest);
        });
    }
}

TEST(TokenScanner, ReadLiteral) {
    struct Case {
        const char* what;
        std::string literal;
        std::string input;
        bool ok;
        std::string rest;
    };
    // A literal must match byte for byte after leading blanks, with no whole-token rule: "-1"
    // matches the start of "-12". On a mismatch only the blanks are taken; for " X" the rest is
    // "X", not "".
    const Case cases[] = {
        {"a label, then a blank", "X:", "X: 1", true, " 1"},
        {"a label glued to its number", "X:", "X:-1.013187 Y:", true, "-1.013187 Y:"},
        {"blanks first", "X:", " \r\n\tX:", true, ""},
        {"another label", "X:", "Y: 1 X: 2", false, "Y: 1 X: 2"},
        {"a label without its colon", "X:", "X 1", false, "X 1"},
        {"compared case-sensitively", "X:", "x: 1", false, "x: 1"},
        {"a longer word", "X:", "XX: 1", false, "XX: 1"},
        {"the input ends inside it", "X:", " X", false, "X"},
        {"empty input", "X:", "", false, ""},
        {"the terminator of a VRML face", "-1", "-1,", true, ","},
        {"what follows is the caller's", "-1", "-12", true, "2"},
        {"a letter alone", "B", "B :1", true, " :1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for_each_layout(c.input, [&](TokenStream& s) {
            // Unlike seek_past, a failed literal does not skip ahead, so the caller can still read
            // the mismatched input.
            EXPECT_EQ(read_literal(s, c.literal), c.ok);
            EXPECT_EQ(s.failed, !c.ok);
            EXPECT_EQ(rest(s), c.rest);
        });
    }
}

TEST(TokenScanner, ReadFloat) {
    struct Case {
        const char* what;
        std::string input;
        bool ok;
        float value;
        std::string rest;  // a failure stands at the first byte that does not fit
        Delimiters delimiters = blanks;
    };
    // 1 + 2^-24 is the midpoint between the floats 1 and 1 + 2^-23. Just above
    // it, the decimal rounds to that midpoint as a double, which then ties to
    // the even float 1; rounded directly it would be 1 + 2^-23.
    const std::string above_midpoint = "1.0000000596046447753906251";
    // The midpoint between two doubles, 1 + 2^-24 and 1 + 2^-24 + 2^-52. As a
    // double it ties to even (1 + 2^-24, then the float 1); any non-zero digit
    // after it, however far, makes it the upper double and the float 1 + 2^-23.
    const std::string double_midpoint = "1.00000005960464488641292746251565404236316680908203125";
    // The float just above 1, that is 1 + 2^-23, the answer when the far digit tips the double up.
    const float one_up = std::nextafter(1.0f, 2.0f);
    // Nine hundred zeros push the deciding digits well beyond the 64-byte buffer, so the
    // conversion must keep every digit across refills.
    const std::string zeros(900, '0');
    // With blanks, a single comma is a decimal separator ("63,106438" reads as 63.106438). With
    // list it ends the number instead, and a second separator of either kind is malformed.
    const Case cases[] = {
        {"integer", "5", true, 5.0f, ""},
        {"trailing point", "5.", true, 5.0f, ""},
        {"leading point", ".5", true, 0.5f, ""},
        {"both", "5.5 ", true, 5.5f, " "},
        {"signs, in a list", "-2.25,+.5", true, -2.25f, ",+.5", list},
        {"plus", "+.5", true, 0.5f, ""},
        {"negative zero keeps its sign", "-0", true, -0.0f, ""},
        {"exponent, in a list", "1.5e2,", true, 150.0f, ",", list},
        {"capital exponent with sign", "2.5E-1", true, 0.25f, ""},
        {"exponent after a trailing point", "5.e1", true, 50.0f, ""},
        {"closing bracket, in a list", "2]", true, 2.0f, "]", list},
        {"closing bracket, in a scene", "2]", false, 0, "]"},
        {"a brace ends nothing", "2}", false, 0, "}", list},
        {"e without digits", "1e", false, 0, "e"},
        {"e and sign without digits", "1e+,", false, 0, "e+,", list},
        {"E and minus without digits", "7E-x", false, 0, "E-x"},
        {"a second point", "1.2.3", false, 0, ".3"},
        {"letters glued", "1.5abc", false, 0, "abc"},
        {"a label glued after it", "1Y:", false, 0, "Y:"},
        {"a NUL after it", std::string("1.5\0", 4), false, 0, std::string("\0", 1)},
        {"no hexadecimal", "0x1p3", false, 0, "x1p3"},
        {"0.1", "0.1", true, via_double(0.1), ""},
        {"decimal comma", "63,106438 ", true, via_double(63.106438), " "},
        {"decimal comma, leading", "-,5", true, -0.5f, ""},
        {"decimal comma and exponent", "1,5e3", true, 1500.0f, ""},
        {"decimal comma in a long number", "0,1000000000000000055511151231257827", true, via_double(0.1), ""},
        {"decimal comma far into a number", "0," + std::string(200, '0') + "15e202", true, 15.0f, ""},
        {"a comma, then a point", "1,5.5", false, 0, ".5"},
        {"a point, then a comma", "1.5,5", false, 0, ",5"},
        {"a comma separates in a list", "63,106438", true, 63.0f, ",106438", list},
        {"decimal, then double, then float", above_midpoint, true, 1.0f, ""},
        {"the same, with zeros past any buffer", above_midpoint + zeros, true, 1.0f, ""},
        {"a double midpoint ties to even", double_midpoint + zeros, true, 1.0f, ""},
        {"a digit 900 places on still counts", double_midpoint + zeros + "1", true, one_up, ""},
        {"long zeros before the digits", "0." + std::string(200, '0') + "15e202 x", true, 15.0f, " x"},
        {"long, glued to a letter", "0." + std::string(200, '0') + "15e202x", false, 0, "x"},
        {"long integer part", "1" + std::string(200, '0') + "e-199", true, 10.0f, ""},
        {"long, e without digits", std::string(100, '0') + "2.5e,", false, 0, "e,"},
        {"long, exponent sign without digits", std::string(100, '0') + "2e-]", false, 0, "e-]", list},
        {"long, ending at a bracket", std::string(100, '0') + "2]", true, 2.0f, "]", list},
        {"long exponent digits", "3e" + std::string(100, '0') + "1", true, 30.0f, ""},
        {"beyond float range", "1e39", true, inf, ""},
        {"beyond double range", "1e400", true, inf, ""},
        {"negative, beyond double range", "-1e400", true, -inf, ""},
        {"huge exponent", "1e99999999999999999999", true, inf, ""},
        {"long, beyond double range", "1" + std::string(400, '0'), true, inf, ""},
        {"below float range", "1e-50", true, 0.0f, ""},
        {"below double range", "1e-400", true, 0.0f, ""},
        {"negative, below double range", "-1e-400", true, -0.0f, ""},
        {"huge negative exponent", "-1e-99999999999999999999", true, -0.0f, ""},
        {"long, below double range", "0." + std::string(400, '0') + "1", true, 0.0f, ""},
        {"smallest float", "1.4e-45", true, std::numeric_limits<float>::denorm_min(), ""},
        {"largest float", "3.4028234663852886e38", true, std::numeric_limits<float>::max(), ""},
        {"a lone point", ".", false, 0, "."},
        {"a lone comma", ",", false, 0, ","},
        {"a point, then a letter", ".e1", false, 0, ".e1"},
        {"a lone sign", "-", false, 0, "-"},
        {"sign and point", "-.", false, 0, "-."},
        {"no blank between sign and digits", "+ 5", false, 0, "+ 5"},
        {"an exponent alone", "e5", false, 0, "e5"},
        {"no infinity", "inf", false, 0, "inf"},
        {"no signed infinity", "-Infinity", false, 0, "-Infinity"},
        {"no NaN", "NaN", false, 0, "NaN"},
        {"empty input", "", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for_each_layout(c.input, [&](TokenStream& s) {
            // A failed read must leave v untouched. Comparing its bits with the sentinel checks
            // that exactly.
            const float sentinel = -123.0f;
            float v = sentinel;
            EXPECT_EQ(read_float(s, v, c.delimiters), c.ok);
            EXPECT_EQ(s.failed, !c.ok);
            // Streaming v prints the actual value when the bit patterns differ.
            EXPECT_EQ(bits(v), bits(c.ok ? c.value : sentinel)) << v;
            EXPECT_EQ(rest(s), c.rest);
        });
    }
}

// The double-rounding case above only proves something if rounding the decimal
// straight to float gives another answer.
TEST(TokenScanner, DoubleRoundingCaseDiffersFromDirectRounding) {
    const std::string text = "1.0000000596046447753906251";
    float direct = 0;
    // from_chars into a float rounds the decimal once, straight to float.
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), direct).ec, std::errc());
    // Direct rounding lands on 1 + 2^-23, the upper neighbour of 1.
    EXPECT_EQ(bits(direct), bits(std::nextafter(1.0f, 2.0f)));
    Scan scan(text, 64);
    float v = 0;
    ASSERT_TRUE(read_float(scan.s, v, blanks));
    // read_float rounds through double and gives 1, so the two answers differ and the ReadFloat
    // case is meaningful.
    EXPECT_NE(bits(v), bits(direct));
}

TEST(TokenScanner, ReadCharTakesAnyNonBlankByte) {
    struct Case {
        std::string input;
        std::string chars;  // what successive reads give before the first failure
    };
    // read_char skips blanks and takes any other byte, NUL and high bytes included. Reading until
    // failure collects exactly the non-blank bytes.
    const Case cases[] = {
        {"   ,   x", ",x"},
        {"A:0", "A:0"},
        {" \t\n\v\f\r\"", "\""},
        {std::string("\0 \x80\xff", 4), std::string("\0\x80\xff", 3)},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        for_each_layout(c.input, [&](TokenStream& s) {
            std::string got;
            // The '?' sentinel shows that the final failing read leaves ch at the last byte read,
            // or untouched if nothing was read.
            char ch = '?';
            while (read_char(s, ch)) got += ch;
            EXPECT_EQ(got, c.chars);
            EXPECT_TRUE(s.failed);
            EXPECT_EQ(ch, c.chars.empty() ? '?' : c.chars.back());
        });
    }
}

// The two spellings of the object keyword; their order in the array fixes the indices that
// seek_past_any returns.
const std::array<std::string_view, 2> object_stops = {"object:", "Object:"};

// Whichever keyword comes first, each a whole token.
TEST(TokenScanner, SeekPastAny) {
    struct Case {
        const char* what;
        std::string input;
        int found;
        std::string rest;
    };
    // The result is the array index of the first keyword met as a whole token, or -1 with failed
    // set at the end of input. Position in the input decides, not order in the array: "Object:"
    // found after 3000 O's gives 1.
    const Case cases[] = {
        {"the first keyword", "Named object: \"a\" Object:", 0, " \"a\" Object:"},
        {"the second keyword", "Named Object: \"Box01\"", 1, " \"Box01\""},
        {"neither as part of a token", "Objects: xobject: object:", 0, ""},
        {"the one that comes first, far in", std::string(3000, 'O') + " Object: object:", 1, " object:"},
        {"neither: the end of input", "Named OBJECT: \"a\"", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for_each_layout(c.input, [&](TokenStream& s) {
            EXPECT_EQ(seek_past_any(object_stops, s), c.found);
            EXPECT_EQ(s.failed, c.found < 0);
            EXPECT_EQ(rest(s), c.rest);
        });
    }
}

// A search that must not run into the next object: it stops before it.
TEST(TokenScanner, SeekPastBeforeAStopToken) {
    struct Case {
        const char* what;
        std::string input;
        bool found;
        bool failed;
        std::string rest;
    };
    const std::string vertices(3000, 'V');
    // A stop met first gives false without setting failed and leaves the stop token unread, so the
    // caller can go on with the next object. Only the end of input sets failed.
    const Case cases[] = {
        {"keyword first", "Vertices: 3 Faces: 1 object: x", true, false, " 1 object: x"},
        {"stop first, left unread", "Vertices: 3 object: \"b\" Faces: 1", false, false, "object: \"b\" Faces: 1"},
        {"the other stop first", "Vertices: 3 Object: \"b\" Faces: 1", false, false, "Object: \"b\" Faces: 1"},
        {"neither: the end of input", "Vertices: 3", false, true, ""},
        {"the stop only as part of a token", "xobject: object:x Faces: 2", true, false, " 2"},
        {"the keyword only as part of a token", "Faces:: object:", false, false, "object:"},
        {"both far into the input", vertices + " Faces: 4 object:", true, false, " 4 object:"},
        {"the stop at the very end", "Face 1 object:", false, false, "object:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for_each_layout(c.input, [&](TokenStream& s) {
            // The keyword and the stops all match only as whole tokens: "Faces::" and "xobject:"
            // are passed over.
            EXPECT_EQ(seek_past_before("Faces:", object_stops, s), c.found);
            EXPECT_EQ(s.failed, c.failed);
            EXPECT_EQ(rest(s), c.rest);
        });
    }
}

TEST(TokenScanner, PeekTokenTakesNothing) {
    struct Case {
        std::string input;
        std::string peeked;  // at most max_peek + 1 bytes
        std::string rest;
    };
    const std::string long_token(40, 'x');
    // Peeking consumes the leading blanks but not the token: " \n Face 1" leaves "Face 1". The
    // 40-byte token is cut to max_peek + 1 bytes, and the end of input gives an empty string
    // without failing.
    const Case cases[] = {
        {" \n Face 1", "Face", "Face 1"},
        {"Faces:", "Faces:", "Faces:"},
        {long_token + " y", long_token.substr(0, max_peek + 1), long_token + " y"},
        {"list:", "list:", "list:"},
        {"  \n", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        for_each_layout(c.input, [&](TokenStream& s) {
            EXPECT_EQ(peek_token(s), c.peeked);
            EXPECT_FALSE(s.failed);
            EXPECT_EQ(rest(s), c.rest);
        });
    }
}

TEST(TokenScanner, PeekNonblankTakesNothing) {
    struct Case {
        std::string input;
        int peeked;
        std::string rest;
    };
    // The byte comes back as 0 to 255, so NUL is 0 and 0xff is 255, while -1 means only blanks
    // remained. Blanks are consumed either way.
    const Case cases[] = {
        {" \t\n x y", 'x', "x y"},
        {"\xff", 0xff, "\xff"},  // a high byte is not the end of input
        {std::string("\0", 1), 0, std::string("\0", 1)},
        {"  \n", -1, ""},
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        for_each_layout(c.input, [&](TokenStream& s) {
            EXPECT_EQ(peek_nonblank(s), c.peeked);
            EXPECT_FALSE(s.failed);
            EXPECT_EQ(rest(s), c.rest);
        });
    }
}

TEST(TokenScanner, CountUntil) {
    struct Case {
        std::string input;
        char stop;
        char counted;
        std::uint32_t count;
        bool ok;
        std::string rest;
    };
    // A thousand dashes make the count run across many refills before the bracket.
    const std::string many = std::string(1000, '-') + "]";
    // Counts each occurrence of the counted byte up to the stop byte and consumes through the
    // stop. In the first case two minus signs stand before the first "]", so " tail ]" remains.
    // Without a stop, the end of input sets failed.
    const Case cases[] = {
        {"0, 1, 2, -1, 3, 4, 5, -1 ] tail ]", ']', '-', 2, true, " tail ]"},
        {"1.0 2.0, 3 4 5, ] x", ']', ',', 2, true, " x"},
        {"]", ']', ',', 0, true, ""},
        {many, ']', '-', 1000, true, ""},
        {"-1 -2 -3", ']', '-', 3, false, ""},
        {"", ']', '-', 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        for_each_layout(c.input, [&](TokenStream& s) {
            EXPECT_EQ(count_until(s, c.stop, c.counted), c.count);
            EXPECT_EQ(s.failed, !c.ok);
            EXPECT_EQ(rest(s), c.rest);
        });
    }
}

// Once failed, every extraction fails at once, takes nothing and leaves its
// destination alone, even where the input would have given it something.
TEST(TokenScanner, FailureIsSticky) {
    // The leading "x" makes read_whole report missing and set failed without consuming anything.
    // The rest of the input could have satisfied each later call, yet each must fail.
    for_each_layout("x 5 Face 2.5 y", [](TokenStream& s) {
        std::uint32_t u = 7;
        EXPECT_EQ(read_whole(s, u, blanks), NumberStatus::missing);
        ASSERT_TRUE(s.failed);
        EXPECT_EQ(read_whole(s, u, list), NumberStatus::missing);
        EXPECT_EQ(u, 7u);
        EXPECT_FALSE(read_literal(s, "x"));
        float f = 1.5f;
        EXPECT_FALSE(read_float(s, f, blanks));
        EXPECT_EQ(bits(f), bits(1.5f));
        char ch = '?';
        EXPECT_FALSE(read_char(s, ch));
        EXPECT_EQ(ch, '?');
        std::string t = "kept?";
        EXPECT_FALSE(read_token(s, t));
        // Even when failure is sticky, read_token empties its output, unlike the numeric and
        // character reads, which keep theirs.
        EXPECT_EQ(t, "");
        EXPECT_FALSE(skip_token(s));
        EXPECT_FALSE(seek_past("Face", s));
        EXPECT_EQ(seek_past_any(object_stops, s), -1);
        EXPECT_FALSE(seek_past_before("Face", object_stops, s));
        EXPECT_EQ(peek_nonblank(s), -1);
        EXPECT_EQ(count_until(s, 'y', '5'), 0u);
        EXPECT_TRUE(s.failed);
        // Nothing was consumed by any of the calls, blank skipping included.
        EXPECT_EQ(rest(s), "x 5 Face 2.5 y");
    });
}

TEST(TokenScanner, SeekPastThatRunsOutFailsWhatFollows) {
    // The failed search consumes all input, so the next number finds neither input nor a chance to
    // succeed.
    for_each_layout("Vertices: 3 Vertex 0:", [](TokenStream& s) {
        EXPECT_FALSE(seek_past("list:", s));
        std::uint32_t n = 99;
        EXPECT_EQ(read_whole(s, n, blanks), NumberStatus::missing);
        EXPECT_EQ(n, 99u);
    });
}

// A number or token that ends the input is read whole; only the next
// extraction fails.
TEST(TokenScanner, EndOfInputAfterALastNumber) {
    // Each pass reads a letter and colon with two read_char calls, then the number. "22" ends the
    // input but still reads whole, and only the fourth read fails.
    for_each_layout("A:0 B:1 C:22", [](TokenStream& s) {
        char ch;
        std::uint32_t n = 0;
        for (std::uint32_t want : {0u, 1u, 22u}) {
            ASSERT_TRUE(read_char(s, ch) && read_char(s, ch));
            ASSERT_EQ(read_whole(s, n, blanks), NumberStatus::ok);
            EXPECT_EQ(n, want);
        }
        EXPECT_FALSE(s.failed);
        EXPECT_FALSE(read_char(s, ch));
        EXPECT_TRUE(s.failed);
    });
}

// The extractions interleave: each takes exactly its own bytes, and a keyword
// search goes on from wherever the last extraction stopped.
TEST(TokenScanner, ExtractionsInterleave) {
    // A walk through one Vertex and one Face record, mixing every extraction on the same stream.
    for_each_layout("Vertex 0: X: 1.5\t Y:-2 Z:3e1 Face 0: A :7 B:8 C: 9\nFace", [](TokenStream& s) {
        float x = 0, y = 0, z = 0;
        // skip_token passes over "0:", and "Y:-2" shows a literal followed at once by a glued
        // number.
        ASSERT_TRUE(seek_past("Vertex", s) && skip_token(s) && read_literal(s, "X:") && read_float(s, x, blanks) &&
                    read_literal(s, "Y:") && read_float(s, y, blanks));
        EXPECT_EQ(x, 1.5f);
        EXPECT_EQ(y, -2.0f);
        char ch = 0;
        // The two read_char calls take "Z" and ":", leaving "3e1", which reads as 30.
        ASSERT_TRUE(read_char(s, ch) && read_char(s, ch));
        ASSERT_TRUE(read_float(s, z, blanks));
        EXPECT_EQ(z, 30.0f);
        EXPECT_EQ(peek_nonblank(s), 'F');
        ASSERT_TRUE(seek_past("Face", s));
        std::string label;
        ASSERT_TRUE(read_token(s, label));
        EXPECT_EQ(label, "0:");
        std::uint32_t a = 0, b = 0, c = 0;
        // "A :7" has a blank before the colon, which read_literal skips.
        ASSERT_TRUE(read_literal(s, "A") && read_literal(s, ":"));
        ASSERT_EQ(read_whole(s, a, blanks), NumberStatus::ok);
        // These take "B" and ":", so ch ends as ':' when it is checked below.
        ASSERT_TRUE(read_char(s, ch) && read_char(s, ch));
        ASSERT_EQ(read_whole(s, b, blanks), NumberStatus::ok);
        ASSERT_TRUE(read_literal(s, "C") && read_literal(s, ":"));
        ASSERT_EQ(read_whole(s, c, blanks), NumberStatus::ok);
        EXPECT_EQ(ch, ':');
        EXPECT_EQ(a, 7u);
        EXPECT_EQ(b, 8u);
        EXPECT_EQ(c, 9u);
        // The last "Face" ends the input without a line feed and still matches as a whole token.
        EXPECT_TRUE(seek_past("Face", s));
        EXPECT_EQ(rest(s), "");
    });
}

// Short plain numbers take a quick exact path; every number must still come
// out as the general decimal-to-double conversion gives it. Random numbers
// around the edges of that path: 19 and 20 digits, 2^53, powers 22 and 23.
TEST(TokenScanner, ReadFloatMatchesTheGeneralConversion) {
    // A fixed seed makes the 20,000 numbers the same on every run, so a failure reproduces.
    std::mt19937_64 rng(2026);
    auto digits = [&](int n) {
        std::string d;
        for (int i = 0; i < n; ++i) d += static_cast<char>('0' + rng() % 10);
        return d;
    };
    // Hand-picked values on the edges named above, plus negative zero to check the sign.
    std::vector<std::string> numbers = {"9007199254740992", "9007199254740993", "9007199254740993e-22",
                                        "1e22", "1e23", "123456789e-22", "1e-23", "9999999999999999999",
                                        "18446744073709551616", "0.0000000000000000000001", "-0.0"};
    for (int i = 0; i < 20000; ++i) {
        // Up to 11 integer and 11 fraction digits. When there are no integer digits a one-digit
        // fraction is forced, so a number is never empty or a lone point.
        int int_digits = static_cast<int>(rng() % 12);
        int frac_digits = static_cast<int>(rng() % 12);
        std::string n = (rng() % 2 ? "-" : "") + digits(int_digits);
        if (frac_digits > 0 || int_digits == 0) n += "." + digits(frac_digits > 0 ? frac_digits : 1);
        if (rng() % 3 == 0) {
            // Exponents run from -30 to 30. Negative ones always use "e", since "e+" or "E0"
            // followed by "-5" would give an invalid form. "E0" with a positive exponent gives a
            // leading zero, as in "E012".
            int e = static_cast<int>(rng() % 61) - 30;
            const char* marks[] = {"e", "E", "e+", "E0"};
            n += (e < 0 ? "e" : marks[rng() % 4]) + std::to_string(e);
        }
        numbers.push_back(n);
    }
    // Exporters on some locales write a decimal comma.
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        std::string n = numbers[i];
        // Every seventh number with a point gets a comma instead. The expected value still comes
        // from the version with a point, so both separators must give the same float.
        if (i % 7 == 0 && n.find('.') != std::string::npos) n[n.find('.')] = ',';
        // Alternating a blank with a tab and line feed varies the separators read_float skips
        // before each number.
        text += n + (i % 2 ? " " : "\t\n");
    }
    Scan scan(text, default_buffer_size);
    for (const std::string& n : numbers) {
        double expected = 0;
        // Parsing to double and then casting reproduces the format's decimal-to-double-to-float
        // rounding.
        std::from_chars(n.data(), n.data() + n.size(), expected);
        float got = 0;
        ASSERT_TRUE(read_float(scan.s, got, blanks)) << n;
        ASSERT_EQ(bits(got), bits(static_cast<float>(expected))) << n;
    }
}

}  // namespace

namespace {

// The word-at-a-time helpers must stop exactly where a loop over the bytes
// stops, whatever byte stands there and whatever follows it.
TEST(TokenScanner, WordAtATimeAgreesWithTheByteLoops) {
    using namespace meshpack::detail;
    // A byte of every value is placed at each of the first eight positions, with '5' digits before
    // it and one of four fillers after it. The helpers must report the same run length and value
    // as the byte loops below.
    for (int at = 0; at < 8; ++at) {
        for (int b = 0; b < 256; ++b) {
            // NUL, a digit, a blank and a high byte after the tested byte check that nothing past
            // the first non-digit changes the result.
            for (char after : {'\0', '7', ' ', '\xff'}) {
                char digits[16];
                // Sixteen bytes let load8 read eight from the start while positions up to seven,
                // and the fillers after them, stay inside the array.
                std::memset(digits, '5', sizeof digits);
                digits[at] = static_cast<char>(b);
                for (int k = at + 1; k < 16; ++k) digits[k] = after;
                SCOPED_TRACE("byte " + std::to_string(b) + " at " + std::to_string(at));
                int run = 0;
                while (run < 8 && digit(digits[run])) ++run;
                EXPECT_EQ(digit_run(load8(digits)), run);
                std::uint64_t value = 0;
                for (int k = 0; k < run; ++k) value = value * 10 + static_cast<unsigned>(digits[k] - '0');
                // The value is only checked when the run is not empty; an empty run has no digits
                // to convert.
                if (run > 0) {
                    EXPECT_EQ(digits_value(load8(digits), run), value);
                }
            }
        }
    }
}

}  // namespace
