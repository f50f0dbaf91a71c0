// GameObject: creation, components, activation, destruction, search and cloning.
//
// Sections: creation - components - activation - destruction - search - Instantiate.
#include "platform/engine/game_object.h"

#include <algorithm>
#include <stdexcept>

#include "platform/engine/boundary.h"
#include "platform/engine/clone.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"

namespace rh::engine {

// ------------------------------------------------------------------------------------------ creation
GameObject::GameObject(Token, std::string name) : Object(std::move(name)) {}

GameObject::~GameObject() {
    // Components someone still holds must not point at freed memory.
    for (auto& c : m_components) c->detachFromObject();
}

std::shared_ptr<GameObject> GameObject::Create(std::string name, bool rectTransform) {
    Player* p = Player::current();
    if (!p) throw std::logic_error("GameObject::Create needs a Player (the scene that owns the object)");
    auto go = std::make_shared<GameObject>(Token{}, std::move(name));
    go->m_player = p;
    std::shared_ptr<Transform> t = rectTransform ? std::make_shared<RectTransform>() : std::make_shared<Transform>();
    go->m_transform = t.get();
    go->m_components.push_back(t);
    t->attachTo(go.get(), p);
    p->m_roots.push_back(go);
    t->deliverActivated();
    return go;
}

std::shared_ptr<Transform> GameObject::transformPtr() const {
    return std::static_pointer_cast<Transform>(m_components.front());
}

// ---------------------------------------------------------------------------------------- components
std::shared_ptr<Component> GameObject::AddComponent(std::shared_ptr<Component> c) {
    if (!c) throw std::logic_error("AddComponent of an empty component");
    if (destroyed()) throw std::logic_error("AddComponent on a destroyed GameObject");
    if (c->attached() || c->destroyed()) throw std::logic_error("AddComponent of a component attached before");
    if (dynamic_cast<Transform*>(c.get())) throw std::logic_error("a GameObject has exactly one Transform");
    m_components.push_back(c);
    c->attachTo(this, m_player);
    if (m_player) m_player->registerComponent(c);
    if (m_activeInHierarchy) c->deliverActivated();
    return c;
}

void GameObject::removeComponent(const Component* c) {
    auto it = std::find_if(m_components.begin(), m_components.end(), [c](auto& p) { return p.get() == c; });
    if (it == m_components.end()) return;
    auto held = std::move(*it);
    m_components.erase(it);
    held->detachFromObject();
}

// ---------------------------------------------------------------------------------------- activation
void GameObject::SetActive(bool active) {
    if (destroyed() || m_activeSelf == active) return;
    m_activeSelf = active;
    if (m_transform) m_transform->markLayoutDirty();
    refreshActive();
}

void GameObject::refreshActive() {
    // First settle the flag of every object whose state changes (pre-order), then deliver the callbacks,
    // so that a callback sees the final state of the whole subtree.
    struct Change {
        std::shared_ptr<GameObject> go;
        bool active;
    };
    std::vector<Change> changes;
    auto visit = [&changes](auto& self, GameObject& go, bool parentActive) -> void {
        bool now = parentActive && go.m_activeSelf;
        if (now == go.m_activeInHierarchy) return;  // unchanged here means unchanged below
        go.m_activeInHierarchy = now;
        changes.push_back({std::static_pointer_cast<GameObject>(go.shared_from_this()), now});
        for (auto& child : go.m_transform->childObjects()) self(self, *child, now);
    };
    Transform* parent = m_transform->parent();
    bool parentActive = !parent || (parent->attached() && parent->gameObject().m_activeInHierarchy);
    visit(visit, *this, parentActive);

    for (auto& ch : changes) {
        if (ch.go->destroyed() || ch.go->m_activeInHierarchy != ch.active) continue;  // changed again meanwhile
        auto comps = ch.go->m_components;
        for (auto& c : comps) {
            if (ch.go->m_activeInHierarchy != ch.active) break;
            if (ch.active)
                c->deliverActivated();
            else
                c->deliverDeactivated();
        }
    }
}

// --------------------------------------------------------------------------------------- destruction
void GameObject::collectSubtree(std::vector<std::shared_ptr<GameObject>>& out) const {
    out.push_back(std::static_pointer_cast<GameObject>(std::const_pointer_cast<Object>(shared_from_this())));
    for (auto& child : m_transform->childObjects()) child->collectSubtree(out);
}

void GameObject::detachFromParent() {
    if (m_transform->m_parent) m_transform->m_parent->markLayoutDirty();
    auto* list = m_transform->siblingList();
    if (list) {
        auto it = std::find_if(list->begin(), list->end(), [this](auto& p) { return p.get() == this; });
        if (it != list->end()) {
            auto held = std::move(*it);  // the caller keeps its own reference
            list->erase(it);
        }
    }
    m_transform->m_parent = nullptr;
}

void GameObject::destroyNow() {
    if (destroyed()) return;
    auto keep = std::static_pointer_cast<GameObject>(shared_from_this());
    std::vector<std::shared_ptr<GameObject>> subtree;
    collectSubtree(subtree);

    // OnDisable for everything that is live, then OnDestroy for everything that was awoken.
    for (auto& go : subtree) {
        auto comps = go->m_components;
        for (auto& c : comps)
            if (!c->destroyed() && c->m_live) {
                c->m_live = false;
                guarded([&] { c->OnDisable(); });
            }
    }
    for (auto& go : subtree) {
        auto comps = go->m_components;
        for (auto& c : comps)
            if (!c->destroyed() && c->m_awoken) {
                c->m_awoken = false;  // consumed: a nested destruction must not call OnDestroy twice
                guarded([&] { c->OnDestroy(); });
            }
    }
    // Mark what is there now (callbacks may have added to the subtree) and end all routines.
    subtree.clear();
    collectSubtree(subtree);
    for (auto& go : subtree) {
        for (auto& c : go->m_components) c->finishDestruction();
        go->m_activeInHierarchy = false;
        go->markDestroyed();
    }
    detachFromParent();
    // A destroyed object may outlive its Player (someone holds it); it must not reach the scene again.
    for (auto& go : subtree) go->m_player = nullptr;
}

// -------------------------------------------------------------------------------------------- search
std::shared_ptr<GameObject> GameObject::Find(const std::string& name) {
    Player* p = Player::current();
    if (!p) return nullptr;
    std::shared_ptr<GameObject> found;
    auto visit = [&](auto& self, const std::shared_ptr<GameObject>& go) -> bool {
        if (go->destroyed() || !go->m_activeInHierarchy) return false;  // children of inactive are inactive
        if (go->name() == name) {
            found = go;
            return true;
        }
        for (auto& child : go->m_transform->childObjects())
            if (self(self, child)) return true;
        return false;
    };
    for (auto& r : p->roots())
        if (visit(visit, r)) break;
    return found;
}

void GameObject::DontDestroyOnLoad() {
    Transform* r = m_transform->root();
    r->gameObject().m_dontDestroyOnLoad = true;
}

// --------------------------------------------------------------------------------------- Instantiate
CloneTypes& CloneTypes::global() {
    static CloneTypes types;
    return types;
}

CloneRecipe& CloneTypes::declare(std::type_index type, std::string typeName,
                                 std::function<std::shared_ptr<Component>()> create) {
    auto& r = m_recipes[type];
    r = CloneRecipe{std::move(typeName), std::move(create), {}};
    return r;
}

const CloneRecipe* CloneTypes::find(std::type_index type) const {
    auto it = m_recipes.find(type);
    return it == m_recipes.end() ? nullptr : &it->second;
}

// Builds the objects and fresh components of the copy and records every original with its copy; the
// fields are copied once the whole tree exists, so that references inside it can be pointed at copies.
std::shared_ptr<GameObject> GameObject::cloneTree(const GameObject& src, Transform* parent, CloneMap& map,
                                                  std::vector<PendingCopy>& pending) {
    auto go = Create(src.name(), dynamic_cast<const RectTransform*>(src.m_transform) != nullptr);
    // Built inactive so that no component wakes before the whole copy exists.
    go->m_activeSelf = false;
    go->m_activeInHierarchy = false;
    if (parent) go->m_transform->SetParent(parent, false);
    go->m_transform->copyPlacementFrom(*src.m_transform);
    go->layer = src.layer;
    go->tag = src.tag;
    map.add(&src, go);
    map.add(src.m_transform, go->transformPtr());
    for (auto& c : src.m_components) {
        if (c.get() == src.m_transform || c->destroyed()) continue;
        const Component& original = *c;
        const CloneRecipe* recipe = CloneTypes::global().find(typeid(original));
        std::shared_ptr<Component> copy;
        guarded([&] { copy = recipe ? recipe->create() : c->clone(); });
        if (!copy) {
            Log::Error(std::string("Instantiate: ") + c->typeName() + " on \"" + src.name() +
                       "\" cannot be cloned; skipped");
            continue;
        }
        copy->m_enabled = c->m_enabled;
        go->AddComponent(copy);
        map.add(c.get(), copy);
        if (recipe) pending.push_back({c.get(), copy.get(), recipe});
    }
    for (auto& child : src.m_transform->childObjects()) {
        if (child->destroyed()) continue;
        auto cc = cloneTree(*child, go->m_transform, map, pending);
        cc->m_activeSelf = child->m_activeSelf;  // its activeInHierarchy stays false under the inactive root
    }
    return go;
}

std::shared_ptr<GameObject> GameObject::Instantiate(const GameObject& original, Transform* parent,
                                                    bool worldPositionStays) {
    if (original.destroyed()) throw std::logic_error("Instantiate of a destroyed GameObject");
    if (parent && (parent->destroyed() || !parent->attached()))
        throw std::logic_error("Instantiate under a destroyed parent");
    // Built apart and placed under the parent only when complete: a parent inside the original's own tree
    // would otherwise see the copy among the children being copied.
    CloneMap map;
    std::vector<PendingCopy> pending;
    auto root = cloneTree(original, nullptr, map, pending);
    for (const auto& p : pending)
        for (const auto& f : p.recipe->fields) {
            try {
                f.copy(*p.original, *p.copy, map);
            } catch (const std::exception& e) {
                Log::Error(std::string("Instantiate: ") + p.original->typeName() + "." + f.name + " on \"" +
                           p.original->name() + "\" not copied: " + e.what());
            }
        }
    if (parent) root->m_transform->SetParent(parent, false);
    root->setName(original.name() + "(Clone)");
    if (worldPositionStays) {
        Transform& t = *root->m_transform;
        const Transform& o = *original.m_transform;
        t.setRotation(o.rotation());
        Vector3 ws = o.lossyScale(), ps = parent ? parent->lossyScale() : Vector3::one();
        auto div = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };
        t.setLocalScale({div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)});
        t.setPosition(o.position());
    }
    root->SetActive(original.m_activeSelf);
    return root;
}

}  // namespace rh::engine
