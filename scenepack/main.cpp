/*
 * Hands program_main the usage and help texts with pack_scene; the help text says the two file
 * names come from the command line or else from standard input.
 */
#include "scenepack.hpp"
#include "shell.hpp"

int main(int argc, char** argv) {
    constexpr meshpack::ProgramInfo program{
        "scenepack", "Usage: scenepack [input.asc output.3d]",
        "Packs the mesh objects of a text scene file (.asc) into one binary mesh file (.3d).\n"
        "Without names on the command line, asks for them on standard input.",
        true};
    return meshpack::program_main(program, argc, argv, meshpack::pack_scene);
}
