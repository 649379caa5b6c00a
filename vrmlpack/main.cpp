#include "console.hpp"
#include "file_io.hpp"
#include "vrmlpack.hpp"

int main() {
    meshpack::guard_standard_descriptors();
    meshpack::FileNames names = meshpack::ask_file_names();
    return pack_world(names.input, names.output);
}
