// The class binder: publishes a host class to scripts under CS.<path>.
//
//   lua::Class<NetWork>(state, "NetWork")
//       .method("Connect", &NetWork::Connect)
//       .method("Send", &NetWork::Send)                           // same name again = another overload
//       .method("Fire", &Thing::Fire, lua::defaults(1.0f, true))  // trailing default arguments
//       .readonly("IsConnected", &NetWork::IsConnected)
//       .property("OnMsgRec", &NetWork::onMsgRec, &NetWork::setOnMsgRec)
//       .field("Speed", &SlotRoll::Speed)
//       .fields(SlotRoll::fields())                               // a declared field table (engine/fields.h)
//       .staticReadonly("Instance", [] { return NetWork::Instance(); })
//       .constructor<int, int64_t, std::string>();
//
// Rules scripts can rely on:
// - Overloads: the candidates whose argument count fits (default arguments widen the range), then the first
//   in registration order whose parameters all accept the arguments' Lua types. Register the most specific
//   overload first when two take the same count.
// - Reading an unlisted member gives nil; writing an unlisted or read-only member raises an error.
// - Bases must be registered before a class that names them with base<B>(). A member is looked up in the
//   class, then through its bases, so members added to a base later (a class reopened to add members) are
//   seen by derived classes too; a derived member of the same name replaces the base's.
// - Every bound function runs through one trampoline that turns C++ exceptions into Lua errors after the C++
//   frames have unwound, so lua_error never skips a destructor.
//
// Sections: function traits - argument conversion and invocation - registration helpers - Class<T>.
#pragma once

#include <algorithm>
#include <climits>
#include <lua.hpp>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/lua/list.h"
#include "platform/lua/stack.h"

namespace rh::lua {

// ---- function traits -------------------------------------------------------------------------------------

namespace detail {

template <class F>
struct FnTraits : FnTraits<decltype(&F::operator())> {
    static constexpr bool member = false;
};
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Ret = R;
    using Params = std::tuple<A...>;
    static constexpr bool member = false;
};
template <class R, class... A>
struct FnTraits<R(A...)> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...)> {
    using Ret = R;
    using Params = std::tuple<A...>;
    using Self = C;
    static constexpr bool member = true;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...)> {};
// Lambdas: the call operator's parameters, without the closure class.
template <class R, class C, class... A>
struct LambdaTraits {
    using Ret = R;
    using Params = std::tuple<A...>;
};

template <class F, class = void>
struct Callable;
template <class F>
struct Callable<F, std::enable_if_t<std::is_member_function_pointer_v<F>>> : FnTraits<F> {};
template <class F>
struct Callable<F, std::enable_if_t<std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>>>
    : FnTraits<F> {};
template <class R, class C, class... A>
LambdaTraits<R, C, A...> lambdaTraits(R (C::*)(A...) const);
template <class R, class C, class... A>
LambdaTraits<R, C, A...> lambdaTraits(R (C::*)(A...));
template <class F>
struct Callable<F, std::enable_if_t<std::is_class_v<F>>> : decltype(lambdaTraits(&F::operator())) {
    static constexpr bool member = false;
};

template <class T>
constexpr bool isArgs = std::is_same_v<Decay<T>, Args>;
template <class T>
constexpr bool isState = std::is_same_v<Decay<T>, lua_State*>;

// How many Lua arguments a parameter list consumes (lua_State* consumes none, Args the rest).
template <class Tuple>
struct Arity;
template <class... A>
struct Arity<std::tuple<A...>> {
    static constexpr int fixed = (0 + ... + ((isArgs<A> || isState<A>) ? 0 : 1));
    static constexpr bool variadic = (false || ... || isArgs<A>);
};

// How many of the last parameters take script functions: a script may leave those out (they count as nil).
template <class... A>
constexpr int trailingFunctions() {
    constexpr bool isFn[] = {std::is_same_v<Decay<A>, Function>..., false};
    int n = 0;
    for (int i = static_cast<int>(sizeof...(A)) - 1; i >= 0 && isFn[i]; --i) ++n;
    return n;
}

