// The interface components as object templates declare them. Built into rh_components_templates, which
// links the content layer, so that rh_engine_ui itself does not.
#pragma once

#include "platform/content/object_template.h"
#include "platform/engine/ui/scroll_rect.h"

namespace rh::content {
class ComponentRegistry;
}

namespace rh::engine::ui {
void registerTemplateTypes(content::ComponentRegistry& registry);

// The scroll view's template fields, for ScrollRect and the views derived from it.
template <class T>
content::ComponentTypeBuilder<T>& scrollRectFields(content::ComponentTypeBuilder<T>& b) {
    static_assert(std::is_base_of_v<ScrollRect, T>);
    b.field("content", &ScrollRect::content)
        .field("viewport", &ScrollRect::viewport)
        .field("horizontal", &ScrollRect::horizontal)
        .field("vertical", &ScrollRect::vertical)
        .template setter<int>("movementType",
                              [](T& s, int m) { s.movementType = static_cast<ScrollRect::MovementType>(m); })
        .field("elasticity", &ScrollRect::elasticity)
        .field("inertia", &ScrollRect::inertia)
        .field("decelerationRate", &ScrollRect::decelerationRate)
        .field("scrollSensitivity", &ScrollRect::scrollSensitivity)
        .field("horizontalScrollbar", &ScrollRect::horizontalScrollbar)
        .field("verticalScrollbar", &ScrollRect::verticalScrollbar);
    return b;
}
}  // namespace rh::engine::ui
