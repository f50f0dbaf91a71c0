// Dropdown value and its option list.
#include "platform/engine/ui/dropdown.h"

#include "platform/engine/game_object.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/canvas.h"

namespace rh::engine::ui {

// Keeps a selected index in step with a caption and builds the popup from new game objects at
// every opening. Later index changes go through set, which clamps, refreshes the caption and then
// may notify; only ClearOptions writes the index directly. Show hangs the blocker and the list on
// the root canvas, and their click listeners lead back to Hide and setValue. The references to
// these two objects are the open state, so Hide clears both.
void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    for (const auto& t : texts) options.push_back({t, nullptr});
    RefreshShownValue();
}

void Dropdown::ClearOptions() {
    options.clear();
    // Written directly instead of through set, so clearing does not fire onValueChanged.
    m_value = 0;
    RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
    if (auto* c = captionText.get()) {
        // Scripts may edit options directly, so the index can be stale; an empty list gives 0 < 0,
        // which is false, and a blank caption.
        const bool valid = m_value >= 0 && m_value < static_cast<int>(options.size());
        c->setText(valid ? options[static_cast<size_t>(m_value)].text : std::string());
    }
}

void Dropdown::set(int v, bool notify) {
    // Clamped to the options; with none the value stays 0.
    int n = static_cast<int>(options.size());
    // The zero case is separate because the range 0 to n - 1 would be inverted. With three
    // options, 7 becomes 2 and -1 becomes 0.
    v = n == 0 ? 0 : Mathf::Clamp(v, 0, n - 1);
    if (v == m_value) return;
    m_value = v;
    RefreshShownValue();
    // Listeners run last, so they already see the new value and caption.
    if (notify) m_onValueChanged->Invoke(m_value);
}

void Dropdown::Show() {
    if (IsExpanded() || !IsActive() || !IsInteractable()) return;
    Canvas* canvas = Canvas::of(gameObject());
    auto* self = dynamic_cast<RectTransform*>(&transform());
    if (!canvas || !self) return;
    canvas = canvas->rootCanvas();
    auto* canvasRt = dynamic_cast<RectTransform*>(&canvas->transform());
    if (!canvasRt) return;

    // The blocker covers the whole canvas and lies behind the list: both are the canvas's last children.
    auto blocker = GameObject::Create("Blocker", true);
    blocker->transform().SetParent(canvasRt, false);
    auto* brt = dynamic_cast<RectTransform*>(&blocker->transform());
    brt->setAnchorMin({0, 0});
    brt->setAnchorMax({1, 1});
    brt->setSizeDelta({0, 0});
    brt->setAnchoredPosition({0, 0});
    // RaycastAll finds only Graphics, so the blocker needs an Image to catch clicks, though it is
    // drawn clear.
    auto bimg = blocker->AddComponent<Image>();
    bimg->color = Color::clear();
    auto bbtn = blocker->AddComponent<Button>();
    bbtn->navigation.mode = NavigationMode::None;
    // Weak, so the listeners do not keep the dropdown alive.
    std::weak_ptr<Component> weakSelf = std::static_pointer_cast<Component>(shared_from_this());
    bbtn->onClick()->AddPersistentListener([weakSelf] {
        if (auto d = std::dynamic_pointer_cast<Dropdown>(weakSelf.lock())) d->Hide();
    });

    // The list: as wide as the control, one row of the control's height per option, starting at its
    // lower edge, in canvas units.
    Rect r = self->rect();
    Vector3 lowerLeft = canvasRt->InverseTransformPoint(self->TransformPoint({r.xMin(), r.yMin(), 0}));
    Vector3 upperRight = canvasRt->InverseTransformPoint(self->TransformPoint({r.xMax(), r.yMax(), 0}));
    // Corners at (-80, -15) and (80, 15) give w = 160 and h = 30; four options then make a list
    // 160 by 120.
    const float w = upperRight.x - lowerLeft.x, h = upperRight.y - lowerLeft.y;
    auto list = GameObject::Create("Dropdown List", true);
    list->transform().SetParent(canvasRt, false);
    auto* lrt = dynamic_cast<RectTransform*>(&list->transform());
    lrt->setPivot({0, 1});
    lrt->setSizeDelta({w, h * static_cast<float>(options.size())});
    lrt->setLocalPosition({lowerLeft.x, lowerLeft.y, 0});
    for (size_t i = 0; i < options.size(); ++i) {
        auto item = GameObject::Create("Item " + std::to_string(i) + ": " + options[i].text, true);
        item->transform().SetParent(lrt, false);
        auto* irt = dynamic_cast<RectTransform*>(&item->transform());
        irt->setAnchorMin({0, 1});
        irt->setAnchorMax({0, 1});
        irt->setPivot({0, 1});
        irt->setSizeDelta({w, h});
        // Rows stack downwards from the list's top edge: with h = 30, row 2 sits at -60.
        irt->setAnchoredPosition({0, -h * static_cast<float>(i)});
        item->AddComponent<Image>();
        auto label = item->AddComponent<Text>();
        label->setText(options[i].text);
        auto btn = item->AddComponent<Button>();
        btn->navigation.mode = NavigationMode::Vertical;
        const int index = static_cast<int>(i);
        btn->onClick()->AddPersistentListener([weakSelf, index] {
            if (auto d = std::dynamic_pointer_cast<Dropdown>(weakSelf.lock())) {
                // Closed first, so onValueChanged listeners find the dropdown collapsed and may
                // open it again.
                d->Hide();
                d->setValue(index);
            }
        });
    }
    m_blocker = blocker;
    m_list = list;
}

// Repeated calls are harmless: once the references are cleared, there is nothing left to destroy.
void Dropdown::Hide() {
    if (auto l = m_list.lock()) Object::Destroy(l);
    if (auto b = m_blocker.lock()) Object::Destroy(b);
    m_list = nullptr;
    m_blocker = nullptr;
}

std::vector<std::shared_ptr<GameObject>> Dropdown::shownItems() const {
    std::vector<std::shared_ptr<GameObject>> out;
    if (auto l = m_list.lock())
        for (auto& c : l->transform().childObjects())
            if (!c->destroyed()) out.push_back(c);
    return out;
}

void Dropdown::OnPointerClick(PointerEventData& e) {
    if (e.button == InputButton::Left) Show();
}
void Dropdown::OnSubmit(BaseEventData&) { Show(); }
void Dropdown::OnCancel(BaseEventData&) { Hide(); }
void Dropdown::OnDisable() {
    // The list and blocker hang on the root canvas, not under this control, so they must be
    // removed explicitly.
    Hide();
    Selectable::OnDisable();
}

}  // namespace rh::engine::ui
