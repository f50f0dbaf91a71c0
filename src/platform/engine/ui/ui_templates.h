// The interface components as object templates declare them. Built into rh_components_templates, which
// links the content layer, so that rh_engine_ui itself does not.
#pragma once

#include "platform/content/object_template.h"
#include "platform/content/assets.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/scroll_rect.h"

namespace rh::content {
class ComponentRegistry;
}

namespace rh::engine::ui {
void registerTemplateTypes(content::ComponentRegistry& registry);

// A graphic's template fields (colour, raycast target, material), for every graphic type.
template <class T>
void graphicFields(content::ComponentTypeBuilder<T>& b) {
    b.template setter<Color>("color", [](T& g, Color c) { g.color = c; })
        .template setter<bool>("raycastTarget", [](T& g, bool on) { g.raycastTarget = on; })
        .template setter<std::shared_ptr<Material>>("material",
                                                    [](T& g, std::shared_ptr<Material> m) { g.material = std::move(m); });
}

// A text label's template fields, for Text and the labels derived from it.
template <class T>
content::ComponentTypeBuilder<T>& textFields(content::ComponentTypeBuilder<T>& b) {
    static_assert(std::is_base_of_v<Text, T>);
    graphicFields(b);
    b.template setter<std::string>("text", [](T& t, std::string s) { t.setText(std::move(s)); })
        .template setter<int>("fontSize", [](T& t, int size) { t.setFontSize(size); })
        .template setter<std::shared_ptr<Font>>("font", [](T& t, std::shared_ptr<Font> f) { t.setFont(std::move(f)); })
        .template setter<int>("alignment", [](T& t, int a) { t.alignment = static_cast<Text::Anchor>(a); })
        .template setter<bool>("richText", [](T& t, bool on) { t.setRichText(on); })
        .template setter<int>("horizontalOverflow",
                              [](T& t, int m) { t.setHorizontalOverflow(static_cast<Text::HorizontalWrapMode>(m)); })
        .template setter<int>("verticalOverflow",
                              [](T& t, int m) { t.setVerticalOverflow(static_cast<Text::VerticalWrapMode>(m)); })
        .template setter<float>("lineSpacing", [](T& t, float k) { t.setLineSpacing(k); });
    return b;
}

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
