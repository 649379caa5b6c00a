#include "text_scene.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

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

TEST(FormatIntegers, Extremes) {
    char buf[max_int_chars];
    EXPECT_EQ(std::string(buf, format_u32(buf, 0)), "0");
    EXPECT_EQ(std::string(buf, format_u32(buf, 4294967295u)), "4294967295");
    EXPECT_EQ(std::string(buf, format_i32(buf, -2147483647 - 1)), "-2147483648");
}

}  // namespace
