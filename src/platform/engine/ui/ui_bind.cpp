// The interface layer as scripts see it.
//
// Sections: control events - event system and event data - canvas and graphics - controls.
#include "platform/engine/ui/ui_bind.h"

#include <stdexcept>

#include "platform/engine/ui/button.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/dropdown.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/graphic_bind.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/layout.h"
#include "platform/engine/ui/scroll_rect.h"
#include "platform/engine/ui/scrollbar.h"
#include "platform/engine/ui/slider.h"
#include "platform/engine/ui/toggle.h"
#include "platform/lua/bind.h"

namespace rh::lua {

using namespace rh::engine;
using namespace rh::engine::ui;

namespace {

// ------------------------------------------------------------------- event system and event data
void bindEventSystem(State& s) {
    // The strings are the names scripts use and the right-hand sides are the C++ enumerators, so
    // each pair is written out by hand. A new enumerator stays unreachable by name from scripts
    // until it gets a pair here.
    enumeration<MoveDirection>(s, "Engine.EventSystems.MoveDirection",
                               {{"Left", MoveDirection::Left},
                                {"Up", MoveDirection::Up},
                                {"Right", MoveDirection::Right},
                                {"Down", MoveDirection::Down},
                                {"None", MoveDirection::None}});
    enumeration<InputButton>(
        s, "Engine.EventSystems.InputButton",
        {{"Left", InputButton::Left}, {"Right", InputButton::Right}, {"Middle", InputButton::Middle}});

    // No constructor is bound for this class here: scripts reach the event system through the
    // static current. The threshold and the navigation switch are plain fields they may write,
    // while the selection is read through a read-only property and changed through
    // SetSelectedGameObject.
    Class<EventSystem>(s, "Engine.EventSystems.EventSystem")
        .base<Component>()
        .staticReadonly("current",
                        [] {
                            // current() yields a raw pointer that may be null, for instance when
                            // no event system is active. It is tested first because calling
                            // shared_from_this() through a null pointer is undefined behaviour.
                            EventSystem* es = EventSystem::current();
                            // Scripts get a shared_ptr that joins the existing ownership; wrapping
                            // the raw pointer in a new shared_ptr would delete the object twice.
                            // The static cast down is sound because es already has the type
                            // EventSystem. The object must be owned by a shared_ptr at this point,
                            // or shared_from_this() fails.
                            return es ? std::static_pointer_cast<EventSystem>(es->shared_from_this()) : nullptr;
                        })
        .readonly("currentSelectedGameObject", &EventSystem::currentSelectedGameObject)
        .method("SetSelectedGameObject", &EventSystem::SetSelectedGameObject)
        .readonly("alreadySelecting", &EventSystem::alreadySelecting)
        .field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
        .field("sendNavigationEvents", &EventSystem::sendNavigationEvents)
        .method("IsPointerOverGameObject", &EventSystem::IsPointerOverGameObject)
        .staticMethod("InjectScroll", &EventSystem::InjectScroll);

    // The two constructors differ by argument count: one takes the event system the data belongs
    // to, the other relies on the C++ default. PointerEventData and AxisEventData repeat the same
    // pair, so a script can build the data for a handler call itself.
    Class<BaseEventData>(s, "Engine.EventSystems.BaseEventData")
        .constructor([](EventSystem* es) { return std::make_shared<BaseEventData>(es); })
        .constructor([] { return std::make_shared<BaseEventData>(); })
        .readonly("used", &BaseEventData::used)
        .method("Use", &BaseEventData::Use)
        .method("Reset", &BaseEventData::Reset)
        .readonly("selectedObject", &BaseEventData::selectedObject);

    // Registered as a value type, and every member is read-only, so a script inspects a hit but
    // cannot alter it. The game object is kept as a reference and locked into a shared_ptr on each
    // read, so the result itself does not own the object.
    Class<RaycastResult>(s, "Engine.EventSystems.RaycastResult")
        .valueType()
        .readonly("gameObject", [](const RaycastResult& r) { return r.gameObject.lock(); })
        .readonly("depth", [](const RaycastResult& r) { return r.depth; })
        .readonly("sortingOrder", [](const RaycastResult& r) { return r.sortingOrder; })
        .readonly("screenPosition", [](const RaycastResult& r) { return r.screenPosition; })
        .readonly("isValid", &RaycastResult::isValid);

    // Numbers, vectors and flags are bound straight to the members. Cameras and game objects are
    // held as references, so they go through getter and setter pairs: a read locks the reference
    // into a shared_ptr, a write stores the one given. The cameras are typed as Component, so the
    // C++ type lets any component through. Both raycast results are returned by value, so a script
    // holds a snapshot that later changes to the event do not touch.
    Class<PointerEventData>(s, "Engine.EventSystems.PointerEventData")
        .base<BaseEventData>()
        .constructor([](EventSystem* es) { return std::make_shared<PointerEventData>(es); })
        .constructor([] { return std::make_shared<PointerEventData>(); })
        .field("pointerId", &PointerEventData::pointerId)
        .field("position", &PointerEventData::position)
        .field("delta", &PointerEventData::delta)
        .field("pressPosition", &PointerEventData::pressPosition)
        .field("scrollDelta", &PointerEventData::scrollDelta)
        .field("button", &PointerEventData::button)
        .field("clickCount", &PointerEventData::clickCount)
        .field("clickTime", &PointerEventData::clickTime)
        .field("eligibleForClick", &PointerEventData::eligibleForClick)
        .field("useDragThreshold", &PointerEventData::useDragThreshold)
        .field("dragging", &PointerEventData::dragging)
        .property(
            "pressEventCamera", [](const PointerEventData& x) { return x.pressEventCamera.lock(); },
            [](PointerEventData& x, std::shared_ptr<Component> v) { x.pressEventCamera = v; })
        .property(
            "enterEventCamera", [](const PointerEventData& x) { return x.enterEventCamera.lock(); },
            [](PointerEventData& x, std::shared_ptr<Component> v) { x.enterEventCamera = v; })
        .property(
            "pointerEnter", [](const PointerEventData& x) { return x.pointerEnter.lock(); },
            [](PointerEventData& x, std::shared_ptr<GameObject> v) { x.pointerEnter = v; })
        .property(
            "pointerPress", [](const PointerEventData& x) { return x.pointerPress.lock(); },
            [](PointerEventData& x, std::shared_ptr<GameObject> v) { x.pointerPress = v; })
        .property(
            "lastPress", [](const PointerEventData& x) { return x.lastPress.lock(); },
            [](PointerEventData& x, std::shared_ptr<GameObject> v) { x.lastPress = v; })
        .property(
            "rawPointerPress", [](const PointerEventData& x) { return x.rawPointerPress.lock(); },
            [](PointerEventData& x, std::shared_ptr<GameObject> v) { x.rawPointerPress = v; })
        .property(
            "pointerDrag", [](const PointerEventData& x) { return x.pointerDrag.lock(); },
            [](PointerEventData& x, std::shared_ptr<GameObject> v) { x.pointerDrag = v; })
        .readonly("pointerCurrentRaycast", [](const PointerEventData& e) { return e.pointerCurrentRaycast; })
        .readonly("pointerPressRaycast", [](const PointerEventData& e) { return e.pointerPressRaycast; })
        .method("IsPointerMoving", &PointerEventData::IsPointerMoving)
        .method("IsScrolling", &PointerEventData::IsScrolling);

    // moveVector and moveDir are two independent members. Writing one through these bindings does
    // not recompute the other, so a script that builds its own move event sets both to keep them
    // consistent.
    Class<AxisEventData>(s, "Engine.EventSystems.AxisEventData")
        .base<BaseEventData>()
        .constructor([](EventSystem* es) { return std::make_shared<AxisEventData>(es); })
        .constructor([] { return std::make_shared<AxisEventData>(); })
        .field("moveVector", &AxisEventData::moveVector)
        .field("moveDir", &AxisEventData::moveDir);
}

// ------------------------------------------------------------------------------ canvas and graphics
struct ScreenTag {};
// An empty type, like ScreenTag, that gives Class<> a distinct C++ type to register under. Only
// static functions hang on it and no instance is created here.
struct RectUtilityTag {};

// Registers base types before the types that name them in base<>(): Graphic comes before Image and
// Text. Component is named as a base too but is not registered in these functions, so its
// registration belongs to another binding. Keep the base-first order when adding a type.
void bindCanvas(State& s) {
    Class<ScreenTag>(s, "Engine.Screen")
        .staticReadonly("width", &Screen::width)
        .staticReadonly("height", &Screen::height)
        .staticMethod("SetResolution", &Screen::SetResolution);

    // Both functions take the rectangle as a raw pointer and check it, so a null rectangle gives
    // false instead of a crash. The camera is passed on unchecked, null included, and its meaning
    // is left to the C++ utility.
    Class<RectUtilityTag>(s, "Engine.RectTransformUtility")
        .staticMethod("ScreenPointToLocalPointInRectangle",
                      [](RectTransform* rt, Vector2 screen, Component* camera) {
                          // Receives the out-parameter of the C++ call. With a null rectangle the
                          // call is skipped and this default-constructed value is what the script
                          // gets as its second result.
                          Vector2 local;
                          // The order of the operands matters: rt is tested before *rt is formed,
                          // and && skips the call when it is null.
                          bool ok = rt && RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, screen, camera,
                                                                                                   local);
                          // The C++ out-parameter becomes a second return value: first the success
                          // flag, then the local point. A script has to test the flag before it
                          // uses the point, since a point is returned on failure too.
                          return Results<bool, Vector2>{{ok, local}};
                      })
        .staticMethod("RectangleContainsScreenPoint", [](RectTransform* rt, Vector2 screen, Component* camera) {
            // A null rectangle contains no point: the && stops at the test and the result is
            // false.
            return rt && RectTransformUtility::RectangleContainsScreenPoint(*rt, screen, camera);
        });

