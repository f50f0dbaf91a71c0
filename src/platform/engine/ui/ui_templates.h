// The interface components as object templates declare them. Built into rh_components_templates, which
// links the content layer, so that rh_engine_ui itself does not.
#pragma once

#include "platform/content/object_template.h"
#include "platform/content/assets.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/scroll_rect.h"

namespace rh::content::detail {
// A dropdown option on a template is its text.
template <>
struct Codec<engine::ui::OptionData, void> {
    static std::string kind() { return "string (the option's text)"; }
    static std::string check(const rapidjson::Value& v, TemplateCheck& c) { return Codec<std::string>::check(v, c); }
    static engine::ui::OptionData read(const rapidjson::Value& v, const TemplateScope& s) {
        return {Codec<std::string>::read(v, s), nullptr};
    }
};
}  // namespace rh::content::detail

namespace rh::engine::ui {
void registerTemplateTypes(content::ComponentRegistry& registry);

// A graphic's template fields (colour, raycast target, material), for every graphic type.
template <class T>
void graphicFields(content::ComponentTypeBuilder<T>& b) {
    b.field("color", &Graphic::color).field("raycastTarget", &Graphic::raycastTarget).field("material", &Graphic::material);
}

// A text label's template fields, for Text and the labels derived from it.
template <class T>
content::ComponentTypeBuilder<T>& textFields(content::ComponentTypeBuilder<T>& b) {
    static_assert(std::is_base_of_v<Text, T>);
    graphicFields(b);
    b.template setter<std::string>(
         "text", [](const T& t) { return t.text(); }, [](T& t, std::string s) { t.setText(std::move(s)); })
        .template setter<int>(
            "fontSize", [](const T& t) { return t.fontSize(); }, [](T& t, int size) { t.setFontSize(size); })
        .template setter<std::shared_ptr<Font>>(
            "font", [](const T& t) { return t.font(); }, [](T& t, std::shared_ptr<Font> f) { t.setFont(std::move(f)); })
        .field("alignment", &Text::alignment)
        .template setter<bool>(
            "richText", [](const T& t) { return t.richText(); }, [](T& t, bool on) { t.setRichText(on); })
        .template setter<Text::HorizontalWrapMode>(
            "horizontalOverflow", [](const T& t) { return t.horizontalOverflow(); },
            [](T& t, Text::HorizontalWrapMode m) { t.setHorizontalOverflow(m); })
        .template setter<Text::VerticalWrapMode>(
            "verticalOverflow", [](const T& t) { return t.verticalOverflow(); },
            [](T& t, Text::VerticalWrapMode m) { t.setVerticalOverflow(m); })
        .template setter<float>(
            "lineSpacing", [](const T& t) { return t.lineSpacing(); }, [](T& t, float k) { t.setLineSpacing(k); });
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
        .field("movementType", &ScrollRect::movementType)
        .field("elasticity", &ScrollRect::elasticity)
        .field("inertia", &ScrollRect::inertia)
        .field("decelerationRate", &ScrollRect::decelerationRate)
        .field("scrollSensitivity", &ScrollRect::scrollSensitivity)
        .field("horizontalScrollbar", &ScrollRect::horizontalScrollbar)
        .field("verticalScrollbar", &ScrollRect::verticalScrollbar);
    return b;
}
}  // namespace rh::engine::ui
