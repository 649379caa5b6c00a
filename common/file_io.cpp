#include "file_io.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>  // renameat2
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace meshpack {

namespace {

void mark_end(BufferedReader& in) { in.buf[static_cast<std::size_t>(in.end - in.buf.get())] = '\0'; }

bool has_nul(const std::string& name) { return name.find('\0') != std::string::npos; }

// The output a fatal signal must remove: set only while a regular output of
// this process is open, to a name prepared before the file was opened.
std::atomic<const char*> removal_name{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");

constexpr int removal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void remove_output_and_die(int sig) {
    // Only async-signal-safe calls: unlink, then the default action of the
    // same signal, so the caller sees the usual status (130 after Ctrl-C).
    if (const char* name = removal_name.exchange(nullptr)) ::unlink(name);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Installs the handler for every removal signal that is not ignored, with
// the signals blocked in *old_mask until release_signals.
void hold_signals(sigset_t* old_mask) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : removal_signals) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, old_mask);
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : removal_signals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction act {};
        act.sa_handler = remove_output_and_die;
        sigemptyset(&act.sa_mask);
        ::sigaction(sig, &act, nullptr);
    }
}

// A signal that came while held is delivered here.
void release_signals(const sigset_t* old_mask) { ::sigprocmask(SIG_SETMASK, old_mask, nullptr); }

