/*
 * Runs a built program in a forked child and gathers everything a test checks. Standard input,
 * output and error go to anonymous temporary files. The child gets a chosen umask, default signal
 * handling, an optional working folder and an optional user and group. The parent may watch the
 * output and send a signal. After reaping the child with wait4, run_program returns the exit
 * status, both output texts, the peak resident memory and the wall time. TempDir and the small
 * file helpers give each test a throwaway folder and read back what the programs wrote there.
 */
#include "run_program.hpp"

#include <grp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <csignal>
#include <thread>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <chrono>
#include <unistd.h>

namespace meshpack::testing {

namespace {

// A child's peak memory (ru_maxrss) starts from this process's own peak, which
// fork copies. A fixed mmap threshold makes every large test buffer go back to
// the system when freed; tests that measure memory must also never hold a
// large file whole.
const int fixed_mmap_threshold = mallopt(M_MMAP_THRESHOLD, 128 * 1024);

// An empty TMPDIR is treated like an unset one, so the templates never start with "/".
std::string temp_root() {
    const char* t = std::getenv("TMPDIR");
    return t != nullptr && *t != '\0' ? t : "/tmp";
}

// The file is unlinked as soon as mkstemp has created it, so it vanishes once its descriptor is
// closed and nothing is left in the temporary folder, even if a test aborts.
int temp_file(const char* tag) {
    std::string templ = temp_root() + "/meshpack-" + tag + "-XXXXXX";
    int fd = ::mkstemp(templ.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::unlink(templ.c_str());
    return fd;
}

// pread: the child's standard output shares this descriptor's file offset.
std::string slurp(int fd) {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(s.size()))) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

}  // namespace

// Throws std::runtime_error when a temporary file, the standard input text or the fork fails. A
// child that cannot change user, group or folder exits with 126. A child whose execv returns exits
// with 127.
RunResult run_program(const std::string& exe, const RunOptions& options) {
    // Files, not pipes, so that neither side can block on the other.
    int in_fd = -1;
    if (options.input) {
        in_fd = temp_file("stdin");
        // The input is written whole before the fork and rewound, so the child reads it from the
        // start.
        if (::write(in_fd, options.input->data(), options.input->size()) != static_cast<ssize_t>(options.input->size()))
            throw std::runtime_error("cannot write stdin file");
        ::lseek(in_fd, 0, SEEK_SET);
    }
    int out_fd = temp_file("stdout");
    int err_fd = temp_file("stderr");

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    (void)fixed_mmap_threshold;
    ::malloc_trim(0);
    // Timing starts before the fork, so `seconds` includes the cost of fork and exec as well as
    // the run itself.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // dup2 makes the shared files the child's descriptors 0, 1 and 2. The parent's copies keep
        // the files alive after the child exits.
        if (in_fd >= 0) ::dup2(in_fd, 0);
        else ::close(0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        ::umask(options.umask);
        // The programs start as from a shell: default actions, nothing blocked.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // The order matters: setgroups and setgid need root, which setuid gives up, so calling
        // them after setuid would fail.
        if (options.run_as && (::setgroups(0, nullptr) != 0 || ::setgid(options.run_as->second) != 0 ||
                               ::setuid(options.run_as->first) != 0))
            ::_exit(126);
        // The folder change comes after the user change, so it is checked with the user's own
        // permissions.
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    struct rusage usage {};
    if (options.signal != 0) {
        for (;;) {
            siginfo_t info{};
            // WNOWAIT: the child stays waitable for wait4 and its usage below.
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                break;
            // signal_when sees all the output written so far, re-read from offset 0 on every poll,
            // about once a millisecond.
            if (options.signal_when(slurp(out_fd))) {
                ::kill(pid, options.signal);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // wait4 both reaps the child and fills in its resource usage; a wait interrupted by a signal
    // is retried.
    while (::wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    RunResult r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peak_rss_kib = usage.ru_maxrss;
    // Worked example: a child killed by SIGKILL, signal 9, reports status 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    // The output is read only after the child is reaped, so it is complete.
    r.output = slurp(out_fd);
    r.errors = slurp(err_fd);
    if (in_fd >= 0) ::close(in_fd);
    ::close(out_fd);
    ::close(err_fd);
    return r;
}

TempDir::TempDir() {
    std::string templ = temp_root() + "/meshpack-test-XXXXXX";
    // mkdtemp replaces the X's of the template in place, which is why templ itself becomes the
    // path.
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A single stream check after the write catches a failed open as well as a failed write.
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool file_exists(const std::string& path) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link left at the path counts as existing even if
    // its target does not.
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t file_mode(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    // The mask keeps the setuid, setgid and sticky bits along with the nine permission bits.
    return st.st_mode & 07777;
}

}  // namespace meshpack::testing
