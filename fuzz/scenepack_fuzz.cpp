// scenepack over arbitrary bytes. It must end; a success leaves a mesh exactly
// as long as its header says, a failure leaves nothing; and a mesh with finite
// coordinates lists with meshdump and packs back to the same header and faces.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.hpp"
#include "mesh_file.hpp"
#include "meshdump.hpp"
#include "scenepack.hpp"

using namespace meshpack;

namespace {

bool all_finite(const std::string& mesh) {
    MeshHeader h = decode_header(reinterpret_cast<const unsigned char*>(mesh.data()));
    for (std::uint32_t i = 0; i < h.vertex_count; ++i) {
        MeshVertex v = decode_vertex(reinterpret_cast<const unsigned char*>(mesh.data()) + header_bytes + 16u * i);
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [in, out] = fuzz::prepare(data, size);
    const std::string listing = fuzz::scratch("back"), again = fuzz::scratch("again");
    int status = pack_scene(in, out);
    std::string mesh;
    if (status != 0) {
        if (fuzz::exists(out)) fuzz::fail("a failed run left its output");
        return 0;
    }
    if (!fuzz::read_bytes(out, mesh) || !fuzz::mesh_size_matches(mesh, 0)) fuzz::fail("mesh size differs from its header");
    if (!all_finite(mesh)) return 0;

    if (dump_mesh(out, listing) != 0) fuzz::fail("meshdump failed on a packed mesh");
    if (pack_scene(listing, again) != 0) fuzz::fail("the listing does not pack again");
    std::string repacked;
    fuzz::read_bytes(again, repacked);
    MeshHeader h = decode_header(reinterpret_cast<const unsigned char*>(mesh.data()));
    std::size_t faces_at = header_bytes + 16ull * h.vertex_count;
    if (repacked.size() != mesh.size() || repacked.compare(0, header_bytes, mesh, 0, header_bytes) != 0 ||
        repacked.compare(faces_at, std::string::npos, mesh, faces_at, std::string::npos) != 0)
        fuzz::fail("round trip changed the header or the faces");
    return 0;
}
