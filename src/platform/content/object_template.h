#pragma once
// Object templates (.prefab files): JSON trees of scene objects with components and serialised fields,
// and the registry in which component types declare those fields once.
//
// Format:
//   {"root": NODE}
//   NODE = {"id": INT,                       optional; unique among all ids of the file; the target of refs
//           "name": STRING,                  default "GameObject"
//           "active": BOOL, "layer": INT,    defaults true, 0
//           "tag": STRING,                   default "Untagged"
//           "rect": BOOL,                    a RectTransform instead of a Transform (implied by rect fields)
//           "transform": {"position": [x,y,z], "rotation": [ex,ey,ez] (degrees), "scale": [x,y,z],
//                         "anchorMin": [x,y], "anchorMax": [x,y], "pivot": [x,y], "sizeDelta": [x,y],
//                         "anchoredPosition": [x,y]},        every member optional; all local values
//           "components": [{"type": NAME, "id": INT, "enabled": BOOL, "fields": {FIELD: VALUE, ...}}],
//           "children": [NODE, ...]}
//   VALUE by the field's declared type:
//     bool, integer, number, string        JSON true/false, integers (no fraction), numbers, strings
//     enumeration                          its numeric value, an integer
//     Vector2 / Vector3 / Color            [x, y] / [x, y, z] / [r, g, b] or [r, g, b, a]
//     Vector2Int                           [x, y], integers
//     scene object or component ref        {"ref": ID} (or null). A component ref to an object's id takes
//                                          that object's first component of the field's type.
//     asset ref                            {"asset": KEY} (or null), loaded through the content system
//                                          before instantiation; a Sprite field also takes a Texture key
//                                          (the whole texture) or {"asset": ATLAS KEY, "sprite": NAME}
//     list                                 a JSON array of the element type
// Nesting is bounded while parsing (content/json.h), so a template is at most a few hundred objects deep
// and the recursive walks over its tree stay shallow.
// Unknown members, unknown component types and unknown fields are errors, so typos fail at load with the
// file and the place ("UI.prefab: root.children[0].components[1].fields.speed: expected a number").
//
// Instantiation builds the tree inactive, sets every field, places the root under the parent, and only
// then activates it, so components see their fields in Awake. The root is named "<name>(Clone)".

#include <rapidjson/document.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/content/assets.h"
#include "platform/engine/clone.h"
#include "platform/engine/fields.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math.h"
#include "platform/engine/transform.h"

