#include "file_io.hpp"
#include "meshdump.hpp"

int main(int argc, char** argv) {
    meshpack::guard_standard_descriptors();
    if (argc < 3) {
        meshpack::say("Usage: meshdump input.3d output.asc\n");
        return 1;
    }
    return dump_mesh(argv[1], argv[2]);
}
