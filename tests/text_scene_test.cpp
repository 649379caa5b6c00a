#include "text_scene.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "token_scanner.hpp"

using namespace meshpack;

namespace {

std::string render(float v) {
    char buf[max_coord_chars];
    return {buf, format_coord(buf, v)};
}

std::string render_exact(float v) {
    char buf[max_coord_chars];
    return {buf, format_coord_exact(buf, v)};
}

std::string render_precise(float v) {
    char buf[max_coord_chars];
    return {buf, format_coord_precise(buf, v)};
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The packers' own reading of blank-separated numbers, through a memfd.
std::vector<float> scan_floats(const std::string& text) {
    int fd = ::memfd_create("floats", MFD_CLOEXEC);
    if (fd < 0 || !write_all(fd, text.data(), text.size()) || ::lseek(fd, 0, SEEK_SET) != 0)
        throw std::runtime_error("memfd");
    TokenStream s;
    attach_input(s.reader, fd);
    std::vector<float> values;
    float v = 0;
    while (read_float(s, v, Delimiters::blanks)) values.push_back(v);
    return values;
}

// Significant digits of a shortest scientific rendering.
int shortest_digits(float v) {
    char buf[32];
    char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
    int n = 0;
    for (char* p = buf; p < end && *p != 'e'; ++p) n += *p != '.';
    return n;
}

TEST(FormatCoord, SixSignificantDigits) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {1.5f, "1.5"},
        {500.0f, "500"},
        {-2.25f, "-2.25"},
        {0.1f, "0.1"},
        {123456.0f, "123456"},
        {123456.5f, "123456"},  // an exact tie goes to the even digit
        {123457.5f, "123458"},
        {1234567.0f, "1.23457e+06"},
        {1000000.0f, "1e+06"},
        {999999.0f, "999999"},
        {9999995.0f, "1e+07"},
        {0.00001f, "1e-05"},
        {0.0001f, "0.0001"},
        {0.000123456f, "0.000123456"},
        {-1.0e-30f, "-1e-30"},
        {3.4028235e38f, "3.40282e+38"},
        {std::numeric_limits<float>::denorm_min(), "1.4013e-45"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::bit_cast<float>(0xffc00000u), "-NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(render(c.value), c.text) << "bits " << std::bit_cast<std::uint32_t>(c.value);
}

// The fast renderer must agree with the exact one everywhere; every float is
// checked by the opt-in exhaustive test, a fixed random sample here.
TEST(FormatCoord, AgreesWithExactRendering) {
    std::mt19937 rng(12345);
    for (int i = 0; i < 2'000'000; ++i) {
        float v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        ASSERT_EQ(render(v), render_exact(v)) << "bits " << std::bit_cast<std::uint32_t>(v);
    }
}

TEST(FormatCoordPrecise, FewestDigitsThatReadBack) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {0.1f, "0.1"},
        {925911.94f, "925911.94"},  // six digits would say 925912, another float
        {-123456.79f, "-123456.79"},
        {0.00012345678f, "0.00012345678"},
        {1e-5f, "1e-05"},
        {9.999999e-5f, "9.999999e-05"},
        {0.6666667f, "0.6666667"},
        {999999.94f, "999999.94"},
        {1e6f, "1e+06"},
        {16777216.0f, "1.6777216e+07"},
        {1e10f, "1e+10"},
        {3.4028235e38f, "3.4028235e+38"},
        {std::numeric_limits<float>::min(), "1.1754944e-38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::bit_cast<float>(0x00000005u), "7e-45"},
        // The shortest digits of 0x15ae43fd, 7.038531e-26, read as a double
        // on the midpoint between it and 0x15ae43fe, and so as the even one,
        // 0x15ae43fe: the odd one needs eight digits, the even one takes them.
        {std::bit_cast<float>(0x15ae43fdu), "7.0385307e-26"},
        {std::bit_cast<float>(0x95ae43fdu), "-7.0385307e-26"},
        {std::bit_cast<float>(0x15ae43feu), "7.038531e-26"},  // its own shortest: 7.0385313e-26
        {inf, "Infinity"},
        {-inf, "-Infinity"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::bit_cast<float>(0xffc00000u), "-NaN"},
    };
    std::string all;
    for (const Case& c : cases) {
        EXPECT_EQ(render_precise(c.value), c.text) << "bits " << bits(c.value);
        if (std::isfinite(c.value)) all += std::string(c.text) + " ";
    }
    std::vector<float> back = scan_floats(all);
    std::size_t k = 0;
    for (const Case& c : cases) {
        if (!std::isfinite(c.value)) continue;
        ASSERT_LT(k, back.size());
        EXPECT_EQ(bits(back[k++]), bits(c.value)) << c.text;
    }
}

// The double rounding above is real: the decimal straight to float gives the odd one.
TEST(FormatCoordPrecise, DoubleRoundingCaseIsReal) {
    const std::string text = "7.038531e-26";
    float direct = 0;
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), direct).ec, std::errc());
    EXPECT_EQ(bits(direct), 0x15ae43fdu);
    EXPECT_EQ(bits(scan_floats(text).at(0)), 0x15ae43feu);
}