// The Lua argument index of parameter I: parameters before it that consume an argument.
template <size_t I, class... A>
constexpr int luaOffset() {
    int n = 0;
    int i = 0;
    ((i++ < static_cast<int>(I) ? (n += (isArgs<A> || isState<A>) ? 0 : 1) : 0), ...);
    return n;
}

// Converts parameter I from the stack; `first` is the index of the first Lua argument, `n` their count.
template <size_t I, class P, class... A>
decltype(auto) argAt(lua_State* L, int first, int n) {
    constexpr int off = luaOffset<I, A...>();
    if constexpr (isState<P>) {
        return L;
    } else if constexpr (isArgs<P>) {
        return Args{L, first + off, n - off > 0 ? n - off : 0};
    } else if constexpr (std::is_same_v<Decay<P>, Function>) {
        return off < n ? Conv<Function>::get(L, first + off, off + 1) : Function();  // an omitted trailing one
    } else {
        return Conv<Decay<P>>::get(L, first + off, off + 1);
    }
}

// `defaulted`: how many of the last parameters have a default; an explicit nil there means the default.
template <class... A, size_t... I>
bool acceptsAll([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, [[maybe_unused]] int n,
                [[maybe_unused]] int defaulted, std::index_sequence<I...>) {
    constexpr int count = static_cast<int>(sizeof...(A));
    bool ok = true;
    ((ok = ok && (isArgs<A> || isState<A> || luaOffset<I, A...>() >= n ||
                  (static_cast<int>(I) >= count - defaulted && lua_type(L, first + luaOffset<I, A...>()) == LUA_TNIL) ||
                  Conv<Decay<A>>::accepts(L, first + luaOffset<I, A...>()))),
     ...);
    return ok;
}

template <class R>
int pushResult(lua_State* L, R&& r) {
    if constexpr (requires { r.values; }) {
        return std::apply(
            [L](auto&&... v) {
                (push(L, v), ...);
                return static_cast<int>(sizeof...(v));
            },
            r.values);
    } else {
        push(L, std::forward<R>(r));
        return 1;
    }
}

// Calls f with the converted arguments and pushes its result; returns the number of results.
template <class R, class... A, class Fn, size_t... I>
int invokeWith([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, [[maybe_unused]] int n, Fn&& fn,
               std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        fn(argAt<I, A, A...>(L, first, n)...);
        return 0;
    } else {
        return pushResult(L, fn(argAt<I, A, A...>(L, first, n)...));
    }
}

// Trailing default arguments: when fewer arguments are given, the missing ones take these values.
template <class... D>
struct Defaults {
    std::tuple<D...> values;
};

// The argument for parameter I, taking the default when the script did not pass it or passed nil.
template <size_t I, size_t NFixed, class P, class Def, class... A>
Decay<P> argOrDefault(lua_State* L, int first, int n, const Def& defs) {
    constexpr size_t nd = std::tuple_size_v<Def>;
    constexpr int off = luaOffset<I, A...>();
    if constexpr (!isState<P> && !isArgs<P> && I + nd >= NFixed) {
        if (off >= n || lua_isnil(L, first + off)) return static_cast<Decay<P>>(std::get<I + nd - NFixed>(defs));
    }
    return argAt<I, P, A...>(L, first, n);
}

template <class R, class... A, class Fn, class Def, size_t... I>
int invokeWithDefaults(lua_State* L, int first, int n, Fn&& fn, const Def& defs, std::index_sequence<I...>) {
    constexpr size_t nfixed = sizeof...(A);
    if constexpr (std::is_void_v<R>) {
        fn(argOrDefault<I, nfixed, A, Def, A...>(L, first, n, defs)...);
        return 0;
    } else {
        return pushResult(L, fn(argOrDefault<I, nfixed, A, Def, A...>(L, first, n, defs)...));
    }
}

struct Overload {
    int minArgs = 0;
    int maxArgs = 0;
    bool (*accepts)(lua_State*, const Overload&, int first, int n) = nullptr;
    int (*invoke)(lua_State*, const Overload&, int first, int n) = nullptr;
    std::shared_ptr<void> data;  // the bound callable (and its defaults)
};

struct Method {
    std::string name;
    ClassInfo* owner = nullptr;
    bool isStatic = false;
    bool isConstructor = false;
    bool keepsFunctions = false;  // the functions passed in are kept by self (an event's AddListener)
    std::vector<Overload> overloads;
};

struct Property {
    std::string name;
    ClassInfo* owner = nullptr;  // null for static properties
    int (*get)(lua_State*, const Property&, void* self) = nullptr;
    void (*set)(lua_State*, const Property&, void* self, int valueIndex) = nullptr;
    bool takesFunction = false;  // the setter stores a script function in self
    std::shared_ptr<void> data;
};

// While alive, script functions made from the stack are held by the object at `index` (its user value),
// when only Lua holds that object; otherwise it does nothing.
class FunctionHolder {
public:
    FunctionHolder(lua_State* L, Box* box, int index);
    ~FunctionHolder();
    FunctionHolder(const FunctionHolder&) = delete;
    FunctionHolder& operator=(const FunctionHolder&) = delete;

private:
    lua_State* m_L = nullptr;
    int m_previous = 0;
};

// The instance `self` at index 1 as a T*; a wrong or destroyed self throws ArgError for argument 0, which
// the trampoline reports as "calling 'name' on bad self".
template <class T>
T* selfAt(lua_State* L) {
    Box* box = toBox(L, 1);
    void* p = nullptr;
    if (box && box->cls->type == typeid(T)) {
        p = box->ptr;  // the common case: no class lookup
    } else {
        ClassInfo* want = staticClass<T>(L);
        p = box ? castBox(box, want) : nullptr;
        if (!p) throw ArgError(0, want->name + " expected, got " + typeNameAt(L, 1));
    }
    if (!box->alive()) throw BindError("attempt to use a destroyed " + box->cls->name);
    return static_cast<T*>(p);
}

// Adds a method closure (or an overload of an existing one) to the table at `tableIndex`.
Method* addMethod(lua_State* L, ClassInfo* cls, int tableIndex, const std::string& name, bool isStatic,
                  Overload overload);
void addProperty(lua_State* L, ClassInfo* cls, int tableIndex, std::shared_ptr<Property> prop);

// Builds the metatable, members table and class table of a new class.
ClassInfo* defineClass(lua_State* L, std::type_index type, const std::string& path);
void inheritMembers(lua_State* L, ClassInfo* cls, ClassInfo* base);
void dropFinalizer(lua_State* L, ClassInfo* cls);
void installBridge(lua_State* L);  // identity cache, IsNull, list metatable
void installLists(lua_State* L);
void installMaps(lua_State* L);
}  // namespace detail

