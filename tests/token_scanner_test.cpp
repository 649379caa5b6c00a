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
#include <random>
#include <thread>
#include <vector>

using namespace meshpack;

namespace {

// A scanner over text held in a memfd, read through a buffer of the given size.
struct Scan {
    Scan(const std::string& text, std::size_t capacity) : s(capacity) {
        int fd = ::memfd_create("scan", MFD_CLOEXEC);
        if (fd < 0 || !write_all(fd, text.data(), text.size()) || ::lseek(fd, 0, SEEK_SET) != 0)
            throw std::runtime_error("memfd");
        attach_input(s.reader, fd);
    }
    TokenStream s;
};

// A scanner over a socket that hands out one byte per read(2), as a slow pipe
// or a terminal may: every extraction meets input that is there only in part.
struct Trickle {
    explicit Trickle(const std::string& text) : s(default_buffer_size) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        writer = std::thread([fd = fds[1], text] {
            for (char c : text)
                if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
            ::close(fd);
        });
        attach_input(s.reader, fds[0]);
    }
    ~Trickle() {
        ::shutdown(s.reader.fd, SHUT_RD);  // a writer still sending gives up
        writer.join();
    }
    TokenStream s;
    std::thread writer;
};

// Everything not yet consumed: shows exactly where an extraction stopped.
std::string rest(TokenStream& s) {
    std::string r;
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
    const bool failed_before = ::testing::Test::HasFailure();
    {
        SCOPED_TRACE("default buffer");
        Scan scan(text, default_buffer_size);
        check(scan.s);
    }
    {
        SCOPED_TRACE("one byte per read");
        Trickle trickle(text);
        check(trickle.s);
    }
    for (std::size_t pad = 0; pad <= 70; ++pad) {
        SCOPED_TRACE("64-byte buffer, " + std::to_string(pad) + " blanks before");
        Scan scan(std::string(pad, ' ') + text, 64);
        check(scan.s);
        if (!failed_before && ::testing::Test::HasFailure()) return;  // one layout's failures tell it all
    }
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// What the format produces: the decimal rounded to double, then to float.
float via_double(double d) { return static_cast<float>(d); }

const float inf = std::numeric_limits<float>::infinity();

TEST(TokenScanner, WhitespaceIsExactlyTheSixBytes) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool ws = b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r';
        SCOPED_TRACE("byte " + std::to_string(b));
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
            std::string t = "before";
            EXPECT_EQ(read_token(s, t), c.ok);
            EXPECT_EQ(s.failed, !c.ok);
            EXPECT_EQ(t, c.token);  // a failed read leaves the empty token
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
            EXPECT_EQ(seek_past("IndexedFaceSet", s, true), c.found);
            EXPECT_EQ(s.failed, !c.found);
            EXPECT_EQ(rest(s), c.rest);
        });
    }
}

