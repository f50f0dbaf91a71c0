// The engine's basics as scripts see them under CS.Engine: value types, Object, GameObject, Component,
// Transform, RectTransform, Time, Input, Application; then the drawing classes (bound beside them).
#include "platform/engine/engine_bind.h"

#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/graphics_bind.h"
#include "platform/engine/input.h"
#include "platform/engine/math.h"
#include "platform/engine/prefs.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "platform/lua/bind.h"

namespace rh::lua {

using namespace rh::engine;

namespace {

// Value types are registered before the object classes because bindEngine calls this first. Each
// constructor builds its value in a shared_ptr, and where a type has several constructors they
// differ in the number of arguments, so the count a script passes is enough to tell them apart.
void bindValues(State& s) {
    // zero and one are lambdas with a deduced return type, so each read returns a value of its own
    // and never a reference to something shared inside Vector2. magnitude has no setter, so a
    // script changes the length only through x and y.
    Class<Vector2>(s, "Engine.Vector2")
        .valueType()
        .constructor([](float x, float y) {
            // make_shared initialises with parentheses, which C++17 does not accept for a plain
            // aggregate. Building the value with braces first works whether or not the type
            // declares a constructor taking these numbers.
            return std::make_shared<Vector2>(Vector2{x, y});
        })
        .constructor([] { return std::make_shared<Vector2>(); })
        .field("x", &Vector2::x)
        .field("y", &Vector2::y)
        .readonly("magnitude", &Vector2::magnitude)
        .staticReadonly("zero", [] { return Vector2::zero(); })
        .staticReadonly("one", [] { return Vector2::one(); });
    // The two-number constructor lets scripts place things in the plane without naming a depth.
    Class<Vector3>(s, "Engine.Vector3")
        .valueType()
        .constructor([](float x, float y, float z) {
            return std::make_shared<Vector3>(Vector3{x, y, z});
        })
        .constructor([](float x, float y) {
            // The missing z becomes 0, so Vector3(3, 4) holds the same numbers as Vector3(3, 4,
            // 0).
            return std::make_shared<Vector3>(Vector3{x, y, 0});
        })
        .constructor([] { return std::make_shared<Vector3>(); })
        .field("x", &Vector3::x)
        .field("y", &Vector3::y)
        .field("z", &Vector3::z)
        .readonly("magnitude", &Vector3::magnitude)
        .staticReadonly("zero", [] { return Vector3::zero(); })
        .staticReadonly("one", [] { return Vector3::one(); });
    Class<Vector4>(s, "Engine.Vector4")
        .valueType()
        .constructor([](float x, float y, float z, float w) { return std::make_shared<Vector4>(x, y, z, w); })
        .constructor([] { return std::make_shared<Vector4>(); })
        .field("x", &Vector4::x)
        .field("y", &Vector4::y)
        .field("z", &Vector4::z)
        .field("w", &Vector4::w);
    // Rotations. q * q2 rotates by q2, then by q; q * v rotates the vector v.
    Class<Quaternion>(s, "Engine.Quaternion")
        .valueType()
        .constructor([](float x, float y, float z, float w) { return std::make_shared<Quaternion>(x, y, z, w); })
        .constructor([] { return std::make_shared<Quaternion>(); })
        .field("x", &Quaternion::x)
        .field("y", &Quaternion::y)
        .field("z", &Quaternion::z)
        .field("w", &Quaternion::w)
        .readonly("eulerAngles", &Quaternion::eulerAngles)
        .readonly("normalized", &Quaternion::normalized)
        .staticReadonly("identity", [] { return Quaternion::identity(); })
        .staticMethod("Euler", [](float x, float y, float z) { return Quaternion::Euler(x, y, z); })
        .staticMethod("Euler", [](Vector3 e) { return Quaternion::Euler(e); })
        .staticMethod("AngleAxis", &Quaternion::AngleAxis)
        .staticMethod("Inverse", &Quaternion::Inverse)
        .staticMethod("Angle", &Quaternion::Angle)
        .staticMethod("Dot", [](Quaternion a, Quaternion b) { return Quaternion::Dot(a, b); })
        .metamethod("__mul", [](Quaternion a, Quaternion b) { return a * b; })
        .metamethod("__mul", [](Quaternion a, Vector3 v) { return a * v; });
    // A colour given as three numbers gets alpha 1, so Color(1, 0, 0) equals Color(1, 0, 0, 1).
    // The empty constructor leaves all four channels to the defaults of Color itself.
    Class<Color>(s, "Engine.Color")
        .valueType()
        .constructor([](float r, float g, float b, float a) { return std::make_shared<Color>(r, g, b, a); })
        .constructor([](float r, float g, float b) { return std::make_shared<Color>(r, g, b, 1.0f); })
        .constructor([] { return std::make_shared<Color>(); })
        .field("r", &Color::r)
        .field("g", &Color::g)
        .field("b", &Color::b)
        .field("a", &Color::a);
    // Unlike the other value types bound here, Rect has no empty constructor, so a script must
    // give all four numbers. The last two are the width and height, not the opposite corner.
    Class<Rect>(s, "Engine.Rect")
        .valueType()
        .constructor([](float x, float y, float w, float h) { return std::make_shared<Rect>(x, y, w, h); })
        .field("x", &Rect::x)
        .field("y", &Rect::y)
        .field("width", &Rect::width)
        .field("height", &Rect::height);
}

// go:AddComponent(CS.X), go:GetComponent(CS.X), go:GetComponentsInChildren(CS.X, includeInactive).
ClassInfo* componentClassArg(lua_State* L, int index) {
    // The class argument is resolved at run time, so the callers cannot use the typed templates of
    // GameObject and work through the functions stored in ClassInfo instead.
    ClassInfo* ci = toClass(L, index);
    // Both a value that is no class and a class without an instance test are refused here. Callers
    // may therefore call isInstance on the result without checking it, but makeComponent can still
    // be empty and needs a check of its own.
    if (!ci || !ci->isInstance) throw ArgError(1, "component class expected, got " + detail::typeNameAt(L, index));
    return ci;
}

// The component is attached when this returns. On an object active in the hierarchy its Awake has
// then already run, so values a script sets on the result arrive after Awake.
std::shared_ptr<Component> addComponent(GameObject& go, Args a) {
    ClassInfo* ci = componentClassArg(a.L, a.first);
    // A class can be valid for searching and still have no factory. GetComponent accepts such a
    // class, while adding it raises this error before the object is touched.
    if (!ci->makeComponent) throw BindError("cannot add a " + ci->name + " (abstract)");
    return go.AddComponent(ci->makeComponent());
}

// Also serves Component's GetComponent, which passes its owner here. The search follows the order
// of the object's component list and stops at the first match, so with two matching components the
// earlier one is returned.
std::shared_ptr<Component> getComponent(GameObject& go, Args a) {
    ClassInfo* ci = componentClassArg(a.L, a.first);
    for (const auto& c : go.components()) {
        // A destroyed component can still be in the list, and returning it would give the script
        // an object it can no longer use. The search goes on past it to a later live match.
        if (!c->destroyed() && ci->isInstance(c.get())) return c;
    }
    // Finding nothing is an ordinary result, not an error, so scripts have to test for it.
    return nullptr;
}

// Returns a fresh list on each call, so a script that changes it does not change the objects.
std::vector<std::shared_ptr<Component>> getComponentsInChildren(GameObject& go, Args a) {
    ClassInfo* ci = componentClassArg(a.L, a.first);
    // Leaving out the second argument means false. The count is tested first so that no stack slot
    // beyond the arguments is read, and the final 2 is the argument position for the conversion.
    bool includeInactive = a.count >= 2 && Conv<bool>::get(a.L, a.first + 1, 2);
    std::vector<std::shared_ptr<Component>> out;
    // Component as the template argument collects every type, since the wanted class is known only
    // at run time, and the isInstance test then narrows the list. Moving the pointers out relies
    // on the call returning a list of its own.
    for (auto& c : go.GetComponentsInChildren<Component>(includeInactive)) {
        if (ci->isInstance(c.get())) out.push_back(std::move(c));
    }
    // Without a match the list is empty, not null, so a script can loop over it directly.
    return out;
}

// CS.Engine.GameObject(name, CS.X, ...): the object with these components; CS.Engine.RectTransform among
// them makes its transform a layout rectangle.
std::shared_ptr<GameObject> newGameObjectWith(std::string name, Args a) {
    // Arguments are sorted first and components added later, because the kind of transform has to
    // be known when the object is created. It also means that an argument that is no component
    // class raises before any object exists.
    std::vector<ClassInfo*> classes;
    bool rect = false;
    for (int i = 0; i < a.count; ++i) {
        // Index a.first + i is the i-th class after the name, since the name has already been
        // taken as the first parameter.
        ClassInfo* ci = componentClassArg(a.L, a.first + i);
        // The comparison is by exact type. For the arguments RectTransform, Transform, X, the
        // first sets rect, the second is dropped and only X reaches classes.
        if (ci->type == typeid(RectTransform)) {
            rect = true;
        } else if (ci->type != typeid(Transform)) {
            // A plain Transform is left out because the object gets its transform from Create. The
            // other classes keep the order in which the script gave them, and one given twice is
            // listed twice.
            classes.push_back(ci);
        }
    }
    // With no class arguments rect is false and the loop below does nothing, which leaves an
    // object with a name and a plain transform.
    auto go = GameObject::Create(std::move(name), rect);
    // Components are added in argument order, and on an active object each one wakes as it is
    // added. An Awake can therefore find the components listed before its own, but not those
    // listed after it.
    for (ClassInfo* ci : classes) {
        if (!ci->makeComponent) throw BindError("cannot add a " + ci->name + " (abstract)");
        go->AddComponent(ci->makeComponent());
    }
    return go;
}

// Each class is declared after the one it names in base: Object first, then GameObject and
// Component, then Transform, then RectTransform. Keep that order when adding a class.
void bindObjects(State& s) {
    // The name goes through the virtual name and setName. Component overrides both, so reading
    // name on a component gives the name of its object.
    Class<Object>(s, "Engine.Object")
        .property(
            "name", [](const Object& o) { return o.name(); }, [](Object& o, std::string n) { o.setName(n); })
        .method("GetInstanceID", &Object::GetInstanceID)
        .method("GetHashCode", &Object::GetHashCode)
        .staticMethod("Destroy",
                      [](Args a) {
                          // A destroyed object counts as empty: destroying it again does nothing, as in
                          // the engine, instead of raising "attempt to use a destroyed X".
                          if (Box* b = toBox(a.L, a.first); b && !b->alive()) return;
                          // A value for which toBox finds no box also gets here, and the
                          // conversion then judges it as argument 1.
                          Object::Destroy(Conv<std::shared_ptr<Object>>::get(a.L, a.first, 1));
                      })
        .staticMethod(
            "Instantiate",
            [](std::shared_ptr<GameObject> o) { return o ? GameObject::Instantiate(*o, nullptr, false) : nullptr; })
        .staticMethod("Instantiate", [](std::shared_ptr<GameObject> o, Transform* parent) {
            // A null original gives a null result instead of being dereferenced. With a null
            // parent this makes the same call as the form without one.
            return o ? GameObject::Instantiate(*o, parent, false) : nullptr;
        });

    // The gameObject property returns the object itself, so a script can write x.gameObject
    // whether x is an object or a component. It uses shared_from_this, which needs the object to
    // be owned by a shared_ptr already. activeSelf has no setter; scripts change it through
    // SetActive.
    Class<GameObject>(s, "Engine.GameObject")
        .base<Object>()
        .constructor([](std::string name) { return GameObject::Create(std::move(name)); })
        .constructor(newGameObjectWith)
        .constructor([] { return GameObject::Create("New Game Object"); })
        .readonly("transform", &GameObject::transformPtr)
        .readonly("activeSelf", &GameObject::activeSelf)
        .readonly("activeInHierarchy", &GameObject::activeInHierarchy)
        .field("layer", &GameObject::layer)
        .field("tag", &GameObject::tag)
        .method("CompareTag", &GameObject::CompareTag)
        .readonly("gameObject",
                  [](GameObject& g) { return std::static_pointer_cast<GameObject>(g.shared_from_this()); })
        .method("SetActive", &GameObject::SetActive)
        .method("AddComponent", addComponent)
        .method("GetComponent", getComponent)
        .method("GetComponentsInChildren", getComponentsInChildren)
        .staticMethod("Find", &GameObject::Find);

    // On a component without an object, transform gives null because the pointer is tested first.
    // GetComponent instead goes through gameObject(), which throws when the component is detached.
    // Its search covers the whole object, so it may return the calling component itself.
    Class<Component>(s, "Engine.Component")
        .base<Object>()
        .readonly("gameObject", &Component::gameObjectPtr)
        .readonly("transform",
                  [](const Component& c) { return c.gameObjectPtr() ? c.gameObjectPtr()->transformPtr() : nullptr; })
        .property("enabled", &Component::enabled, &Component::setEnabled)
        .method("GetComponent", [](Component& c, Args a) { return getComponent(c.gameObject(), a); });

    // SetParent takes true for its last argument when the script omits it, so SetParent(p) means
    // SetParent(p, true). Position, rotation and scale are bound as getter and setter pairs, so a
    // write from a script runs the same setter as one from C++.
    Class<Transform>(s, "Engine.Transform")
        .base<Component>()
        .method("SetParent", &Transform::SetParent, defaults(true))
        .readonly("parent", &Transform::parent)
        .readonly("childCount", &Transform::childCount)
        .method("GetChild", &Transform::GetChild)
        .method("Find", &Transform::Find)
        .method("GetSiblingIndex", &Transform::GetSiblingIndex)
        .method("SetSiblingIndex", &Transform::SetSiblingIndex)
        .method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .method("SetAsLastSibling", &Transform::SetAsLastSibling)
        .method("TransformPoint", &Transform::TransformPoint)
        .method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .property("localPosition", &Transform::localPosition, &Transform::setLocalPosition)
        .property("position", &Transform::position, &Transform::setPosition)
        .property("localScale", &Transform::localScale, &Transform::setLocalScale)
        .readonly("lossyScale", &Transform::lossyScale)
        .property("localEulerAngles", &Transform::localEulerAngles, &Transform::setLocalEulerAngles)
        .property("eulerAngles", &Transform::eulerAngles, &Transform::setEulerAngles)
        .property("localRotation", &Transform::localRotation, &Transform::setLocalRotation)
        .property("rotation", &Transform::rotation, &Transform::setRotation);

    // rect can only be read; scripts shape the rectangle through the properties above it. Naming
    // this class in the GameObject constructor selects the kind of transform there and does not
    // add a further component.
    Class<RectTransform>(s, "Engine.RectTransform")
        .base<Transform>()
        .property("anchorMin", &RectTransform::anchorMin, &RectTransform::setAnchorMin)
        .property("anchorMax", &RectTransform::anchorMax, &RectTransform::setAnchorMax)
        .property("pivot", &RectTransform::pivot, &RectTransform::setPivot)
        .property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::setSizeDelta)
        .property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::setAnchoredPosition)
        .property("offsetMin", &RectTransform::offsetMin, &RectTransform::setOffsetMin)
        .property("offsetMax", &RectTransform::offsetMax, &RectTransform::setOffsetMax)
        .readonly("rect", &RectTransform::rect);
}

