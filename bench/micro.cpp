// The hot kernels one by one. The scanner reads a text scene from an
// in-memory file, so the read(2) path is the programs' own without a disk.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "file_io.hpp"
#include "mesh_file.hpp"
#include "text_scene.hpp"
#include "token_scanner.hpp"

using namespace meshpack;

namespace {

// Coordinates of mixed magnitudes and signs, a quarter in exponent form.
std::vector<float> sample_coords(std::size_t n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> exponent(-6.0, 8.0);
    std::vector<float> v(n);
    for (float& x : v) x = static_cast<float>((rng() & 1 ? -1.0 : 1.0) * std::pow(10.0, exponent(rng)));
    return v;
}

void append_coord(std::string& s, float v) {
    char buf[max_coord_chars];
    s.append(buf, format_coord(buf, v));
}

// The listing meshdump writes for n vertices and n faces.
std::string plain_scene(std::size_t n) {
    std::vector<float> c = sample_coords(3 * n);
    std::string s = "Named object: \"Thread object\"\nTri-mesh, Vertices: " + std::to_string(n) +
                    "\tFaces: " + std::to_string(n) + "\nVertex list:";
    for (std::size_t i = 0; i < n; ++i) {
        s += "\nVertex " + std::to_string(i) + ": X: ";
        append_coord(s, c[3 * i]);
        s += "\t Y: ";
        append_coord(s, c[3 * i + 1]);
        s += "\t Z: ";
        append_coord(s, c[3 * i + 2]);
    }
    s += "\nFace list:";
    for (std::size_t j = 0; j < n; ++j)
        s += "\nFace " + std::to_string(j) + ": A:" + std::to_string(j) + "\t B:" + std::to_string(j + 1) +
             "\t C:" + std::to_string(j + 2);
    return s;
}

// An in-memory file holding text; each scan gets its own descriptor at offset 0.
struct MemFile {
    explicit MemFile(const std::string& text) : fd(::memfd_create("micro", MFD_CLOEXEC)) {
        if (fd < 0 || !write_all(fd, text.data(), text.size())) std::abort();
        size = text.size();
    }
    ~MemFile() { ::close(fd); }
    void open(TokenStream& s) const {
        if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
        attach_input(s.reader, ::dup(fd));  // a dup shares the offset just set
        s.failed = false;
    }
    int fd;
    std::size_t size;
};

void bytes_per_iteration(benchmark::State& state, std::size_t n) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

const MemFile& scene_file() {
    static const MemFile file(plain_scene(100'000));
    return file;
}

// A keyword that is rare: the whole text is skipped, as in a counting pass.
void seek_past_rare_keyword(benchmark::State& state) {
    const MemFile& f = scene_file();
    for (auto _ : state) {
        TokenStream s;
        f.open(s);
        int found = 0;
        while (seek_past("list:", s)) ++found;
        benchmark::DoNotOptimize(found);
    }
    bytes_per_iteration(state, f.size);
}
BENCHMARK(seek_past_rare_keyword);

// A keyword on every line, as in the record passes.
void seek_past_every_line(benchmark::State& state) {
    const MemFile& f = scene_file();
    for (auto _ : state) {
        TokenStream s;
        f.open(s);
        int found = 0;
        while (seek_past("Vertex", s)) ++found;
        benchmark::DoNotOptimize(found);
    }
    bytes_per_iteration(state, f.size);
}
BENCHMARK(seek_past_every_line);

void read_whole_numbers(benchmark::State& state) {
    std::string text;
    for (std::uint32_t i = 0; i < 1'000'000; ++i) text += std::to_string(i * 7u % 4'000'000u) + "\t ";
    const MemFile f(text);
    std::int64_t numbers = 0;
    for (auto _ : state) {
        TokenStream s;
        f.open(s);
        std::uint32_t n = 0;
        std::uint32_t sum = 0;
        while (read_whole(s, n, Delimiters::blanks) == NumberStatus::ok) sum += n, ++numbers;
        benchmark::DoNotOptimize(sum);
    }
    bytes_per_iteration(state, f.size);
    state.SetItemsProcessed(numbers);
}
BENCHMARK(read_whole_numbers);

void read_float_numbers(benchmark::State& state) {
    std::string text;
    for (float v : sample_coords(1'000'000)) {
        append_coord(text, v);
        text += "\t ";
    }
    const MemFile f(text);
    std::int64_t numbers = 0;
    for (auto _ : state) {
        TokenStream s;
        f.open(s);
        float v = 0;
        float sum = 0;
        while (read_float(s, v, Delimiters::blanks)) sum += v, ++numbers;
        benchmark::DoNotOptimize(sum);
    }
    bytes_per_iteration(state, f.size);
    state.SetItemsProcessed(numbers);
}
BENCHMARK(read_float_numbers);

template <char* (*format)(char*, float)>
void format_coords(benchmark::State& state) {
    const std::vector<float> coords = sample_coords(4096);
    char buf[max_coord_chars];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format(buf, coords[i++ % coords.size()]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(format_coords<format_coord>)->Name("format_coord");
BENCHMARK(format_coords<format_coord_exact>)->Name("format_coord_exact");
BENCHMARK(format_coords<format_coord_precise>)->Name("format_coord_precise");

// meshdump's lines into a writer on /dev/null: a vertex line and two face lines per item, as in a mesh.
void write_listing_lines(benchmark::State& state) {
    const std::vector<float> coords = sample_coords(3 * 4096);
    BufferedWriter out;
    if (create_output(out, "/dev/null", 0644) != CreateStatus::ok) std::abort();
    Ordinal vertex;
    Ordinal face;
    std::uint32_t i = 0;
    for (auto _ : state) {
        const float* c = &coords[3 * (i % 4096)];
        write_vertex_line(out, vertex, {c[0], c[1], c[2]});
        count_up(vertex);
        for (std::uint32_t k = 0; k < 2; ++k) {
            write_face_line(out, face, {i, i + 1 + k, i + 7});
            count_up(face);
        }
        ++i;
    }
    if (!close_output(out)) std::abort();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(write_listing_lines);

// Records into a writer on /dev/null: encoding and buffering, one write(2) per buffer.
void write_face_records(benchmark::State& state) {
    BufferedWriter out;
    if (create_output(out, "/dev/null", 0644) != CreateStatus::ok) std::abort();
    std::uint32_t j = 0;
    for (auto _ : state) {
        write_face(out, {j, j + 1, j + 2}, j);
        ++j;
    }
    if (!close_output(out)) std::abort();
    bytes_per_iteration(state, face_bytes);
}
BENCHMARK(write_face_records);

}  // namespace

BENCHMARK_MAIN();
