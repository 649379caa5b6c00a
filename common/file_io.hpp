// Buffered POSIX file I/O with fixed buffers: memory stays the same whatever
// the size of the file, and every system call is checked.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace meshpack {

inline constexpr std::size_t default_buffer_size = 256 * 1024;
// Zero bytes after a reader's NUL mark, so that a scan may load a word of
// eight bytes anywhere up to that mark.
inline constexpr std::size_t read_padding = 8;

// Sequential input over a file descriptor. Bytes [pos, end) are buffered and
// not yet consumed; fill() moves them to the front and reads once more. A NUL
// byte always stands at *end, so that scanning loops stop there without a
// bounds check per byte (and then tell the end from a NUL of the input).
struct BufferedReader {
    explicit BufferedReader(std::size_t capacity = default_buffer_size);
    ~BufferedReader();
    BufferedReader(const BufferedReader&) = delete;
    BufferedReader& operator=(const BufferedReader&) = delete;

    int fd = -1;
    std::unique_ptr<char[]> buf;
    std::size_t capacity;
    const char* pos;
    const char* end;
    std::uint64_t base = 0;  // file offset of buf[0], to tell where reading stopped
    bool eof = false;    // read(2) returned 0
    bool error = false;  // read(2) failed, or the open failed
    int error_number = 0;  // its errno
    // A reader at offsets reads with pread(2) from base on, leaving the
    // descriptor's position alone, and does not own the descriptor: several
    // passes over one input share the descriptor opened first.
    bool at_offsets = false;
    // Sees every byte this reader reads, once and in file order, as it is
    // read: a scan that rides along with the reading pays no read of its own.
    void (*watch)(void* context, const char* bytes, std::size_t n) = nullptr;
    void* watch_context = nullptr;
};

enum class OpenStatus { ok, cannot_open, not_readable, not_regular };

// Opens name for reading and fills *st (if given) from the open descriptor.
// A directory opens on Linux but cannot be read, so it is refused here, before
// anything else is created. With regular_only, anything but a regular file is
// refused too: a program that reads its input several times by name would
// hang on a FIFO or a terminal, or never end on /dev/zero.
OpenStatus open_input(BufferedReader& in, const std::string& name, bool regular_only = false,
                      struct stat* st = nullptr);
// Reads from an already open descriptor (standard input, a test's memfd).
void attach_input(BufferedReader& in, int fd);
// Reads the file that `from` has open from its start again, at offsets, so
// that every pass reads the same file even if its name is renamed or
// replaced meanwhile. `from` must stay open while `in` reads.
void reread_input(BufferedReader& in, const BufferedReader& from);
// Reads the input from its start again (false if it cannot be repositioned).
bool rewind_input(BufferedReader& in);
void close_input(BufferedReader& in);

// Moves the unread bytes to the front and reads once into the free space.
// Returns the number of bytes added; 0 at the end of input, on a read error,
// or when the buffer is already full of unread bytes.
std::size_t fill(BufferedReader& in);

// Copies exactly n bytes; false if the input ends (or fails) first.
bool read_exact(BufferedReader& in, void* dst, std::size_t n);

inline std::size_t buffered(const BufferedReader& in) { return static_cast<std::size_t>(in.end - in.pos); }
// File offset of the next unread byte.
inline std::uint64_t offset(const BufferedReader& in) {
    return in.base + static_cast<std::uint64_t>(in.pos - in.buf.get());
}

