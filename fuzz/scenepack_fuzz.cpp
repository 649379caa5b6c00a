// scenepack over arbitrary bytes. It must end; a success leaves a mesh exactly
// as long as its header says, a failure leaves nothing. A mesh names only
// vertices it holds, and is the one a second, plain reading of the scene
// finds: every object's vertices, and its faces with the corners shifted past
// the objects before it, each corner below its own object's count, no object
// holding more records than its counts. Every count is a whole number and so
// is their sum, there is at least one "Vertices:" count, and every record
// the passes read has its labels and whole, finite numbers. A mesh with
// finite coordinates lists with meshdump and packs back to the same header
// and faces.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "count_guess.hpp"
#include "fuzz_support.hpp"
#include "mesh_file.hpp"
#include "meshdump.hpp"
#include "scenepack.hpp"

using namespace meshpack;
using fuzz::Expected;

namespace {

// Whitespace tokens from a position, as a forward reader would see them.
struct Tokens {
    std::string_view t;
    std::size_t p = 0;

    std::string_view next() {
        p = fuzz::skip_spaces(t, p);
        std::size_t start = p;
        while (p < t.size() && !fuzz::is_space(t[p])) ++p;
        return t.substr(start, p - start);
    }
};

bool keyword(std::string_view token) {
    for (std::string_view k : {"object:", "Object:", "Vertices:", "Faces:", "Vertex", "Face", "list:"})
        if (token == k) return true;
    return false;
}

bool object_keyword(std::string_view token) { return token == "object:" || token == "Object:"; }

// The next keyword token, passing over all others; empty at the end.
std::string_view next_keyword(Tokens& in) {
    for (std::string_view token = in.next();; token = in.next())
        if (token.empty() || keyword(token)) return token;
}

// What the counting passes refuse before anything is written: a count that
// is no whole number up to 4294967295, a sum of counts past that, or no
// "Vertices:" count at all. Empty if none of these.
std::string refused_counts(std::string_view text) {
    Tokens in{text};
    bool any_vertices = false;
    std::uint64_t sums[2] = {0, 0};
    for (std::string_view token = in.next(); !token.empty(); token = in.next()) {
        int which = token == "Vertices:" ? 0 : token == "Faces:" ? 1 : -1;
        if (which < 0) continue;
        any_vertices = any_vertices || which == 0;
        std::uint32_t n;
        std::size_t end = fuzz::plain_whole(text, in.p, n, false);
        if (end == std::string_view::npos) return std::string(token) + " without a whole number up to 4294967295";
        in.p = end;
        if ((sums[which] += n) > 0xffffffffu) return std::string(token) + " counts that add up past 4294967295";
    }
    return any_vertices ? "" : "no \"Vertices:\" count";
}

// A count, already known to be whole and in range.
bool count(Tokens& in, std::uint32_t& n) {
    std::size_t end = fuzz::plain_whole(in.t, in.p, n, false);
    if (end == std::string_view::npos) fuzz::fail("a count that the counting let through");
    in.p = end;
    return true;
}

bool label(Tokens& in) {
    std::string_view token = in.next();
    return !token.empty() && !keyword(token);
}

// How an entry reads: as the programs must, or refused by them, or in a form
// that this reading does not judge (a keyword as the record's number).
enum class Entry { ok, refused, other };

// The label, glued to its number or not, then the number, which must end at
// a space or the end and be finite as a float.
bool labelled_coordinate(Tokens& in, std::string_view label_text, float& f) {
    in.p = fuzz::skip_spaces(in.t, in.p);
    if (in.t.substr(in.p, label_text.size()) != label_text) return false;
    in.p = fuzz::skip_spaces(in.t, in.p + label_text.size());
    std::size_t length = fuzz::plain_float(in.t, in.p, f, true);
    if (length == 0 || !fuzz::number_ends(in.t, in.p + length, false) || std::isinf(f)) return false;
    in.p += length;
    return true;
}

// After "Vertex": the vertex number, then x, y and z each after its label.
Entry vertex_entry(Tokens& in, fuzz::Point& v) {
    if (!label(in)) return Entry::other;
    bool ok = labelled_coordinate(in, "X:", v.x) && labelled_coordinate(in, "Y:", v.y) &&
              labelled_coordinate(in, "Z:", v.z);
    return ok ? Entry::ok : Entry::refused;
}

// After "Face": the face number, then three times a corner letter and ":"
// (spaces around either) and a whole number that ends at a space or the end.
Entry face_entry(Tokens& in, fuzz::Corners& f) {
    if (!label(in)) return Entry::other;
    const char letters[] = {'A', 'B', 'C'};
    std::uint32_t* corners[] = {&f.a, &f.b, &f.c};
    for (int i = 0; i < 3; ++i) {
        for (char expected : {letters[i], ':'}) {
            in.p = fuzz::skip_spaces(in.t, in.p);
            if (in.p == in.t.size() || in.t[in.p] != expected) return Entry::refused;
            ++in.p;
        }
        std::size_t end = fuzz::plain_whole(in.t, in.p, *corners[i], false);
        if (end == std::string_view::npos) return Entry::refused;
        in.p = end;
    }
    return Entry::ok;
}

struct Object {
    std::uint32_t vertex_count = 0, face_count = 0;
    std::vector<fuzz::Point> points;
    std::vector<fuzz::Corners> faces;
    bool more_vertices = false, more_faces = false;  // records beyond the counts
};

// Reads the mesh objects of the ordinary shape: "object:" (or "Object:"),
// then "Vertices:" n, "Faces:" m, "Vertex list:", the vertex entries, "Face
// list:", the face entries; objects without "Vertices:" passed over; other
// tokens anywhere in between. False for anything else, such as a count
// outside an object, a keyword as a label, a missing heading, or fewer entries
// than counted; `refused` then says why if the passes must refuse the file: a
// counted entry that does not read (the passes reach every counted entry, as
// every earlier object has the ordinary shape and so fewer than the total).
bool read_objects(std::string_view text, std::vector<Object>& objects, std::string& refused) {
    Tokens in{text};
    std::string_view token = next_keyword(in);
    while (!token.empty()) {
        if (!object_keyword(token)) return false;
        token = next_keyword(in);
        if (token != "Vertices:") {
            if (token.empty() || object_keyword(token)) continue;
            return false;
        }
        Object o;
        if (!count(in, o.vertex_count) || next_keyword(in) != "Faces:" || !count(in, o.face_count)) return false;
        if (next_keyword(in) != "Vertex" || in.next() != "list:") return false;
        std::string name = "object " + std::to_string(objects.size());
        fuzz::Point v;
        for (std::uint32_t i = 0; i < o.vertex_count; ++i) {
            if (next_keyword(in) != "Vertex") return false;
            Entry e = vertex_entry(in, v);
            if (e == Entry::refused) refused = name + " has a vertex line without its labels and whole, finite numbers";
            if (e != Entry::ok) return false;
            o.points.push_back(v);
        }
        for (token = next_keyword(in); token == "Vertex"; token = next_keyword(in)) {
            if (vertex_entry(in, v) != Entry::ok) return false;
            o.more_vertices = true;
        }
        if (token != "Face" || in.next() != "list:") return false;
        fuzz::Corners f;
        for (std::uint32_t i = 0; i < o.face_count; ++i) {
            if (next_keyword(in) != "Face") return false;
            Entry e = face_entry(in, f);
            if (e == Entry::refused) refused = name + " has a face line without its labels and whole numbers";
            if (e != Entry::ok) return false;
            o.faces.push_back(f);
        }
        for (token = next_keyword(in); token == "Face"; token = next_keyword(in)) {
            if (face_entry(in, f) != Entry::ok) return false;
            o.more_faces = true;
        }
        objects.push_back(std::move(o));
    }
    return true;
}

// Each pass visits objects until its running sum meets the sum of all the
// counts, at least one object: the objects after that count nothing.
std::size_t visited(const std::vector<Object>& objects, std::uint32_t Object::*count) {
    std::uint32_t total = 0, sum = 0;
    for (const Object& o : objects) total += o.*count;
    std::size_t n = 0;
    do sum += objects[n++].*count;
    while (sum != total);
    return n;
}

Expected read_scene(std::string_view text) {
    if (std::string why = refused_counts(text); !why.empty()) return fuzz::rejected(why);
    std::vector<Object> objects;
    std::string refused;
    if (!read_objects(text, objects, refused)) return refused.empty() ? Expected{} : fuzz::rejected(refused);
    Expected e;
    e.kind = Expected::Kind::mesh;
    if (objects.empty()) return e;
    std::size_t vertex_objects = visited(objects, &Object::vertex_count);
    std::size_t face_objects = visited(objects, &Object::face_count);
    std::uint32_t shift = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const Object& o = objects[i];
        std::string name = "object " + std::to_string(i);
        // Extra records in an object no pass reaches are left to the programs.
        if (o.more_vertices)
            return i < vertex_objects ? fuzz::rejected(name + " has more vertex lines than counted") : Expected{};
        if (o.more_faces)
            return i < face_objects ? fuzz::rejected(name + " has more face lines than counted") : Expected{};
        if (i < vertex_objects) {
            e.points.insert(e.points.end(), o.points.begin(), o.points.end());
            e.vertex_count += o.vertex_count;
        }
        if (i < face_objects) {
            for (const fuzz::Corners& f : o.faces) {
                for (std::uint32_t n : {f.a, f.b, f.c})
                    if (n >= o.vertex_count)
                        return fuzz::rejected(name + " has a face naming vertex " + std::to_string(n) + " of " +
                                              std::to_string(o.vertex_count));
                e.faces.push_back({f.a + shift, f.b + shift, f.c + shift});
            }
        }
        shift += o.vertex_count;
    }
    return e;
}

