// Writes the benchmark inputs, one mesh in four forms, into a folder:
//   plain.asc  the text scene exactly as meshdump lists a mesh
//   scene.asc  the same mesh as 20 objects, with a camera and lights between
//              them, edge flags, per-face lines and per-vertex U and V
//   world.wrl  a VRML 1.0 world with one point list and one index list
//   mesh.3d    the mesh file (no trailer, as scenepack writes it)
//   world.3d   what vrmlpack must make of world.wrl, to check it against
//   parts.wrl  the mesh as quads in 20 Separators, each under its own
//              Translation, Rotation, Scale or Transform (some nested), for
//              vrmlpack -w
//   parts.3d   what vrmlpack -w should make of parts.wrl, its points moved in
//              double precision here; another order of the same arithmetic
//              rounds differently, so it is compared with --near
// Every coordinate is a float that its six-digit rendering reads back
// exactly, so scenepack turns plain.asc and scene.asc into mesh.3d byte for
// byte and meshdump turns mesh.3d into plain.asc: the benchmark checks both.
//
// usage: make_workload FOLDER VERTICES FACES [SEED]
//        make_workload --near EXPECTED ACTUAL
// The second form exits 0 when two mesh files hold the same bytes but for
// vertex coordinates that differ by rounding only.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "file_io.hpp"
#include "mesh_file.hpp"
#include "text_scene.hpp"

using namespace meshpack;

namespace {

constexpr std::uint32_t part_count = 20;

// A stateless hash, so each file can recompute vertex i without the others.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15u;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

struct Mesh {
    std::uint64_t seed;
    std::uint32_t vertices;
    std::uint32_t faces;

    std::uint64_t random(std::uint64_t stream, std::uint64_t i) const { return mix(seed ^ mix(stream * 0x1000000000u + i)); }

    // Mixed magnitudes and signs: mostly plain numbers of up to six digits,
    // some small and large enough for the exponent form, some integers.
    float coord(std::uint32_t i, unsigned axis) const {
        std::uint64_t r = random(axis, i);
        double unit = static_cast<double>(r >> 11) * 0x1p-53;
        double sign = (r & 1) ? -1.0 : 1.0;
        double raw;
        switch ((r >> 1) % 20) {
            case 0: case 1: case 2: raw = std::pow(10.0, -8.0 + 4.0 * unit); break;
            case 3: case 4: case 5: raw = std::pow(10.0, 4.0 + 5.0 * unit); break;
            case 6: case 7: raw = static_cast<double>((r >> 8) % 101); break;
            default: raw = 1000.0 * unit; break;
        }
        // Round to what the text holds, so every form carries the same float.
        char text[max_coord_chars];
        char* end = format_coord(text, static_cast<float>(sign * raw));
        float v = 0;
        std::from_chars(text, end, v);
        return v;
    }

    std::uint32_t part_first_vertex(std::uint32_t k) const {
        return static_cast<std::uint32_t>(std::uint64_t{vertices} * k / part_count);
    }
    std::uint32_t part_first_face(std::uint32_t k) const {
        return static_cast<std::uint32_t>(std::uint64_t{faces} * k / part_count);
    }

