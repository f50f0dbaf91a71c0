// A class's fields, declared once. The object templates' registry, the script binder and the release of a
// component's script functions all read the same table, and Instantiate copies what templates set
// (platform/engine/clone.h), so adding a field is one line:
//
//   class SlotReel : public engine::Component {
//   public:
//       float Speed = 1;
//       engine::Ref<engine::ui::Image> Frame;
//       lua::Function onStop;
//       static constexpr auto fields() {
//           using engine::kScript, engine::kTemplate;
//           return engine::fields(RH_FIELD(SlotReel, Speed, kTemplate | kScript),
//                                 RH_FIELD(SlotReel, Frame, kTemplate | kScript),
//                                 RH_FIELD(SlotReel, onStop, kScript).adder("AddOnStop"));
//       }
//   };
//   registry.add<SlotReel>("SlotReel").fields(SlotReel::fields());   // templates and copies: Speed, Frame
//   lua::Class<SlotReel>(s, "SlotReel").fields(SlotReel::fields());  // scripts: all three, and AddOnStop
//   lua::releaseFunctions(reel, SlotReel::fields());                  // ClearAllLuaFunction: onStop
//
// A field's uses say who sees it: object templates set it (kTemplate), scripts read and write it (kScript)
// or only read it (kScriptRead); none of them for a slot that only its adder and remover reach. A script
// function field owns what it holds: storing another function there (by a write or by its adder) releases
// the previous one.
#pragma once

#include <tuple>

namespace rh::engine {

enum FieldUse : unsigned {
    kTemplate = 1u << 0,
    kScript = 1u << 1,
    kScriptRead = 1u << 2,
};

// The uses are part of the type, so that a consumer compiles only the fields it takes (a template codec is
// never asked for a script function).
template <class C, class M, unsigned Use>
struct Field {
    using Owner = C;
    using Type = M;
    static constexpr unsigned use = Use;
    const char* name;
    M C::*member;
    const char* adderName = nullptr;    // a script method that stores its function argument in the slot
    const char* removerName = nullptr;  // a script method that empties the slot

    constexpr Field adder(const char* method) const {
        Field f = *this;
        f.adderName = method;
        return f;
    }
    constexpr Field remover(const char* method) const {
        Field f = *this;
        f.removerName = method;
        return f;
    }
};

template <unsigned Use, class C, class M>
constexpr Field<C, M, Use> field(const char* name, M C::*member) {
    return {name, member};
}

template <class... F>
constexpr std::tuple<F...> fields(F... f) {
    return {f...};
}

// Calls fn(field) for every field of a table, in declaration order.
template <class Table, class Fn>
constexpr void forEachField(const Table& table, Fn&& fn) {
    std::apply([&](const auto&... f) { (fn(f), ...); }, table);
}

}  // namespace rh::engine

// A field named as its member.
#define RH_FIELD(Class, member, use) ::rh::engine::field<(use)>(#member, &Class::member)
