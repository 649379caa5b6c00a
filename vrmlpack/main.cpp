/*
 * Describes the vrmlpack command, its usage text and its one -w option, then hands them with the
 * arguments and pack_world to program_main, whose result becomes the exit status.
 */
#include "shell.hpp"
#include "vrmlpack.hpp"

int main(int argc, char** argv) {
    // In the order of the flag bits: -w is whole_world.
    static constexpr meshpack::ProgramOption options[] = {
        {"-w", "--world", "the whole world, every mesh a VRML 1.0 viewer draws, with polygons"},
    };
    // The build fails if whole_world moves off bit 0, the bit that the first option stands for and
    // that pack_world tests.
    static_assert(meshpack::whole_world == 1u << 0);
    constexpr meshpack::ProgramInfo program{
        "vrmlpack", "Usage: vrmlpack [-w] [input.wrl output.3d]",
        "Packs the first mesh of a VRML 1.0 world (.wrl), scaled by 500, into a binary mesh file (.3d);\n"
        "with -w, the whole world as a viewer draws it, polygons split into triangles.\n"
        "Without names on the command line, asks for them on standard input.",
        true, options};
    return meshpack::program_main(program, argc, argv, meshpack::pack_world);
}
