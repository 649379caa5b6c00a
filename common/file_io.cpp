#include "file_io.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace meshpack {

BufferedReader::BufferedReader(std::size_t cap)
    : buf(new char[cap + 1]), capacity(cap), pos(buf.get()), end(buf.get()) {
    buf[0] = '\0';
}

static void mark_end(BufferedReader& in) { in.buf[static_cast<std::size_t>(in.end - in.buf.get())] = '\0'; }

BufferedReader::~BufferedReader() { close_input(*this); }

static bool has_nul(const std::string& name) { return name.find('\0') != std::string::npos; }

OpenStatus open_input(BufferedReader& in, const std::string& name) {
    // A name holding a NUL byte would open some other, shorter name.
    if (has_nul(name)) return OpenStatus::cannot_open;
    int fd;
    do fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return OpenStatus::cannot_open;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return OpenStatus::not_readable;
    }
    attach_input(in, fd);
    return OpenStatus::ok;
}

void attach_input(BufferedReader& in, int fd) {
    close_input(in);
    in.fd = fd;
    in.pos = in.end = in.buf.get();
    mark_end(in);
    in.eof = in.error = false;
}

void close_input(BufferedReader& in) {
    if (in.fd >= 0) ::close(in.fd);  // nothing was written through it: a failed close loses nothing
    in.fd = -1;
}

std::size_t fill(BufferedReader& in) {
    if (in.fd < 0 || in.eof || in.error) return 0;
    char* base = in.buf.get();
    std::size_t unread = buffered(in);
    if (in.pos != base) {
        std::memmove(base, in.pos, unread);
        in.pos = base;
        in.end = base + unread;
        mark_end(in);
    }
    std::size_t room = in.capacity - unread;
    if (room == 0) return 0;
    for (;;) {
        ssize_t n = ::read(in.fd, base + unread, room);
        if (n > 0) {
            in.end += n;
            mark_end(in);
            return static_cast<std::size_t>(n);
        }
        if (n == 0) {
            in.eof = true;
            return 0;
        }
        if (errno != EINTR) {
            in.error = true;
            return 0;
        }
    }
}

bool read_exact(BufferedReader& in, void* dst, std::size_t n) {
    auto* out = static_cast<char*>(dst);
    while (n > 0) {
        if (in.pos == in.end && fill(in) == 0) return false;
        std::size_t take = buffered(in) < n ? buffered(in) : n;
        std::memcpy(out, in.pos, take);
        in.pos += take;
        out += take;
        n -= take;
    }
    return true;
}

BufferedWriter::BufferedWriter(std::size_t cap) : buf(new char[cap]), capacity(cap) {}

BufferedWriter::~BufferedWriter() {
    if (fd >= 0) ::close(fd);
}

CreateStatus create_output(BufferedWriter& out, const std::string& name, mode_t mode,
                           const struct stat* input) {
    if (has_nul(name)) return CreateStatus::cannot_create;
    // Not O_TRUNC: the file may be the input under another name, and must be
    // compared before anything of it is lost.
    int fd;
    do fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return CreateStatus::cannot_create;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return CreateStatus::cannot_create;
    }
    if (input != nullptr && st.st_dev == input->st_dev && st.st_ino == input->st_ino) {
        ::close(fd);
        return CreateStatus::same_as_input;
    }
    bool regular = S_ISREG(st.st_mode);
    if (regular && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return CreateStatus::cannot_create;
    }
    out.fd = fd;
    out.used = 0;
    out.failed = false;
    out.regular = regular;
    out.name = name;
    return CreateStatus::ok;
}

bool write_all(int fd, const void* data, std::size_t n) {
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool flush(BufferedWriter& out) {
    if (!out.failed && out.used > 0 && !write_all(out.fd, out.buf.get(), out.used)) out.failed = true;
    out.used = 0;
    return !out.failed;
}

void put(BufferedWriter& out, const void* data, std::size_t n) {
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        if (out.used == out.capacity) flush(out);
        std::size_t take = out.capacity - out.used < n ? out.capacity - out.used : n;
        std::memcpy(out.buf.get() + out.used, p, take);
        out.used += take;
        p += take;
        n -= take;
    }
}

bool close_output(BufferedWriter& out) {
    bool ok = flush(out);
    if (out.fd >= 0) {
        // A failed close can mean the data never reached the disk (NFS, quotas).
        if (::close(out.fd) != 0) ok = false;
        out.fd = -1;
    }
    if (!ok) out.failed = true;
    return ok;
}

void discard_output(BufferedWriter& out) {
    if (out.fd >= 0) {
        ::close(out.fd);
        out.fd = -1;
    }
    out.used = 0;
    out.failed = true;
    // Never remove a device or a pipe the user named as the output.
    if (out.regular) ::unlink(out.name.c_str());
    out.regular = false;
}

void guard_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) ::close(null_fd);  // lowest free descriptor: null_fd is fd
    }
}

void say(std::string_view a, std::string_view b, std::string_view c) {
    // One write per line keeps the line whole; a closed console is not an error
    // the program could report anywhere.
    char small[512];
    std::size_t n = a.size() + b.size() + c.size();
    if (n <= sizeof small) {
        char* p = small;
        for (std::string_view s : {a, b, c}) {
            if (!s.empty()) std::memcpy(p, s.data(), s.size());
            p += s.size();
        }
        (void)write_all(1, small, n);
        return;
    }
    std::string line;
    line.reserve(n);
    line.append(a).append(b).append(c);
    (void)write_all(1, line.data(), line.size());
}

}  // namespace meshpack
