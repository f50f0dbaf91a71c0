// The console for object templates (TestLog, TestLogButtons) and the panel built in code for the default
// root object.
#include "diag/diag_templates.h"

#include "diag/console_buttons.h"
#include "diag/test_log.h"
#include "platform/content/object_template.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/layout.h"
#include "platform/engine/ui/scroll_rect.h"
#include "platform/engine/ui/scrollbar.h"

namespace rh::diag {

using engine::GameObject;
using engine::RectTransform;
using engine::Vector2;

// The strings are the names by which object templates refer to these components. Each registration
// also passes the type's fields() table, so a field missing from that table cannot be set by a
// template.
void registerTemplateTypes(content::ComponentRegistry& registry) {
    registry.add<TestLog>("TestLog").fields(TestLog::fields());
    registry.add<TestLogButtons>("TestLogButtons").fields(TestLogButtons::fields());
}

namespace {

// A child with a layout rectangle between the given anchors (offsets in pixels).
std::shared_ptr<GameObject> child(engine::Transform& parent, const char* name, Vector2 anchorMin, Vector2 anchorMax,
                                  Vector2 offsetMin = {}, Vector2 offsetMax = {}) {
    // Passing true has to give the object a RectTransform, because the static_cast below is
    // unchecked. With the default zero offsets the rectangle is exactly the area between the
    // anchors, which are fractions of the parent: 0 is left or bottom, 1 is right or top.
    auto go = GameObject::Create(name, true);
    go->transform().SetParent(&parent, false);
    auto& rt = static_cast<RectTransform&>(go->transform());
    rt.setAnchorMin(anchorMin);
    rt.setAnchorMax(anchorMax);
    rt.setOffsetMin(offsetMin);
    rt.setOffsetMax(offsetMax);
    return go;
}

// Shares ownership with the object's own transform pointer, and yields null when that transform is
// not a RectTransform. Objects made by child() pass the cast.
std::shared_ptr<RectTransform> rect(GameObject& go) {
    return std::dynamic_pointer_cast<RectTransform>(go.transformPtr());
}

std::shared_ptr<engine::ui::Text> label(engine::Transform& parent, const char* name, Vector2 anchorMin,
                                        Vector2 anchorMax, int fontSize) {
    auto text = child(parent, name, anchorMin, anchorMax)->AddComponent<engine::ui::Text>();
    text->setFontSize(fontSize);
    return text;
}

std::shared_ptr<engine::ui::Button> button(engine::Transform& parent, const char* name, const char* caption,
                                           Vector2 anchorMin, Vector2 anchorMax) {
    // The image is both the visible background and the button's target graphic. The caption is a
    // separate child stretched over the whole button, so it follows any change of the button's
    // size.
    auto go = child(parent, name, anchorMin, anchorMax);
    auto image = go->AddComponent<engine::ui::Image>();
    image->color = {0.25f, 0.25f, 0.3f, 0.9f};
    auto b = go->AddComponent<engine::ui::Button>();
    b->targetGraphic = std::shared_ptr<engine::ui::Graphic>(image);
    auto text = label(go->transform(), "Text", {0, 0}, {1, 1}, 24);
    text->setText(caption);
    text->alignment = engine::ui::Text::Anchor::MiddleCenter;
    return b;
}

}  // namespace

std::shared_ptr<TestLog> buildConsole(engine::Transform& parent) {
    using engine::ui::Text;
    auto root = child(parent, "Console", {0, 0}, {1, 1});
    auto canvas = root->AddComponent<engine::ui::Canvas>();
    canvas->sortingOrder = 1000;  // in front of the game's canvases
    auto log = root->AddComponent<TestLog>();
    auto buttons = root->AddComponent<TestLogButtons>();
    buttons->Console = log;
    buttons->ShowHideButton = button(root->transform(), "ShowHide", "Log", {0.85f, 0.95f}, {1, 1});

    auto panel = child(root->transform(), "Panel", {0, 0.3f}, {1, 0.95f});
    panel->AddComponent<engine::ui::Image>()->color = {0, 0, 0, 0.75f};
    log->Obj = panel;
    log->Fps = label(panel->transform(), "Fps", {0, 0.94f}, {0.25f, 1}, 24);
    log->LuaMemory = label(panel->transform(), "LuaMemory", {0.25f, 0.94f}, {0.5f, 1}, 24);
    buttons->OldTextButton = button(panel->transform(), "OldText", "Old", {0.5f, 0.94f}, {0.75f, 1});
    buttons->LeakCheckButton = button(panel->transform(), "LeakCheck", "Leaks", {0.75f, 0.94f}, {1, 1});

    auto view = child(panel->transform(), "Scroll View", {0, 0}, {0.95f, 0.94f});
    auto scroll = view->AddComponent<engine::ui::ScrollRect>();
    auto viewport = child(view->transform(), "Viewport", {0, 0}, {1, 1});
    viewport->AddComponent<engine::ui::Image>()->color = {0, 0, 0, 0};
    viewport->AddComponent<engine::ui::Mask>()->showMaskGraphic = false;
    // The content reaches from the top of the viewport down as far as its pages do: a column of the active
    // pages, each as high as its text, and a fitter that sizes the content to the column. A page hangs
    // from its top centre, the content's own pivot, so the first page of the column is at local (0, 0, 0):
    // a retired page's copy put there sits where the old page was.
    auto content = child(viewport->transform(), "Content", {0, 1}, {1, 1}, {0, 0}, {0, 0});
    static_cast<RectTransform&>(content->transform()).setPivot({0.5f, 1});
    auto column = content->AddComponent<engine::ui::VerticalLayoutGroup>();
    column->childControlHeight = true;
    content->AddComponent<engine::ui::ContentSizeFitter>()->verticalFit =
        engine::ui::ContentSizeFitter::FitMode::PreferredSize;
    auto page = label(content->transform(), "Text", {0, 1}, {1, 1}, 20);
    static_cast<RectTransform&>(page->transform()).setPivot({0.5f, 1});
    page->setRichText(true);
    log->TestText = page;

    auto barObject = child(panel->transform(), "Scrollbar", {0.95f, 0}, {1, 0.94f});
    barObject->AddComponent<engine::ui::Image>()->color = {0.2f, 0.2f, 0.2f, 0.9f};
    auto handle = child(barObject->transform(), "Handle", {0, 0}, {1, 1});
    handle->AddComponent<engine::ui::Image>()->color = {0.6f, 0.6f, 0.6f, 1};
    auto bar = barObject->AddComponent<engine::ui::Scrollbar>();
    bar->direction = engine::ui::SliderDirection::BottomToTop;
    bar->handleRect = rect(*handle);
    log->scrollbar = bar;

    scroll->content = rect(*content);
    scroll->viewport = rect(*viewport);
    scroll->horizontal = false;
    scroll->verticalScrollbar = bar;

    log->Log = true;
    panel->SetActive(false);  // IsStatic stays true: the first ShowHide shows it
    return log;
}

}  // namespace rh::diag