// These empty types are never instantiated. Each gives Class a distinct C++ type to register a
// table under, for groups that have only static members and no objects.
struct TimeTag {};
struct InputTag {};
struct ApplicationTag {};
struct PlayerPrefsTag {};

void bindStatics(State& s) {
    // timeScale is the one value here that scripts can write; the rest are read-only.
    Class<TimeTag>(s, "Engine.Time")
        .staticReadonly("deltaTime", &Time::deltaTime)
        .staticReadonly("unscaledDeltaTime", &Time::unscaledDeltaTime)
        .staticReadonly("time", &Time::time)
        .staticReadonly("unscaledTime", &Time::unscaledTime)
        .staticReadonly("realtimeSinceStartup", &Time::realtimeSinceStartup)
        .staticReadonly("fixedDeltaTime", &Time::fixedDeltaTime)
        .staticReadonly("frameCount", &Time::frameCount)
        .staticProperty("timeScale", &Time::timeScale, [](float v) { Time::setTimeScale(v); });

    // C++ has no built-in way to list the enumerators at run time, so the pairs are written by
    // hand. A key added to KeyCode needs a pair here before scripts can refer to it by name.
    enumeration<KeyCode>(s, "Engine.KeyCode",
                         {{"None", KeyCode::None},
                          {"Backspace", KeyCode::Backspace},
                          {"Tab", KeyCode::Tab},
                          {"Return", KeyCode::Return},
                          {"Escape", KeyCode::Escape},
                          {"Space", KeyCode::Space},
                          {"Delete", KeyCode::Delete},
                          {"UpArrow", KeyCode::UpArrow},
                          {"DownArrow", KeyCode::DownArrow},
                          {"RightArrow", KeyCode::RightArrow},
                          {"LeftArrow", KeyCode::LeftArrow},
                          {"Home", KeyCode::Home},
                          {"End", KeyCode::End},
                          {"Menu", KeyCode::Menu},
                          {"A", KeyCode::A},
                          {"Mouse0", KeyCode::Mouse0}});
    // mousePosition and inputString are read like fields, while the other members are called as
    // functions.
    Class<InputTag>(s, "Engine.Input")
        .staticMethod("GetKeyDown", &Input::GetKeyDown)
        .staticMethod("GetKey", &Input::GetKey)
        .staticMethod("GetKeyUp", &Input::GetKeyUp)
        .staticMethod("GetMouseButtonDown", &Input::GetMouseButtonDown)
        .staticMethod("GetMouseButton", &Input::GetMouseButton)
        .staticMethod("GetMouseButtonUp", &Input::GetMouseButtonUp)
        .staticReadonly("mousePosition", &Input::mousePosition)
        .staticMethod("InjectKey", &Input::InjectKey)
        .staticMethod("InjectText", &Input::InjectText)
        .staticReadonly("inputString", &Input::inputString)
        .staticMethod("InjectPointer", &Input::InjectPointer);

    // As with the key codes, a platform needs its pair here to have a name in this table.
    enumeration<RuntimePlatform>(s, "Engine.RuntimePlatform",
                                 {{"OSXEditor", RuntimePlatform::OSXEditor},
                                  {"OSXPlayer", RuntimePlatform::OSXPlayer},
                                  {"WindowsPlayer", RuntimePlatform::WindowsPlayer},
                                  {"WindowsEditor", RuntimePlatform::WindowsEditor},
                                  {"IPhonePlayer", RuntimePlatform::IPhonePlayer},
                                  {"Android", RuntimePlatform::Android},
                                  {"LinuxPlayer", RuntimePlatform::LinuxPlayer},
                                  {"LinuxEditor", RuntimePlatform::LinuxEditor},
                                  {"WebGLPlayer", RuntimePlatform::WebGLPlayer}});
    // The lambdas for version and persistentDataPath return by value, so the binding receives its
    // own copy whatever the C++ functions return. Of the values here only targetFrameRate can be
    // assigned.
    Class<ApplicationTag>(s, "Engine.Application")
        .staticReadonly("version", [] { return Application::version(); })
        .staticReadonly("platform", &Application::platform)
        .staticReadonly("isMobilePlatform", &Application::isMobilePlatform)
        .staticReadonly("isEditor", &Application::isEditor)
        .staticReadonly("persistentDataPath", [] { return Application::persistentDataPath(); })
        .staticProperty("targetFrameRate", &Application::targetFrameRate,
                        [](int v) { Application::setTargetFrameRate(v); })
        .staticMethod("OpenURL", &Application::OpenURL)
        .staticMethod("Quit", &Application::Quit);

    // Stored preferences: kept in memory, on disk at Save() and at every clean end of the app.
    Class<PlayerPrefsTag>(s, "Engine.PlayerPrefs")
        .staticMethod("GetString", &Prefs::GetString, defaults(std::string()))
        .staticMethod("SetString", &Prefs::SetString)
        .staticMethod("GetInt", &Prefs::GetInt, defaults(0))
        .staticMethod("SetInt", &Prefs::SetInt)
        .staticMethod("GetFloat", &Prefs::GetFloat, defaults(0.0f))
        .staticMethod("SetFloat", &Prefs::SetFloat)
        .staticMethod("HasKey", &Prefs::HasKey)
        .staticMethod("DeleteKey", &Prefs::DeleteKey)
        .staticMethod("DeleteAll", &Prefs::DeleteAll)
        .staticMethod("Save", [] { Prefs::Save(); });
}

}  // namespace

// Entry point that registers the whole CS.Engine table group. The order matters to whoever extends
// it: classes bound by the later calls build on earlier ones, as Camera does when it names
// Component as its base and has a Color among its fields.
void bindEngine(State& s) {
    bindValues(s);
    bindObjects(s);
    bindStatics(s);
    engine::bindGraphics(s);  // textures, sprites, materials, renderers, meshes, cameras
    bindAnimation(s);
    bindDebug(s);
}

}  // namespace rh::lua