namespace rh::content {

class TemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a field value may refer to while a template is checked at load.
struct TemplateCheck {
    std::set<int> objectIds;
    std::set<int> componentIds;
    std::vector<std::string> assetKeys;  // in order of first use
    void addAsset(const std::string& key) {
        for (const auto& k : assetKeys)
            if (k == key) return;
        assetKeys.push_back(key);
    }
};

// What a field value may refer to while an instance is built.
struct TemplateScope {
    std::map<int, std::shared_ptr<engine::GameObject>> objects;
    std::map<int, std::shared_ptr<engine::Component>> components;
    const AssetDependencies* assets = nullptr;
};

// ---- field codecs: how a JSON value becomes a field's C++ value. check() returns an error text (empty
// when fine) at load; read() builds the value at instantiation and throws TemplateError on a mismatch
// that only shows then (a ref to a component of another type).
namespace detail {

template <class V, class = void>
struct Codec;

inline std::string checkNumbers(const rapidjson::Value& v, std::size_t lo, std::size_t hi) {
    if (!v.IsArray() || v.Size() < lo || v.Size() > hi)
        return "expected an array of " + std::to_string(lo) + (lo == hi ? "" : " or " + std::to_string(hi)) +
               " numbers";
    for (const auto& e : v.GetArray())
        if (!e.IsNumber()) return "expected numbers";
    return {};
}

template <>
struct Codec<bool> {
    static std::string kind() { return "true or false"; }
    static std::string check(const rapidjson::Value& v, TemplateCheck&) {
        return v.IsBool() ? "" : "expected true or false";
    }
    static bool read(const rapidjson::Value& v, const TemplateScope&) { return v.GetBool(); }
};
template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static std::string kind() { return "integer"; }
    static std::string check(const rapidjson::Value& v, TemplateCheck&) {
        if (!v.IsInt64()) return "expected an integer";
        auto n = v.GetInt64();
        if (n < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
            (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<I>::max())))
            return "integer out of range";
        return {};
    }
    static I read(const rapidjson::Value& v, const TemplateScope&) { return static_cast<I>(v.GetInt64()); }
};
// Enumerations are their numeric values.
template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
    using U = std::underlying_type_t<E>;
    static std::string kind() { return "integer"; }
    static std::string check(const rapidjson::Value& v, TemplateCheck& c) { return Codec<U>::check(v, c); }
    static E read(const rapidjson::Value& v, const TemplateScope& s) { return static_cast<E>(Codec<U>::read(v, s)); }
};
template <class F>
struct Codec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
    static std::string kind() { return "number"; }
    static std::string check(const rapidjson::Value& v, TemplateCheck&) {
        return v.IsNumber() ? "" : "expected a number";
    }
    static F read(const rapidjson::Value& v, const TemplateScope&) { return static_cast<F>(v.GetDouble()); }
};
template <>
struct Codec<std::string> {
    static std::string kind() { return "string"; }
    static std::string check(const rapidjson::Value& v, TemplateCheck&) {
        return v.IsString() ? "" : "expected a string";
    }
    static std::string read(const rapidjson::Value& v, const TemplateScope&) {
        return {v.GetString(), v.GetStringLength()};
    }
};
template <>
struct Codec<engine::Vector2> {
    static std::string kind() { return "[x, y]"; }
    static std::string check(const rapidjson::Value& v, TemplateCheck&) { return checkNumbers(v, 2, 2); }
    static engine::Vector2 read(const rapidjson::Value& v, const TemplateScope&) {
        return {v[0].GetFloat(), v[1].GetFloat()};
    }
};
template <>
struct Codec<engine::Vector2Int> {
    static std::string kind() { return "[x, y] integers"; }
    static std::string check(const rapidjson::Value& v, TemplateCheck&) {
        if (!v.IsArray() || v.Size() != 2 || !v[0].IsInt() || !v[1].IsInt()) return "expected an array of 2 integers";
        return {};
    }
    static engine::Vector2Int read(const rapidjson::Value& v, const TemplateScope&) {
        return {v[0].GetInt(), v[1].GetInt()};
    }
};
template <>
struct Codec<engine::Vector3> {
    static std::string kind() { return "[x, y, z]"; }
    static std::string check(const rapidjson::Value& v, TemplateCheck&) { return checkNumbers(v, 3, 3); }
    static engine::Vector3 read(const rapidjson::Value& v, const TemplateScope&) {
        return {v[0].GetFloat(), v[1].GetFloat(), v[2].GetFloat()};
    }
};
template <>
struct Codec<engine::Color> {
    static std::string kind() { return "[r, g, b] or [r, g, b, a], 0 to 1"; }
    static std::string check(const rapidjson::Value& v, TemplateCheck&) { return checkNumbers(v, 3, 4); }
    static engine::Color read(const rapidjson::Value& v, const TemplateScope&) {
        return {v[0].GetFloat(), v[1].GetFloat(), v[2].GetFloat(), v.Size() == 4 ? v[3].GetFloat() : 1.0f};
    }
};

inline std::string checkRef(const rapidjson::Value& v, const TemplateCheck& c) {
    if (v.IsNull()) return {};
    if (!v.IsObject() || !v.HasMember("ref") || !v["ref"].IsInt() || v.MemberCount() != 1)
        return "expected {\"ref\": ID} or null";
    int id = v["ref"].GetInt();
    if (!c.objectIds.count(id) && !c.componentIds.count(id))
        return "no object or component with id " + std::to_string(id);
    return {};
}

