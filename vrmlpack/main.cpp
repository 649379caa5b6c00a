#include "shell.hpp"
#include "vrmlpack.hpp"

int main(int argc, char** argv) {
    constexpr meshpack::ProgramInfo program{
        "vrmlpack", "Usage: vrmlpack [input.wrl output.3d]",
        "Packs the first mesh of a VRML 1.0 world (.wrl), scaled by 500, into a binary mesh file (.3d).\n"
        "Without names on the command line, asks for them on standard input.",
        true};
    return meshpack::program_main(program, argc, argv, meshpack::pack_world);
}