void disarm(BufferedWriter& out) {
    const char* mine = out.removal.c_str();
    removal_name.compare_exchange_strong(mine, nullptr);
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The file a chain of symbolic links leads to, existing or not: the output
// is made in its directory and renamed over it, so that the link stays.
std::string link_target(const std::string& name) {
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {  // a loop of links: the open has already said ELOOP
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return path;
        target.resize(static_cast<std::size_t>(n));
        std::size_t slash = path.rfind('/');
        path = target.starts_with('/') || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
    return path;
}

// Creates ".NAME.XXXXXX" beside path, never opening a file that exists.
int create_temporary(const std::string& path, mode_t mode, std::string& temp) {
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                         (static_cast<std::uint64_t>(::getpid()) << 40);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = dir + "." + base + ".";
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;  // a step of a 64-bit LCG
            temp += letters[(seed >> 33) % (sizeof letters - 1)];
        }
        int fd = open_retrying(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Whether a file may take the place of `path` by a rename: not in a sticky
// folder (such as /tmp) where another user owns the file, as the rename would
// then be refused after all the work.
bool replaceable(const std::string& path, bool exists, const struct stat& st) {
    if (!exists || ::geteuid() == 0 || st.st_uid == ::geteuid()) return true;
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat dir_st;
    return ::stat(dir.c_str(), &dir_st) != 0 || !(dir_st.st_mode & S_ISVTX) || dir_st.st_uid == ::geteuid();
}

// The removal signals held for a scope: a file created in it is armed for
// removal before any of them can strike.
struct HeldSignals {
    sigset_t old_mask;
    HeldSignals() { hold_signals(&old_mask); }
    ~HeldSignals() { release_signals(&old_mask); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

// From now on a failure or a fatal signal removes out.removal.
void arm(BufferedWriter& out) {
    out.regular = true;
    removal_name.store(out.removal.c_str());
}

// Opens the output for create_output. Opening what exists holds no signal,
// so a FIFO that waits for its reader can still be interrupted; creating a
// file does, until the file is armed for removal.
CreateStatus open_output(BufferedWriter& out, mode_t mode, const struct stat* input) {
    const char* name = out.name.c_str();
    // Opened without O_CREAT and without O_TRUNC first: the file may be the
    // input under another name, and the user must be allowed to write it
    // before a temporary file may take its place.
    int fd = open_retrying(name, O_WRONLY | O_CLOEXEC);
    struct stat st;
    bool exists = fd >= 0;
    if (!exists && errno != ENOENT) {
        out.error_number = errno;
        return CreateStatus::cannot_create;
    }
    if (exists && ::fstat(fd, &st) != 0) {
        out.error_number = errno;
        ::close(fd);
        return CreateStatus::cannot_create;
    }
    if (exists && input != nullptr && st.st_dev == input->st_dev && st.st_ino == input->st_ino) {
        ::close(fd);
        return CreateStatus::same_as_input;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        out.fd = fd;
        return CreateStatus::ok;
    }
    HeldSignals held;
    std::string target = link_target(out.name);
    int temp_fd = replaceable(target, exists, st) ? create_temporary(target, mode, out.removal) : -1;
    if (temp_fd >= 0) {
        if (exists) {
            // The new file takes the old one's place in every way it may.
            if (::fchown(temp_fd, st.st_uid, st.st_gid) != 0) { /* not ours to give away */ }
            if (::fchmod(temp_fd, st.st_mode & 07777) != 0) { /* the umask's mode stays */ }
            ::close(fd);
        }
        out.fd = temp_fd;
        out.rename_to = std::move(target);
        arm(out);
        return CreateStatus::ok;
    }
    // No temporary file here (a directory the user may not write, a name too
    // long for the prefix, another user's file in a sticky folder): the file
    // itself, in place.
    if (!exists) fd = open_retrying(name, O_RDWR | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) {
        out.error_number = errno;
        return CreateStatus::cannot_create;
    }
    // A fresh file is not truncated: on ext4 that would make the close flush
    // every page written.
    if (exists && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        out.error_number = errno;
        ::close(fd);
        return CreateStatus::cannot_create;
    }
    out.fd = fd;
    out.removal = out.name;
    arm(out);
    return CreateStatus::ok;
}

}  // namespace

BufferedReader::BufferedReader(std::size_t cap)
    : buf(new char[cap + 1 + read_padding]()), capacity(cap), pos(buf.get()), end(buf.get()) {
    buf[0] = '\0';
}

BufferedReader::~BufferedReader() { close_input(*this); }

OpenStatus open_input(BufferedReader& in, const std::string& name, bool regular_only, struct stat* st) {
    // A name holding a NUL byte would open some other, shorter name.
    if (has_nul(name)) {
        in.error_number = EINVAL;
        return OpenStatus::cannot_open;
    }
    // Where a FIFO is refused anyway, opening it must not wait for a writer:
    // O_NONBLOCK, cleared again before the first read.
    int fd = open_retrying(name.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
    if (fd < 0) {
        in.error_number = errno;
        return OpenStatus::cannot_open;
    }
    struct stat own;
    if (st == nullptr) st = &own;
    OpenStatus status = OpenStatus::ok;
    int why = 0;
    if (::fstat(fd, st) != 0) status = OpenStatus::not_readable, why = errno;
    else if (S_ISDIR(st->st_mode)) status = OpenStatus::not_readable, why = EISDIR;
    else if (regular_only && !S_ISREG(st->st_mode)) status = OpenStatus::not_regular;
    else if (regular_only && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        status = OpenStatus::not_readable, why = errno;
    if (status != OpenStatus::ok) {
        ::close(fd);
        in.error_number = why;
        return status;
    }
    attach_input(in, fd);
    return OpenStatus::ok;
}

void attach_input(BufferedReader& in, int fd) {
    close_input(in);
    in.fd = fd;
    in.pos = in.end = in.buf.get();
    in.base = 0;
    mark_end(in);
    in.eof = in.error = false;
    in.error_number = 0;
}

void reread_input(BufferedReader& in, const BufferedReader& from) {
    attach_input(in, from.fd);
    in.at_offsets = true;
}

bool rewind_input(BufferedReader& in) {
    in.pos = in.end = in.buf.get();
    in.base = 0;
    mark_end(in);
    in.eof = in.error = false;
    in.error_number = 0;
    if (!in.at_offsets && ::lseek(in.fd, 0, SEEK_SET) != 0) {
        in.error = true;
        in.error_number = errno;
        return false;
    }
    return true;
}

void close_input(BufferedReader& in) {
    // Nothing was written through it: a failed close loses nothing.
    if (in.fd >= 0 && !in.at_offsets) ::close(in.fd);
    in.fd = -1;
    in.at_offsets = false;
}

std::size_t fill(BufferedReader& in) {
    if (in.fd < 0 || in.eof || in.error) return 0;
    char* base = in.buf.get();
    std::size_t unread = buffered(in);
    if (in.pos != base) {
        in.base += static_cast<std::uint64_t>(in.pos - base);
        std::memmove(base, in.pos, unread);
        in.pos = base;
        in.end = base + unread;
        mark_end(in);
    }
    std::size_t room = in.capacity - unread;
    if (room == 0) return 0;
    for (;;) {
        ssize_t n = in.at_offsets ? ::pread(in.fd, base + unread, room, static_cast<off_t>(in.base + unread))
                                  : ::read(in.fd, base + unread, room);
        if (n > 0) {
            if (in.watch != nullptr) in.watch(in.watch_context, in.end, static_cast<std::size_t>(n));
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
            in.error_number = errno;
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
    if (at_offsets) return;  // the descriptor is not this writer's
    disarm(*this);
    if (fd < 0) return;
    ::close(fd);
    // Never closed as complete: a temporary file must not stay behind.
    if (regular && !rename_to.empty()) ::unlink(removal.c_str());
}

CreateStatus create_output(BufferedWriter& out, const std::string& name, mode_t mode,
                           const struct stat* input) {
    disarm(out);
    out.name = name;
    out.removal.clear();
    out.rename_to.clear();
    out.used = 0;
    out.failed = false;
    out.error_number = 0;
    out.regular = false;
    if (name.empty() || has_nul(name)) {
        out.error_number = name.empty() ? ENOENT : EINVAL;
        return CreateStatus::cannot_create;
    }
    return open_output(out, mode, input);
}

bool write_all(int fd, const void* data, std::size_t n) {
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;  // no progress and no reason: do not spin
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

void write_at(BufferedWriter& w, const BufferedWriter& file, std::uint64_t at) {
    w.fd = file.fd;
    w.at_offsets = true;
    w.next_offset = at;
    w.used = 0;
    w.failed = false;
    w.error_number = 0;
}

namespace {

bool pwrite_all(int fd, const char* p, std::size_t n, std::uint64_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        at += static_cast<std::uint64_t>(w);
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

bool write_over(BufferedWriter& out, const void* data, std::size_t n, std::uint64_t at) {
    if (!flush(out)) return false;
    if (!pwrite_all(out.fd, static_cast<const char*>(data), n, at)) {
        out.failed = true;
        out.error_number = errno;
    }
    return !out.failed;
}

bool empty_output(BufferedWriter& out) {
    out.used = 0;
    out.next_offset = 0;
    out.failed = false;
    out.error_number = 0;
    // Only what holds bytes is truncated: on ext4 that makes the close write
    // the whole file back.
    struct stat st;
    if (::fstat(out.fd, &st) != 0 || (st.st_size > 0 && ::ftruncate(out.fd, 0) != 0) ||
        ::lseek(out.fd, 0, SEEK_SET) != 0) {
        out.failed = true;
        out.error_number = errno;
    }
    return !out.failed;
}

bool flush(BufferedWriter& out) {
    if (!out.failed && out.used > 0) {
        bool ok = out.at_offsets ? pwrite_all(out.fd, out.buf.get(), out.used, out.next_offset)
                                 : write_all(out.fd, out.buf.get(), out.used);
        if (!ok) {
            out.failed = true;
            out.error_number = errno;
        }
        out.next_offset += out.used;
    }
    out.used = 0;
    return !out.failed;
}

void make_room(BufferedWriter& out, std::size_t n) {
    constexpr std::uint64_t page_bytes = 4096;
    auto keep = static_cast<std::size_t>((out.next_offset + out.used) % page_bytes);
    if (out.failed || keep >= out.used || out.capacity - keep < n) {
        flush(out);
        return;
    }
    std::size_t head = out.used - keep;
    out.used = head;
    flush(out);
    std::memmove(out.buf.get(), out.buf.get() + head, keep);
    out.used = keep;
}

void put(BufferedWriter& out, const void* data, std::size_t n) {
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        if (out.used == out.capacity) make_room(out, 1);
        std::size_t take = out.capacity - out.used < n ? out.capacity - out.used : n;
        std::memcpy(out.buf.get() + out.used, p, take);
        out.used += take;
        p += take;
        n -= take;
    }
}

namespace {

// Moves the complete temporary file to its name. An old regular file there
// is swapped out and then removed rather than renamed over: on ext4 a rename
// over a file makes the rename write every page of the new one at once,
// which costs a re-run as much again as its own writes.
bool put_in_place(const BufferedWriter& out) {
    const char* temp = out.removal.c_str();
    const char* name = out.rename_to.c_str();
    struct stat st;
    if (::lstat(name, &st) == 0 && S_ISREG(st.st_mode) &&
        ::renameat2(AT_FDCWD, temp, AT_FDCWD, name, RENAME_EXCHANGE) == 0) {
        ::unlink(temp);  // the old file now; another link to it keeps it
        return true;
    }
    // No old file, or a file system that cannot swap: the plain rename.
    return ::rename(temp, name) == 0;
}

}  // namespace

bool close_output(BufferedWriter& out) {
    bool ok = flush(out);
    if (out.fd >= 0) {
        // A failed close can mean the data never reached the disk (NFS, quotas).
        if (::close(out.fd) != 0 && ok) {
            ok = false;
            out.error_number = errno;
        }
        out.fd = -1;
    }
    if (ok && !out.rename_to.empty() && !put_in_place(out)) {
        ok = false;
        out.error_number = errno;
    }
    if (!ok) {
        out.failed = true;
        return false;
    }
    disarm(out);  // whole and in place now: a late signal must not take it away
    out.regular = false;
    return true;
}

void discard_output(BufferedWriter& out) {
    if (out.fd >= 0) {
        ::close(out.fd);
        out.fd = -1;
    }
    out.used = 0;
    out.failed = true;
    // Never remove a device or a pipe the user named as the output.
    if (out.regular) ::unlink(out.removal.c_str());
    disarm(out);  // after the unlink: a signal in between still removes it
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
