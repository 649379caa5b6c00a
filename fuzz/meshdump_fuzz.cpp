// meshdump over arbitrary bytes: it ends; it succeeds exactly when the file
// holds every record its header announces, and then lists one line per
// record; a failure leaves nothing.
#include <algorithm>
#include <cstdint>
#include <string>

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
    int status = dump_mesh(in, out, 0);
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
    return 0;
}
