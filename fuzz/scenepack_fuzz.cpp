// scenepack over arbitrary bytes. It must end; a success leaves a mesh exactly
// as long as its header says, a failure leaves nothing. A mesh names only
// vertices it holds, and is the one a second, plain reading of the scene
// finds: every object's vertices, and its faces with the corners shifted past
// the objects before it, each corner below its own object's count, no object
// holding more records than its counts. A mesh with finite coordinates lists
// with meshdump and packs back to the same header and faces.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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
    for (std::string_view k : {"object:", "Vertices:", "Faces:", "Vertex", "Face", "list:"})
        if (token == k) return true;
    return false;
}

// The next keyword token, passing over all others; empty at the end.
std::string_view next_keyword(Tokens& in) {
    for (std::string_view token = in.next();; token = in.next())
        if (token.empty() || keyword(token)) return token;
}

// A count written as plain digits; a sign or a glued tail is beyond this reading.
bool count(Tokens& in, std::uint32_t& n) {
    std::string_view token = in.next();
    if (token.empty()) return false;
    n = 0;
    for (char c : token) {
        if (!fuzz::is_digit(c)) return false;
        n = n * 10u + static_cast<std::uint32_t>(c - '0');
    }
    return true;
}

bool label(Tokens& in) {
    std::string_view token = in.next();
    return !token.empty() && !keyword(token);
}

bool coordinate(Tokens& in, float& f) {
    std::string_view token = in.next();
    return !token.empty() && fuzz::plain_float(token, 0, f) == token.size();
}

// After "Vertex": the label, then x, y and z each after its label.
bool vertex_entry(Tokens& in, fuzz::Point& v) {
    return label(in) && label(in) && coordinate(in, v.x) && label(in) && coordinate(in, v.y) && label(in) &&
           coordinate(in, v.z);
}

// After "Face": the label, then three times two non-blank bytes and a number.
// A keyword glued behind the last number is left to the programs.
bool face_entry(Tokens& in, fuzz::Corners& f) {
    if (!label(in)) return false;
    for (std::uint32_t* corner : {&f.a, &f.b, &f.c}) {
        for (int i = 0; i < 2; ++i) {
            in.p = fuzz::skip_spaces(in.t, in.p);
            if (in.p == in.t.size()) return false;
            ++in.p;
        }
        std::size_t end = fuzz::plain_unsigned(in.t, in.p, *corner);
        if (end == std::string_view::npos) return false;
        in.p = end;
    }
    std::size_t rest = in.p;
    while (rest < in.t.size() && !fuzz::is_space(in.t[rest])) ++rest;
    return !keyword(in.t.substr(in.p, rest - in.p));
}

struct Object {
    std::uint32_t vertex_count = 0, face_count = 0;
    std::vector<fuzz::Point> points;
    std::vector<fuzz::Corners> faces;
    bool more_vertices = false, more_faces = false;  // records beyond the counts
};

// Reads the mesh objects of the ordinary shape: "object:", then "Vertices:" n,
// "Faces:" m, "Vertex list:", the vertex entries, "Face list:", the face
// entries; objects without "Vertices:" passed over; other tokens anywhere in
// between. False for anything else, such as a count outside an object, a
// keyword as a label, a missing heading, or fewer entries than counted.
bool read_objects(std::string_view text, std::vector<Object>& objects) {
    Tokens in{text};
    std::string_view token = next_keyword(in);
    while (!token.empty()) {
        if (token != "object:") return false;
        token = next_keyword(in);
        if (token != "Vertices:") {
            if (token.empty() || token == "object:") continue;
            return false;
        }
        Object o;
        if (!count(in, o.vertex_count) || next_keyword(in) != "Faces:" || !count(in, o.face_count)) return false;
        if (next_keyword(in) != "Vertex" || in.next() != "list:") return false;
        fuzz::Point v;
        for (std::uint32_t i = 0; i < o.vertex_count; ++i) {
            if (next_keyword(in) != "Vertex" || !vertex_entry(in, v)) return false;
            o.points.push_back(v);
        }
        for (token = next_keyword(in); token == "Vertex"; token = next_keyword(in)) {
            if (!vertex_entry(in, v)) return false;
            o.more_vertices = true;
        }
        if (token != "Face" || in.next() != "list:") return false;
        fuzz::Corners f;
        for (std::uint32_t i = 0; i < o.face_count; ++i) {
            if (next_keyword(in) != "Face" || !face_entry(in, f)) return false;
            o.faces.push_back(f);
        }
        for (token = next_keyword(in); token == "Face"; token = next_keyword(in)) {
            if (!face_entry(in, f)) return false;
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
    std::vector<Object> objects;
    if (!read_objects(text, objects)) return Expected{};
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
    int status = pack_scene(in, out, 0);
    std::string mesh;
    if (status != 0) {
        if (fuzz::exists(out)) fuzz::fail("a failed run left its output");
        return 0;
    }
    if (!fuzz::read_bytes(out, mesh) || !fuzz::mesh_size_matches(mesh, 0)) fuzz::fail("mesh size differs from its header");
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
