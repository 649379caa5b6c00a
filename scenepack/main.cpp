#include "console.hpp"
#include "file_io.hpp"
#include "scenepack.hpp"

int main() {
    meshpack::guard_standard_descriptors();
    meshpack::FileNames names = meshpack::ask_file_names();
    return pack_scene(names.input, names.output);
}