    enumeration<RenderMode>(s, "Engine.RenderMode",
                            {{"ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay},
                             {"ScreenSpaceCamera", RenderMode::ScreenSpaceCamera},
                             {"WorldSpace", RenderMode::WorldSpace}});
    // Here scaleFactor is a property that goes through setScaleFactor, so a script write runs
    // whatever that setter does. The other writable settings are assigned directly to their
    // members.
    Class<Canvas>(s, "Engine.UI.Canvas")
        .base<Component>()
        .field("renderMode", &Canvas::renderMode)
        .field("sortingOrder", &Canvas::sortingOrder)
        .field("sortingLayerName", &Canvas::sortingLayerName)
        .field("overrideSorting", &Canvas::overrideSorting)
        .field("worldCamera", &Canvas::worldCamera)
        .field("planeDistance", &Canvas::planeDistance)
        .property("scaleFactor", &Canvas::scaleFactor, &Canvas::setScaleFactor)
        .readonly("isRootCanvas", &Canvas::isRootCanvas);
    enumeration<CanvasScaler::ScaleMode>(s, "Engine.UI.CanvasScaler.ScaleMode",
                                         {{"ConstantPixelSize", CanvasScaler::ScaleMode::ConstantPixelSize},
                                          {"ScaleWithScreenSize", CanvasScaler::ScaleMode::ScaleWithScreenSize}});
    // The scaleFactor of this class is a plain field, separate from the Canvas property of the
    // same name. A write here stores a setting on the scaler and does not by itself call
    // Canvas::setScaleFactor.
    Class<CanvasScaler>(s, "Engine.UI.CanvasScaler")
        .base<Component>()
        .field("uiScaleMode", &CanvasScaler::uiScaleMode)
        .field("scaleFactor", &CanvasScaler::scaleFactor)
        .field("referenceResolution", &CanvasScaler::referenceResolution)
        .field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
    // These flags concern a whole subtree: interactable is the one that Selectable's
    // IsInteractable takes into account for controls below the group, even when a control's own
    // flag is on.
    Class<CanvasGroup>(s, "Engine.CanvasGroup")
        .base<Component>()
        .field("alpha", &CanvasGroup::alpha)
        .field("interactable", &CanvasGroup::interactable)
        .field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
    Class<Mask>(s, "Engine.UI.Mask").base<Component>().field("showMaskGraphic", &Mask::showMaskGraphic);
    // No members of its own are exposed. The registration still matters, because it gives the type
    // a script name and its link to Component.
    Class<RectMask2D>(s, "Engine.UI.RectMask2D").base<Component>();

    Class<Graphic>(s, "Engine.UI.Graphic")
        .base<Component>()
        .field("color", &Graphic::color)
        .field("raycastTarget", &Graphic::raycastTarget)
        .field("material", &Graphic::material)
        .readonly("rectTransform", [](const Graphic& g) {
            // The graphic may have no rect transform, so the raw pointer is checked before use, in
            // the same way as for the current event system.
            RectTransform* rt = g.rectTransform();
            return rt ? std::static_pointer_cast<RectTransform>(rt->shared_from_this()) : nullptr;
        });
    enumeration<Image::Type>(s, "Engine.UI.Image.Type",
                             {{"Simple", Image::Type::Simple},
                              {"Sliced", Image::Type::Sliced},
                              {"Tiled", Image::Type::Tiled},
                              {"Filled", Image::Type::Filled}});
    Class<Image>(s, "Engine.UI.Image")
        .base<Graphic>()
        .field("sprite", &Image::sprite)
        .field("type", &Image::type)
        .property("fillAmount", &Image::fillAmount, &Image::setFillAmount)
        .field("preserveAspect", &Image::preserveAspect);
    // Most text settings go through setters, so a script write cannot bypass the work they do;
    // alignment is the exception and is assigned directly. The text getter returns a copy of the
    // string, and the setter takes its argument by value so that it can be moved into the
    // component without a second copy.
    Class<Text>(s, "Engine.UI.Text")
        .base<Graphic>()
        .property(
            "text", [](const Text& t) { return t.text(); }, [](Text& t, std::string v) { t.setText(std::move(v)); })
        .property("fontSize", &Text::fontSize, &Text::setFontSize)
        .property(
            "font", [](const Text& t) { return t.font(); },
            [](Text& t, std::shared_ptr<Font> f) { t.setFont(std::move(f)); })
        .field("alignment", &Text::alignment)
        .property("supportRichText", &Text::richText, &Text::setRichText)
        .property("horizontalOverflow", &Text::horizontalOverflow, &Text::setHorizontalOverflow)
        .property("verticalOverflow", &Text::verticalOverflow, &Text::setVerticalOverflow)
        .property("lineSpacing", &Text::lineSpacing, &Text::setLineSpacing)
        .readonly("preferredWidth", &Text::preferredWidth)
        .readonly("preferredHeight", &Text::preferredHeight)
        .readonly("visibleText", &Text::visibleText);
    // Overflow also appears in the vertical enum below, but the two are different C++ types under
    // different script names, one for each overflow property of Text.
    enumeration<Text::HorizontalWrapMode>(s, "Engine.HorizontalWrapMode",
                                          {{"Wrap", Text::HorizontalWrapMode::Wrap},
                                           {"Overflow", Text::HorizontalWrapMode::Overflow}});
    enumeration<Text::VerticalWrapMode>(s, "Engine.VerticalWrapMode",
                                        {{"Truncate", Text::VerticalWrapMode::Truncate},
                                         {"Overflow", Text::VerticalWrapMode::Overflow}});
    engine::ui::bindRichText(s);
}

// ----------------------------------------------------------------------------------------- controls
void bindControls(State& s) {
    // UiEvent is a template, so every payload type is a separate C++ class and needs its own
    // registration. Of the controls below, Slider and Scrollbar hand out the float event, Toggle
    // the bool event and ScrollRect the Vector2 event. A control with a new payload type needs
    // another line here.
    bindEvent<>(s, "Engine.Events.Event");
    bindEvent<float>(s, "Engine.Events.FloatEvent");
    bindEvent<bool>(s, "Engine.Events.BoolEvent");
    bindEvent<std::string>(s, "Engine.Events.StringEvent");
    bindEvent<int>(s, "Engine.Events.IntEvent");
    bindEvent<Vector2>(s, "Engine.Events.Vector2Event");

    // interactable is the control's own flag, while IsInteractable() also considers the canvas
    // groups above it. A control with interactable true under a group that forbids interaction
    // therefore reads true from the first and false from the second.
    Class<Selectable>(s, "Engine.UI.Selectable")
        .base<Component>()
        .property("interactable", &Selectable::interactable, &Selectable::setInteractable)
        .method("IsInteractable", &Selectable::IsInteractable)
        .method("Select", &Selectable::Select)
        .readonly("targetGraphic", [](const Selectable& x) { return x.targetGraphic.lock(); });

    // The event is read-only as a property: scripts can work with the event object they get but
    // cannot put another one in its place. The onValueChanged properties of the other controls
    // follow the same rule.
    Class<Button>(s, "Engine.UI.Button").base<Selectable>().readonly("onClick", &Button::onClick);

    // The group's list of toggles is not exposed. A script changes membership from the other side,
    // by assigning the group property of a Toggle.
    Class<ToggleGroup>(s, "Engine.UI.ToggleGroup")
        .base<Component>()
        .field("allowSwitchOff", &ToggleGroup::allowSwitchOff)
        .method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
        .method("SetAllTogglesOff", &ToggleGroup::SetAllTogglesOff);
    // Assigning isOn calls set(on, true), which allows the event to fire; SetIsOnWithoutNotify
    // calls set(on, false). Use the second when a script copies its own state into the control, so
    // that its listener is not called back for its own change.
    Class<Toggle>(s, "Engine.UI.Toggle")
        .base<Selectable>()
        .property("isOn", &Toggle::isOn, &Toggle::setIsOn)
        .method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
        .property(
            "group", [](const Toggle& t) { return t.group(); }, [](Toggle& t, ToggleGroup* g) { t.setGroup(g); })
        .readonly("onValueChanged", &Toggle::onValueChanged);

    // Writing normalizedValue clamps to [0, 1], interpolates between the limits and then goes
    // through setValue, so it notifies like a write of value. With limits 10 and 20, writing 0.25
    // requests 12.5 and writing 1.5 requests 20.
    Class<Slider>(s, "Engine.UI.Slider")
        .base<Selectable>()
        .property("value", &Slider::value, &Slider::setValue)
        .property("minValue", &Slider::minValue, &Slider::setMinValue)
        .property("maxValue", &Slider::maxValue, &Slider::setMaxValue)
        .property("wholeNumbers", &Slider::wholeNumbers, &Slider::setWholeNumbers)
        .property("normalizedValue", &Slider::normalizedValue, &Slider::setNormalizedValue)
        .method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify)
        .readonly("onValueChanged", &Slider::onValueChanged);

