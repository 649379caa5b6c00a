#include "meshdump.hpp"
#include "shell.hpp"

int main(int argc, char** argv) {
    constexpr meshpack::ProgramInfo program{"meshdump", "Usage: meshdump input.3d output.asc",
                                            "Lists a binary mesh file (.3d) as a text scene file (.asc) of one object.",
                                            false};
    return meshpack::program_main(program, argc, argv, meshpack::dump_mesh);
}