// Every rendering of a sample of finite floats reads back through the
// scanner, with no more digits than the float's own shortest form unless
// that form reads back as another float.
TEST(FormatCoordPrecise, RandomFloatsReadBack) {
    std::mt19937 rng(2024);
    std::vector<float> values;
    while (values.size() < 200'000) {
        float v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()) >> (values.size() % 3 == 0 ? 8 : 0));
        if (std::isfinite(v)) values.push_back(v);  // a third of them subnormal or tiny
    }
    std::string all;
    for (float v : values) {
        std::string t = render_precise(v);
        double d = 0;
        ASSERT_EQ(std::from_chars(t.data(), t.data() + t.size(), d).ec, std::errc()) << t;
        std::string digits;  // significant: no leading zeros, nor trailing ones of a whole number
        for (char c : t.substr(0, t.find('e')))
            if (c >= '0' && c <= '9' && (c != '0' || !digits.empty())) digits += c;
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
        if (static_cast<int>(digits.size()) > shortest_digits(v)) {
            char sci[32];
            char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
            ASSERT_EQ(std::from_chars(sci, end, d).ec, std::errc());
            EXPECT_NE(bits(static_cast<float>(d)), bits(v)) << t << " is longer than " << std::string(sci, end);
        }
        all += t + "\n";
    }
    std::vector<float> back = scan_floats(all);
    ASSERT_EQ(back.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(bits(back[i]), bits(values[i])) << render_precise(values[i]);
}

TEST(FormatIntegers, Extremes) {
    char buf[max_int_chars];
    EXPECT_EQ(std::string(buf, format_u32(buf, 0)), "0");
    EXPECT_EQ(std::string(buf, format_u32(buf, 4294967295u)), "4294967295");
    EXPECT_EQ(std::string(buf, format_i32(buf, -2147483647 - 1)), "-2147483648");
}

TEST(FormatIntegers, EveryLength) {
    for (std::uint64_t power = 1; power <= 1'000'000'000; power *= 10) {
        for (std::uint64_t v : {power - 1, power, power + 7, power * 9 + 8}) {
            char buf[max_int_chars];
            auto u = static_cast<std::uint32_t>(v);
            EXPECT_EQ(std::string(buf, format_u32(buf, u)), std::to_string(u));
            if (u > 1) {
                EXPECT_EQ(std::string(buf, format_i32(buf, -static_cast<std::int32_t>(u / 2))),
                          "-" + std::to_string(u / 2));
            }
        }
    }
}

TEST(Ordinal, CountsUpAsSignedText) {
    struct Case {
        std::uint32_t from;
        const char* next;
    };
    const Case cases[] = {
        {0, "1"},
        {9, "10"},
        {99, "100"},
        {1299, "1300"},
        {2147483646, "2147483647"},
        {2147483647, "-2147483648"},  // past the signed range, as listings have always shown it
        {2147483648u, "-2147483647"},
        {4294967294u, "-1"},
        {4294967295u, "0"},
    };
    for (const Case& c : cases) {
        Ordinal o;
        o.value = c.from;
        char buf[max_int_chars];
        o.size = static_cast<std::size_t>(format_i32(buf, static_cast<std::int32_t>(c.from)) - buf);
        std::copy(buf, buf + o.size, o.text);
        count_up(o);
        EXPECT_EQ(std::string(o.text, o.size), c.next) << c.from;
        EXPECT_EQ(o.value, c.from + 1);
    }
}

}  // namespace