// What a published class offers scripts, for audits and tools: every member under its script name, with its
// access. Inherited members are listed with the class that declared them as `owner`.
struct MemberInfo {
    std::string name;
    bool method = false;
    bool readable = false;  // properties and constants; methods are callable, not read
    bool writable = false;
    bool isStatic = false;
    const ClassInfo* owner = nullptr;
};
std::vector<MemberInfo> listMembers(lua_State* L, const ClassInfo* cls);
// Whether scripts can call CS.<path>(...) to construct one.
bool hasConstructor(lua_State* L, const ClassInfo* cls);

namespace detail {
// Stores the value on top of the stack at CS.<path> (creating the namespaces on the way) and pops it.
void publishAt(lua_State* L, const std::string& path);

template <class Tuple>
struct TupleTail;
template <class H, class... T>
struct TupleTail<std::tuple<H, T...>> {
    using type = std::tuple<T...>;
    using head = H;
};

// Calls an instance method: a member function pointer, or a callable whose first parameter is the object
// (T&, const T&, T* or std::shared_ptr<T>).
template <class Self, class F, class... A>
decltype(auto) callOn(Self* self, const F& f, A&&... a) {
    if constexpr (std::is_member_function_pointer_v<F>) {
        return (self->*f)(std::forward<A>(a)...);
    } else {
        using S = Decay<typename TupleTail<typename Callable<F>::Params>::head>;
        if constexpr (std::is_pointer_v<S>) {
            return f(self, std::forward<A>(a)...);
        } else if constexpr (IsSharedPtr<S>::value) {
            return f(std::shared_ptr<Self>(std::static_pointer_cast<Self>(self->shared_from_this())),
                     std::forward<A>(a)...);
        } else {
            return f(*self, std::forward<A>(a)...);
        }
    }
}

template <class Self, bool Static, class F, class Def, class R, class... A>
Overload buildOverload(F f, Def defs, std::tuple<A...>*) {
    struct Data {
        F f;
        Def defs;
    };
    constexpr int nd = static_cast<int>(std::tuple_size_v<decltype(Def::values)>);
    using Ar = Arity<std::tuple<A...>>;
    Overload o;
    o.data = std::make_shared<Data>(Data{std::move(f), std::move(defs)});
    // Defaults and trailing script functions both make the last arguments optional.
    constexpr int optional = std::max(nd, trailingFunctions<A...>());
    o.minArgs = Ar::fixed - optional;
    o.maxArgs = Ar::variadic ? INT_MAX : Ar::fixed;
    o.accepts = [](lua_State* L, const Overload&, int first, int n) {
        return acceptsAll<A...>(L, first, n, nd, std::index_sequence_for<A...>{});
    };
    o.invoke = [](lua_State* L, const Overload& ov, int first, int n) -> int {
        const Data& d = *static_cast<const Data*>(ov.data.get());
        auto run = [&](auto&& call) {
            if constexpr (nd == 0) {
                return invokeWith<R, A...>(L, first, n, call, std::index_sequence_for<A...>{});
            } else {
                return invokeWithDefaults<R, A...>(L, first, n, call, d.defs.values, std::index_sequence_for<A...>{});
            }
        };
        if constexpr (Static) {
            return run(d.f);
        } else {
            Self* self = selfAt<Self>(L);
            return run([self, &d](auto&&... a) -> decltype(auto) {
                return callOn(self, d.f, std::forward<decltype(a)>(a)...);
            });
        }
    };
    return o;
}

template <class Full, bool DropSelf>
struct ScriptParams {
    using type = Full;
};
template <class Full>
struct ScriptParams<Full, true> {
    using type = typename TupleTail<Full>::type;
};

// Makes an Overload out of a callable: a static function, or an instance method of `Self`.
template <class Self, bool Static, class F, class Def>
Overload makeOverload(F f, Def defs) {
    using Tr = Callable<F>;
    using Full = typename Tr::Params;
    using P = typename ScriptParams<Full, !(Tr::member || Static)>::type;
    return buildOverload<Self, Static, F, Def, typename Tr::Ret>(std::move(f), std::move(defs),
                                                                 static_cast<P*>(nullptr));
}

// Property getters and setters from a data member, a member function or a callable.
template <class T, class G>
int getWith(lua_State* L, const G& g, T* self) {
    if constexpr (std::is_member_object_pointer_v<G>) {
        push(L, self->*g);
    } else if constexpr (std::is_member_function_pointer_v<G>) {
        push(L, (self->*g)());
    } else {
        push(L, g(*self));
    }
    return 1;
}

template <class T, class S>
void setWith(lua_State* L, const S& s, T* self, int index) {
    if constexpr (std::is_member_object_pointer_v<S>) {
        using V = Decay<decltype(self->*s)>;
        self->*s = Conv<V>::get(L, index, 1);
    } else if constexpr (std::is_member_function_pointer_v<S>) {
        using V = std::tuple_element_t<0, typename FnTraits<S>::Params>;
        (self->*s)(Conv<Decay<V>>::get(L, index, 1));
    } else {
        using V = std::tuple_element_t<1, typename Callable<S>::Params>;
        s(*self, Conv<Decay<V>>::get(L, index, 1));
    }
}

// The value type a setter takes.
template <class T, class S, class = void>
struct SetterValueOf;
template <class T, class S>
struct SetterValueOf<T, S, std::enable_if_t<std::is_member_object_pointer_v<S>>> {
    using type = Decay<decltype(std::declval<T&>().*std::declval<S>())>;
};
template <class T, class S>
struct SetterValueOf<T, S, std::enable_if_t<std::is_member_function_pointer_v<S>>> {
    using type = Decay<std::tuple_element_t<0, typename FnTraits<S>::Params>>;
};
template <class T, class S>
struct SetterValueOf<T, S, std::enable_if_t<std::is_class_v<S>>> {
    using type = Decay<std::tuple_element_t<1, typename Callable<S>::Params>>;
};
template <class T, class S>
using SetterValue = typename SetterValueOf<T, S>::type;

// Marks a method whose functions self keeps (see Class::keepsFunctions).
void markKeepsFunctions(lua_State* L, ClassInfo* cls, const std::string& name);

}  // namespace detail