// Scene object refs.
template <>
struct Codec<engine::Ref<engine::GameObject>> {
    static std::string kind() { return "{\"ref\": ID} of an object"; }
    static std::string check(const rapidjson::Value& v, TemplateCheck& c) { return checkRef(v, c); }
    static engine::Ref<engine::GameObject> read(const rapidjson::Value& v, const TemplateScope& s) {
        if (v.IsNull()) return {};
        int id = v["ref"].GetInt();
        if (auto it = s.objects.find(id); it != s.objects.end()) return it->second;
        return s.components.at(id)->gameObjectPtr();
    }
};

// Component refs.
template <class C>
struct Codec<engine::Ref<C>, std::enable_if_t<std::is_base_of_v<engine::Component, C>>> {
    static std::string kind() { return "{\"ref\": ID} of a component"; }
    static std::string check(const rapidjson::Value& v, TemplateCheck& c) { return checkRef(v, c); }
    static engine::Ref<C> read(const rapidjson::Value& v, const TemplateScope& s) {
        if (v.IsNull()) return {};
        int id = v["ref"].GetInt();
        std::shared_ptr<C> out;
        if (auto it = s.components.find(id); it != s.components.end())
            out = std::dynamic_pointer_cast<C>(it->second);
        else
            out = s.objects.at(id)->template GetComponent<C>();
        if (!out) throw TemplateError("id " + std::to_string(id) + " has no component of the field's type");
        return out;
    }
};

// Asset refs.
template <class A>
struct Codec<std::shared_ptr<A>,
             std::enable_if_t<std::is_base_of_v<engine::Object, A> && !std::is_base_of_v<engine::Component, A> &&
                              !std::is_base_of_v<engine::GameObject, A>>> {
    static std::string kind() {
        if constexpr (std::is_same_v<A, Sprite>)
            return "{\"asset\": TEXTURE KEY} or {\"asset\": ATLAS KEY, \"sprite\": NAME}";
        else
            return "{\"asset\": KEY}";
    }
    static std::string check(const rapidjson::Value& v, TemplateCheck& c) {
        if (v.IsNull()) return {};
        if (!v.IsObject() || !v.HasMember("asset") || !v["asset"].IsString())
            return "expected {\"asset\": KEY} or null";
        if (v.HasMember("sprite") && !v["sprite"].IsString()) return "\"sprite\": expected a sprite name";
        c.addAsset(v["asset"].GetString());
        return {};
    }
    static std::shared_ptr<A> read(const rapidjson::Value& v, const TemplateScope& s) {
        if (v.IsNull()) return nullptr;
        const std::string key = v["asset"].GetString();
        auto obj = s.assets ? s.assets->get(key) : nullptr;
        if (!obj) throw TemplateError("asset '" + key + "' is not loaded");
        if constexpr (std::is_same_v<A, Sprite>) {
            if (auto atlas = std::dynamic_pointer_cast<SpriteAtlas>(obj); atlas && v.HasMember("sprite")) {
                auto sprite = atlas->GetSprite(v["sprite"].GetString());
                if (!sprite) throw TemplateError("atlas '" + key + "' has no sprite '" + v["sprite"].GetString() + "'");
                return sprite;
            }
            if (auto tex = std::dynamic_pointer_cast<Texture2D>(obj)) return Sprite::ofTexture(tex);
        }
        auto out = std::dynamic_pointer_cast<A>(obj);
        if (!out) throw TemplateError("asset '" + key + "' is a " + obj->typeName() + ", not the field's type");
        return out;
    }
};

// Lists.
template <class V>
struct Codec<std::vector<V>> {
    static std::string kind() { return "list of " + Codec<V>::kind(); }
    static std::string check(const rapidjson::Value& v, TemplateCheck& c) {
        if (!v.IsArray()) return "expected an array";
        for (rapidjson::SizeType i = 0; i < v.Size(); ++i)
            if (auto e = Codec<V>::check(v[i], c); !e.empty()) return "[" + std::to_string(i) + "]: " + e;
        return {};
    }
    static std::vector<V> read(const rapidjson::Value& v, const TemplateScope& s) {
        std::vector<V> out;
        for (const auto& e : v.GetArray()) out.push_back(Codec<V>::read(e, s));
        return out;
    }
};

