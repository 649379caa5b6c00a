// The count scan of a scene ("Vertices:" and "Faces:" sums) fed the bytes of
// another reading as they are read, in pieces of any size: a conversion that
// guessed the counts checks them without reading the input again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace meshpack {

struct CountAlong {
    std::uint32_t vertices = 0;
    std::uint32_t faces = 0;
    bool vertices_found = false;
    bool faces_found = false;
    // Something the exact count scan would have to judge: a count that is
    // no whole number up to 4294967295, a sum past it, a count cut by the
    // end, a count after a very long blank-free run. The sums are then void.
    bool irregular = false;

    // The token cut by the end of the last piece (its first bytes only, if
    // long), and whether a count is awaited after a keyword.
    static constexpr std::size_t carry_capacity = 64;
    char carry[carry_capacity];
    std::size_t carry_len = 0;
    bool carry_long = false;
    bool in_token = false;  // the last piece ended inside a token
    enum class Awaits : unsigned char { keyword, vertices, faces } awaits = Awaits::keyword;

    // The input offset of the next byte fed: the bytes fed so far, unless a
    // reading that skips some says otherwise.
    std::uint64_t seen = 0;
    // The counts of the last object, a "Vertices:" count and the "Faces:"
    // count right after it, and the input offset just past the latter (0
    // while the last count taken is not such a "Faces:" count): a scan that
    // skips records learns from them how many follow.
    std::uint32_t object_vertices = 0;
    std::uint32_t object_faces = 0;
    std::uint64_t object_at = 0;
    bool vertices_last = false;  // the last count taken was a "Vertices:" count
};

// The next bytes of the input, in file order.
void count_along(CountAlong& c, const char* bytes, std::size_t n);
// The input has ended.
void count_along_end(CountAlong& c);

// For BufferedReader::watch, with the CountAlong as its context.
void count_along_watch(void* context, const char* bytes, std::size_t n);

}  // namespace meshpack