    // value follows the notify rule of Toggle and Slider: the property may fire the event,
    // SetValueWithoutNotify does not. The handle size and the step count go through setters as
    // well, rather than straight to the members.
    Class<Scrollbar>(s, "Engine.UI.Scrollbar")
        .base<Selectable>()
        .property("value", &Scrollbar::value, &Scrollbar::setValue)
        .property("size", &Scrollbar::size, &Scrollbar::setSize)
        .property("numberOfSteps", &Scrollbar::numberOfSteps, &Scrollbar::setNumberOfSteps)
        .method("SetValueWithoutNotify", &Scrollbar::SetValueWithoutNotify)
        .readonly("onValueChanged", &Scrollbar::onValueChanged);

    Class<InputField>(s, "Engine.UI.InputField")
        .base<Selectable>()
        .property(
            "text", [](const InputField& f) { return f.text(); }, [](InputField& f, std::string t) { f.setText(t); })
        .method("SetTextWithoutNotify", &InputField::SetTextWithoutNotify)
        .property("characterLimit", &InputField::characterLimit, &InputField::setCharacterLimit)
        .field("readOnly", &InputField::readOnly)
        .readonly("isFocused", &InputField::isFocused)
        .method("ActivateInputField", &InputField::ActivateInputField)
        .method("DeactivateInputField", &InputField::DeactivateInputField)
        .readonly("onValueChanged", &InputField::onValueChanged)
        .readonly("onEndEdit", &InputField::onEndEdit);