template <class... D>
detail::Defaults<D...> defaults(D... values) {
    return detail::Defaults<D...>{std::tuple<D...>(std::move(values)...)};
}

// ---- Class<T> --------------------------------------------------------------------------------------------

template <class T>
class Class {
public:
    Class(State& state, const std::string& path) : m_L(state.L()) {
        m_cls = state.classOf(typeid(T));
        if (m_cls) return;  // reopened to add members: what the first registration set stays
        m_cls = detail::defineClass(m_L, typeid(T), path);
        if constexpr (requires(T& t) { t.weak_from_this(); }) m_cls->sharesItself = true;
        if constexpr (std::is_base_of_v<engine::Object, T>) {
            m_cls->asObject = [](void* p) { return static_cast<engine::Object*>(static_cast<T*>(p)); };
        }
        if constexpr (std::is_base_of_v<engine::Component, T>) {
            m_cls->isInstance = [](const engine::Component* c) { return dynamic_cast<const T*>(c) != nullptr; };
            if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
                m_cls->makeComponent = []() -> std::shared_ptr<engine::Component> { return std::make_shared<T>(); };
            }
        }
    }

    ClassInfo* info() const { return m_cls; }

    template <class B>
    Class& base() {
        static_assert(std::is_base_of_v<B, T>, "base<B>() needs a base class");
        ClassInfo* b = State::from(m_L).classOf(typeid(B));
        if (!b) throw BindError("base class of " + m_cls->name + " is not registered");
        m_cls->base = b;
        m_cls->upcast = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
        detail::inheritMembers(m_L, m_cls, b);
        return *this;
    }

    // Marks a method whose script-function arguments the object keeps (an event's AddListener): while only
    // Lua holds the object they live in its user value, so an object whose function refers back to it is
    // collected like a plain Lua cycle. A host holder that takes a share of the object anchors them.
    Class& keepsFunctions(const std::string& name) {
        detail::markKeepsFunctions(m_L, m_cls, name);
        m_cls->holdsFunctions = true;
        return *this;
    }

    // Marks a value type: pushed as a copy, never shared. A plain value (trivially copyable and
    // destructible: vectors, colours, rects) is stored inline in its userdata, which has no finalizer, so
    // the collector frees it like a Lua string.
    Class& valueType() {
        m_cls->value = true;
        if constexpr (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>) {
            static_assert(alignof(T) <= alignof(std::max_align_t), "an inline value needs at most the maximal alignment");
            m_cls->inlineSize = sizeof(T);
            detail::dropFinalizer(m_L, m_cls);
        }
        return *this;
    }

    // A host object holding a large buffer (pixels, samples, frame content) tells the collector its size
    // when it reaches a script, so garbage of host memory is collected like garbage of Lua memory.
    // `bytes` is a callable(const T&) -> size_t.
    template <class F>
    Class& hostMemory(F bytes) {
        static F fn = std::move(bytes);  // one per class and callable type
        m_cls->hostBytes = [](const void* p) -> size_t { return fn(*static_cast<const T*>(p)); };
        return *this;
    }

    // An operator of the instances ("__mul", "__add", ...): Lua calls it with both operands, so `f` takes
    // them as its parameters; several overloads are told apart by their operands' types.
    template <class F>
    Class& metamethod(const std::string& name, F f) {
        lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_cls->metatable);
        detail::addMethod(m_L, m_cls, lua_gettop(m_L), name, true,
                          detail::makeOverload<T, true>(std::move(f), detail::Defaults<>{}));
        lua_pop(m_L, 1);
        return *this;
    }

    template <class F>
    Class& method(const std::string& name, F f) {
        return method(name, std::move(f), detail::Defaults<>{});
    }
    template <class F, class... D>
    Class& method(const std::string& name, F f, detail::Defaults<D...> defs) {
        members([&](int idx) {
            detail::addMethod(m_L, m_cls, idx, name, false,
                              detail::makeOverload<T, false>(std::move(f), std::move(defs)));
        });
        return *this;
    }

    template <class F>
    Class& staticMethod(const std::string& name, F f) {
        return staticMethod(name, std::move(f), detail::Defaults<>{});
    }
    template <class F, class... D>
    Class& staticMethod(const std::string& name, F f, detail::Defaults<D...> defs) {
        statics([&](int idx) {
            detail::addMethod(m_L, m_cls, idx, name, true,
                              detail::makeOverload<T, true>(std::move(f), std::move(defs)));
        });
        return *this;
    }

    // Readable member: data member pointer, getter member function, or callable(const T&).
    template <class G>
    Class& readonly(const std::string& name, G g) {
        return addProp<G, std::nullptr_t>(name, std::move(g), nullptr);
    }
    // Readable and writable member: getter as above; setter a data member, member function or callable(T&, V).
    template <class G, class S>
    Class& property(const std::string& name, G g, S s) {
        return addProp<G, S>(name, std::move(g), std::move(s));
    }
    template <class M, class Owner>
    Class& field(const std::string& name, M Owner::*m) {
        static_assert(std::is_base_of_v<Owner, T>, "the field must belong to the class or a base");
        return addProp<M Owner::*, M Owner::*>(name, m, m);
    }

    // Every script-visible field of a declared table (platform/engine/fields.h), with the adders and removers
    // of its script function slots. A script function field owns what it holds: a write releases the
    // function it replaces.
    template <class... F>
    Class& fields(const std::tuple<F...>& table) {
        engine::forEachField(table, [this](const auto& f) {
            using Fd = Decay<decltype(f)>;
            auto m = f.member;
            if constexpr (std::is_same_v<typename Fd::Type, Function>) {
                if constexpr ((Fd::use & engine::kScript) != 0)
                    property(f.name, m, [m](T& t, Function fn) { fillSlot(t.*m, std::move(fn)); });
                if (f.adderName) method(f.adderName, [m](T& t, Function fn) { fillSlot(t.*m, std::move(fn)); });
                if (f.removerName) method(f.removerName, [m](T& t) { fillSlot(t.*m, Function()); });
            } else if constexpr ((Fd::use & engine::kScript) != 0) {
                field(f.name, m);
            }
            if constexpr ((Fd::use & engine::kScriptRead) != 0) readonly(f.name, m);
        });
        return *this;
    }

    template <class G>
    Class& staticReadonly(const std::string& name, G g) {
        return addStaticProp<G, std::nullptr_t>(name, std::move(g), nullptr);
    }
    template <class G, class S>
    Class& staticProperty(const std::string& name, G g, S s) {
        return addStaticProp<G, S>(name, std::move(g), std::move(s));
    }

    // A constant on the class table (read-only).
    template <class V>
    Class& constant(const std::string& name, V v) {
        return staticReadonly(name, [v] { return v; });
    }

    template <class... A>
    Class& constructor() {
        return constructor([](A... a) { return std::make_shared<T>(std::forward<A>(a)...); });
    }
    // A factory callable(args...) -> std::shared_ptr<T>; several factories are overloads.
    template <class F>
    Class& constructor(F factory) {
        lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_cls->classTable);
        lua_getmetatable(m_L, -1);
        detail::addMethod(m_L, m_cls, lua_gettop(m_L), "__call", true,
                          detail::makeOverload<T, true>(std::move(factory), detail::Defaults<>{}));
        lua_pop(m_L, 2);
        return *this;
    }

