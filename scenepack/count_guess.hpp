// A guess at a scene's "Vertices:" and "Faces:" sums that reads little of
// it: the count scan reads each object's heading and the lines around it,
// and jumps over the bulk of a long record list, whose length it learns
// from the record numbers ("Vertex 12:", "Face 40:") it has read. Lines it
// jumps over are not read, so the guess must be checked: by the count scan
// riding along with the conversion that uses it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace meshpack {

struct CountGuess {
    std::uint32_t vertices = 0;
    std::uint32_t faces = 0;
    std::uint64_t bytes_read = 0;  // how much of the input the guess read
    std::uint32_t jumps = 0;       // over lines not read
};

// Reads the input at offsets (pread), `window` bytes at a time near a long
// list and four windows at a time elsewhere, from its start to its end.
// False where it cannot guess: no "Vertices:" count, a count the count scan
// would have to judge, a line longer than what is read at a time, a read
// error.
bool guess_counts(int fd, CountGuess& guess, std::size_t window = std::size_t{1} << 16);

}  // namespace meshpack
