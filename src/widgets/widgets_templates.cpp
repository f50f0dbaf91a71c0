#include "widgets/widgets_templates.h"

#include <memory>
#include <type_traits>
#include <vector>

#include "platform/content/object_template.h"
#include "platform/engine/animation_curve_template.h"
#include "widgets/number_animation.h"
#include "widgets/slot_roll.h"

namespace rh::widgets {

namespace {

template <class T>
struct SharedList : std::false_type {};
template <class E>
struct SharedList<std::shared_ptr<std::vector<E>>> : std::true_type {
    using Element = E;
};

// Declares a component's public fields; a list shared with scripts takes the template's elements.
template <class T>
void declare(content::ComponentRegistry& registry, const char* type) {
    auto b = registry.add<T>(type);
    T::publicFields([&b](const char* name, auto member) {
        using M = std::remove_reference_t<decltype(std::declval<T&>().*member)>;
        if constexpr (SharedList<M>::value) {
            using List = std::vector<typename SharedList<M>::Element>;
            b.template setter<List>(name, [member](T& c, List l) { *(c.*member) = std::move(l); });
        } else {
            b.field(name, member);
        }
    });
}

}  // namespace

void registerTemplateTypes(content::ComponentRegistry& registry) {
    declare<SlotRoll>(registry, "SlotRoll");
    declare<NumberAnimation>(registry, "NumberAnimation");
}

}  // namespace rh::widgets
