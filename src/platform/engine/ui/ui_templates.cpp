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
#include "platform/engine/ui/scroll_rect.h"
#include "platform/engine/ui/scrollbar.h"
#include "platform/engine/ui/slider.h"
#include "platform/engine/ui/toggle.h"

namespace rh::engine::ui {

namespace {
template <class T>
content::ComponentTypeBuilder<T>& selectableFields(content::ComponentTypeBuilder<T>& b) {
    b.template setter<bool>("interactable", [](T& s, bool on) { s.setInteractable(on); })
        .template setter<Ref<Graphic>>("targetGraphic", [](T& s, Ref<Graphic> g) { s.targetGraphic = g; })
        .template setter<int>("navigation",
                              [](T& s, int m) { s.navigation.mode = static_cast<Selectable::NavigationMode>(m); });
    return b;
}
// padding: [left, right, top, bottom].
template <class T>
void layoutGroupFields(content::ComponentTypeBuilder<T> b) {
    b.template setter<std::vector<int>>("padding",
                                        [](T& g, std::vector<int> p) {
                                            if (p.size() != 4)
                                                throw content::TemplateError("padding: expected [left, right, top, bottom]");
                                            g.padding = {p[0], p[1], p[2], p[3]};
                                        })
        .field("spacing", &LayoutGroup::spacing)
        .field("childControlWidth", &LayoutGroup::childControlWidth)
        .field("childControlHeight", &LayoutGroup::childControlHeight);
}
}  // namespace

void registerTemplateTypes(content::ComponentRegistry& r) {
    r.add<Canvas>("Canvas")
        .setter<int>("renderMode", [](Canvas& c, int m) { c.renderMode = static_cast<RenderMode>(m); })
        .field("sortingOrder", &Canvas::sortingOrder)
        .field("sortingLayerName", &Canvas::sortingLayerName)
        .field("overrideSorting", &Canvas::overrideSorting)
        .setter<Ref<Camera>>("worldCamera", [](Canvas& c, Ref<Camera> cam) { c.worldCamera = cam; })
        .field("planeDistance", &Canvas::planeDistance);
    r.add<CanvasScaler>("CanvasScaler")
        .setter<int>("uiScaleMode",
                     [](CanvasScaler& s, int m) { s.uiScaleMode = static_cast<CanvasScaler::ScaleMode>(m); })
        .field("scaleFactor", &CanvasScaler::scaleFactor)
        .field("referenceResolution", &CanvasScaler::referenceResolution)
        .field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
    r.add<CanvasGroup>("CanvasGroup")
        .field("alpha", &CanvasGroup::alpha)
        .field("interactable", &CanvasGroup::interactable)
        .field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
    r.add<Mask>("Mask").field("showMaskGraphic", &Mask::showMaskGraphic);
    r.add<RectMask2D>("RectMask2D");

    {
        auto b = r.add<Image>("Image");
        graphicFields(b);
        b.field("sprite", &Image::sprite)
            .setter<int>("type", [](Image& i, int t) { i.type = static_cast<Image::Type>(t); })
            .setter<float>("fillAmount", [](Image& i, float v) { i.setFillAmount(v); })
            .field("preserveAspect", &Image::preserveAspect);
    }
    {
        auto b = r.add<Text>("Text");
        textFields(b);
    }
    {
        auto b = r.add<RichText>("RichText");
        textFields(b).fields(RichText::fields());
    }
    {
        auto b = r.add<Button>("Button");
        selectableFields(b);
    }
    r.add<ToggleGroup>("ToggleGroup").field("allowSwitchOff", &ToggleGroup::allowSwitchOff);
    {
        auto b = r.add<Toggle>("Toggle");
        selectableFields(b)
            .setter<bool>("isOn", [](Toggle& t, bool on) { t.SetIsOnWithoutNotify(on); })
            .setter<Ref<Graphic>>("graphic", [](Toggle& t, Ref<Graphic> g) { t.graphic = g; })
            .setter<Ref<ToggleGroup>>("group", [](Toggle& t, Ref<ToggleGroup> g) { t.setGroup(g.get()); });
    }
    {
        auto b = r.add<Slider>("Slider");
        selectableFields(b)
            .setter<float>("minValue", [](Slider& s, float v) { s.setMinValue(v); })
            .setter<float>("maxValue", [](Slider& s, float v) { s.setMaxValue(v); })
            .setter<bool>("wholeNumbers", [](Slider& s, bool on) { s.setWholeNumbers(on); })
            .setter<float>("value", [](Slider& s, float v) { s.SetValueWithoutNotify(v); })
            .setter<int>("direction", [](Slider& s, int d) { s.direction = static_cast<SliderDirection>(d); })
            .setter<Ref<RectTransform>>("fillRect", [](Slider& s, Ref<RectTransform> t) { s.fillRect = t; })
            .setter<Ref<RectTransform>>("handleRect", [](Slider& s, Ref<RectTransform> t) { s.handleRect = t; });
    }
    {
        auto b = r.add<Scrollbar>("Scrollbar");
        selectableFields(b)
            .setter<float>("value", [](Scrollbar& s, float v) { s.SetValueWithoutNotify(v); })
            .setter<float>("size", [](Scrollbar& s, float v) { s.setSize(v); })
            .setter<int>("numberOfSteps", [](Scrollbar& s, int n) { s.setNumberOfSteps(n); })
            .setter<int>("direction", [](Scrollbar& s, int d) { s.direction = static_cast<SliderDirection>(d); })
            .setter<Ref<RectTransform>>("handleRect", [](Scrollbar& s, Ref<RectTransform> t) { s.handleRect = t; });
    }
    {
        auto b = r.add<InputField>("InputField");
        selectableFields(b)
            .setter<std::string>("text", [](InputField& f, std::string t) { f.SetTextWithoutNotify(t); })
            .setter<int>("characterLimit", [](InputField& f, int n) { f.setCharacterLimit(n); })
            .field("readOnly", &InputField::readOnly)
            .setter<Ref<Text>>("textComponent", [](InputField& f, Ref<Text> t) { f.textComponent = t; })
            .setter<Ref<Graphic>>("placeholder", [](InputField& f, Ref<Graphic> g) { f.placeholder = g; });
    }
    {
        auto b = r.add<Dropdown>("Dropdown");
        selectableFields(b)
            .setter<std::vector<std::string>>("options",
                                              [](Dropdown& d, std::vector<std::string> o) {
                                                  d.options.clear();
                                                  d.AddOptions(o);
                                              })
            .setter<int>("value", [](Dropdown& d, int v) { d.SetValueWithoutNotify(v); })
            .setter<Ref<Text>>("captionText", [](Dropdown& d, Ref<Text> t) {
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
        .setter<int>("horizontalFit",
                     [](ContentSizeFitter& f, int m) { f.horizontalFit = static_cast<ContentSizeFitter::FitMode>(m); })
        .setter<int>("verticalFit",
                     [](ContentSizeFitter& f, int m) { f.verticalFit = static_cast<ContentSizeFitter::FitMode>(m); });
    r.add<EventSystem>("EventSystem")
        .field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
        .field("sendNavigationEvents", &EventSystem::sendNavigationEvents)
        .field("firstSelectedGameObject", &EventSystem::firstSelectedGameObject);
}

}  // namespace rh::engine::ui
