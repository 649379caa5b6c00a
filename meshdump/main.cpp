/*
 * Runs meshdump through the shared program shell, which reads its arguments and the -p option and
 * passes the file names to dump_mesh.
 */
#include "meshdump.hpp"
#include "shell.hpp"

int main(int argc, char** argv) {
    constexpr meshpack::ProgramInfo program{"meshdump", "Usage: meshdump [-p] input.3d output.asc",
                                            "Lists a binary mesh file (.3d) as a text scene file (.asc) of one object.",
                                            false, meshpack::meshdump_options};
    return meshpack::program_main(program, argc, argv, meshpack::dump_mesh);
}
