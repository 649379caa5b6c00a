// meshdump over arbitrary bytes: it ends; it succeeds exactly when the file
// holds every record its header announces, and then lists one line per
// record; a failure leaves nothing. A precise listing's finite coordinates
// read back (decimal to double to float) as the very floats of the file.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "mesh_file.hpp"
#include "meshdump.hpp"

using namespace meshpack;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [in, out] = fuzz::prepare(data, size);
    // The last byte, when there is one past the header, picks the precise listing or the plain one.
    OptionFlags flags = size > header_bytes && (data[size - 1] & 1) ? precise_option : 0;
    int status = dump_mesh(in, out, flags);
    bool complete = false;
    MeshHeader h{};
    if (size >= header_bytes) {
        h = decode_header(data);
        complete = size >= header_bytes + 16ull * h.vertex_count + 52ull * h.face_count;
    }
    if ((status == 0) != complete) fuzz::fail("status does not match the file's completeness");
    if (status != 0) {
        if (fuzz::exists(out)) fuzz::fail("a failed run left its output");
        return 0;
    }
    std::string listing;
    fuzz::read_bytes(out, listing);
    auto lines = static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n')) + 1;
    if (lines != 4ull + h.vertex_count + h.face_count) fuzz::fail("listing has the wrong number of lines");
    if (flags == 0) return 0;

    std::size_t at = 0;
    for (std::uint32_t i = 0; i < h.vertex_count; ++i) {
        MeshVertex v = decode_vertex(data + header_bytes + 16ull * i);
        for (auto [label, want] : {std::pair{std::string_view(": X: "), v.x}, {"\t Y: ", v.y}, {"\t Z: ", v.z}}) {
            at = listing.find(label, at);
            if (at == std::string::npos) fuzz::fail("a vertex line lacks a coordinate label");
            at += label.size();
            std::size_t end = listing.find_first_of("\t\n", at);
            if (end == std::string::npos) end = listing.size();
            if (!std::isfinite(want)) continue;
            double d = 0;
            auto [stop, ec] = std::from_chars(listing.data() + at, listing.data() + end, d);
            if (ec != std::errc() || stop != listing.data() + end ||
                std::bit_cast<std::uint32_t>(static_cast<float>(d)) != std::bit_cast<std::uint32_t>(want))
                fuzz::fail("a precise coordinate does not read back as its float");
        }
    }
    return 0;
}