    // Face j of part k over that part's nv vertices, numbered within the part:
    // corners close to each other, as in a real mesh.
    MeshFace local_face(std::uint32_t j, std::uint32_t nv) const {
        if (nv == 0) return {0, 0, 0};
        std::uint64_t r = random(3, j);
        auto a = static_cast<std::uint32_t>(r % nv);
        auto b = static_cast<std::uint32_t>((a + 1 + (r >> 32) % 8) % nv);
        auto c = static_cast<std::uint32_t>((a + 1 + (r >> 40) % 64) % nv);
        return {a, b, c};
    }
};

bool create(BufferedWriter& out, const std::string& name) {
    if (create_output(out, name, 0644) == CreateStatus::ok) return true;
    std::fprintf(stderr, "make_workload: cannot create %s\n", name.c_str());
    return false;
}

bool finish(BufferedWriter& out) {
    if (close_output(out)) return true;
    std::fprintf(stderr, "make_workload: cannot write %s\n", out.name.c_str());
    return false;
}

char* put_coords(char* p, const Mesh& m, std::uint32_t i, std::string_view x, std::string_view y,
                 std::string_view z) {
    p = append(p, x);
    p = format_coord(p, m.coord(i, 0));
    p = append(p, y);
    p = format_coord(p, m.coord(i, 1));
    p = append(p, z);
    return format_coord(p, m.coord(i, 2));
}

// meshdump's own line writers, so that this is its layout by construction.
bool write_plain_scene(const Mesh& m, const std::string& name) {
    BufferedWriter out;
    if (!create(out, name)) return false;
    write_object_header(out, {m.vertices, m.faces});
    Ordinal ordinal;
    for (std::uint32_t i = 0; i < m.vertices; ++i, count_up(ordinal))
        write_vertex_line(out, ordinal, {m.coord(i, 0), m.coord(i, 1), m.coord(i, 2)});
    write_face_list_heading(out);
    ordinal = {};
    for (std::uint32_t k = 0; k < part_count; ++k) {
        std::uint32_t first = m.part_first_vertex(k);
        std::uint32_t nv = m.part_first_vertex(k + 1) - first;
        for (std::uint32_t j = m.part_first_face(k); j < m.part_first_face(k + 1); ++j, count_up(ordinal)) {
            MeshFace f = m.local_face(j, nv);
            write_face_line(out, ordinal, {first + f.a, first + f.b, first + f.c});
        }
    }
    return finish(out);
}

void write_camera(BufferedWriter& out, std::uint32_t k) {
    char* p = reserve(out, 256);
    p = append(p, "\n\nNamed object: \"Camera");
    p = format_u32(p, k);
    p = append(p, "\"\nCamera\nPosition:  X: -120.5  Y: 80  Z: 2.5e+03\n"
                  "Target:  X: 0  Y: 0  Z: 0\nBank angle: 0 degrees  Lens: 43.4567mm\n");
    commit(out, p);
}

void write_light(BufferedWriter& out, std::uint32_t k) {
    char* p = reserve(out, 256);
    p = append(p, "\n\nNamed object: \"Light");
    p = format_u32(p, k);
    p = append(p, "\"\nDirect light\nPosition:  X: 300  Y: -2.25e+02  Z: 150\n"
                  "Light color:  Red: 1  Green: 0.94  Blue: 0.8\nSpotlight to:  X: 0  Y: 0  Z: 0\n");
    commit(out, p);
}

bool write_realistic_scene(const Mesh& m, const std::string& name) {
    static constexpr std::string_view materials[] = {"\"Oak\"", "\"Brushed steel\"", "\"Glass #2\""};
    BufferedWriter out;
    if (!create(out, name)) return false;
    put(out, "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\n");
    write_camera(out, 1);
    for (std::uint32_t k = 0; k < part_count; ++k) {
        if (k % 5 == 4) write_light(out, k / 5);
        std::uint32_t first = m.part_first_vertex(k);
        std::uint32_t nv = m.part_first_vertex(k + 1) - first;
        std::uint32_t first_face = m.part_first_face(k);
        std::uint32_t nf = m.part_first_face(k + 1) - first_face;
        char* p = reserve(out, 256);
        p = append(p, "\n\nNamed object: \"Part");
        p = format_u32(p, k);
        p = append(p, "\"\nTri-mesh, Vertices: ");
        p = format_u32(p, nv);
        p = append(p, "     Faces: ");
        p = format_u32(p, nf);
        p = append(p, "\nMapped\nVertex list:");
        commit(out, p);
        for (std::uint32_t i = 0; i < nv; ++i) {
            p = reserve(out, 192);
            p = append(p, "\nVertex ");
            p = format_u32(p, i);
            p = append(p, ":");
            p = put_coords(p, m, first + i, "  X: ", "     Y: ", "     Z: ");
            std::uint64_t r = m.random(4, first + i);
            p = append(p, "     U: ");
            p = format_coord(p, static_cast<float>(r % 1000) / 1000.0f);
            p = append(p, "     V: ");
            p = format_coord(p, static_cast<float>((r >> 20) % 1000) / 1000.0f);
            commit(out, p);
        }
        put(out, "\nFace list:");
        for (std::uint32_t j = 0; j < nf; ++j) {
            MeshFace f = m.local_face(first_face + j, nv);
            std::uint64_t r = m.random(5, j);
            p = reserve(out, 192);
            p = append(p, "\nFace ");
            p = format_u32(p, j);
            p = append(p, ":    A:");
            p = format_u32(p, f.a);
            p = append(p, " B:");
            p = format_u32(p, f.b);
            p = append(p, " C:");
            p = format_u32(p, f.c);
            p = append(p, (r & 1) ? " AB:1 BC:1 CA:0" : " AB:0 BC:1 CA:1");
            if (j % 64 == 0) {
                p = append(p, "\nMaterial:");
                p = append(p, materials[(r >> 1) % 3]);
            }
            p = append(p, "\nSmoothing:  ");
            p = format_u32(p, static_cast<std::uint32_t>(1 + (r >> 8) % 4));
            commit(out, p);
        }
    }
    write_camera(out, 2);
    put(out, "\n");
    return finish(out);
}

bool write_world(const Mesh& m, const std::string& name) {
    BufferedWriter out;
    if (!create(out, name)) return false;
    put(out, "#VRML V1.0 ascii\n\nSeparator {\n  Material {\n    diffuseColor 0.8 0.8 0.8\n  }\n"
             "  Coordinate3 {\n    point [\n");
    for (std::uint32_t i = 0; i < m.vertices; ++i) {
        char* p = reserve(out, 128);
        p = put_coords(p, m, i, "      ", " ", " ");
        // Commas between points only: one after the last would count one more.
        if (i + 1 < m.vertices) *p++ = ',';
        *p++ = '\n';
        commit(out, p);
    }
    put(out, "    ]\n  }\n  IndexedFaceSet {\n    coordIndex [\n");
    for (std::uint32_t k = 0; k < part_count; ++k) {
        std::uint32_t first = m.part_first_vertex(k);
        std::uint32_t nv = m.part_first_vertex(k + 1) - first;
        for (std::uint32_t j = m.part_first_face(k); j < m.part_first_face(k + 1); ++j) {
            MeshFace f = m.local_face(j, nv);
            char* p = reserve(out, 64);
            p = append(p, "      ");
            p = format_u32(p, first + f.a);
            p = append(p, ", ");
            p = format_u32(p, first + f.b);
            p = append(p, ", ");
            p = format_u32(p, first + f.c);
            p = append(p, j + 1 < m.faces ? ", -1,\n" : ", -1\n");
            commit(out, p);
        }
    }
    put(out, "    ]\n  }\n}\n");
    return finish(out);
}

// An affine map on row vectors, as VRML 1.0 writes them: p' = [p 1] * m.
struct Affine {
    double m[4][3];
};

constexpr Affine identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};