    // An option can be built from its text, with the image left null to be set later, or empty
    // with both fields filled in afterwards.
    Class<OptionData>(s, "Engine.UI.Dropdown.OptionData")
        .constructor([](std::string text) {
            // The aggregate is filled in member order, text first and then image, so reordering
            // the members of OptionData would break this line.
            return std::make_shared<OptionData>(OptionData{std::move(text), nullptr});
        })
        .constructor([] { return std::make_shared<OptionData>(); })
        .field("text", &OptionData::text)
        .field("image", &OptionData::image);
    // options returns a copy of the container, so adding to or removing from what a script
    // receives leaves the dropdown's own list unchanged; AddOptions and ClearOptions change the
    // real one. optionCount reads the size without copying the list, converted to int.
    Class<Dropdown>(s, "Engine.UI.Dropdown")
        .base<Selectable>()
        .property("value", &Dropdown::value, &Dropdown::setValue)
        .method("SetValueWithoutNotify", &Dropdown::SetValueWithoutNotify)
        .readonly("options", [](const Dropdown& d) { return d.options; })
        .readonly("optionCount", [](const Dropdown& d) { return static_cast<int>(d.options.size()); })
        .method("AddOptions", &Dropdown::AddOptions)
        .method("ClearOptions", &Dropdown::ClearOptions)
        .method("RefreshShownValue", &Dropdown::RefreshShownValue)
        .method("Show", &Dropdown::Show)
        .method("Hide", &Dropdown::Hide)
        .readonly("IsExpanded", &Dropdown::IsExpanded)
        .readonly("onValueChanged", &Dropdown::onValueChanged);

