// Template declarations of canvases, graphics, controls and the event system. Enumerations are integers
// (their numeric values); references name objects or components of the same template.
#include "platform/engine/ui/ui_templates.h"

#include "platform/content/assets.h"
#include "platform/content/object_template.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/layout.h"
#include "platform/engine/ui/scratch_card.h"
#include "platform/engine/ui/scroll_rect.h"
#include "platform/engine/ui/scrollbar.h"
#include "platform/engine/ui/slider.h"
#include "platform/engine/ui/toggle.h"

namespace rh::engine::ui {

namespace {
// Adds the fields shared by the controls derived from Selectable, and returns the same builder so
// that a caller can chain its own fields straight on, as Toggle and Slider do. T must give access
// to Selectable's members.
template <class T>
content::ComponentTypeBuilder<T>& selectableFields(content::ComponentTypeBuilder<T>& b) {
    // The word template is required because b's type depends on T; without it the < would parse as
    // a comparison. The navigation setter replaces only the mode and leaves the rest of the
    // navigation struct as it was.
    b.template setter<bool>(
         "interactable", [](const T& s) { return s.interactable(); }, [](T& s, bool on) { s.setInteractable(on); })
        .field("targetGraphic", &Selectable::targetGraphic)
        .template setter<Selectable::NavigationMode>(
            "navigation", [](const T& s) { return s.navigation.mode; },
            [](T& s, Selectable::NavigationMode m) { s.navigation.mode = m; });
    return b;
}
// padding: [left, right, top, bottom].
template <class T>
void layoutGroupFields(content::ComponentTypeBuilder<T> b) {
    // Takes the builder by value, unlike the other helpers, so the result of r.add can be passed
    // in directly without a named variable. Nothing is returned, so fields specific to one layout
    // type would need a builder kept by the caller.
    b.template setter<std::vector<int>>(
         "padding",
         [](const T& g) { return std::vector<int>{g.padding.left, g.padding.right, g.padding.top, g.padding.bottom}; },
         [](T& g, std::vector<int> p) {
                                            // The length is checked before any element is read:
                                            // [1, 2, 3] raises TemplateError and leaves the
                                            // group's padding untouched, where indexing p[3] would
                                            // run past the end.
                                            if (p.size() != 4)
                                                throw content::TemplateError("padding: expected [left, right, top, bottom]");
                                            // Values are assigned by position, so this order has
                                            // to stay the same as in the getter above: [10, 20, 5,
                                            // 8] is left 10, right 20, top 5, bottom 8.
                                            g.padding = {p[0], p[1], p[2], p[3]};
                                        })
        .field("spacing", &LayoutGroup::spacing)
        .field("childControlWidth", &LayoutGroup::childControlWidth)
        .field("childControlHeight", &LayoutGroup::childControlHeight);
}
}  // namespace

// Registers each interface component under the name that templates use for it, together with its
// fields. Plain members are bound with field; state kept behind accessors uses setter with a
// getter and a setter function. The strings are the template format itself, so renaming one breaks
// the templates that use it.
void registerTemplateTypes(content::ComponentRegistry& r) {
    r.add<Canvas>("Canvas")
        .field("renderMode", &Canvas::renderMode)
        .field("sortingOrder", &Canvas::sortingOrder)
        .field("sortingLayerName", &Canvas::sortingLayerName)
        .field("overrideSorting", &Canvas::overrideSorting)
        .field("worldCamera", &Canvas::worldCamera)
        .field("planeDistance", &Canvas::planeDistance);
    r.add<CanvasScaler>("CanvasScaler")
        .field("uiScaleMode", &CanvasScaler::uiScaleMode)
        .field("scaleFactor", &CanvasScaler::scaleFactor)
        .field("referenceResolution", &CanvasScaler::referenceResolution)
        .field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
    r.add<CanvasGroup>("CanvasGroup")
        .field("alpha", &CanvasGroup::alpha)
        .field("interactable", &CanvasGroup::interactable)
        .field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
    r.add<Mask>("Mask").field("showMaskGraphic", &Mask::showMaskGraphic);
    // Has no fields of its own to declare; the registration alone makes the name available to
    // templates.
    r.add<RectMask2D>("RectMask2D");

    {
        auto b = r.add<Image>("Image");
        // graphicFields takes an lvalue reference and returns nothing, hence the named builder and
        // the separate chain for Image's own fields.
        graphicFields(b);
        b.field("sprite", &Image::sprite)
            .field("type", &Image::type)
            .setter<float>(
                "fillAmount", [](const Image& i) { return i.fillAmount(); },
                [](Image& i, float v) { i.setFillAmount(v); })
            .field("preserveAspect", &Image::preserveAspect);
    }
    {
        auto b = r.add<Text>("Text");
        // textFields already calls graphicFields, so colour, raycast target and material must not
        // be added here again.
        textFields(b);
    }
    {
        auto b = r.add<RichText>("RichText");
        // RichText supplies its additional fields itself through RichText::fields(); they follow
        // the shared label fields.
        textFields(b).fields(RichText::fields());
    }
    {
        auto b = r.add<Button>("Button");
        selectableFields(b);
    }
    r.add<ToggleGroup>("ToggleGroup").field("allowSwitchOff", &ToggleGroup::allowSwitchOff);
    {
        auto b = r.add<Toggle>("Toggle");
        // The initial state goes through SetIsOnWithoutNotify instead of the ordinary setter,
        // because applying a template is set-up and not a change made by the user. The value
        // setters of Slider, Scrollbar, InputField and Dropdown follow the same pattern.
        selectableFields(b)
            .setter<bool>(
                "isOn", [](const Toggle& t) { return t.isOn(); }, [](Toggle& t, bool on) { t.SetIsOnWithoutNotify(on); })
            .field("graphic", &Toggle::graphic)
            .setter<Ref<ToggleGroup>>(
                "group",
                [](const Toggle& t) {
                    ToggleGroup* g = t.group();
                    // group() yields a raw pointer, while a Ref is built from shared ownership.
                    // shared_from_this returns a pointer to a base type, so it is cast back to
                    // ToggleGroup; a toggle without a group gives an empty Ref.
                    return g ? Ref<ToggleGroup>(std::static_pointer_cast<ToggleGroup>(g->shared_from_this()))
                             : Ref<ToggleGroup>();
                },
                [](Toggle& t, Ref<ToggleGroup> g) { t.setGroup(g.get()); });
    }
    {
        auto b = r.add<Slider>("Slider");
        // The limits and wholeNumbers are declared ahead of value, so code that walks the fields
        // in declaration order meets the range before the number that has to fit it.
        selectableFields(b)
            .setter<float>(
                "minValue", [](const Slider& s) { return s.minValue(); }, [](Slider& s, float v) { s.setMinValue(v); })
            .setter<float>(
                "maxValue", [](const Slider& s) { return s.maxValue(); }, [](Slider& s, float v) { s.setMaxValue(v); })
            .setter<bool>(
                "wholeNumbers", [](const Slider& s) { return s.wholeNumbers(); },
                [](Slider& s, bool on) { s.setWholeNumbers(on); })
            .setter<float>(
                "value", [](const Slider& s) { return s.value(); }, [](Slider& s, float v) { s.SetValueWithoutNotify(v); })
            .field("direction", &Slider::direction)
            .field("fillRect", &Slider::fillRect)
            .field("handleRect", &Slider::handleRect);
    }
    {
        auto b = r.add<Scrollbar>("Scrollbar");
        selectableFields(b)
            .setter<float>(
                "value", [](const Scrollbar& s) { return s.value(); },
                [](Scrollbar& s, float v) { s.SetValueWithoutNotify(v); })
            .setter<float>(
                "size", [](const Scrollbar& s) { return s.size(); }, [](Scrollbar& s, float v) { s.setSize(v); })
            .setter<int>(
                "numberOfSteps", [](const Scrollbar& s) { return s.numberOfSteps(); },
                [](Scrollbar& s, int n) { s.setNumberOfSteps(n); })
            .field("direction", &Scrollbar::direction)
            .field("handleRect", &Scrollbar::handleRect);
    }
    {
        auto b = r.add<InputField>("InputField");
        // characterLimit is declared before text for the same reason as a slider's limits come
        // before its value.
        selectableFields(b)
            .setter<int>(
                "characterLimit", [](const InputField& f) { return f.characterLimit(); },
                [](InputField& f, int n) { f.setCharacterLimit(n); })
            .setter<std::string>(
                "text", [](const InputField& f) { return f.text(); },
                [](InputField& f, std::string t) { f.SetTextWithoutNotify(t); })
            .field("readOnly", &InputField::readOnly)
            .field("textComponent", &InputField::textComponent)
            .field("placeholder", &InputField::placeholder);
    }
    {
        auto b = r.add<Dropdown>("Dropdown");
        // Each option is written as a bare string and decoded by the OptionData codec in the
        // header: ["Low", "High"] becomes two options with those texts and a null second member.
        // The value, an integer, is declared after the list it refers to.
        selectableFields(b)
            .field("options", &Dropdown::options)
            .setter<int>(
                "value", [](const Dropdown& d) { return d.value(); }, [](Dropdown& d, int v) { d.SetValueWithoutNotify(v); })
            .setter<Ref<Text>>(
                "captionText", [](const Dropdown& d) { return d.captionText; },
                [](Dropdown& d, Ref<Text> t) {
                    // The reference is stored first because RefreshShownValue works on the
                    // dropdown's current state; called the other way round, it would run before
                    // the new label was attached. A plain field would skip the refresh altogether.
                    d.captionText = t;
                    d.RefreshShownValue();
                });
    }
    {
        auto b = r.add<ScrollRect>("ScrollRect");
        scrollRectFields(b);
    }
    layoutGroupFields(r.add<HorizontalLayoutGroup>("HorizontalLayoutGroup"));
    layoutGroupFields(r.add<VerticalLayoutGroup>("VerticalLayoutGroup"));
    r.add<ContentSizeFitter>("ContentSizeFitter")
        .field("horizontalFit", &ContentSizeFitter::horizontalFit)
        .field("verticalFit", &ContentSizeFitter::verticalFit);
    // The cover is not a plain member: the getter wraps cover() in a Ref, and the setter passes
    // setCover the result of lock() instead of the Ref itself.
    r.add<ScratchCard>("ScratchCard")
        .field("brushRadius", &ScratchCard::brushRadius)
        .field("threshold", &ScratchCard::threshold)
        .field("interactable", &ScratchCard::interactable)
        .setter<Ref<Image>>(
            "cover", [](const ScratchCard& c) { return Ref<Image>(c.cover()); },
            [](ScratchCard& c, Ref<Image> i) { c.setCover(i.lock()); });
    r.add<EventSystem>("EventSystem")
        .field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
        .field("sendNavigationEvents", &EventSystem::sendNavigationEvents)
        .field("firstSelectedGameObject", &EventSystem::firstSelectedGameObject);
}

}  // namespace rh::engine::ui
