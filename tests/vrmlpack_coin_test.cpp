// vrmlpack -w against an independent reading of the same worlds: the Coin
// library (Open Inventor, which reads VRML 1.0) generates every triangle of
// every IndexedFaceSet in world space, and the two must be the same set of
// triangles, up to rounding. Where a polygon is not promised convex the two
// may split it differently: there the totals of area must agree instead.
#include <Inventor/SbLinear.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoSeparator.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "run_program.hpp"

using namespace meshpack::testing;

// Coin keeps some of what SoDB::init allocates until the process ends; the
// leak checker of the sanitizer build is not to count the library's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libCoin.so\n"; }

namespace {

const std::string exe = VRMLPACK_EXE;
const std::string fixtures = MESHPACK_WRL_FIXTURES;

using Vec = std::array<double, 3>;
using Triangle = std::array<Vec, 3>;

void add_triangle(void* data, SoCallbackAction* action, const SoPrimitiveVertex* a, const SoPrimitiveVertex* b,
                  const SoPrimitiveVertex* c) {
    auto* out = static_cast<std::vector<Triangle>*>(data);
    const SbMatrix& model = action->getModelMatrix();
    Triangle t;
    const SoPrimitiveVertex* corners[] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        SbVec3f w;
        model.multVecMatrix(corners[i]->getPoint(), w);
        t[static_cast<std::size_t>(i)] = {w[0] * 500.0, w[1] * 500.0, w[2] * 500.0};
    }
    out->push_back(t);
}

// Coin's triangles of the world in that file; false if Coin refuses it.
bool coin_triangles(const std::string& path, std::vector<Triangle>& out) {
    SoDB::init();
    SoInput in;
    if (!in.openFile(path.c_str())) return false;
    SoSeparator* root = SoDB::readAll(&in);
    if (root == nullptr) return false;
    root->ref();
    SoCallbackAction action;
    action.addTriangleCallback(SoIndexedFaceSet::getClassTypeId(), add_triangle, &out);
    action.apply(root);
    root->unref();
    return true;
}

unsigned word_at(const std::string& mesh, std::size_t at) {
    unsigned v;
    std::memcpy(&v, mesh.data() + at, 4);
    return v;
}

std::vector<Triangle> mesh_triangles(const std::string& mesh) {
    unsigned verts = word_at(mesh, 0), faces = word_at(mesh, 4);
    std::vector<Triangle> out;
    for (unsigned f = 0; f < faces; ++f) {
        std::size_t at = 8 + 16 * std::size_t{verts} + 52 * std::size_t{f};
        Triangle t;
        for (std::size_t k = 0; k < 3; ++k) {
            unsigned v = word_at(mesh, at + 4 * k) >> 4;
            for (std::size_t d = 0; d < 3; ++d) {
                float x;
                std::memcpy(&x, mesh.data() + 8 + 16 * std::size_t{v} + 4 * d, 4);
                t[k][d] = x;
            }
        }
        out.push_back(t);
    }
    return out;
}

// Coin computes in single precision: the rounding grows with the largest
// coordinate of the triangle, not with each coordinate's own size.
bool near(const Vec& a, const Vec& b, double size) {
    for (std::size_t d = 0; d < 3; ++d)
        if (std::fabs(a[d] - b[d]) > 1e-2 + 1e-5 * size) return false;
    return true;
}

// The same corners in the same turning order, from any corner.
bool same_triangle(const Triangle& a, const Triangle& b) {
    double size = 0;
    for (const Vec& p : a)
        for (double x : p) size = std::max(size, std::fabs(x));
    for (std::size_t r = 0; r < 3; ++r)
        if (near(a[0], b[r], size) && near(a[1], b[(r + 1) % 3], size) && near(a[2], b[(r + 2) % 3], size))
            return true;
    return false;
}

// Triangles of ours that have no partner in Coin's, each partner used once.
std::size_t unmatched(const std::vector<Triangle>& ours, const std::vector<Triangle>& theirs) {
    std::vector<bool> used(theirs.size());
    std::size_t missing = 0;
    for (const Triangle& t : ours) {
        bool found = false;
        for (std::size_t i = 0; i < theirs.size() && !found; ++i)
            if (!used[i] && same_triangle(t, theirs[i])) used[i] = found = true;
        missing += found ? 0 : 1;
    }
    return missing;
}