    enumeration<ScrollRect::MovementType>(s, "Engine.UI.ScrollRect.MovementType",
                                          {{"Unrestricted", ScrollRect::MovementType::Unrestricted},
                                           {"Elastic", ScrollRect::MovementType::Elastic},
                                           {"Clamped", ScrollRect::MovementType::Clamped}});
    // The single-axis positions read the other axis and write both: at (0.3, 1), setting the
    // horizontal one to 0.5 calls setNormalizedPosition with (0.5, 1). To move both axes, assign
    // normalizedPosition once instead of writing twice. The three drag handlers are bound as
    // ordinary methods, so a script that received a drag itself can pass its PointerEventData on
    // to the scroll view.
    Class<ScrollRect>(s, "Engine.UI.ScrollRect")
        .base<Component>()
        .property(
            "content", [](const ScrollRect& x) { return x.content.lock(); },
            [](ScrollRect& x, std::shared_ptr<RectTransform> v) { x.content = v; })
        .property(
            "viewport", [](const ScrollRect& x) { return x.viewport.lock(); },
            [](ScrollRect& x, std::shared_ptr<RectTransform> v) { x.viewport = v; })
        .field("horizontal", &ScrollRect::horizontal)
        .field("vertical", &ScrollRect::vertical)
        .field("movementType", &ScrollRect::movementType)
        .field("elasticity", &ScrollRect::elasticity)
        .field("inertia", &ScrollRect::inertia)
        .field("decelerationRate", &ScrollRect::decelerationRate)
        .field("scrollSensitivity", &ScrollRect::scrollSensitivity)
        .property("velocity", &ScrollRect::velocity, &ScrollRect::setVelocity)
        .property("normalizedPosition", &ScrollRect::normalizedPosition, &ScrollRect::setNormalizedPosition)
        .property("horizontalNormalizedPosition", &ScrollRect::horizontalNormalizedPosition,
                  &ScrollRect::setHorizontalNormalizedPosition)
        .property("verticalNormalizedPosition", &ScrollRect::verticalNormalizedPosition,
                  &ScrollRect::setVerticalNormalizedPosition)
        .method("StopMovement", &ScrollRect::StopMovement)
        .readonly("onValueChanged", &ScrollRect::onValueChanged)
        .method("OnBeginDrag", &ScrollRect::OnBeginDrag)
        .method("OnDrag", &ScrollRect::OnDrag)
        .method("OnEndDrag", &ScrollRect::OnEndDrag);