// Sequential output over a file descriptor: one write(2) per full buffer.
// After the first failed write the writer drops everything and stays failed.
struct BufferedWriter {
    explicit BufferedWriter(std::size_t capacity = default_buffer_size);
    ~BufferedWriter();
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    int fd = -1;
    std::unique_ptr<char[]> buf;
    std::size_t capacity;
    std::size_t used = 0;
    bool failed = false;
    int error_number = 0;  // errno of the first failed write or close, or of the failed create
    bool regular = false;  // only a regular file is removed after a failed run
    std::string name;       // as the user gave it
    std::string removal;    // the file a failure or a fatal signal removes: the temporary file, or name
    std::string rename_to;  // where the temporary file goes once complete; empty when written in place
    // A writer at offsets writes with pwrite(2) from next_offset on, through
    // a descriptor it does not own: two writers can fill two parts of one
    // seekable file at once.
    bool at_offsets = false;
    std::uint64_t next_offset = 0;
};

// Makes w write into the file that `file` has open, from offset `at` on.
// `file` must stay open while w writes; flush w before closing `file`.
void write_at(BufferedWriter& w, const BufferedWriter& file, std::uint64_t at);

enum class CreateStatus { ok, cannot_create, same_as_input };

// Opens name for writing with the requested permission bits for a new file
// (the umask applies); error_number tells why it could not. If `input` is
// given and name turns out to be that same file (a link to it, say), nothing
// is touched and same_as_input is returned.
//
// A regular output, new or existing, is written to a hidden temporary file
// in the directory of the file the name leads to (".NAME.XXXXXX"), opened for
// reading too, and renamed over it by close_output: until then the old file
// stays exactly as it was, and a symbolic link stays a link. An existing file
// must be writable as it is, and lends its mode, owner and group to the new
// one. Where no temporary file can be made there, a regular file is written
// in place, truncated only if it holds bytes. Anything else (a device, a
// FIFO, a terminal) is written in place.
//
// From the moment the file being written exists until it is closed or
// discarded, SIGINT, SIGTERM, SIGHUP and SIGPIPE remove it (the temporary
// file, or a regular file written in place) before the process dies of the
// signal as it would have: an interrupted run leaves no file with a full
// header and a cut body. Signals the caller ignores stay ignored.
CreateStatus create_output(BufferedWriter& out, const std::string& name, mode_t mode,
                           const struct stat* input = nullptr);

bool flush(BufferedWriter& out);
// Flushes, closes and renames a temporary file into place; false (with
// error_number) if any write, the close or the rename failed, and then the
// temporary file is gone and the old file untouched.
bool close_output(BufferedWriter& out);
// Closes after a failure and removes what a failure removes (see
// create_output), so that a failed run never leaves a file that looks valid.
void discard_output(BufferedWriter& out);

// Makes room for n more bytes: writes what is buffered up to the last page
// boundary of the file and keeps the few bytes after it, so that writes
// start and end on page boundaries (the kernel then fills no page twice).
void make_room(BufferedWriter& out, std::size_t n);

// Returns room for at least n more bytes, writing first if needed. Every
// caller asks for one record's or one line's worth, far below any capacity.
inline char* reserve(BufferedWriter& out, std::size_t n) {
    assert(n <= out.capacity);
    if (out.capacity - out.used < n) make_room(out, n);
    return out.buf.get() + out.used;
}
inline void commit(BufferedWriter& out, const char* new_end) {
    out.used = static_cast<std::size_t>(new_end - out.buf.get());
}
void put(BufferedWriter& out, const void* data, std::size_t n);
inline void put(BufferedWriter& out, std::string_view s) { put(out, s.data(), s.size()); }

// Writes n bytes at offset `at` of a seekable output's file, after what is
// buffered (a header known only at the end, say).
bool write_over(BufferedWriter& out, const void* data, std::size_t n, std::uint64_t at);
// Empties a regular output written in part, to write it again from the start.
bool empty_output(BufferedWriter& out);

// Writes everything to fd, retrying short writes and EINTR.
bool write_all(int fd, const void* data, std::size_t n);

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no
// file the program opens can take their place (console text written into the
// output file, say).
void guard_standard_descriptors();

// Console lines go to standard output at once, unbuffered.
void say(std::string_view a, std::string_view b = {}, std::string_view c = {});

}  // namespace meshpack