TEST(TokenScanner, ReadUnsigned) {
    struct Case {
        const char* what;
        std::string input;
        bool ok;
        std::uint32_t value;
        std::string rest;
    };
    const std::string zeros(100, '0');
    std::string long_number;  // 225 digits
    for (int i = 0; i < 25; ++i) long_number += "123456789";
    const Case cases[] = {
        {"stops at the first non-digit", "12,3", true, 12, ",3"},
        {"blanks first", " \t\n\v\f\r42 ", true, 42, " "},
        {"plus", "+5", true, 5, ""},
        {"minus negates modulo 2^32", "-1", true, 4294967295u, ""},
        {"minus of the largest", "-4294967295", true, 1, ""},
        {"whitespace between sign and digits", "- \n 7", true, 4294967289u, ""},
        {"modulo 2^32", "4294967296", true, 0, ""},
        {"twenty digits", "99999999999999999999", true, 1661992959u, ""},
        {"longer than the buffer", long_number + "x", true, 2214878997u, "x"},
        {"leading zeros, decimal", zeros + "07", true, 7, ""},
        {"no hexadecimal", "0x10", true, 0, "x10"},
        {"no fraction", "1.5", true, 1, ".5"},
        {"a letter", "x", false, 0, "x"},
        {"a sign read before the failure stays consumed", "- x", false, 0, "x"},
        {"two signs", "--5", false, 0, "-5"},
        {"plus then minus", "+-5", false, 0, "-5"},
        {"a sign at the end", "-", false, 0, ""},
        {"a high byte is no blank", "\x85" "5", false, 0, "\x85" "5"},
        {"empty input", "", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for_each_layout(c.input, [&](TokenStream& s) {
            std::uint32_t v = 0xdeadbeef;
            EXPECT_EQ(read_unsigned(s, v), c.ok);
            EXPECT_EQ(s.failed, !c.ok);
            EXPECT_EQ(v, c.ok ? c.value : 0xdeadbeef);
            EXPECT_EQ(rest(s), c.rest);
        });
    }
}

TEST(TokenScanner, ReadSigned) {
    struct Case {
        std::string input;
        bool ok;
        std::int32_t value;
        std::string rest;
    };
    const Case cases[] = {
        {"-1,", true, -1, ","},
        {"+ 17]", true, 17, "]"},
        {"-\t3", true, -3, ""},
        {"2147483647", true, 2147483647, ""},
        {"-2147483648", true, std::numeric_limits<std::int32_t>::min(), ""},
        {"2147483648", true, std::numeric_limits<std::int32_t>::min(), ""},
        {"4294967295", true, -1, ""},
        {"-4294967297", true, -1, ""},
        {"-,", false, 0, ","},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        for_each_layout(c.input, [&](TokenStream& s) {
            std::int32_t v = 12345;
            EXPECT_EQ(read_signed(s, v), c.ok);
            EXPECT_EQ(s.failed, !c.ok);
            EXPECT_EQ(v, c.ok ? c.value : 12345);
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
        std::string rest;
    };
    // 1 + 2^-24 is the midpoint between the floats 1 and 1 + 2^-23. Just above
    // it, the decimal rounds to that midpoint as a double, which then ties to
    // the even float 1; rounded directly it would be 1 + 2^-23.
    const std::string above_midpoint = "1.0000000596046447753906251";
    // The midpoint between two doubles, 1 + 2^-24 and 1 + 2^-24 + 2^-52. As a
    // double it ties to even (1 + 2^-24, then the float 1); any non-zero digit
    // after it, however far, makes it the upper double and the float 1 + 2^-23.
    const std::string double_midpoint = "1.00000005960464488641292746251565404236316680908203125";
    const float one_up = std::nextafter(1.0f, 2.0f);
    const std::string zeros(900, '0');
    const Case cases[] = {
        {"integer", "5", true, 5.0f, ""},
        {"trailing point", "5.", true, 5.0f, ""},
        {"leading point", ".5", true, 0.5f, ""},
        {"both", "5.5 ", true, 5.5f, " "},
        {"signs", "-2.25,+.5", true, -2.25f, ",+.5"},
        {"plus", "+.5", true, 0.5f, ""},
        {"negative zero keeps its sign", "-0", true, -0.0f, ""},
        {"exponent", "1.5e2,", true, 150.0f, ","},
        {"capital exponent with sign", "2.5E-1", true, 0.25f, ""},
        {"exponent after a trailing point", "5.e1", true, 50.0f, ""},
        {"closing bracket", "2]", true, 2.0f, "]"},
        {"e without digits stays unread", "1e", true, 1.0f, "e"},
        {"e and sign without digits stay unread", "1e+,", true, 1.0f, "e+,"},
        {"E and minus without digits", "7E-x", true, 7.0f, "E-x"},
        {"a second point ends it", "1.2.3", true, via_double(1.2), ".3"},
        {"no hexadecimal", "0x1p3", true, 0.0f, "x1p3"},
        {"0.1", "0.1", true, via_double(0.1), ""},
        {"decimal, then double, then float", above_midpoint, true, 1.0f, ""},
        {"the same, with zeros past any buffer", above_midpoint + zeros, true, 1.0f, ""},
        {"a double midpoint ties to even", double_midpoint + zeros, true, 1.0f, ""},
        {"a digit 900 places on still counts", double_midpoint + zeros + "1", true, one_up, ""},
        {"long zeros before the digits", "0." + std::string(200, '0') + "15e202x", true, 15.0f, "x"},
        {"long integer part", "1" + std::string(200, '0') + "e-199", true, 10.0f, ""},
        {"long, e without digits", std::string(100, '0') + "2.5e,", true, 2.5f, "e,"},
        {"long, exponent sign without digits", std::string(100, '0') + "2e-]", true, 2.0f, "e-]"},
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
            const float sentinel = -123.0f;
            float v = sentinel;
            EXPECT_EQ(read_float(s, v), c.ok);
            EXPECT_EQ(s.failed, !c.ok);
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
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), direct).ec, std::errc());
    EXPECT_EQ(bits(direct), bits(std::nextafter(1.0f, 2.0f)));
    Scan scan(text, 64);
    float v = 0;
    ASSERT_TRUE(read_float(scan.s, v));
    EXPECT_NE(bits(v), bits(direct));
}

TEST(TokenScanner, ReadCharTakesAnyNonBlankByte) {
    struct Case {
        std::string input;
        std::string chars;  // what successive reads give before the first failure
    };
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
            char ch = '?';
            while (read_char(s, ch)) got += ch;
            EXPECT_EQ(got, c.chars);
            EXPECT_TRUE(s.failed);
            EXPECT_EQ(ch, c.chars.empty() ? '?' : c.chars.back());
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
    const Case cases[] = {
        {"keyword first", "Vertices: 3 Faces: 1 object: x", true, false, " 1 object: x"},
        {"stop first, left unread", "Vertices: 3 object: \"b\" Faces: 1", false, false, "object: \"b\" Faces: 1"},
        {"neither: the end of input", "Vertices: 3", false, true, ""},
        {"the stop only as part of a token", "xobject: object:x Faces: 2", true, false, " 2"},
        {"the keyword only as part of a token", "Faces:: object:", false, false, "object:"},
        {"both far into the input", vertices + " Faces: 4 object:", true, false, " 4 object:"},
        {"the stop at the very end", "Face 1 object:", false, false, "object:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for_each_layout(c.input, [&](TokenStream& s) {
            EXPECT_EQ(seek_past_before("Faces:", "object:", s), c.found);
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
    const std::string many = std::string(1000, '-') + "]";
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
    for_each_layout("x 5 Face 2.5 y", [](TokenStream& s) {
        std::uint32_t u = 7;
        EXPECT_FALSE(read_unsigned(s, u));
        ASSERT_TRUE(s.failed);
        EXPECT_FALSE(read_unsigned(s, u));
        EXPECT_EQ(u, 7u);
        std::int32_t i = -7;
        EXPECT_FALSE(read_signed(s, i));
        EXPECT_EQ(i, -7);
        float f = 1.5f;
        EXPECT_FALSE(read_float(s, f));
        EXPECT_EQ(bits(f), bits(1.5f));
        char ch = '?';
        EXPECT_FALSE(read_char(s, ch));
        EXPECT_EQ(ch, '?');
        std::string t = "kept?";
        EXPECT_FALSE(read_token(s, t));
        EXPECT_EQ(t, "");
        EXPECT_FALSE(skip_token(s));
        EXPECT_FALSE(seek_past("Face", s));
        EXPECT_EQ(peek_nonblank(s), -1);
        EXPECT_EQ(count_until(s, 'y', '5'), 0u);
        EXPECT_TRUE(s.failed);
        EXPECT_EQ(rest(s), "x 5 Face 2.5 y");
    });
}

TEST(TokenScanner, SeekPastThatRunsOutFailsWhatFollows) {
    for_each_layout("Vertices: 3 Vertex 0:", [](TokenStream& s) {
        EXPECT_FALSE(seek_past("list:", s));
        std::uint32_t n = 99;
        EXPECT_FALSE(read_unsigned(s, n));
        EXPECT_EQ(n, 99u);
    });
}

// A number or token that ends the input is read whole; only the next
// extraction fails.
TEST(TokenScanner, EndOfInputAfterALastNumber) {
    for_each_layout("A:0 B:1 C:22", [](TokenStream& s) {
        char ch;
        std::uint32_t n = 0;
        for (std::uint32_t want : {0u, 1u, 22u}) {
            ASSERT_TRUE(read_char(s, ch) && read_char(s, ch));
            ASSERT_TRUE(read_unsigned(s, n));
            EXPECT_EQ(n, want);
        }
        EXPECT_FALSE(s.failed);
        EXPECT_FALSE(read_char(s, ch));
        EXPECT_TRUE(s.failed);
    });
}

// The extractions interleave: each takes exactly its own bytes, and a keyword
// search goes on from wherever the last extraction stopped, even inside a token.
TEST(TokenScanner, ExtractionsInterleave) {
    for_each_layout("Vertex 0: X: 1.5\t Y: -2 Z:3e1e Face 0: A :7 B:8 C: 9Face", [](TokenStream& s) {
        float x = 0, y = 0, z = 0;
        ASSERT_TRUE(seek_past("Vertex", s) && skip_token(s) && skip_token(s) && read_float(s, x) &&
                    skip_token(s) && read_float(s, y));
        EXPECT_EQ(x, 1.5f);
        EXPECT_EQ(y, -2.0f);
        char ch = 0;
        ASSERT_TRUE(read_char(s, ch) && read_char(s, ch));
        ASSERT_TRUE(read_float(s, z));
        EXPECT_EQ(z, 30.0f);
        EXPECT_EQ(peek_nonblank(s), 'e');
        ASSERT_TRUE(seek_past("Face", s));
        std::string label;
        ASSERT_TRUE(read_token(s, label));
        EXPECT_EQ(label, "0:");
        std::uint32_t a = 0, b = 0, c = 0;
        ASSERT_TRUE(read_char(s, ch) && read_char(s, ch) && read_unsigned(s, a));
        ASSERT_TRUE(read_char(s, ch) && read_char(s, ch) && read_unsigned(s, b));
        ASSERT_TRUE(read_char(s, ch) && read_char(s, ch) && read_unsigned(s, c));
        EXPECT_EQ(ch, ':');
        EXPECT_EQ(a, 7u);
        EXPECT_EQ(b, 8u);
        EXPECT_EQ(c, 9u);
        EXPECT_TRUE(seek_past("Face", s));
        EXPECT_EQ(rest(s), "");
    });
}


// Short plain numbers take a quick exact path; every number must still come
// out as the general decimal-to-double conversion gives it. Random numbers
// around the edges of that path: 19 and 20 digits, 2^53, powers 22 and 23.
TEST(TokenScanner, ReadFloatMatchesTheGeneralConversion) {
    std::mt19937_64 rng(2026);
    auto digits = [&](int n) {
        std::string d;
        for (int i = 0; i < n; ++i) d += static_cast<char>('0' + rng() % 10);
        return d;
    };
    std::vector<std::string> numbers = {"9007199254740992", "9007199254740993", "9007199254740993e-22",
                                        "1e22", "1e23", "123456789e-22", "1e-23", "9999999999999999999",
                                        "18446744073709551616", "0.0000000000000000000001", "-0.0"};
    for (int i = 0; i < 20000; ++i) {
        int int_digits = static_cast<int>(rng() % 12);
        int frac_digits = static_cast<int>(rng() % 12);
        std::string n = (rng() % 2 ? "-" : "") + digits(int_digits);
        if (frac_digits > 0 || int_digits == 0) n += "." + digits(frac_digits > 0 ? frac_digits : 1);
        if (rng() % 3 == 0) n += "e" + std::to_string(static_cast<int>(rng() % 61) - 30);
        numbers.push_back(n);
    }
    std::string text;
    for (const std::string& n : numbers) text += n + " ";
    Scan scan(text, default_buffer_size);
    for (const std::string& n : numbers) {
        double expected = 0;
        std::from_chars(n.data(), n.data() + n.size(), expected);
        float got = 0;
        ASSERT_TRUE(read_float(scan.s, got)) << n;
        ASSERT_EQ(bits(got), bits(static_cast<float>(expected))) << n;
    }
}

}  // namespace