bool all_finite(const std::string& mesh) {
    MeshHeader h = decode_header(reinterpret_cast<const unsigned char*>(mesh.data()));
    for (std::uint32_t i = 0; i < h.vertex_count; ++i) {
        MeshVertex v = decode_vertex(reinterpret_cast<const unsigned char*>(mesh.data()) + header_bytes + 16u * i);
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [in, out] = fuzz::prepare(data, size);
    const std::string listing = fuzz::scratch("back"), again = fuzz::scratch("again");
    // The count guess over windows small enough to jump within these inputs:
    // it must end, and find the counted sums wherever it read everything.
    CountGuess guess;
    bool guessed;
    {
        int fd = ::open(in.c_str(), O_RDONLY);
        if (fd < 0) fuzz::fail("cannot open the input");
        guessed = guess_counts(fd, guess, 96);
        ::close(fd);
    }
    int status = pack_scene(in, out, 0);
    std::string mesh;
    if (status != 0) {
        if (fuzz::exists(out)) fuzz::fail("a failed run left its output");
        return 0;
    }
    if (!fuzz::read_bytes(out, mesh) || !fuzz::mesh_size_matches(mesh, 0)) fuzz::fail("mesh size differs from its header");
    if (guessed && guess.jumps == 0) {
        MeshHeader counted = decode_header(reinterpret_cast<const unsigned char*>(mesh.data()));
        if (guess.vertices != counted.vertex_count || guess.faces != counted.face_count)
            fuzz::fail("the count guess read everything and found other sums");
    }
    fuzz::check_records(mesh, 0);
    fuzz::check_expected(mesh, read_scene({reinterpret_cast<const char*>(data), size}), 0);
    if (!all_finite(mesh)) return 0;

    if (dump_mesh(out, listing, 0) != 0) fuzz::fail("meshdump failed on a packed mesh");
    if (pack_scene(listing, again, 0) != 0) fuzz::fail("the listing does not pack again");
    std::string repacked;
    fuzz::read_bytes(again, repacked);
    MeshHeader h = decode_header(reinterpret_cast<const unsigned char*>(mesh.data()));
    std::size_t faces_at = header_bytes + 16ull * h.vertex_count;
    if (repacked.size() != mesh.size() || repacked.compare(0, header_bytes, mesh, 0, header_bytes) != 0 ||
        repacked.compare(faces_at, std::string::npos, mesh, faces_at, std::string::npos) != 0)
        fuzz::fail("round trip changed the header or the faces");

    // The precise listing keeps the coordinates too: every byte comes back.
    if (dump_mesh(out, listing, precise_option) != 0) fuzz::fail("meshdump -p failed on a packed mesh");
    if (pack_scene(listing, again, 0) != 0) fuzz::fail("the precise listing does not pack again");
    fuzz::read_bytes(again, repacked);
    if (repacked != mesh) fuzz::fail("the precise round trip changed the mesh");
    return 0;
}
