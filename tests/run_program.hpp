// Runs the built programs the way a user or a script does, and gives tests
// throwaway folders and files to run them in.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace meshpack::testing {

struct RunOptions {
    std::vector<std::string> args;     // after the program name
    std::optional<std::string> input;  // standard input; nullopt closes descriptor 0
    std::string cwd;                   // empty: the test's own
    mode_t umask = 022;
    // Runs the program as this user and group (from root), to meet the
    // permission checks that root passes over.
    std::optional<std::pair<uid_t, gid_t>> run_as;
    // Sends `signal` once signal_when, asked every millisecond with the
    // standard output so far, says so; never if the program ends first.
    int signal = 0;
    std::function<bool(const std::string& output)> signal_when;
};

struct RunResult {
    int status = -1;     // exit status; 128 + signal number if killed
    std::string output;  // standard output
    std::string errors;  // standard error (the programs never write to it)
    long peak_rss_kib = 0;  // peak resident memory of the program
    double seconds = 0;     // wall time
};

RunResult run_program(const std::string& exe, const RunOptions& options);

// A fresh folder under $TMPDIR, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
mode_t file_mode(const std::string& path);  // permission bits only

}  // namespace meshpack::testing