Vec area_vector(const Triangle& t) {
    Vec u{t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
    Vec v{t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
    return {(u[1] * v[2] - u[2] * v[1]) / 2, (u[2] * v[0] - u[0] * v[2]) / 2, (u[0] * v[1] - u[1] * v[0]) / 2};
}

// The summed area vectors and summed areas: equal when both cover the
// same polygons, none turned over.
std::array<double, 4> area_totals(const std::vector<Triangle>& ts) {
    std::array<double, 4> sum{};
    for (const Triangle& t : ts) {
        Vec a = area_vector(t);
        for (std::size_t d = 0; d < 3; ++d) sum[d] += a[d];
        sum[3] += std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    }
    return sum;
}

// Compares one world; returns false (and says why) if Coin refuses it.
bool compare_world(const std::string& path, bool split_may_differ) {
    std::vector<Triangle> theirs;
    if (!coin_triangles(path, theirs)) return false;
    TempDir dir;
    RunOptions o;
    o.args = {"-w", path, dir / "out.3d"};
    RunResult r = run_program(exe, o);
    if (theirs.empty()) {
        EXPECT_EQ(r.status, 1) << path << ": Coin finds no triangles\n" << r.output;
        return true;
    }
    EXPECT_EQ(r.status, 0) << path << "\n" << r.output;
    if (r.status != 0) return true;
    std::vector<Triangle> ours = mesh_triangles(read_file(dir / "out.3d"));
    EXPECT_EQ(ours.size(), theirs.size()) << path;
    if (!split_may_differ) {
        EXPECT_EQ(unmatched(ours, theirs), 0u) << path;
        return true;
    }
    // Coin's own split may overlap itself where corners repeat, so only the
    // summed area vectors are compared; the triangulation tests check that
    // ours covers each polygon exactly.
    std::array<double, 4> a = area_totals(ours), b = area_totals(theirs);
    for (std::size_t d = 0; d < 3; ++d) EXPECT_NEAR(a[d], b[d], 1e-3 * (1 + a[3])) << path << " area vector " << d;
    return true;
}

TEST(VrmlpackCoin, FixtureWorlds) {
    if (!std::filesystem::is_directory(fixtures)) GTEST_SKIP() << fixtures << " is not there";
    std::size_t compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
        if (entry.path().extension() != ".wrl") continue;
        std::string path = entry.path().string();
        bool concave = read_file(path).find("UNKNOWN_FACE_TYPE") != std::string::npos;
        SCOPED_TRACE(path);
        if (compare_world(path, concave)) ++compared;
    }
    EXPECT_GT(compared, 0u);
}

// Random worlds of nested grouping nodes, transformations, Switch, LOD and
// DEF/USE, with convex polygons (triangles to hexagons), so that both
// readings split them the same way.
class WorldMaker {
public:
    explicit WorldMaker(unsigned seed) : rng_(seed) {}

    std::string world() {
        text_ = "#VRML V1.0 ascii\n";
        usable_.clear();
        text_ += "Coordinate3 { point [ " + points() + " ] }\n";
        for (int i = 0; i < 4; ++i) node(0);
        return text_;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::string num() {
        static const char* values[] = {"0", "1", "-1", "0.5", "2", "-0.25", "3.5", "1e-1"};
        return values[pick(8)];
    }
    std::string points() {
        // Eight points on a circle in the plane z = k, so that any run of them is convex.
        std::string s;
        double z = pick(3);
        for (int i = 0; i < 8; ++i) {
            double angle = i * 3.14159265358979 / 4;
            s += std::to_string(std::cos(angle)) + " " + std::to_string(std::sin(angle)) + " " + std::to_string(z) + ", ";
        }
        return s;
    }
    void face_set() {
        text_ += "IndexedFaceSet { coordIndex [ ";
        int polygons = 1 + pick(3);
        for (int p = 0; p < polygons; ++p) {
            int n = 3 + pick(4), start = pick(8);
            for (int i = 0; i < n; ++i) text_ += std::to_string((start + i) % 8) + ", ";
            text_ += p + 1 < polygons || pick(2) == 0 ? "-1, " : "";
        }
        text_ += "] }\n";
    }
    void transformation() {
        switch (pick(6)) {
        case 0: text_ += "Translation { translation " + num() + " " + num() + " " + num() + " }\n"; break;
        case 1: text_ += "Rotation { rotation " + num() + " 1 " + num() + " " + num() + " }\n"; break;
        case 2: text_ += "Scale { scaleFactor 2 " + num() + " 0.5 }\n"; break;
        case 3:
            text_ += "MatrixTransform { matrix 1 0 0 0  0 1 " + num() + " 0  0 0 1 0  " + num() + " 1 " + num() + " 1 }\n";
            break;
        case 4:
            text_ += "Transform { translation 1 " + num() + " 0 rotation 0 0 1 " + num() + " scaleFactor 1 2 " +
                     (pick(2) == 0 ? std::string("3") : std::string("1")) + " scaleOrientation 1 0 0 " + num() +
                     " center " + num() + " 1 0 }\n";
            break;
        default: text_ += "Coordinate3 { point [ " + points() + " ] }\n"; break;
        }
    }
    void node(int depth) {
        int choice = depth > 3 ? pick(3) : pick(10);
        switch (choice) {
        case 0: face_set(); break;
        case 1: transformation(); break;
        case 2:
            if (!usable_.empty()) text_ += "USE " + usable_[static_cast<std::size_t>(pick(static_cast<int>(usable_.size())))] + "\n";
            else face_set();
            break;
        default: {
            static const char* groups[] = {"Separator", "Group", "TransformSeparator", "Switch", "LOD", "Separator", "WWWAnchor"};
            std::string type = groups[pick(7)];
            bool def = pick(3) == 0;
            std::string name = "N" + std::to_string(next_name_++);
            text_ += (def ? "DEF " + name + " " : std::string()) + type + " {\n";
            if (type == "Switch") text_ += std::string("whichChild ") + (pick(3) == 0 ? "-3" : std::to_string(pick(3) - 1)) + "\n";
            if (type == "LOD") text_ += "range [ 10 ]\n";
            // Coin picks a LOD's child by the distance to a camera there is
            // not: one child only, and the own rows test the choice.
            int children = type == "LOD" ? 1 : 1 + pick(3);
            for (int i = 0; i < children; ++i) node(depth + 1);
            text_ += "}\n";
            if (def) usable_.push_back(name);  // used only after its end: inside, a USE of it is an error
        }
        }
    }

    std::mt19937 rng_;
    std::string text_;
    int next_name_ = 0;
    std::vector<std::string> usable_;
};

TEST(VrmlpackCoin, GeneratedWorlds) {
    TempDir dir;
    int converted = 0;
    for (unsigned seed = 1; seed <= 100; ++seed) {
        std::string world = WorldMaker(seed).world();
        write_file(dir / "world.wrl", world);
        SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + world);
        ASSERT_TRUE(compare_world(dir / "world.wrl", false));
        ++converted;
    }
    EXPECT_EQ(converted, 100);
}

}  // namespace
