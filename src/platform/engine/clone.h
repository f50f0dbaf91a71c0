// How Instantiate copies components: generically, from the fields each component type declares.
//
// A component type is cloneable once its fields are declared (the object templates' registry does it for
// every type it knows, content/object_template.h): Instantiate makes a freshly constructed component of
// the same type and copies every declared field into it, in declaration order, through the same member or
// setter a template uses. Everything else is as a fresh component has it: caches, pools, running state
// (a copied list has no pool until its Init).
//
// Values are copied by CloneValue<V>: plain values as they are, records held by pointer (a curve) as a
// record of the copy's own; references to scene objects and
// components (Ref<T>, std::shared_ptr<T>) point at their copies when the target lies inside the copied
// tree, and keep their target otherwise (assets, objects elsewhere in the scene); lists element by
// element, a list a component shares with scripts as a new list. A host type held in fields specialises
// CloneValue beside its declaration.
//
// Not copied: script functions held in fields (no template sets them), and listeners the host wires in
// C++ (closures capturing their target). Each copied component wires its own when it wakes, as the
// original did.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/engine/object.h"

namespace rh::engine {

class Component;

// Originals of the copied tree (objects, transforms, components) and their copies.
class CloneMap {
public:
    void add(const Object* original, std::shared_ptr<Object> copy) { m_copies[original] = std::move(copy); }
    // The copy of `original`, or nullptr when it lies outside the copied tree.
    std::shared_ptr<Object> find(const Object* original) const {
        auto it = m_copies.find(original);
        return it == m_copies.end() ? nullptr : it->second;
    }
    // The copy when `p` lies inside the copied tree, else `p` itself.
    template <class T>
    std::shared_ptr<T> remap(const std::shared_ptr<T>& p) const {
        if (!p) return p;
        if (auto c = find(p.get())) {
            if (auto t = std::dynamic_pointer_cast<T>(c)) return t;
        }
        return p;
    }
    std::size_t size() const { return m_copies.size(); }

private:
    std::unordered_map<const Object*, std::shared_ptr<Object>> m_copies;
};

template <class T>
struct IsVector : std::false_type {};
template <class V, class A>
struct IsVector<std::vector<V, A>> : std::true_type {};

// copy(v, map): the value a copied component holds for the original's `v`.
// same(copy, original, map): whether `copy` is what copy() makes of `original` (tests compare by it).
template <class V, class = void>
struct CloneValue {
    static V copy(const V& v, const CloneMap&) { return v; }
    static bool same(const V& a, const V& b, const CloneMap&) { return a == b; }
};

template <class T>
struct CloneValue<Ref<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static Ref<T> copy(const Ref<T>& r, const CloneMap& map) { return map.remap(r.lock()); }
    static bool same(const Ref<T>& a, const Ref<T>& b, const CloneMap& map) { return a.get() == copy(b, map).get(); }
};

template <class T>
struct CloneValue<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static std::shared_ptr<T> copy(const std::shared_ptr<T>& p, const CloneMap& map) { return map.remap(p); }
    static bool same(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b, const CloneMap& map) {
        return a == copy(b, map);
    }
};

// A record held by pointer that is no engine object (a curve): the copy has one of its own.
template <class T>
struct CloneValue<std::shared_ptr<T>, std::enable_if_t<!std::is_base_of_v<Object, T> && std::is_class_v<T> &&
                                                       std::is_copy_constructible_v<T> && !IsVector<T>::value>> {
    static std::shared_ptr<T> copy(const std::shared_ptr<T>& p, const CloneMap&) {
        return p ? std::make_shared<T>(*p) : nullptr;
    }
    static bool same(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b, const CloneMap&) {
        if (!a || !b) return !a && !b;
        return a != b && *a == *b;
    }
};

template <class V>
struct CloneValue<std::vector<V>> {
    static std::vector<V> copy(const std::vector<V>& v, const CloneMap& map) {
        std::vector<V> out;
        out.reserve(v.size());
        for (const auto& e : v) out.push_back(CloneValue<V>::copy(e, map));
        return out;
    }
    static bool same(const std::vector<V>& a, const std::vector<V>& b, const CloneMap& map) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!CloneValue<V>::same(a[i], b[i], map)) return false;
        return true;
    }
};

// A list shared with scripts: the copy has a list of its own.
template <class V>
struct CloneValue<std::shared_ptr<std::vector<V>>> {
    using L = std::shared_ptr<std::vector<V>>;
    static L copy(const L& l, const CloneMap& map) {
        return l ? std::make_shared<std::vector<V>>(CloneValue<std::vector<V>>::copy(*l, map)) : nullptr;
    }
    static bool same(const L& a, const L& b, const CloneMap& map) {
        if (!a || !b) return !a && !b;
        return a != b && CloneValue<std::vector<V>>::same(*a, *b, map);
    }
};

// One declared field as Instantiate copies it.
struct CloneField {
    std::string name;
    std::function<void(const Component& original, Component& copy, const CloneMap&)> copy;
    std::function<bool(const Component& copy, const Component& original, const CloneMap&)> same;
};

struct CloneRecipe {
    std::string typeName;
    std::function<std::shared_ptr<Component>()> create;  // a freshly constructed component of the type
    std::vector<CloneField> fields;
};

// The recipes by dynamic type, process-wide.
class CloneTypes {
public:
    static CloneTypes& global();

    // Declares type `type` anew (a second declaration replaces the first) and returns its recipe to
    // receive the fields.
    CloneRecipe& declare(std::type_index type, std::string typeName, std::function<std::shared_ptr<Component>()> create);
    const CloneRecipe* find(std::type_index type) const;

private:
    std::unordered_map<std::type_index, CloneRecipe> m_recipes;
};

// Field declarations for a recipe of type T, through a member or a getter/setter pair.
template <class T>
class CloneFields {
public:
    explicit CloneFields(CloneRecipe& recipe) : m_recipe(&recipe) {}

    template <class V, class Owner>
    void member(std::string name, V Owner::*m) {
        m_recipe->fields.push_back(
            {std::move(name),
             [m](const Component& o, Component& c, const CloneMap& map) {
                 static_cast<T&>(c).*m = CloneValue<V>::copy(static_cast<const T&>(o).*m, map);
             },
             [m](const Component& c, const Component& o, const CloneMap& map) {
                 return CloneValue<V>::same(static_cast<const T&>(c).*m, static_cast<const T&>(o).*m, map);
             }});
    }
    template <class V>
    void property(std::string name, std::function<V(const T&)> get, std::function<void(T&, V)> set) {
        m_recipe->fields.push_back(
            {std::move(name),
             [get, set](const Component& o, Component& c, const CloneMap& map) {
                 set(static_cast<T&>(c), CloneValue<V>::copy(get(static_cast<const T&>(o)), map));
             },
             [get](const Component& c, const Component& o, const CloneMap& map) {
                 return CloneValue<V>::same(get(static_cast<const T&>(c)), get(static_cast<const T&>(o)), map);
             }});
    }

private:
    CloneRecipe* m_recipe;
};

}  // namespace rh::engine