// Lists that a component shares with scripts (live lists): the same JSON array, read into a new list.
template <class V>
struct Codec<std::shared_ptr<std::vector<V>>> {
    static std::string kind() { return Codec<std::vector<V>>::kind(); }
    static std::string check(const rapidjson::Value& v, TemplateCheck& c) { return Codec<std::vector<V>>::check(v, c); }
    static std::shared_ptr<std::vector<V>> read(const rapidjson::Value& v, const TemplateScope& s) {
        return std::make_shared<std::vector<V>>(Codec<std::vector<V>>::read(v, s));
    }
};

// The JSON form of a field's values, for people; a codec without kind() says "a value".
template <class V, class = void>
struct HasKind : std::false_type {};
template <class V>
struct HasKind<V, std::void_t<decltype(Codec<V>::kind())>> : std::true_type {};
template <class V>
std::string kindOf() {
    if constexpr (HasKind<V>::value)
        return Codec<V>::kind();
    else
        return "a value";
}

}  // namespace detail

// One component type as templates see it.
class ComponentType {
public:
    using Factory = std::function<std::shared_ptr<engine::Component>()>;
    struct Field {
        std::string name;
        std::function<std::string(const rapidjson::Value&, TemplateCheck&)> check;
        std::function<void(engine::Component&, const rapidjson::Value&, const TemplateScope&)> apply;
        std::string kind;  // the JSON form of its values, for people ("number", "{\"ref\": ID} of an object")
    };

    ComponentType(std::string name, std::type_index type, Factory factory)
        : m_name(std::move(name)), m_type(type), m_factory(std::move(factory)) {}
    const std::string& name() const { return m_name; }
    std::type_index type() const { return m_type; }
    std::shared_ptr<engine::Component> create() const { return m_factory(); }
    const Field* field(std::string_view name) const {
        for (const auto& f : m_fields)
            if (f.name == name) return &f;
        return nullptr;
    }
    void addField(Field f) { m_fields.push_back(std::move(f)); }
    const std::vector<Field>& fields() const { return m_fields; }
    std::vector<std::string> fieldNames() const {
        std::vector<std::string> out;
        for (const auto& f : m_fields) out.push_back(f.name);
        return out;
    }

private:
    std::string m_name;
    std::type_index m_type;
    Factory m_factory;
    std::vector<Field> m_fields;
};

// Declares the fields of component type T, for object templates and for Instantiate (platform/engine/
// clone.h), which copies each field through the same member, or through the getter of a setter:
//   registry.add<Timer>("TimerManager").field("interval", &Timer::interval)
//       .setter<std::string>("label", [](const Timer& t) { return t.label(); },
//                            [](Timer& t, std::string s) { t.setLabel(std::move(s)); });
// A getter gives the value that, set again through the setter, makes the same component.
template <class T>
class ComponentTypeBuilder {
public:
    ComponentTypeBuilder(ComponentType& type, engine::CloneRecipe& recipe) : m_type(type), m_clone(recipe) {}

    template <class V>
    ComponentTypeBuilder& setter(std::string name, std::function<V(const T&)> get, std::function<void(T&, V)> set) {
        m_clone.template property<V>(name, std::move(get), set);
        m_type.addField(
            {std::move(name), [](const rapidjson::Value& v, TemplateCheck& c) { return detail::Codec<V>::check(v, c); },
             [set = std::move(set)](engine::Component& comp, const rapidjson::Value& v, const TemplateScope& s) {
                 set(static_cast<T&>(comp), detail::Codec<V>::read(v, s));
             },
             detail::kindOf<V>()});
        return *this;
    }
    template <class V, class Owner>
    ComponentTypeBuilder& field(std::string name, V Owner::*member) {
        static_assert(std::is_base_of_v<Owner, T>, "the member must belong to the component type");
        m_clone.member(name, member);
        m_type.addField(
            {std::move(name), [](const rapidjson::Value& v, TemplateCheck& c) { return detail::Codec<V>::check(v, c); },
             [member](engine::Component& comp, const rapidjson::Value& v, const TemplateScope& s) {
                 static_cast<T&>(comp).*member = detail::Codec<V>::read(v, s);
             },
             detail::kindOf<V>()});
        return *this;
    }
    // The fields of a declared table (platform/engine/fields.h) that object templates set.
    template <class... F>
    ComponentTypeBuilder& fields(const std::tuple<F...>& table) {
        engine::forEachField(table, [this](const auto& f) {
            if constexpr ((std::decay_t<decltype(f)>::use & engine::kTemplate) != 0) field(f.name, f.member);
        });
        return *this;
    }

private:
    ComponentType& m_type;
    engine::CloneFields<T> m_clone;
};

