// vrmlpack over arbitrary bytes: it ends, and leaves either a mesh exactly as
// long as its header says (plus the 8-byte trailer) or nothing.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "vrmlpack.hpp"

using namespace meshpack;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [in, out] = fuzz::prepare(data, size);
    int status = pack_world(in, out);
    std::string mesh;
    if (status != 0) {
        if (fuzz::exists(out)) fuzz::fail("a failed run left its output");
        return 0;
    }
    if (!fuzz::read_bytes(out, mesh) || !fuzz::mesh_size_matches(mesh, 8)) fuzz::fail("mesh size differs from its header");
    return 0;
}
