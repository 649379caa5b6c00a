// Scene text of any size for the tests: mesh objects laid out as exporters
// write them, with numbers of varied lengths so that no two lines need be
// alike.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

struct SceneStyle {
    std::string indent;         // before each record line
    std::uint32_t first_number = 0;  // of the records
    bool mapped = true;         // "U: V:" after the coordinates
    bool smoothing = true;      // "Smoothing:" after each face, "Material:" now and then
    std::string eol = "\n";
    bool growing = false;       // short coordinates, corners near the face's half: lines grow along the lists
};

// A Tri-mesh object of `vertices` vertices and `faces` faces, whose corners
// stay within it.
inline std::string mesh_object(const std::string& name, std::uint32_t vertices, std::uint32_t faces,
                               const SceneStyle& style = {}) {
    const std::string& nl = style.eol;
    std::string t = "Named object: \"" + name + "\"" + nl + "Tri-mesh, Vertices: " + std::to_string(vertices) +
                    "     Faces: " + std::to_string(faces) + nl + (style.mapped ? "Mapped" + nl : "");
    std::uint32_t x = 2463534242u;  // xorshift: the same text on every run
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    auto coordinate = [&] {
        std::uint32_t r = next();
        if (style.growing) return std::to_string(r % 10);
        std::string c = (r & 1) ? "-" : "";
        switch (r >> 1 & 3) {
        case 0: return c + std::to_string(r % 1000) + "." + std::to_string(r % 997);
        case 1: return c + std::to_string(r % 100);
        case 2: return c + std::to_string(r % 9 + 1) + "." + std::to_string(r % 9973) + "e+0" + std::to_string(r % 8);
        default: return c + std::to_string(r % 9 + 1) + ".5e-" + std::to_string(r % 30 + 5);
        }
    };
    if (vertices > 0) t += "Vertex list:" + nl;
    for (std::uint32_t i = 0; i < vertices; ++i) {
        t += style.indent + "Vertex " + std::to_string(i + style.first_number) + ":  X: " + coordinate() +
             "     Y: " + coordinate() + "     Z: " + coordinate();
        if (style.mapped) t += "     U: 0." + std::to_string(next() % 1000) + "     V: 0." + std::to_string(next() % 1000);
        t += nl;
    }
    auto corner = [&](std::uint32_t face) {
        if (vertices == 0) return std::string("0");
        return std::to_string(style.growing ? std::min(face / 2 + next() % 4, vertices - 1) : next() % vertices);
    };
    if (faces > 0) t += "Face list:" + nl;
    for (std::uint32_t j = 0; j < faces; ++j) {
        t += style.indent + "Face " + std::to_string(j + style.first_number) + ":    A:" + corner(j) +
             " B:" + corner(j) + " C:" + corner(j) + " AB:1 BC:1 CA:0" + nl;
        if (style.smoothing) {
            if (j % 1000 == 0) t += "Material:\"Brushed steel\"" + nl;
            t += "Smoothing:  " + std::to_string(next() % 4 + 1) + nl;
        }
    }
    return t;
}