    // The four-integer form forwards to the C++ constructor, so its arguments follow that
    // constructor's order. Assigning the named fields avoids depending on it.
    Class<RectOffset>(s, "Engine.RectOffset")
        .constructor<>()
        .constructor<int, int, int, int>()
        .field("left", &RectOffset::left)
        .field("right", &RectOffset::right)
        .field("top", &RectOffset::top)
        .field("bottom", &RectOffset::bottom);
    // Writes of layout settings mark the layout to rebuild.
    auto relayout = [](Component& c) {
        // Layout components can be constructed from scripts, so a setting may be written before
        // the component is attached to an object. There is then no transform to mark, and the
        // value is simply stored.
        if (c.attached()) c.transform().markLayoutDirty();
    };
    // Every setter captures relayout by copy, since the setters outlive this function and a
    // reference to the local lambda would dangle. The lambda holds no state, so the copies cost
    // nothing. A new layout setting has to follow this pattern; bound as a plain field, its writes
    // would not mark the layout.
    Class<LayoutGroup>(s, "Engine.UI.LayoutGroup")
        .base<Component>()
        .property(
            "padding", [](const LayoutGroup& g) { return g.padding; },
            [relayout](LayoutGroup& g, RectOffset p) {
                // The padding getter returns a copy, so changing left on what a script read has no
                // effect on the group. The script has to change the copy and assign it back as a
                // whole, which also brings it through this setter.
                g.padding = p;
                // Marked after the member is written, so that a rebuild started by the mark would
                // already see the new padding. The other setters keep the same order.
                relayout(g);
            })
        .property(
            "spacing", [](const LayoutGroup& g) { return g.spacing; },
            [relayout](LayoutGroup& g, float v) {
                g.spacing = v;
                // The mark is made even when the new value equals the old one, so a script that
                // writes spacing every frame also marks the layout every frame.
                relayout(g);
            })
        .property(
            "childControlWidth", [](const LayoutGroup& g) { return g.childControlWidth; },
            [relayout](LayoutGroup& g, bool on) {
                g.childControlWidth = on;
                relayout(g);
            })
        .property(
            "childControlHeight", [](const LayoutGroup& g) { return g.childControlHeight; },
            [relayout](LayoutGroup& g, bool on) {
                g.childControlHeight = on;
                relayout(g);
            })
        .readonly("preferredWidth", &LayoutGroup::preferredWidth)
        .readonly("preferredHeight", &LayoutGroup::preferredHeight);
    // Constructors are bound for the two concrete groups and not for LayoutGroup, which serves
    // here as their shared base. The padding, spacing and child-control properties come from that
    // base.
    Class<HorizontalLayoutGroup>(s, "Engine.UI.HorizontalLayoutGroup").base<LayoutGroup>().constructor<>();
    Class<VerticalLayoutGroup>(s, "Engine.UI.VerticalLayoutGroup").base<LayoutGroup>().constructor<>();
    enumeration<ContentSizeFitter::FitMode>(s, "Engine.UI.ContentSizeFitter.FitMode",
                                            {{"Unconstrained", ContentSizeFitter::FitMode::Unconstrained},
                                             {"MinSize", ContentSizeFitter::FitMode::MinSize},
                                             {"PreferredSize", ContentSizeFitter::FitMode::PreferredSize}});
    // SetLayoutHorizontal and SetLayoutVertical are two script names for the same C++ function,
    // SetLayout. Calling both runs it twice, and neither name restricts the work to one axis.
    Class<ContentSizeFitter>(s, "Engine.UI.ContentSizeFitter")
        .base<Component>()
        .constructor<>()
        .property(
            "horizontalFit", [](const ContentSizeFitter& f) { return f.horizontalFit; },
            [relayout](ContentSizeFitter& f, ContentSizeFitter::FitMode m) {
                f.horizontalFit = m;
                relayout(f);
            })
        .property(
            "verticalFit", [](const ContentSizeFitter& f) { return f.verticalFit; },
            [relayout](ContentSizeFitter& f, ContentSizeFitter::FitMode m) {
                f.verticalFit = m;
                relayout(f);
            })
        .method("SetLayoutHorizontal", &ContentSizeFitter::SetLayout)
        .method("SetLayoutVertical", &ContentSizeFitter::SetLayout);
    // The property setters above only mark the layout. These static calls are the direct way in,
    // for a script that needs a rebuild or a preferred size at once.
    Class<LayoutRebuilder>(s, "Engine.UI.LayoutRebuilder")
        .staticMethod("ForceRebuildLayoutImmediate", &LayoutRebuilder::ForceRebuildLayoutImmediate)
        .staticMethod("GetPreferredSize", &LayoutRebuilder::GetPreferredSize);
}

}  // namespace

// The entry point for one script state: all registrations go into the s passed in, so each new
// state needs its own call. Component has to be available to the binder as a base, since the
// classes registered here build on it. A new group of bindings is added as another function called
// from here.
void bindUi(State& s) {
    bindEventSystem(s);
    bindCanvas(s);
    bindControls(s);
    bindScratchCard(s);
}

}  // namespace rh::lua
