// GameObject: a scene object with one Transform (or RectTransform), ordered components and ordered
// children. The scene (the current Player) owns root objects; a parent's transform owns its children;
// an object owns its components. Everyone else holds weak references (Ref<T>).
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace rh::engine {

class Transform;
class Player;
class CloneMap;
struct CloneRecipe;

class GameObject : public Object {
public:
    // A new active root object in the current Player's scene. Throws std::logic_error without a Player.
    static std::shared_ptr<GameObject> Create(std::string name, bool rectTransform = false);
    ~GameObject() override;

    const char* typeName() const override { return "GameObject"; }
    bool ownedByScene() const override { return true; }

    Transform& transform() const { return *m_transform; }
    std::shared_ptr<Transform> transformPtr() const;

    bool activeSelf() const { return m_activeSelf; }
    bool activeInHierarchy() const { return m_activeInHierarchy; }
    // Delivers Awake/OnEnable or OnDisable to every component whose state changes, in the subtree,
    // depth-first pre-order.
    void SetActive(bool active);

    int layer = 0;
    std::string tag = "Untagged";  // Camera::main() looks for "MainCamera"
    bool CompareTag(const std::string& t) const { return tag == t; }

    template <class T, class... A>
    std::shared_ptr<T> AddComponent(A&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
        auto c = std::make_shared<T>(std::forward<A>(args)...);
        AddComponent(std::static_pointer_cast<Component>(c));
        return c;
    }
    // Attaches a component made elsewhere (scripts, templates). Throws std::logic_error for an empty
    // pointer, a component attached before, a Transform, or a destroyed object.
    std::shared_ptr<Component> AddComponent(std::shared_ptr<Component> c);

    template <class T>
    std::shared_ptr<T> GetComponent() const {
        for (auto& c : m_components)
            if (!c->destroyed())
                if (auto t = std::dynamic_pointer_cast<T>(c)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<std::shared_ptr<T>> GetComponents() const {
        std::vector<std::shared_ptr<T>> out;
        collect<T>(out);
        return out;
    }
    // Self first, then the children depth-first pre-order; inactive objects only with includeInactive.
    template <class T>
    std::vector<std::shared_ptr<T>> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<std::shared_ptr<T>> out;
        collectInChildren<T>(out, includeInactive);
        return out;
    }
    const std::vector<std::shared_ptr<Component>>& components() const { return m_components; }

    // The first object named `name` that is active in the hierarchy, searching the current scene's roots
    // depth-first pre-order; nullptr when none.
    static std::shared_ptr<GameObject> Find(const std::string& name);

    // Keeps the object (its root, for a child) when the scene is unloaded (Player::UnloadScene).
    void DontDestroyOnLoad();
    bool dontDestroyOnLoad() const { return m_dontDestroyOnLoad; }

    // A deep copy of `original`: its components (by their declared fields, platform/engine/clone.h; a type
    // without declared fields through Component::clone), children, names, layers, tags, active states and
    // placement. The root is named "<name>(Clone)". The copy is placed under `parent`
    // (a root when nullptr) keeping the original's local placement, or its world placement when
    // worldPositionStays. Awake/OnEnable run once the whole copy is built.
    static std::shared_ptr<GameObject> Instantiate(const GameObject& original, Transform* parent = nullptr,
                                                   bool worldPositionStays = false);

    Player* player() const { return m_player; }

protected:
    void destroyNow() override;

private:
    friend class Transform;
    friend class Player;
    struct Token {};

public:
    GameObject(Token, std::string name);  // use Create

private:
    template <class T>
    void collect(std::vector<std::shared_ptr<T>>& out) const {
        for (auto& c : m_components)
            if (!c->destroyed())
                if (auto t = std::dynamic_pointer_cast<T>(c)) out.push_back(std::move(t));
    }
    template <class T>
    void collectInChildren(std::vector<std::shared_ptr<T>>& out, bool includeInactive) const;

    // Recomputes activeInHierarchy below a change and delivers the callbacks.
    void refreshActive();
    void collectSubtree(std::vector<std::shared_ptr<GameObject>>& out) const;
    void removeComponent(const Component* c);
    void detachFromParent();
    friend class Component;
    struct PendingCopy {
        const Component* original;
        Component* copy;
        const CloneRecipe* recipe;
    };
    static std::shared_ptr<GameObject> cloneTree(const GameObject& src, Transform* parent, CloneMap& map,
                                                 std::vector<PendingCopy>& pending);

    Player* m_player = nullptr;
    Transform* m_transform = nullptr;  // m_components[0]
    std::vector<std::shared_ptr<Component>> m_components;
    bool m_activeSelf = true;
    bool m_activeInHierarchy = true;
    bool m_dontDestroyOnLoad = false;
};

}  // namespace rh::engine

#include "platform/engine/transform.h"

namespace rh::engine {

template <class T>
void GameObject::collectInChildren(std::vector<std::shared_ptr<T>>& out, bool includeInactive) const {
    if (!includeInactive && !m_activeInHierarchy) return;
    collect<T>(out);
    for (auto& child : m_transform->childObjects()) child->collectInChildren<T>(out, includeInactive);
}

}  // namespace rh::engine