private:
    // Runs fn with the members table (or the statics table) pushed at a stack index; balances the stack.
    template <class Fn>
    void members(Fn&& fn) {
        lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_cls->members);
        fn(lua_gettop(m_L));
        lua_pop(m_L, 1);
    }
    template <class Fn>
    void statics(Fn&& fn) {
        lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_cls->classTable);
        lua_getmetatable(m_L, -1);
        lua_getfield(m_L, -1, "__statics");
        fn(lua_gettop(m_L));
        lua_pop(m_L, 3);
    }

    template <class G, class S>
    Class& addProp(const std::string& name, G g, S s) {
        struct Data {
            G g;
            S s;
        };
        auto p = std::make_shared<detail::Property>();
        p->name = name;
        p->owner = m_cls;
        p->data = std::make_shared<Data>(Data{std::move(g), std::move(s)});
        p->get = [](lua_State* L, const detail::Property& pr, void* self) {
            return detail::getWith<T>(L, static_cast<const Data*>(pr.data.get())->g, static_cast<T*>(self));
        };
        if constexpr (!std::is_same_v<S, std::nullptr_t>) {
            p->set = [](lua_State* L, const detail::Property& pr, void* self, int index) {
                detail::setWith<T>(L, static_cast<const Data*>(pr.data.get())->s, static_cast<T*>(self), index);
            };
            p->takesFunction = std::is_same_v<detail::SetterValue<T, S>, Function>;
            if (p->takesFunction) m_cls->holdsFunctions = true;
        }
        members([&](int idx) { detail::addProperty(m_L, m_cls, idx, p); });
        return *this;
    }

    template <class G, class S>
    Class& addStaticProp(const std::string& name, G g, S s) {
        struct Data {
            G g;
            S s;
        };
        auto p = std::make_shared<detail::Property>();
        p->name = name;
        p->data = std::make_shared<Data>(Data{std::move(g), std::move(s)});
        p->get = [](lua_State* L, const detail::Property& pr, void*) {
            push(L, static_cast<const Data*>(pr.data.get())->g());
            return 1;
        };
        if constexpr (!std::is_same_v<S, std::nullptr_t>) {
            p->set = [](lua_State* L, const detail::Property& pr, void*, int index) {
                const auto& setter = static_cast<const Data*>(pr.data.get())->s;
                using V = std::tuple_element_t<0, typename detail::Callable<S>::Params>;
                setter(Conv<Decay<V>>::get(L, index, 1));
            };
        }
        statics([&](int idx) { detail::addProperty(m_L, m_cls, idx, p); });
        return *this;
    }

    lua_State* m_L;
    ClassInfo* m_cls;
};

// Releases every script function field of a declared table, in declaration order, then empties them all
// (a component's ClearAllLuaFunction).
template <class T, class... F>
void releaseFunctions(T& object, const std::tuple<F...>& table) {
    engine::forEachField(table, [&](const auto& f) {
        if constexpr (std::is_same_v<typename Decay<decltype(f)>::Type, Function>) (object.*f.member).Release();
    });
    engine::forEachField(table, [&](const auto& f) {
        if constexpr (std::is_same_v<typename Decay<decltype(f)>::Type, Function>) object.*f.member = Function();
    });
}

// Publishes an enumeration as CS.<path> with its named values; parameters of type E accept either.
template <class E>
void enumeration(State& state, const std::string& path, std::initializer_list<std::pair<const char*, E>> values) {
    EnumTable& table = state.addEnum(typeid(E));
    table.name = path;
    lua_State* L = state.L();
    lua_newtable(L);
    for (const auto& [name, v] : values) {
        table.values[name] = static_cast<int64_t>(v);
        lua_pushinteger(L, static_cast<lua_Integer>(v));
        lua_setfield(L, -2, name);
    }
    detail::publishAt(L, path);  // pops the table
}

}  // namespace rh::lua
