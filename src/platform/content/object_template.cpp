// Sections: the parsed tree; parsing and checking; instantiation; the global registry.
#include "platform/content/object_template.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/content/json.h"

namespace rh::content {

// ---- the parsed tree (values point into the template's JSON document)

struct ObjectTemplate::Node {
    // One checked component of a node. `type` and the field pointers come from the registry and
    // the values lie in the template's JSON document, so a Comp can be used only while both are
    // alive.
    struct Comp {
        const ComponentType* type = nullptr;
        std::optional<int> id;
        bool enabled = true;
        std::vector<std::pair<const ComponentType::Field*, const rapidjson::Value*>> fields;
        // The component's path in the file, such as "root.children[2].components[0]". It is kept
        // because instantiation can still fail long after parsing and its errors name the same
        // place.
        std::string place;
    };
    std::optional<int> id;
    // The defaults here and below stand for members the file leaves out.
    std::string name = "GameObject";
    bool active = true;
    int layer = 0;
    std::string tag = "Untagged";
    bool rect = false;
    // Unset means the file did not give the value: `place` then calls no setter and the transform
    // keeps what it was created with.
    std::optional<engine::Vector3> position, rotation, scale;
    std::optional<engine::Vector2> anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
    std::vector<Comp> components;
    std::vector<Node> children;
};

namespace {

// Letters inserted, dropped, changed or swapped with their neighbour (case ignored).
std::size_t editDistance(std::string_view a, std::string_view b) {
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    // d[i][j] is the cost of turning the first i letters of `a` into the first j letters of `b`;
    // row and column 0 are pure deletions and insertions.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            // Two neighbouring letters that changed places cost one edit instead of two. For
            // "tpye" against "type", i = 3 and j = 3 match crosswise, so the cost is d[1][1] + 1 =
            // 1.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// These lists only feed the hints in error messages. What is accepted is decided by the if chains
// in Parser, so a new member has to be added in both places.
const std::vector<std::string> kNodeMembers = {"id", "name", "active", "layer", "tag", "rect", "transform", "components", "children"};
const std::vector<std::string> kTransformMembers = {"position", "rotation", "scale", "anchorMin", "anchorMax", "pivot", "sizeDelta", "anchoredPosition"};
const std::vector<std::string> kComponentMembers = {"type", "id", "enabled", "fields"};

}  // namespace

// Builds the tail of an "unknown ..." message: up to three close names, then the full list if it
// is short enough. For "anchorMn" the limit is 8 / 3 = 2, so anchorMin (one edit) comes first and
// anchorMax (two edits) second.
std::string knownNamesHint(std::string_view name, const std::vector<std::string>& known, std::string_view what,
                           std::size_t listAtMost) {
    // Close: a third of the name's letters (at least one, at most three) differ, or one name holds the other.
    const std::size_t limit = std::clamp<std::size_t>(name.size() / 3, 1, 3);
    std::vector<std::pair<std::size_t, std::string>> close;
    constexpr std::size_t kLongest = 64;  // no name is longer; a longer one is no typo of one
    for (const auto& k : known) {
        // The distance table grows with the product of both lengths, and `name` comes from the
        // content file, so long names are skipped before it is allocated.
        if (name.size() > kLongest || k.size() > kLongest) continue;
        std::size_t d = editDistance(name, k);
        // Unlike the distance, this test heeds case. Names of one or two letters are left out
        // because they would be found inside too many others.
        const bool contains = name.size() >= 3 && (k.find(name) != std::string::npos || name.find(k) != std::string_view::npos);
        // A name that contains the other counts as close however far apart the lengths are: "pos"
        // is five edits from "position" but ranks as 1, its limit.
        if (d <= limit || contains) close.emplace_back(contains ? std::min(d, limit) : d, k);
    }
    // The stable sort leaves equally close names in the order of `known`, so the message does not
    // vary.
    std::stable_sort(close.begin(), close.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (close.size() > 3) close.resize(3);
    std::string out;
    for (const auto& [d, k] : close) out += (out.empty() ? "did you mean '" : " or '") + k + "'";
    if (!out.empty()) out += "?";
    if (known.size() <= listAtMost) {
        std::string list;
        for (const auto& k : known) list += (list.empty() ? "" : ", ") + k;
        out += (out.empty() ? "" : "; ") + std::string("known ") + std::string(what) + ": " + (list.empty() ? "none" : list);
    }
    // The leading space and the brackets are included, so callers append the result directly; with
    // nothing to say it is empty and the message stays as it was.
    return out.empty() ? std::string() : " (" + out + ")";
}

namespace {

// Checks a template's JSON and turns it into Nodes in two passes that share m_check. collectIds
// must run over the whole tree first: it gathers the ids that field checks look at, and it
// verifies the shapes that `node` and `component` then read without testing again. Any error
// leaves through `fail` as a TemplateError naming file and place.
class Parser {
public:
    Parser(std::string file, const ComponentRegistry& registry) : m_file(std::move(file)), m_registry(registry) {}

    [[noreturn]] void fail(const std::string& place, const std::string& what) const {
        throw TemplateError(m_file + ": " + place + ": " + what);
    }

    // First pass: every id, so that refs may point forwards.
    void collectIds(const rapidjson::Value& node, const std::string& place) {
        if (!node.IsObject()) fail(place, "expected an object");
        if (auto it = node.FindMember("id"); it != node.MemberEnd()) addId(it->value, place + ".id", m_check.objectIds);
        if (auto it = node.FindMember("components"); it != node.MemberEnd()) {
            if (!it->value.IsArray()) fail(place + ".components", "expected an array");
            for (rapidjson::SizeType i = 0; i < it->value.Size(); ++i) {
                const auto& c = it->value[i];
                const std::string cp = place + ".components[" + std::to_string(i) + "]";
                if (!c.IsObject()) fail(cp, "expected an object");
                if (auto id = c.FindMember("id"); id != c.MemberEnd())
                    addId(id->value, cp + ".id", m_check.componentIds);
            }
        }
        if (auto it = node.FindMember("children"); it != node.MemberEnd()) {
            if (!it->value.IsArray()) fail(place + ".children", "expected an array");
            for (rapidjson::SizeType i = 0; i < it->value.Size(); ++i)
                collectIds(it->value[i], place + ".children[" + std::to_string(i) + "]");
        }
    }

    // Second pass. Ids, arrays and the objects in them are read without a type test here because
    // collectIds has already refused wrong ones; the other members are checked as they are read.
    ObjectTemplate::Node node(const rapidjson::Value& v, const std::string& place) {
        ObjectTemplate::Node n;
        for (auto& m : v.GetObject()) {
            const std::string key = m.name.GetString();
            const std::string p = place + "." + key;
            const auto& val = m.value;
            if (key == "id")
                n.id = val.GetInt();
            else if (key == "name")
                n.name = string(val, p);
            else if (key == "active")
                n.active = boolean(val, p);
            else if (key == "layer")
                n.layer = integer(val, p);
            else if (key == "tag")
                n.tag = string(val, p);
            else if (key == "rect")
                n.rect = boolean(val, p);
            else if (key == "transform")
                transform(val, p, n);
            else if (key == "components") {
                for (rapidjson::SizeType i = 0; i < val.Size(); ++i)
                    n.components.push_back(component(val[i], p + "[" + std::to_string(i) + "]"));
            } else if (key == "children") {
                // The recursion is bounded by kMaxJsonDepth, which parseJson enforces. Each
                // generation of children uses two JSON levels, an array and an object, so 512
                // levels allow about 255 generations.
                for (rapidjson::SizeType i = 0; i < val.Size(); ++i)
                    n.children.push_back(node(val[i], p + "[" + std::to_string(i) + "]"));
            } else {
                fail(p, "unknown member '" + key + "'" + knownNamesHint(key, kNodeMembers, "members"));
            }
        }
        return n;
    }

    TemplateCheck& check() { return m_check; }

private:
    // Objects and components share one id space, though their ids are stored in separate sets: if
    // an object has id 3, a component with id 3 is a duplicate too.
    void addId(const rapidjson::Value& v, const std::string& place, std::set<int>& into) {
        if (!v.IsInt()) fail(place, "expected an integer");
        int id = v.GetInt();
        if (m_check.objectIds.count(id) || m_check.componentIds.count(id))
            fail(place, "duplicate id " + std::to_string(id));
        into.insert(id);
    }
    std::string string(const rapidjson::Value& v, const std::string& p) const {
        if (!v.IsString()) fail(p, "expected a string");
        return v.GetString();
    }
    bool boolean(const rapidjson::Value& v, const std::string& p) const {
        if (!v.IsBool()) fail(p, "expected true or false");
        return v.GetBool();
    }
    int integer(const rapidjson::Value& v, const std::string& p) const {
        if (!v.IsInt()) fail(p, "expected an integer");
        return v.GetInt();
    }
    // Checks before reading, so that `read` gets only a value of the right form. The scope is
    // empty because no object exists while parsing, so use this only for values that refer to
    // nothing, like the vectors of a transform.
    template <class V>
    V value(const rapidjson::Value& v, const std::string& p) {
        if (auto e = detail::Codec<V>::check(v, m_check); !e.empty()) fail(p, e);
        return detail::Codec<V>::read(v, TemplateScope{});
    }
    void transform(const rapidjson::Value& v, const std::string& place, ObjectTemplate::Node& n) {
        if (!v.IsObject()) fail(place, "expected an object");
        for (auto& m : v.GetObject()) {
            const std::string key = m.name.GetString();
            const std::string p = place + "." + key;
            if (key == "position")
                n.position = value<engine::Vector3>(m.value, p);
            else if (key == "rotation")
                n.rotation = value<engine::Vector3>(m.value, p);
            else if (key == "scale")
                n.scale = value<engine::Vector3>(m.value, p);
            else {
                // Whatever is not position, rotation or scale belongs to a RectTransform, so using
                // one of these members asks for one even if the file has no "rect".
                n.rect = true;
                if (key == "anchorMin")
                    n.anchorMin = value<engine::Vector2>(m.value, p);
                else if (key == "anchorMax")
                    n.anchorMax = value<engine::Vector2>(m.value, p);
                else if (key == "pivot")
                    n.pivot = value<engine::Vector2>(m.value, p);
                else if (key == "sizeDelta")
                    n.sizeDelta = value<engine::Vector2>(m.value, p);
                else if (key == "anchoredPosition")
                    n.anchoredPosition = value<engine::Vector2>(m.value, p);
                else
                    fail(p, "unknown member '" + key + "'" + knownNamesHint(key, kTransformMembers, "members"));
            }
        }
    }
    ObjectTemplate::Node::Comp component(const rapidjson::Value& v, const std::string& place) {
        ObjectTemplate::Node::Comp c;
        c.place = place;
        // The type is looked up before the loop because JSON members come in any order, and
        // "fields" cannot be checked without it.
        auto type = v.FindMember("type");
        if (type == v.MemberEnd() || !type->value.IsString()) fail(place + ".type", "expected a component type name");
        c.type = m_registry.find(type->value.GetString());
        if (!c.type)
            fail(place + ".type", std::string("unknown component type '") + type->value.GetString() + "'" +
                                      knownNamesHint(type->value.GetString(), m_registry.typeNames(), "types", 200));
        for (auto& m : v.GetObject()) {
            const std::string key = m.name.GetString();
            const std::string p = place + "." + key;
            if (key == "type") continue;
            if (key == "id")
                c.id = m.value.GetInt();
            else if (key == "enabled")
                c.enabled = boolean(m.value, p);
            else if (key == "fields") {
                if (!m.value.IsObject()) fail(p, "expected an object");
                for (auto& f : m.value.GetObject()) {
                    const std::string fp = p + "." + f.name.GetString();
                    const auto* field = c.type->field(f.name.GetString());
                    if (!field)
                        fail(fp, "unknown field '" + std::string(f.name.GetString()) + "' of " + c.type->name() +
                                     knownNamesHint(f.name.GetString(), c.type->fieldNames(), "fields"));
                    // m_check already holds the ids of the whole tree, so a reference to an object
                    // further down passes. The parser itself never adds to assetKeys; `parse`
                    // takes them from m_check once these checks have run.
                    if (auto e = field->check(f.value, m_check); !e.empty()) fail(fp, e);
                    // Only the address of the value is kept. It is read again at each
                    // instantiation, so the document must not be changed or replaced after
                    // parsing.
                    c.fields.emplace_back(field, &f.value);
                }
            } else {
                fail(p, "unknown member '" + key + "'" + knownNamesHint(key, kComponentMembers, "members"));
            }
        }
        return c;
    }

    std::string m_file;
    const ComponentRegistry& m_registry;
    TemplateCheck m_check;
};

}  // namespace

// Returns a fully checked template or throws a TemplateError. The registry must outlive the
// template, whose nodes keep pointers to its types and fields.
std::shared_ptr<ObjectTemplate> ObjectTemplate::parse(const Bytes& json, std::string file,
                                                      const ComponentRegistry& registry) {
    std::shared_ptr<ObjectTemplate> t(new ObjectTemplate());
    t->m_file = file;
    {
        // The object is named after the file without folder and last extension: "ui/menu.big.json"
        // gives "menu.big". A dot in first position is no extension, so ".menu" stays whole.
        auto slash = file.find_last_of('/');
        std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
        t->setName(name);
    }
    Parser parser(file, registry);
    // Parsed straight into the template's own document, because the nodes built below point into
    // it.
    if (std::string error = parseJson(t->m_doc, {reinterpret_cast<const char*>(json.data()), json.size()});
        !error.empty())
        throw TemplateError(file + ": " + error);
    if (!t->m_doc.IsObject()) parser.fail("top level", "expected an object");
    for (auto& m : t->m_doc.GetObject())
        if (std::string_view(m.name.GetString()) != "root") parser.fail(m.name.GetString(), "unknown member");
    auto root = t->m_doc.FindMember("root");
    if (root == t->m_doc.MemberEnd()) parser.fail("top level", "missing \"root\"");
    parser.collectIds(root->value, "root");
    t->m_root = std::make_unique<Node>(parser.node(root->value, "root"));
    t->m_assetKeys = parser.check().assetKeys;
    return t;
}

// Defined here, where Node is complete, since destroying m_root needs the full type.
ObjectTemplate::~ObjectTemplate() = default;

// ---- instantiation

namespace {

using Node = ObjectTemplate::Node;

// Applies the values the file gave. The rect values are used only if the object was created with a
// RectTransform.
void place(engine::Transform& tr, const Node& n) {
    if (auto* rt = dynamic_cast<engine::RectTransform*>(&tr)) {
        if (n.anchorMin) rt->setAnchorMin(*n.anchorMin);
        if (n.anchorMax) rt->setAnchorMax(*n.anchorMax);
        if (n.pivot) rt->setPivot(*n.pivot);
        if (n.sizeDelta) rt->setSizeDelta(*n.sizeDelta);
        if (n.anchoredPosition) rt->setAnchoredPosition(*n.anchoredPosition);
    }
    if (n.position) tr.setLocalPosition(*n.position);
    if (n.rotation) tr.setLocalEulerAngles(*n.rotation);
    if (n.scale) tr.setLocalScale(*n.scale);
}

// A component whose fields are still to be set. The raw pointers serve within a single
// `instantiate` call, which holds the root and runs on the template that owns the node.
struct PendingFields {
    engine::Component* component;
    const Node::Comp* node;
};

// Creates the object, its components and, recursively, its children, and enters those with ids in
// `scope`. No field is applied here, only queued in `fields`, because a field may refer to an
// object that is built later.
std::shared_ptr<engine::GameObject> build(const Node& n, engine::Transform* parent, TemplateScope& scope,
                                          std::vector<PendingFields>& fields, const std::string& rootName) {
    auto go = engine::GameObject::Create(parent ? n.name : rootName, n.rect);
    if (parent) {
        // The template's transform values are relative to the parent, so the world position is not
        // preserved.
        go->transform().SetParent(parent, false);
        go->SetActive(n.active);
    } else {
        go->SetActive(false);  // the root stays inactive until every field is set
    }
    go->layer = n.layer;
    go->tag = n.tag;
    place(go->transform(), n);
    if (n.id) scope.objects[*n.id] = go;
    for (const auto& c : n.components) {
        auto comp = c.type->create();
        // Parsing only proves that the type is registered; whether its factory delivers shows
        // here.
        if (!comp) throw TemplateError(c.place + ": the factory of " + c.type->name() + " made nothing");
        comp->setEnabled(c.enabled);
        go->AddComponent(comp);
        if (c.id) scope.components[*c.id] = comp;
        fields.push_back({comp.get(), &c});
    }
    for (const auto& child : n.children) build(child, &go->transform(), scope, fields, rootName);
    return go;
}

}  // namespace

// Makes one copy in a fixed order: build everything inactive, apply the fields, attach to the
// parent, then activate. Each call has its own scope, so references by id lead to objects of the
// same copy, while the loaded assets are shared. Every standard exception comes out as a
// TemplateError starting with the file name.
std::shared_ptr<engine::GameObject> ObjectTemplate::instantiate(engine::Transform* parent,
                                                                bool worldPositionStays) const {
    TemplateScope scope;
    scope.assets = &m_assets;
    std::vector<PendingFields> fields;
    std::shared_ptr<engine::GameObject> root;
    try {
        root = build(*m_root, nullptr, scope, fields, m_root->name + "(Clone)");
        for (const auto& pf : fields) {
            for (const auto& [field, value] : pf.node->fields) {
                try {
                    field->apply(*pf.component, *value, scope);
                } catch (const TemplateError& e) {
                    // Adds the field's path to the message, giving for example
                    // "root.components[0].fields.speed: ..."; the outer handler puts the file in
                    // front.
                    throw TemplateError(pf.node->place + ".fields." + field->name + ": " + e.what());
                }
            }
        }
        // Attached before activation, so the object becomes active already under its parent and
        // with all fields set.
        if (parent) root->transform().SetParent(parent, worldPositionStays);
        root->SetActive(m_root->active);
    } catch (const std::exception& e) {
        // A field that fails leaves a complete but half-configured tree, which is removed so that
        // the caller gets either a finished object or none.
        if (root) engine::Object::DestroyImmediate(root);
        throw TemplateError(m_file + ": " + e.what());
    }
    return root;
}

// Gives the asset system two functions: the first reports the keys a template depends on, the
// second makes the template with those assets loaded. Each parses the bytes itself and keeps
// nothing between calls. The registry is held by pointer and must outlive the factory.
AssetFactory templateFactory(const ComponentRegistry& registry) {
    const ComponentRegistry* r = &registry;
    return {[r](const Bytes& b, const Location& l) { return ObjectTemplate::parse(b, l.internalId, *r)->assetKeys(); },
            [r](const Bytes& b, const Location& l, const AssetDependencies& deps) {
                auto t = ObjectTemplate::parse(b, l.internalId, *r);
                // The assets must be set before the template is handed out, since `instantiate`
                // resolves asset fields through them.
                t->setAssets(deps);
                return std::static_pointer_cast<engine::Object>(t);
            }};
}

// ---- the global registry

ComponentRegistry& ComponentRegistry::global() {
    // Created on first use, so code that registers types during static initialisation finds it
    // ready whatever the order of the source files.
    static ComponentRegistry registry;
    return registry;
}

}  // namespace rh::content