class ComponentRegistry {
public:
    // The host's registry; component folders register into it at start-up.
    static ComponentRegistry& global();

    // Declares T under `name`; T becomes cloneable by Instantiate with the fields declared next.
    template <class T>
    ComponentTypeBuilder<T> add(std::string name, ComponentType::Factory factory = nullptr) {
        static_assert(std::is_base_of_v<engine::Component, T>, "templates carry components");
        if (!factory) factory = [] { return std::static_pointer_cast<engine::Component>(std::make_shared<T>()); };
        auto& recipe = engine::CloneTypes::global().declare(typeid(T), name, factory);
        auto type = std::make_unique<ComponentType>(name, typeid(T), std::move(factory));
        auto& ref = *type;
        m_types[std::move(name)] = std::move(type);  // a second declaration replaces the first
        return ComponentTypeBuilder<T>(ref, recipe);
    }
    const ComponentType* find(std::string_view name) const {
        auto it = m_types.find(name);
        return it == m_types.end() ? nullptr : it->second.get();
    }
    std::vector<std::string> typeNames() const {
        std::vector<std::string> out;
        for (const auto& [name, type] : m_types) out.push_back(name);
        return out;
    }
    // Every declared type, by name.
    std::vector<const ComponentType*> types() const {
        std::vector<const ComponentType*> out;
        for (const auto& [name, type] : m_types) out.push_back(type.get());
        return out;
    }

private:
    std::map<std::string, std::unique_ptr<ComponentType>, std::less<>> m_types;
};

// The factory of ResourceType::Template: the asset keys of a template's fields are its dependencies; the
// registry must outlive the factory.
AssetFactory templateFactory(const ComponentRegistry& registry);

// What to say after an unknown name: " (did you mean 'x'?; known WHAT: a, b, c)", the suggestions being the
// known names closest in spelling; with more than `listAtMost` names only the suggestions are given.
std::string knownNamesHint(std::string_view name, const std::vector<std::string>& known, std::string_view what,
                           std::size_t listAtMost = 60);

// A parsed, checked template. The registry it was parsed with must outlive it.
class ObjectTemplate : public engine::Object {
public:
    // Throws TemplateError "<file>: <place>: <what>".
    static std::shared_ptr<ObjectTemplate> parse(const Bytes& json, std::string file,
                                                 const ComponentRegistry& registry);
    ~ObjectTemplate() override;
    const char* typeName() const override { return "ObjectTemplate"; }

    const std::string& file() const { return m_file; }
    // Keys of the assets its fields refer to, in order of first use.
    const std::vector<std::string>& assetKeys() const { return m_assetKeys; }
    // The loaded assets for those keys (the content system sets them before handing the template out).
    void setAssets(AssetDependencies assets) { m_assets = std::move(assets); }

    // Builds an instance under `parent` (a scene root when nullptr) keeping the template's local placement,
    // or taking the template's placement as world placement when worldPositionStays. Throws TemplateError;
    // nothing of a failed instance remains in the scene.
    std::shared_ptr<engine::GameObject> instantiate(engine::Transform* parent, bool worldPositionStays) const;

    struct Node;

private:
    ObjectTemplate() = default;

    std::string m_file;
    rapidjson::Document m_doc;
    std::unique_ptr<Node> m_root;
    std::vector<std::string> m_assetKeys;
    AssetDependencies m_assets;
};

}  // namespace rh::content
