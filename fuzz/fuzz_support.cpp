#include "fuzz_support.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mesh_file.hpp"

namespace meshpack::fuzz {

static std::string scratch_dir;

void init() {
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, 1);
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    scratch_dir = std::string(base) + "/meshpack-fuzz-" + std::to_string(::getpid());
    ::mkdir(scratch_dir.c_str(), 0700);
    std::atexit([] {
        for (const char* n : {"in", "out", "back", "again"}) ::unlink(scratch(n).c_str());
        ::rmdir(scratch_dir.c_str());
    });
}

std::string scratch(const char* name) { return scratch_dir + "/" + name; }

Files prepare(const std::uint8_t* data, std::size_t size) {
    Files f{scratch("in"), scratch("out")};
    write_bytes(f.in, data, size);
    ::unlink(f.out.c_str());
    return f;
}

void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size) || ::close(fd) != 0) fail("cannot write scratch file");
}

bool read_bytes(const std::string& path, std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return true;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void fail(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

bool mesh_size_matches(const std::string& mesh, std::size_t trailer) {
    if (mesh.size() < header_bytes) return false;
    MeshHeader h = decode_header(reinterpret_cast<const unsigned char*>(mesh.data()));
    unsigned long long expected = header_bytes + 16ull * h.vertex_count + 52ull * h.face_count + trailer;
    return mesh.size() == expected;
}

}  // namespace meshpack::fuzz
