// Every float through both coordinate renderers. Too slow for every run (about
// 2^32 exact renderings), so it only runs with MESHPACK_EXHAUSTIVE=1 set.
#include "text_scene.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace meshpack;

namespace {

TEST(FormatCoordExhaustive, AgreesWithExactRenderingOnEveryFloat) {
    const char* opt_in = std::getenv("MESHPACK_EXHAUSTIVE");
    if (opt_in == nullptr || std::strcmp(opt_in, "1") != 0) GTEST_SKIP() << "set MESHPACK_EXHAUSTIVE=1 to run";

    std::uint64_t mismatches = 0;
    std::uint32_t bits = 0;
    do {
        float v = std::bit_cast<float>(bits);
        char fast[max_coord_chars];
        char exact[max_coord_chars];
        std::string_view got(fast, static_cast<std::size_t>(format_coord(fast, v) - fast));
        std::string_view want(exact, static_cast<std::size_t>(format_coord_exact(exact, v) - exact));
        if (got != want && ++mismatches <= 10)
            ADD_FAILURE() << "bits " << bits << ": " << got << " instead of " << want;
    } while (++bits != 0);
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
