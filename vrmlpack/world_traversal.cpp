/*
 * Walks a VRML 1.0 world token by token, with one Frame on run.stack for each open node and the
 * world itself as the bottom frame. Each frame gathers a Summary of what its children do:
 * triangles, a vertex floor, block keys, shape counts, and the coordinate, face type and local
 * transform they leave behind. When a node closes, close_node turns that into the node's effect by
 * kind, restores or updates the walker's state, and adds the effect to the parent. A USE either
 * adds the effect recorded for its DEF or jumps back to read that node again and then returns. The
 * first counting reading records DEF bindings and Coordinate3 entries, which later passes must
 * find again.
 */
#include "world_traversal.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "world_mesh.hpp"

namespace meshpack {

namespace {

// Decides how a node's children are chosen and which of its state changes reach its parent; every
// unknown type is read as a separator.
enum class NodeKind : unsigned char {
    separator,  // Separator, WWWAnchor, and every node type not known here
    transform_separator,
    group,
    switch_node,
    lod,
    coordinate3,
    face_set,
    shape_hints,
    translation,
    rotation,
    scale,
    matrix_transform,
    transform,
    shape,  // counted in the "Passed over:" line
};

// shape stays Shape::count for every kind but NodeKind::shape.
struct NodeName {
    std::string_view name;
    NodeKind kind;
    Shape shape = Shape::count;
};

// Searched in order by node_name, with exact, case-sensitive matches.
constexpr NodeName node_names[] = {
    {"Separator", NodeKind::separator},
    {"WWWAnchor", NodeKind::separator},
    {"TransformSeparator", NodeKind::transform_separator},
    {"Group", NodeKind::group},
    {"Switch", NodeKind::switch_node},
    {"LOD", NodeKind::lod},
    {"Coordinate3", NodeKind::coordinate3},
    {"IndexedFaceSet", NodeKind::face_set},
    {"ShapeHints", NodeKind::shape_hints},
    {"Translation", NodeKind::translation},
    {"Rotation", NodeKind::rotation},
    {"Scale", NodeKind::scale},
    {"MatrixTransform", NodeKind::matrix_transform},
    {"Transform", NodeKind::transform},
    {"Cube", NodeKind::shape, Shape::cube},
    {"Sphere", NodeKind::shape, Shape::sphere},
    {"Cone", NodeKind::shape, Shape::cone},
    {"Cylinder", NodeKind::shape, Shape::cylinder},
    {"AsciiText", NodeKind::shape, Shape::ascii_text},
    {"IndexedLineSet", NodeKind::shape, Shape::line_set},
    {"PointSet", NodeKind::shape, Shape::point_set},
    {"WWWInline", NodeKind::shape, Shape::inline_world},
};

// A linear scan; an unknown type gets an empty name, so its Frame::type is empty and an unclosed
// one is reported as "a node".
NodeName node_name(std::string_view word) {
    for (const NodeName& n : node_names)
        if (n.name == word) return n;
    return {{}, NodeKind::separator};  // not known here: its children as in a Separator
}

// The fields the traversal reads; every other field is passed over.
enum class Field : unsigned char {
    // Any field not listed below, passed over by skip_value.
    other,
    point,
    coord_index,
    face_type,
    which_child,
    translation,
    rotation,
    scale_factor,
    scale_orientation,
    center,
    matrix,
};

// A field word counts only in its own node kind: "translation" is read in a Translation or a
// Transform and passed over anywhere else.
Field field_of(NodeKind kind, std::string_view word) {
    switch (kind) {
    case NodeKind::coordinate3: return word == "point" ? Field::point : Field::other;
    case NodeKind::face_set: return word == "coordIndex" ? Field::coord_index : Field::other;
    case NodeKind::shape_hints: return word == "faceType" ? Field::face_type : Field::other;
    case NodeKind::switch_node: return word == "whichChild" ? Field::which_child : Field::other;
    case NodeKind::translation: return word == "translation" ? Field::translation : Field::other;
    case NodeKind::rotation: return word == "rotation" ? Field::rotation : Field::other;
    case NodeKind::scale: return word == "scaleFactor" ? Field::scale_factor : Field::other;
    case NodeKind::matrix_transform: return word == "matrix" ? Field::matrix : Field::other;
    case NodeKind::transform:
        if (word == "translation") return Field::translation;
        if (word == "rotation") return Field::rotation;
        if (word == "scaleFactor") return Field::scale_factor;
        if (word == "scaleOrientation") return Field::scale_orientation;
        if (word == "center") return Field::center;
        return Field::other;
    default: return Field::other;
    }
}

// The values of a transformation node, defaults as VRML 1.0 gives them.
struct TransformFields {
    double translation[3] = {0, 0, 0};
    // The axis is z and the angle is 0, so rotation_matrix gives the identity.
    double rotation[4] = {0, 0, 1, 0};
    double scale_factor[3] = {1, 1, 1};
    double scale_orientation[4] = {0, 0, 1, 0};
    double center[3] = {0, 0, 0};
    // Row-major, as node_matrix copies it into m[i / 4][i % 4].
    double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

}  // namespace

// One open node on run.stack; frames are copied by value when they are pushed and popped.
struct Frame {
    NodeKind kind = NodeKind::group;
    Shape shape = Shape::count;
    std::string_view type;  // empty for a type not known here
    bool reached = true;    // traversed: the state changes and meshes are made
    bool selected = true;   // its parent traverses it (a Switch may not)
    bool instance = false;  // a node walked again for a USE: reading resumes at resume_at
    bool has_corners = false;
    // The file offset of the node's type word, which a DEF binding keeps so that a USE can jump
    // back to it.
    std::uint64_t node_at = 0;
    std::uint64_t resume_at = 0;
    // -1 chooses no child, -3 chooses all of them, and a value of 0 or more chooses that one
    // child.
    std::int32_t which_child = -1;
    // Counts the children opened or used so far, which selects uses to number them.
    std::uint32_t children = 0;
    std::vector<DefBinding>* def = nullptr;  // the DEF this node is read for the first time under
    std::size_t def_index = 0;
    std::int32_t coord = -1;  // a Coordinate3's entry
    // The walker's state when the node opened, set only for a reached node and used at its close.
    WorldState saved;
    TransformFields fields;
    // What its children have done so far; a shape node also counts itself here once.
    Summary sum;
};

// The plain 4×4 product; with row vectors, v * (a * b) applies a first and then b.
Matrix operator*(const Matrix& a, const Matrix& b) {
    Matrix c;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            c.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return c;
}

// Compares bytes, so 0.0 and -0.0 differ while two NaNs with the same bits are equal.
bool same_values(const Matrix& a, const Matrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An identity node is skipped so that t keeps its identity flag; otherwise the node goes before
// what t holds, so points pass through the node first and then through the earlier transforms.
void apply(Transformation& t, const Matrix& node) {
    if (same_values(node, identity_matrix)) return;
    t.m = t.identity ? node : node * t.m;
    t.identity = false;
}

namespace {

// Row vectors carry the translation in the bottom row.
Matrix translation_matrix(const double t[3]) {
    Matrix m = identity_matrix;
    m.m[3][0] = t[0];
    m.m[3][1] = t[1];
    m.m[3][2] = t[2];
    return m;
}

Matrix scale_matrix(const double s[3]) {
    Matrix m = identity_matrix;
    m.m[0][0] = s[0];
    m.m[1][1] = s[1];
    m.m[2][2] = s[2];
    return m;
}

// A turn by `angle` about the axis, counterclockwise looking down the axis,
// for row vectors.
Matrix rotation_matrix(const double r[4], double sign = 1) {
    // A zero, negative or NaN axis length, or a zero angle, gives the identity; sign -1 gives the
    // inverse turn.
    double x = r[0], y = r[1], z = r[2];
    double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0) || r[3] == 0) return identity_matrix;
    x /= length;
    y /= length;
    z /= length;
    // t is 1 - cos, the factor shared by the axis products in the rotation matrix below.
    double s = std::sin(sign * r[3]), c = std::cos(sign * r[3]), t = 1 - c;
    return {{{t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0},
             {t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0},
             {t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0},
             {0, 0, 0, 1}}};
}

// Every node kind that is not a transformation moves nothing.
Matrix node_matrix(NodeKind kind, const TransformFields& f) {
    switch (kind) {
    case NodeKind::translation: return translation_matrix(f.translation);
    case NodeKind::rotation: return rotation_matrix(f.rotation);
    case NodeKind::scale: return scale_matrix(f.scale_factor);
    case NodeKind::matrix_transform: {
        Matrix m;
        for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = f.matrix[i];
        return m;
    }
    case NodeKind::transform: {
        // As the sequence Translation, Translation center, Rotation,
        // Rotation scaleOrientation, Scale, its inverse turn, Translation
        // -center: the last of them acts on the points first.
        const double minus_center[3] = {-f.center[0], -f.center[1], -f.center[2]};
        return translation_matrix(minus_center) * rotation_matrix(f.scale_orientation, -1) *
               scale_matrix(f.scale_factor) * rotation_matrix(f.scale_orientation) * rotation_matrix(f.rotation) *
               translation_matrix(f.center) * translation_matrix(f.translation);
    }
    default: return identity_matrix;
    }
}

// Caps at UINT64_MAX instead of wrapping: a = UINT64_MAX - 1 and b = 5 give UINT64_MAX.
void add_saturating(std::uint64_t& a, std::uint64_t b) { a = b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// order lists the shape kinds in the order first seen and kinds counts them; a zero count adds
// nothing, so no empty kind enters order.
void count_shape(Summary& s, Shape shape, std::uint64_t n) {
    auto k = static_cast<unsigned char>(shape);
    if (n == 0) return;
    if (s.shapes[k] == 0) s.order[s.kinds++] = k;
    add_saturating(s.shapes[k], n);
}

// What a node's traversal does, as its parent sees it.
Summary effect_of(const Frame& f) {
    // Counts and block keys always pass up; which state changes pass up depends on the kind, so a
    // Separator passes none and a TransformSeparator keeps its transform to itself.
    Summary e;
    e.triangles = f.sum.triangles;
    e.vertex_floor = f.sum.vertex_floor;
    e.has_block = f.sum.has_block;
    e.first_block = f.sum.first_block;
    e.last_block = f.sum.last_block;
    // Rebuilt through count_shape so that e gets its own order list.
    for (unsigned i = 0; i < f.sum.kinds; ++i) count_shape(e, static_cast<Shape>(f.sum.order[i]), f.sum.shapes[f.sum.order[i]]);
    switch (f.kind) {
    case NodeKind::separator: break;  // restores everything
    case NodeKind::transform_separator:
        e.coord = f.sum.coord;
        e.face = f.sum.face;
        break;
    case NodeKind::group:
    case NodeKind::switch_node:
    case NodeKind::lod:
        e.coord = f.sum.coord;
        e.face = f.sum.face;
        e.local = f.sum.local;
        break;
    // A Coordinate3 makes its own entry current, whatever its children did.
    case NodeKind::coordinate3: e.coord = f.coord; break;
    case NodeKind::shape_hints: e.face = f.sum.face; break;
    case NodeKind::translation:
    case NodeKind::rotation:
    case NodeKind::scale:
    case NodeKind::matrix_transform:
    case NodeKind::transform: apply(e.local, node_matrix(f.kind, f.fields)); break;
    case NodeKind::face_set:
    case NodeKind::shape: break;
    }
    return e;
}

// Two keys match when they name the same coordinate entry and the same transform; the matrices are
// compared only when neither is flagged identity.
bool same_block(const BlockKey& a, const BlockKey& b) {
    return a.coord == b.coord && a.transform.identity == b.transform.identity &&
           (a.transform.identity || same_values(a.transform.m, b.transform.m));
}

// A child's block key, made relative to its parent's start.
BlockKey in_parent(const BlockKey& k, const Summary& parent) {
    // A child key with no coordinate entry (-1) takes the parent's current one, and the child's
    // transform is applied before the parent's local transform.
    BlockKey r{k.coord >= 0 ? k.coord : parent.coord, parent.local};
    if (!k.transform.identity) apply(r.transform, k.transform.m);
    return r;
}

// Only the first block is just recorded; each later block whose key differs from the last adds its
// entry's point count, or 1 without one, to vertex_floor: keys A, A, B add once, for B.
void add_block_key(Summary& s, const BlockKey& k, const WorldRun& run) {
    if (!s.has_block) {
        s.first_block = k;
        s.has_block = true;
    } else if (!same_block(s.last_block, k)) {
        add_saturating(s.vertex_floor, k.coord >= 0 ? run.coords[static_cast<std::size_t>(k.coord)].count : 1);
    }
    s.last_block = k;
}

// A child's effect, added to what its parent does so far.
void absorb(Summary& into, const Summary& child, const WorldRun& run) {
    if (child.has_block) {
        add_block_key(into, in_parent(child.first_block, into), run);
        add_saturating(into.vertex_floor, child.vertex_floor);
        into.last_block = in_parent(child.last_block, into);
    }
    add_saturating(into.triangles, child.triangles);
    for (unsigned i = 0; i < child.kinds; ++i)
        count_shape(into, static_cast<Shape>(child.order[i]), child.shapes[child.order[i]]);
    if (child.coord >= 0) into.coord = child.coord;
    if (child.face != FaceType::none) into.face = child.face;
    if (!child.local.identity) apply(into.local, child.local.m);
}

// The same effect on the state of the traversal.
void apply_effect(WorldState& state, const Summary& effect) {
    if (effect.coord >= 0) state.coord = effect.coord;
    if (effect.face != FaceType::none) state.face = effect.face;
    if (!effect.local.identity) apply(state.transform, effect.local.m);
}

// state is the coordinate, face type and transform in force for the reached nodes; the pending
// fields hold a USE's jump until the next node opens.
struct Walker {
    WorldRun& run;
    WorldState state;
    // The node a USE jumped to: how its parent takes it, where reading resumes.
    bool pending_instance = false;
    bool pending_selected = false;
    std::uint64_t pending_resume = 0;

    // The counting pass that does not walk USEs, the only reading that creates DEF bindings and
    // Coordinate3 entries.
    bool first_reading() const { return run.pass == Pass::count && !run.walk_uses; }
};

Outcome failed_at(std::uint64_t at, std::string why) { return read_failure(std::move(why), at); }

// A read error comes first, then a word too long for the buffer, then an unclosed string; any
// other token is reported as not being what was wanted.
Outcome token_failure(const WorldReader& in, const Token& t, std::string_view wanted) {
    if (t.kind == TokenKind::end && in.error_number != 0) return read_failure(std::strerror(in.error_number));
    if (t.kind == TokenKind::too_long)
        return failed_at(t.at, joined({"a word of at most ", std::to_string(in.capacity), " bytes"}));
    if (t.kind == TokenKind::open_string) return failed_at(t.at, "the closing quote of a string");
    return failed_at(t.at, std::string(wanted));
}

// Whether child number i of a node is traversed.
bool selects(const Frame& parent, std::uint32_t i) {
    switch (parent.kind) {
    case NodeKind::switch_node:
        return parent.which_child == -3 || (parent.which_child >= 0 && static_cast<std::uint32_t>(parent.which_child) == i);
    case NodeKind::lod: return i == 0;
    default: return true;
    }
}

// Expects "{" right after the type word; for a node that a USE jumped to, use_node has already
// counted it as a child of the parent, so the counter is not moved again.
Outcome open_node(Walker& w, NodeName name, std::uint64_t at, std::string_view def_name) {
    WorldRun& run = w.run;
    Token brace = next_token(run.in);
    if (brace.kind != TokenKind::open_brace)
        return token_failure(run.in, brace, joined({"\"{\" after the node type ", name.name}));
    Frame& parent = run.stack.back();
    Frame f;
    f.kind = name.kind;
    f.shape = name.shape;
    f.type = name.name;
    f.node_at = at;
    if (w.pending_instance) {
        f.selected = w.pending_selected;
        f.instance = true;
        f.resume_at = w.pending_resume;
        w.pending_instance = false;
    } else {
        f.selected = selects(parent, parent.children++);
    }
    f.reached = parent.reached && f.selected;
    if (f.reached) f.saved = w.state;
    if (w.first_reading() && !def_name.empty()) {
        auto it = run.defs.try_emplace(std::string(def_name)).first;
        // end stays 0 until the node closes, which use_node takes as a DEF still open.
        it->second.push_back({at, 0, {}});
        f.def = &it->second;
        f.def_index = it->second.size() - 1;
    }
    if (f.kind == NodeKind::shape) count_shape(f.sum, f.shape, 1);
    if (f.kind == NodeKind::coordinate3) {
        // Entries stay sorted by node offset, so every later pass finds the same index for the
        // same node.
        auto it = std::lower_bound(run.coords.begin(), run.coords.end(), at,
                                   [](const CoordNode& c, std::uint64_t a) { return c.node_at < a; });
        if (it == run.coords.end() || it->node_at != at) {
            if (!w.first_reading()) return failed_at(at, "the Coordinate3 node read before");
            it = run.coords.insert(it, CoordNode{at});
        }
        f.coord = static_cast<std::int32_t>(it - run.coords.begin());
    }
    // The parent reference must not be used after this push, which may move the vector.
    run.stack.push_back(f);
    return {};
}

// The frame is copied before the pop, which destroys it.
Outcome close_node(Walker& w) {
    WorldRun& run = w.run;
    Frame f = run.stack.back();
    run.stack.pop_back();
    Summary effect = effect_of(f);
    if (f.reached) {
        switch (f.kind) {
        case NodeKind::separator: w.state = f.saved; break;
        case NodeKind::transform_separator: w.state.transform = f.saved.transform; break;
        case NodeKind::group:
        case NodeKind::switch_node:
        case NodeKind::lod:
        case NodeKind::face_set:
        case NodeKind::shape: break;  // their children changed the state as they went
        // Coordinate3, ShapeHints and the transformation nodes change the state only when they
        // close.
        default: apply_effect(w.state, effect); break;  // a node that sets state itself
        }
    }
    if (f.def != nullptr) {
        DefBinding& b = (*f.def)[f.def_index];
        // The offset after the "}", so end is nonzero once the node is closed.
        b.end = offset(run.in);
        b.summary = effect;
    }
    // A child its parent does not select, such as a Switch child not chosen, adds nothing to the
    // parent.
    if (f.selected) absorb(run.stack.back().sum, effect, run);
    if (f.instance) {
        // Reading goes back to just after the name in the USE that caused this reading.
        jump_to(run.in, f.resume_at);
    }
    return {};
}

// Takes the name after USE and binds it to the last DEF that comes before this USE in the file.
Outcome use_node(Walker& w, std::uint64_t at) {
    WorldRun& run = w.run;
    Token name = next_token(run.in);
    if (name.kind != TokenKind::word) return token_failure(run.in, name, "a name after USE");
    auto it = run.defs.find(name.text);
    const DefBinding* b = nullptr;
    if (it != run.defs.end()) {
        // The last DEF before this place: a node may be defined again.
        auto& list = it->second;
        auto after = std::lower_bound(list.begin(), list.end(), at,
                                      [](const DefBinding& d, std::uint64_t a) { return d.node_at < a; });
        if (after != list.begin()) b = &*(after - 1);
    }
    if (b == nullptr)
        return failed_at(at, joined({"a node defined by \"DEF ", name.text, "\" before \"USE ", name.text, "\""}));
    // The named node is still open, as in a USE inside its own DEF.
    if (b->end == 0) return failed_at(at, joined({"\"USE ", name.text, "\" outside the node it names"}));
    Frame& parent = run.stack.back();
    bool selected = selects(parent, parent.children++);
    bool reached = parent.reached && selected;
    const Summary& s = b->summary;
    // The limits are checked only for a reached USE in the counting pass, before its triangles and
    // vertices are added.
    if (reached && run.pass == Pass::count && s.triangles > max_total - run.triangles)
        return failed_at(at, joined({"at most ", std::to_string(max_total), " triangles (\"USE ", name.text,
                                     "\" would make more)"}));
    if (reached && run.pass == Pass::count && s.vertex_floor > max_total - std::min(run.vertices, max_total))
        return failed_at(at, joined({"at most ", std::to_string(max_total), " vertices (\"USE ", name.text,
                                     "\" would make more)"}));
    // Not reached, making no triangles, or this pass not walking USEs: the recorded summary stands
    // in for reading the node again.
    if (!reached || s.triangles == 0 || !run.walk_uses) {
        // Its effect is known without walking it again.
        if (selected) absorb(parent.sum, s, run);
        if (reached) {
            apply_effect(w.state, s);
            // Only the counting pass takes a USE that makes triangles so:
            // the second counting pass walks it for the exact vertices.
            run.triangles += s.triangles;
            run.vertices += s.vertex_floor;
            if (s.triangles != 0) {
                run.uses_to_walk = true;
                run.last_block.valid = run.last_block.unknown = true;
            }
        }
        return {};
    }
    // Reading jumps to the type word of the DEF's node; traverse then opens it as a node because
    // pending_instance is set.
    w.pending_instance = true;
    w.pending_selected = selected;
    w.pending_resume = offset(run.in);
    jump_to(run.in, b->node_at);
    return {};
}

// Numbers of a transformation field.
Outcome read_numbers(WorldRun& run, double* out, int n, std::string_view field) {
    for (int i = 0; i < n; ++i) {
        Token t = next_token(run.in);
        if (t.kind != TokenKind::word || parse_double(t.text, out[i]) != WordNumber::ok || !std::isfinite(out[i]))
            return token_failure(run.in, t, joined({std::to_string(n), " numbers for \"", field, "\""}));
    }
    return {};
}

// Takes peek_byte's int, so -1 at the end of input is not a number.
bool starts_number(int b) { return (b >= '0' && b <= '9') || b == '-' || b == '+' || b == '.'; }

// Passes over a field's value: a bracketed list, a string, a run of
// numbers, a bit mask in parentheses, or one word.
Outcome skip_value(WorldRun& run, std::uint64_t field_at, std::string_view field) {
    WorldReader& in = run.in;
    int b = peek_byte(in);
    if (b == '[') {
        next_token(in);
        for (;;) {
            Token t = next_token(in);
            if (t.kind == TokenKind::close_bracket) return {};
            if (t.kind != TokenKind::word && t.kind != TokenKind::string)
                return token_failure(in, t, joined({"\"]\" closing the list of \"", field, "\""}));
        }
    }
    if (b == '"') {
        Token t = next_token(in);
        if (t.kind != TokenKind::string) return token_failure(in, t, "a string");
        return {};
    }
    // The end of input, a brace or a "]" where a value should be leaves the field without one.
    if (b < 0 || b == '{' || b == '}' || b == ']')
        return failed_at(field_at, joined({"a value for the field \"", field, "\""}));
    Token t = next_token(in);
    if (t.kind != TokenKind::word) return token_failure(in, t, "a value");
    // Looked at before peeking further, which may move the buffer.
    auto first = static_cast<unsigned char>(t.text.front());
    bool node_use = t.text == "DEF" || t.text == "USE";
    bool mask_ends = t.text.back() == ')';
    // A DEF, a USE, or a word followed by "{" begins a node; reading goes back to that word so the
    // main loop opens it as a child of the current node.
    if (node_use || (!starts_number(first) && first != '(' && peek_byte(in) == '{')) {
        // A node as the value of a field of an extension node: read as a child.
        jump_to(in, t.at);
        return {};
    }
    // A mask such as "(SIDES | BOTTOM)" comes as the words "(SIDES", "|" and "BOTTOM)", taken up
    // to the one ending in ")".
    if (first == '(') {
        while (!mask_ends) {
            t = next_token(in);
            if (t.kind != TokenKind::word) return token_failure(in, t, "\")\" closing the bit mask");
            mask_ends = t.text.back() == ')';
        }
        return {};
    }
    // A value such as "1 0 0" is taken as every following word that starts like a number; any
    // other value is the one word already read.
    if (starts_number(first))
        while (starts_number(peek_byte(in))) next_token(in);
    return {};
}

Outcome field(Walker& w, Frame& f, Field id, std::uint64_t at, std::string_view name) {
    WorldRun& run = w.run;
    switch (id) {
    // field_of gives point only in a Coordinate3, so f.coord is always set here.
    case Field::point: return point_field(run, run.coords[static_cast<std::size_t>(f.coord)], w.first_reading());
    case Field::coord_index: {
        if (f.has_corners) return failed_at(at, "one \"coordIndex\" field in an IndexedFaceSet");
        f.has_corners = true;
        // An IndexedFaceSet that is not traversed gets a null state.
        return corner_field(run, f.reached ? &w.state : nullptr, f.node_at, f.sum);
    }
    case Field::face_type: {
        Token t = next_token(run.in);
        if (t.kind == TokenKind::word && t.text == "UNKNOWN_FACE_TYPE") f.sum.face = FaceType::unknown;
        else if (t.kind == TokenKind::word && t.text == "CONVEX") f.sum.face = FaceType::convex;
        else return token_failure(run.in, t, "UNKNOWN_FACE_TYPE or CONVEX for \"faceType\"");
        return {};
    }
    case Field::which_child: {
        Token t = next_token(run.in);
        std::int64_t v;
        if (t.kind != TokenKind::word || parse_index(t.text, v) != WordNumber::ok)
            return token_failure(run.in, t, "a whole number for \"whichChild\"");
        // Out-of-range values become -1, choosing no child: whichChild 5000000000 gives -1, as
        // does -7.
        f.which_child = v < -3 ? -1 : v > INT32_MAX ? -1 : static_cast<std::int32_t>(v);
        return {};
    }
    case Field::translation: return read_numbers(run, f.fields.translation, 3, name);
    case Field::rotation: return read_numbers(run, f.fields.rotation, 4, name);
    case Field::scale_factor: return read_numbers(run, f.fields.scale_factor, 3, name);
    case Field::scale_orientation: return read_numbers(run, f.fields.scale_orientation, 4, name);
    case Field::center: return read_numbers(run, f.fields.center, 3, name);
    case Field::matrix: return read_numbers(run, f.fields.matrix, 16, name);
    case Field::other: return skip_value(run, at, name);
    }
    return {};
}

// A node type not known here has an empty type and a generic message.
std::string closing(const Frame& f) {
    return f.type.empty() ? std::string("\"}\" closing a node") : joined({"\"}\" closing the ", f.type, " node"});
}

}  // namespace

// The key is the summary's current coordinate entry and local transform.
void add_block(Summary& s, const WorldRun& run) { add_block_key(s, {s.coord, s.local}, run); }

// The points reader has its own 64 KiB buffer on the same descriptor, which pread reads at its own
// offsets.
WorldRun::WorldRun(int in_fd, BufferedWriter& output) : in(in_fd), points(in_fd, 64 * 1024), out(output) {}
WorldRun::~WorldRun() = default;

// Each pass starts again at offset 0 with counts, block and stack reset, while DEF bindings and
// coordinate entries carry over from the first reading.
Outcome traverse(WorldRun& run, Pass pass) {
    run.pass = pass;
    run.vertices = run.triangles = 0;
    run.last_block = {};
    run.stack.clear();
    jump_to(run.in, 0);
    // A world with no header line is read; one naming a version other than 1.0 is refused.
    if (std::string_view v = header_version(run.in); !v.empty() && v != "1.0")
        return failed_at(0, joined({"a VRML V1.0 world (this one says VRML V", v, ")"}));
    Walker w{run, {}};
    run.stack.emplace_back();  // the world: a group of its top-level nodes
    for (;;) {
        Token t = next_token(run.in);
        bool top = run.stack.size() == 1;
        switch (t.kind) {
        case TokenKind::end:
            if (run.in.error_number != 0) return read_failure(std::strerror(run.in.error_number));
            // The input ended with a node still open.
            if (!top) return failed_at(t.at, closing(run.stack.back()));
            run.world = run.stack.back().sum;
            return {};
        case TokenKind::close_brace:
            if (top) return failed_at(t.at, "a node, not \"}\"");
            // Each step's Outcome is checked, and anything but done ends the traversal with it.
            if (Outcome r = close_node(w); r.kind != Outcome::Kind::done) return r;
            continue;
        case TokenKind::word: break;
        default: return token_failure(run.in, t, top ? "a node" : "a field name or a node");
        }
        // DEF takes a name and then a type, whose offset becomes the node's offset.
        if (t.text == "DEF") {
            Token name = next_token(run.in);
            if (name.kind != TokenKind::word) return token_failure(run.in, name, "a name after DEF");
            std::string def_name(name.text);
            Token type = next_token(run.in);
            if (type.kind != TokenKind::word) return token_failure(run.in, type, "a node type after \"DEF name\"");
            if (Outcome r = open_node(w, node_name(type.text), type.at, def_name); r.kind != Outcome::Kind::done) return r;
            continue;
        }
        if (t.text == "USE") {
            if (Outcome r = use_node(w, t.at); r.kind != Outcome::Kind::done) return r;
            continue;
        }
        NodeName name = node_name(t.text);
        Frame& f = run.stack.back();
        // At the top level every word is a node type, never a field.
        Field id = top ? Field::other : field_of(f.kind, t.text);
        std::string field_name(t.text.substr(0, 64));  // before peeking, which may move the buffer
        // A word opens a node at the top level, right after a USE's jump, or when "{" follows it;
        // otherwise it names a field of the current node.
        if (top || w.pending_instance || peek_byte(run.in) == '{') {
            if (Outcome r = open_node(w, name, t.at, {}); r.kind != Outcome::Kind::done) return r;
            continue;
        }
        // f is still the current frame, since opening nothing has grown the stack.
        if (Outcome r = field(w, f, id, t.at, field_name); r.kind != Outcome::Kind::done) return r;
    }
}

}  // namespace meshpack