// a first, then b.
Affine then(const Affine& a, const Affine& b) {
    Affine r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
            if (i == 3) r.m[i][j] += b.m[3][j];
        }
    return r;
}

Affine translation(double x, double y, double z) { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}}}; }
Affine scaling(double x, double y, double z) { return {{{x, 0, 0}, {0, y, 0}, {0, 0, z}, {0, 0, 0}}}; }

// About a unit axis, counter-clockwise seen from its tip.
Affine rotation(double x, double y, double z, double angle) {
    double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    // The column-vector matrix, transposed for row vectors.
    return {{{t * x * x + c, t * x * y + s * z, t * x * z - s * y},
             {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
             {t * x * z + s * y, t * y * z - s * x, t * z * z + c},
             {0, 0, 0}}};
}

// One transformation node: its text in the world and its map.
struct Node {
    std::string_view text;
    Affine map;
};

// Part k's nodes, outermost first; nested ones open a Separator of their own.
struct PartNodes {
    Node outer[2];
    std::size_t outer_count;
    Node inner[2];
    std::size_t inner_count;
};

PartNodes part_nodes(std::uint32_t k) {
    static const Node translate{"Translation { translation 12.5 -3 0.25 }", translation(12.5, -3, 0.25)};
    static const Node turn{"Rotation { rotation 0 0 1 0.5 }", rotation(0, 0, 1, 0.5)};
    static const Node tilt{"Rotation { rotation 1 0 0 -1.25 }", rotation(1, 0, 0, -1.25)};
    static const Node stretch{"Scale { scaleFactor 2 0.5 1.25 }", scaling(2, 0.5, 1.25)};
    // translation, center, rotation, scaleOrientation, scaleFactor, then back:
    // the last of these applies to the points first.
    static const Node full{
        "Transform { translation 3 -2 1 rotation 0 1 0 0.75 scaleFactor 1.5 2 0.5 scaleOrientation 1 0 0 0.3 "
        "center 0.5 -0.5 2 }",
        then(then(then(then(then(then(translation(-0.5, 0.5, -2), rotation(1, 0, 0, -0.3)), scaling(1.5, 2, 0.5)),
                                rotation(1, 0, 0, 0.3)),
                           rotation(0, 1, 0, 0.75)),
                      translation(0.5, -0.5, 2)),
             translation(3, -2, 1))};
    switch (k % 5) {
        case 0: return {{translate}, 1, {}, 0};
        case 1: return {{turn}, 1, {}, 0};
        case 2: return {{stretch}, 1, {}, 0};
        case 3: return {{full}, 1, {}, 0};
        default: return {{translate, tilt}, 2, {stretch, turn}, 2};
    }
}

// Points of the inner nodes go through them first.
Affine part_map(std::uint32_t k) {
    PartNodes n = part_nodes(k);
    Affine a = identity;
    for (std::size_t i = 0; i < n.outer_count; ++i) a = then(n.outer[i].map, a);
    for (std::size_t i = 0; i < n.inner_count; ++i) a = then(n.inner[i].map, a);
    return a;
}

// Quad q of part k over that part's nv vertices, numbered within the part.
std::array<std::uint32_t, 4> local_quad(const Mesh& m, std::uint32_t q, std::uint32_t nv) {
    if (nv == 0) return {0, 0, 0, 0};
    std::uint64_t r = m.random(6, q);
    auto a = static_cast<std::uint32_t>(r % nv);
    auto b = static_cast<std::uint32_t>((a + 1 + (r >> 32) % 8) % nv);
    auto c = static_cast<std::uint32_t>((b + 1 + (r >> 40) % 8) % nv);
    auto d = static_cast<std::uint32_t>((c + 1 + (r >> 48) % 8) % nv);
    return {a, b, c, d};
}

// The faces of part k as polygons: quads, and one triangle where the part's
// face count is odd. f(corners, count) is called for each.
template <typename F>
void for_each_polygon(const Mesh& m, std::uint32_t k, F f) {
    std::uint32_t nv = m.part_first_vertex(k + 1) - m.part_first_vertex(k);
    std::uint32_t first_face = m.part_first_face(k);
    std::uint32_t nf = m.part_first_face(k + 1) - first_face;
    for (std::uint32_t q = 0; q < nf / 2; ++q) f(local_quad(m, first_face + q, nv), 4);
    if (nf % 2) f(local_quad(m, first_face + nf, nv), 3);
}

void put_indent(BufferedWriter& out, std::size_t depth) {
    for (std::size_t i = 0; i < depth; ++i) put(out, "  ");
}

bool write_parts_world(const Mesh& m, const std::string& name) {
    BufferedWriter out;
    if (!create(out, name)) return false;
    put(out, "#VRML V1.0 ascii\n\nSeparator {\n  Material {\n    diffuseColor 0.8 0.8 0.8\n  }\n");
    for (std::uint32_t k = 0; k < part_count; ++k) {
        PartNodes n = part_nodes(k);
        put(out, "  DEF Part");
        char* p = reserve(out, max_int_chars);
        commit(out, format_u32(p, k));
        put(out, " Separator {\n");
        for (std::size_t i = 0; i < n.outer_count; ++i) {
            put(out, "    ");
            put(out, n.outer[i].text);
            put(out, "\n");
        }
        std::size_t depth = 2;
        if (n.inner_count > 0) {
            put(out, "    Separator {\n");
            depth = 3;
            for (std::size_t i = 0; i < n.inner_count; ++i) {
                put_indent(out, depth);
                put(out, n.inner[i].text);
                put(out, "\n");
            }
        }
        put_indent(out, depth);
        put(out, "Coordinate3 {\n");
        put_indent(out, depth + 1);
        put(out, "point [\n");
        std::uint32_t first = m.part_first_vertex(k);
        std::uint32_t nv = m.part_first_vertex(k + 1) - first;
        for (std::uint32_t i = 0; i < nv; ++i) {
            p = reserve(out, 128);
            p = put_coords(p, m, first + i, "      ", " ", " ");
            *p++ = ',';
            *p++ = '\n';
            commit(out, p);
        }
        put_indent(out, depth + 1);
        put(out, "]\n");
        put_indent(out, depth);
        put(out, "}\n");
        put_indent(out, depth);
        put(out, "IndexedFaceSet {\n");
        put_indent(out, depth + 1);
        put(out, "coordIndex [\n");
        for_each_polygon(m, k, [&](const std::array<std::uint32_t, 4>& c, int count) {
            char* q = reserve(out, 80);
            q = append(q, "      ");
            for (int i = 0; i < count; ++i) {
                q = format_u32(q, c[static_cast<std::size_t>(i)]);
                q = append(q, ", ");
            }
            q = append(q, "-1,\n");
            commit(out, q);
        });
        put_indent(out, depth + 1);
        put(out, "]\n");
        put_indent(out, depth);
        put(out, "}\n");
        if (n.inner_count > 0) put(out, "    }\n");
        put(out, "  }\n");
    }
    put(out, "}\n");
    return finish(out);
}

// Each part's points under its map, times 500; its polygons as fans, their
// corners numbered on from the part's first vertex.
bool write_parts_mesh(const Mesh& m, const std::string& name) {
    BufferedWriter out;
    if (!create(out, name)) return false;
    write_header(out, {m.vertices, m.faces});
    for (std::uint32_t k = 0; k < part_count; ++k) {
        Affine a = part_map(k);
        for (std::uint32_t i = m.part_first_vertex(k); i < m.part_first_vertex(k + 1); ++i) {
            double p[3] = {m.coord(i, 0), m.coord(i, 1), m.coord(i, 2)};
            float v[3];
            for (int j = 0; j < 3; ++j)
                v[j] = static_cast<float>(
                    (p[0] * a.m[0][j] + p[1] * a.m[1][j] + p[2] * a.m[2][j] + a.m[3][j]) * 500.0);
            write_vertex(out, {v[0], v[1], v[2]});
        }
    }
    std::uint32_t ordinal = 0;
    for (std::uint32_t k = 0; k < part_count; ++k) {
        std::uint32_t first = m.part_first_vertex(k);
        for_each_polygon(m, k, [&](const std::array<std::uint32_t, 4>& c, int count) {
            for (int t = 2; t < count; ++t) {
                auto u = static_cast<std::size_t>(t);
                write_face(out, {first + c[0], first + c[u - 1], first + c[u]}, ordinal++);
            }
        });
    }
    write_trailer(out);
    return finish(out);
}

// The mesh file with every coordinate times scale (in double precision, as
// vrmlpack scales), and the trailer that only vrmlpack writes.
bool write_mesh(const Mesh& m, const std::string& name, double scale, bool trailer) {
    BufferedWriter out;
    if (!create(out, name)) return false;
    write_header(out, {m.vertices, m.faces});
    auto scaled = [&](std::uint32_t i, unsigned axis) { return static_cast<float>(m.coord(i, axis) * scale); };
    for (std::uint32_t i = 0; i < m.vertices; ++i) write_vertex(out, {scaled(i, 0), scaled(i, 1), scaled(i, 2)});
    for (std::uint32_t k = 0; k < part_count; ++k) {
        std::uint32_t first = m.part_first_vertex(k);
        std::uint32_t nv = m.part_first_vertex(k + 1) - first;
        for (std::uint32_t j = m.part_first_face(k); j < m.part_first_face(k + 1); ++j) {
            MeshFace f = m.local_face(j, nv);
            write_face(out, {first + f.a, first + f.b, first + f.c}, j);
        }
    }
    if (trailer) write_trailer(out);
    return finish(out);
}

// A coordinate within rounding of the expected one: a few float steps of the
// vertex's largest coordinate, since a rotation mixes the three.
bool near(const MeshVertex& e, const MeshVertex& a) {
    double size = std::max({std::fabs(e.x), std::fabs(e.y), std::fabs(e.z)});
    double allowed = size * 1e-6 + 1e-30;
    return std::fabs(double{a.x} - e.x) <= allowed && std::fabs(double{a.y} - e.y) <= allowed &&
           std::fabs(double{a.z} - e.z) <= allowed;
}

// Compares record by record through stdio: two fixed buffers of its own.
int compare_near(const char* expected_name, const char* actual_name) {
    std::FILE* files[2] = {std::fopen(expected_name, "rb"), std::fopen(actual_name, "rb")};
    auto done = [&](int status, const char* why) {
        for (std::FILE* f : files)
            if (f) std::fclose(f);
        if (why) std::fprintf(stderr, "make_workload: %s %s %s\n", actual_name, why, expected_name);
        return status;
    };
    if (!files[0] || !files[1]) return done(2, "or this file cannot be opened:");
    unsigned char e[face_bytes], a[face_bytes];
    auto both = [&](std::size_t n) {
        return std::fread(e, 1, n, files[0]) == n && std::fread(a, 1, n, files[1]) == n;
    };
    if (!both(header_bytes) || std::memcmp(e, a, header_bytes) != 0) return done(1, "has another header than");
    MeshHeader h = decode_header(e);
    for (std::uint32_t i = 0; i < h.vertex_count; ++i) {
        if (!both(vertex_bytes) || !near(decode_vertex(e), decode_vertex(a)) ||
            std::memcmp(e + 12, a + 12, vertex_bytes - 12) != 0)
            return done(1, "has a vertex record far from that of");
    }
    // The rest (faces and trailer) byte for byte, to the end of both.
    for (;;) {
        std::size_t ne = std::fread(e, 1, sizeof e, files[0]);
        std::size_t na = std::fread(a, 1, sizeof a, files[1]);
        if (ne != na || std::memcmp(e, a, ne) != 0) return done(1, "has other face records than");
        if (ne == 0) break;
    }
    if (std::ferror(files[0]) || std::ferror(files[1])) return done(2, "or this file cannot be read:");
    return done(0, nullptr);
}

bool parse_u32(const char* s, std::uint32_t& v) {
    std::string_view t(s);
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && end == t.data() + t.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--near") return compare_near(argv[2], argv[3]);
    Mesh m{1, 0, 0};
    std::uint32_t seed = 1;
    if ((argc != 4 && argc != 5) || !parse_u32(argv[2], m.vertices) || !parse_u32(argv[3], m.faces) ||
        (argc == 5 && !parse_u32(argv[4], seed))) {
        std::fprintf(stderr, "usage: make_workload FOLDER VERTICES FACES [SEED]\n"
                             "       make_workload --near EXPECTED ACTUAL\n");
        return 2;
    }
    m.seed = mix(seed);
    std::string dir = argv[1];
    bool ok = write_plain_scene(m, dir + "/plain.asc") && write_realistic_scene(m, dir + "/scene.asc") &&
              write_world(m, dir + "/world.wrl") && write_mesh(m, dir + "/mesh.3d", 1.0, false) &&
              write_mesh(m, dir + "/world.3d", 500.0, true) && write_parts_world(m, dir + "/parts.wrl") &&
              write_parts_mesh(m, dir + "/parts.3d");
    return ok ? 0 : 1;
}
