// Event dispatch: selection and navigation, pointer press/release/click, enter/exit, drag and scroll.
//
// Sections: registry and selection - raycast - frame dispatch - pointer.
#include "platform/engine/ui/event_system.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_handlers.h"
#include "platform/engine/ui/graphic.h"

namespace rh::engine::ui {

// ------------------------------------------------------------------------------ registry and selection
namespace {
// Turns each frame's mouse and keyboard input into handler calls on game objects. Enabled systems
// register in a global list, and only the front one runs Process from its input hook. Process
// offers keyboard events to the selected object, then processPointer raycasts the canvases and
// takes the front-most hit through press, enter/exit, drag and scroll, in that order. One
// PointerEventData lives across frames and carries a press from button down to release, so later
// steps rely on the fields that earlier ones leave in it.
std::vector<EventSystem*> g_systems;  // enabled ones, in order of enabling
// Scroll gathered since the last processed frame; shared by all systems and emptied by
// processPointer.
Vector2 g_pendingScroll;
}  // namespace

BaseEventData::BaseEventData(EventSystem* system) {
    // Held weakly, because the system itself owns its PointerEventData and a strong link back
    // would form a cycle.
    if (system) m_system = std::static_pointer_cast<Component>(system->shared_from_this());
}

std::shared_ptr<GameObject> BaseEventData::selectedObject() const {
    auto sys = std::dynamic_pointer_cast<EventSystem>(m_system.lock());
    return sys && !sys->destroyed() ? sys->currentSelectedGameObject() : nullptr;
}

EventSystem::EventSystem() = default;
// The list holds raw pointers, so the entry must go before the memory does; erasing an absent
// entry does nothing.
EventSystem::~EventSystem() { std::erase(g_systems, this); }

// The system enabled longest ago wins; one that is disabled and enabled again goes to the back of
// the list.
EventSystem* EventSystem::current() { return g_systems.empty() ? nullptr : g_systems.front(); }

// Adds up rather than overwrites: (0, 1) and (0, 2) injected before one frame arrive as (0, 3).
void EventSystem::InjectScroll(float dx, float dy) { g_pendingScroll += Vector2{dx, dy}; }

// Done here and not in the constructor, since the event data calls shared_from_this on the system,
// which needs an owning shared_ptr to exist already.
void EventSystem::Awake() { m_pointer = std::make_shared<PointerEventData>(this); }

void EventSystem::OnEnable() {
    g_systems.push_back(this);
    if (Player* p = Player::current()) {
        m_hook = p->addInputHook([this] {
            // Every enabled system has a hook, so this test keeps the same input from being
            // handled twice.
            if (current() == this) Process();
        });
    }
}

void EventSystem::OnDisable() {
    std::erase(g_systems, this);
    if (m_hook)
        if (Player* p = Player::current()) p->removeHook(m_hook);
    m_hook = 0;
}

void EventSystem::OnDestroy() { std::erase(g_systems, this); }

void EventSystem::SetSelectedGameObject(const std::shared_ptr<GameObject>& go) {
    // Select and deselect handlers run inside this call; a nested change would disturb the order
    // of events, so it is refused and logged.
    if (m_selecting) {
        Log::Error("SetSelectedGameObject called while a selection change is being delivered");
        return;
    }
    // Selecting the current object again sends no events.
    if (m_selected.lock() == go) return;
    m_selecting = true;
    auto shared =
        std::make_shared<BaseEventData>(this);  // shared: a script handler gets this very object, so its Use() counts
    BaseEventData& data = *shared;
    if (auto old = m_selected.lock())
        ExecuteEvents::Execute<IDeselectHandler>(old.get(), [&](IDeselectHandler& h) { h.OnDeselect(data); });
    // Switched between the two deliveries: deselect handlers still read the old object as
    // selected, select handlers the new one.
    m_selected = go;
    if (go) ExecuteEvents::Execute<ISelectHandler>(go.get(), [&](ISelectHandler& h) { h.OnSelect(data); });
    m_selecting = false;
}

// -------------------------------------------------------------------------------------------- raycast
std::vector<RaycastResult> EventSystem::RaycastAll(Vector2 screen) const {
    struct Hit {
        RaycastResult r;
        int canvasIndex;
    };
    std::vector<Hit> hits;
    Player* p = Player::current();
    if (!p) return {};
    int canvasIndex = 0;
    auto roots = p->roots();  // a copy: refresh never reparents, but be safe against handlers
    for (auto& root : roots) {
        for (auto& canvas : root->GetComponentsInChildren<Canvas>(false)) {
            if (!canvas->isRootCanvas() || !canvas->isActiveAndEnabled()) continue;
            canvas->refresh();
            int depth = 0;
            const int order = canvas->sortingOrder;
            for (auto& g : canvas->gameObject().GetComponentsInChildren<Graphic>(false)) {
                // Counted for graphics that are missed too, so depth is the position among all of
                // the canvas's graphics.
                ++depth;  // draw order: later graphics are drawn over earlier ones
                if (!g->Raycast(screen, nullptr)) continue;
                RaycastResult r;
                r.gameObject = g->gameObjectPtr();
                r.depth = depth;
                r.sortingOrder = order;
                r.screenPosition = screen;
                hits.push_back({r, canvasIndex});
            }
            ++canvasIndex;
        }
    }
    // Sorting order decides first, then the later canvas, then the greater depth. A graphic of
    // depth 2 on a canvas of order 1 therefore beats one of depth 9 on a canvas of order 0.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.r.sortingOrder != b.r.sortingOrder) return a.r.sortingOrder > b.r.sortingOrder;
        if (a.canvasIndex != b.canvasIndex) return a.canvasIndex > b.canvasIndex;
        return a.r.depth > b.r.depth;
    });
    std::vector<RaycastResult> out;
    out.reserve(hits.size());
    for (auto& h : hits) out.push_back(h.r);
    return out;
}

bool EventSystem::IsPointerOverGameObject() const { return m_pointer && m_pointer->pointerEnter.get() != nullptr; }

// ------------------------------------------------------------------------------------- frame dispatch
void EventSystem::Process() {
    if (!m_pointer) m_pointer = std::make_shared<PointerEventData>(this);
    // Waits for the first processed frame instead of OnEnable to apply the initial selection.
    if (m_firstFrame) {
        m_firstFrame = false;
        if (auto first = firstSelectedGameObject.lock()) SetSelectedGameObject(first);
    }
    // A handler that uses the update event, as a text field might, blocks navigation for this
    // frame, and a used move blocks submit and cancel. Pointer input is processed regardless.
    bool used = sendUpdateSelected();
    if (sendNavigationEvents) {
        if (!used) used = sendMove();
        if (!used) sendSubmitCancel();
    }
    processPointer();
}

bool EventSystem::sendUpdateSelected() {
    auto sel = m_selected.lock();
    if (!sel) return false;
    auto shared = std::make_shared<BaseEventData>(this);
    BaseEventData& data = *shared;
    ExecuteEvents::Execute<IUpdateSelectedHandler>(sel.get(),
                                                   [&](IUpdateSelectedHandler& h) { h.OnUpdateSelected(data); });
    return data.used();
}

bool EventSystem::sendMove() {
    Vector2 v;
    if (Input::GetKeyDown(KeyCode::LeftArrow)) v.x -= 1;
    if (Input::GetKeyDown(KeyCode::RightArrow)) v.x += 1;
    if (Input::GetKeyDown(KeyCode::UpArrow)) v.y += 1;
    if (Input::GetKeyDown(KeyCode::DownArrow)) v.y -= 1;
    // Opposite arrows pressed in the same frame cancel out and send nothing.
    if (v.sqrMagnitude() == 0) return false;
    auto sel = m_selected.lock();
    if (!sel) return false;
    auto shared = std::make_shared<AxisEventData>(this);
    AxisEventData& data = *shared;
    data.moveVector = v;
    // A tie goes to the vertical axis: Right and Up together give moveVector (1, 1) and direction
    // Up.
    if (std::fabs(v.x) > std::fabs(v.y))
        data.moveDir = v.x > 0 ? MoveDirection::Right : MoveDirection::Left;
    else
        data.moveDir = v.y > 0 ? MoveDirection::Up : MoveDirection::Down;
    ExecuteEvents::Execute<IMoveHandler>(sel.get(), [&](IMoveHandler& h) { h.OnMove(data); });
    return data.used();
}

void EventSystem::sendSubmitCancel() {
    auto sel = m_selected.lock();
    if (!sel) return;
    auto shared = std::make_shared<BaseEventData>(this);
    BaseEventData& data = *shared;
    if (Input::GetKeyDown(KeyCode::Return))
        ExecuteEvents::Execute<ISubmitHandler>(sel.get(), [&](ISubmitHandler& h) { h.OnSubmit(data); });
    // Both events share one data object, so a used submit must not make the cancel look used.
    data.Reset();
    if (Input::GetKeyDown(KeyCode::Escape))
        ExecuteEvents::Execute<ICancelHandler>(sel.get(), [&](ICancelHandler& h) { h.OnCancel(data); });
}

// -------------------------------------------------------------------------------------------- pointer
void EventSystem::processPointer() {
    PointerEventData& e = *m_pointer;
    const Vector2 pos = Input::mousePosition().xy();
    // Measured against the position stored by the previous call, so the stored one is replaced
    // only afterwards.
    e.delta = pos - m_lastPosition;
    e.position = pos;
    m_lastPosition = pos;
    e.scrollDelta = g_pendingScroll;
    g_pendingScroll = {};

    auto hits = RaycastAll(pos);
    e.pointerCurrentRaycast = hits.empty() ? RaycastResult{} : hits.front();

    const bool pressed = Input::GetMouseButtonDown(0);
    const bool released = Input::GetMouseButtonUp(0);
    // Runs before enter/exit, so when the pointer reaches an object and presses it in the same
    // frame, the down event precedes the enter event.
    processPress(e, pressed, released);
    // The target is read again from the reference, because press handlers may have destroyed it.
    handleEnterExit(e, e.pointerCurrentRaycast.gameObject.get());
    processDrag(e);

    if (e.IsScrolling()) {
        e.Reset();
        ExecuteEvents::ExecuteHierarchy<IScrollHandler>(e.pointerCurrentRaycast.gameObject.get(),
                                                        [&](IScrollHandler& h) { h.OnScroll(e); });
    }
}

// Press and release are separate blocks, so a button that goes down and up within one frame still
// gives a full click.
void EventSystem::processPress(PointerEventData& e, bool pressed, bool released) {
    GameObject* over = e.pointerCurrentRaycast.gameObject.get();
    if (pressed) {
        e.Reset();
        e.eligibleForClick = true;
        // With no movement, processDrag returns early and cannot start a drag in the press frame.
        e.delta = {};
        e.dragging = false;
        // Restored at each press; an OnInitializePotentialDrag handler can clear it to let the
        // drag start at the first movement.
        e.useDragThreshold = true;
        e.pressPosition = e.position;
        e.pointerPressRaycast = e.pointerCurrentRaycast;
        e.pressEventCamera = nullptr;  // overlay canvases only

        // A press elsewhere than the selected object's select handler drops the selection; a Selectable
        // that is pressed selects itself in its pointer-down handler.
        GameObject* selectHandler = ExecuteEvents::GetEventHandler<ISelectHandler>(over);
        if (selectHandler != m_selected.get()) SetSelectedGameObject(nullptr);

        GameObject* newPressed = ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(
            over, [&](IPointerDownHandler& h) { h.OnPointerDown(e); });
        // An object that handles only clicks becomes the press target too, otherwise the release
        // could not match it.
        if (!newPressed) newPressed = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);

        const float now = Time::unscaledTime();
        // Each press is timed against the one before, not the first: presses on one object at
        // 1.00, 1.20 and 1.45 count 1, 2 and 3.
        if (newPressed && e.lastPress.get() == newPressed && now - e.clickTime < 0.3f)
            ++e.clickCount;
        else
            e.clickCount = 1;
        e.clickTime = now;
        e.pointerPress = newPressed ? std::static_pointer_cast<GameObject>(newPressed->shared_from_this()) : nullptr;
        e.rawPointerPress = over ? std::static_pointer_cast<GameObject>(over->shared_from_this()) : nullptr;

        // Looked up separately from the press target: a button inside a draggable panel gets the
        // press while the panel gets the drag.
        GameObject* drag = ExecuteEvents::GetEventHandler<IDragHandler>(over);
        e.pointerDrag = drag ? std::static_pointer_cast<GameObject>(drag->shared_from_this()) : nullptr;
        if (drag)
            ExecuteEvents::Execute<IInitializePotentialDragHandler>(
                drag, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(e); });
    }

    if (released) {
        e.Reset();
        auto press = e.pointerPress.lock();
        if (press)
            ExecuteEvents::Execute<IPointerUpHandler>(press.get(), [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
        over = e.pointerCurrentRaycast.gameObject.get();  // handlers may have destroyed it
        GameObject* clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
        auto drag = e.pointerDrag.lock();
        // A click needs the release to resolve to the object that took the press; pressing one
        // button and releasing over another clicks neither.
        if (press && press.get() == clickHandler && e.eligibleForClick) {
            ExecuteEvents::Execute<IPointerClickHandler>(press.get(),
                                                         [&](IPointerClickHandler& h) { h.OnPointerClick(e); });
        } else if (drag && e.dragging) {
            // Sent before the end of the drag, so drop handlers can still read pointerDrag and see
            // dragging set.
            ExecuteEvents::ExecuteHierarchy<IDropHandler>(over, [&](IDropHandler& h) { h.OnDrop(e); });
        }
        e.eligibleForClick = false;
        // Empty when a drag took the press away, so the next press starts again at a count of 1.
        e.lastPress = press;
        e.pointerPress = nullptr;
        e.rawPointerPress = nullptr;
        if (drag && e.dragging)
            ExecuteEvents::Execute<IEndDragHandler>(drag.get(), [&](IEndDragHandler& h) { h.OnEndDrag(e); });
        // Cleared only after OnEndDrag, whose handlers still see the drag state.
        e.dragging = false;
        e.pointerDrag = nullptr;
    }
}

namespace {
// Walks up from a and returns the nearest object whose subtree holds b; null when either is
// missing or they share no ancestor.
GameObject* commonRoot(GameObject* a, GameObject* b) {
    if (!a || !b) return nullptr;
    for (Transform* t = &a->transform(); t; t = t->parent()) {
        if (b->transform().IsChildOf(t)) return &t->gameObject();
    }
    return nullptr;
}
}  // namespace

void EventSystem::handleEnterExit(PointerEventData& e, GameObject* newEnter) {
    GameObject* oldEnter = e.pointerEnter.get();
    // Two nulls do not stop here: objects still listed as hovered must get their exit even when
    // nothing is under the pointer.
    if (oldEnter == newEnter && newEnter) return;

    // Exit from the old object up to (not including) the common parent, innermost first; with no new
    // object, up to the top, and then whatever else is still hovered (objects that were moved away).
    GameObject* root = commonRoot(oldEnter, newEnter);
    if (oldEnter) {
        // Kept alive while exit handlers run: they may reparent or destroy objects.
        std::vector<std::shared_ptr<GameObject>> chain;
        for (Transform* t = &oldEnter->transform(); t && &t->gameObject() != root; t = t->parent())
            chain.push_back(std::static_pointer_cast<GameObject>(t->gameObject().shared_from_this()));
        for (auto& g : chain) {
            e.Reset();
            ExecuteEvents::Execute<IPointerExitHandler>(g.get(), [&](IPointerExitHandler& x) { x.OnPointerExit(e); });
            std::erase_if(e.hovered, [&](const Ref<GameObject>& r) { return r.get() == g.get() || !r; });
        }
    }
    if (!newEnter || !oldEnter) {
        // Moved out first, so handlers that touch the hovered list cannot disturb this loop.
        auto rest = std::move(e.hovered);
        e.hovered.clear();
        for (auto& h : rest)
            if (auto g = h.lock()) {
                e.Reset();
                ExecuteEvents::Execute<IPointerExitHandler>(g.get(),
                                                            [&](IPointerExitHandler& x) { x.OnPointerExit(e); });
            }
    }
    if (!newEnter) {
        e.pointerEnter = nullptr;
        return;
    }
    // Set before the enter handlers run, so IsPointerOverGameObject already answers for the new
    // object.
    e.pointerEnter = std::static_pointer_cast<GameObject>(newEnter->shared_from_this());
    std::vector<std::shared_ptr<GameObject>> chain;
    for (Transform* t = &newEnter->transform(); t && &t->gameObject() != root; t = t->parent())
        chain.push_back(std::static_pointer_cast<GameObject>(t->gameObject().shared_from_this()));
    for (auto& g : chain) {
        e.Reset();
        ExecuteEvents::Execute<IPointerEnterHandler>(g.get(), [&](IPointerEnterHandler& x) { x.OnPointerEnter(e); });
        e.hovered.push_back(g);
    }
}

void EventSystem::processDrag(PointerEventData& e) {
    auto drag = e.pointerDrag.lock();
    // A pointer at rest sends no drag events, even with the button held.
    if (!drag || !e.IsPointerMoving()) return;
    if (!e.dragging) {
        // Squares are compared to avoid a root. With a threshold of 10, moving from (100, 100) to
        // (106, 108) gives 36 + 64 = 100 and starts the drag; (104, 103) gives 25 and does not.
        const float threshold = static_cast<float>(pixelDragThreshold);
        const bool start =
            !e.useDragThreshold || (e.pressPosition - e.position).sqrMagnitude() >= threshold * threshold;
        if (start) {
            e.Reset();
            ExecuteEvents::Execute<IBeginDragHandler>(drag.get(), [&](IBeginDragHandler& h) { h.OnBeginDrag(e); });
            // Set after delivery, so OnBeginDrag handlers still see false; the first OnDrag
            // follows in the same frame.
            e.dragging = true;
        }
    }
    if (!e.dragging) return;
    auto press = e.pointerPress.lock();
    // When another object takes the drag, the pressed one gets its pointer-up now and loses the
    // click. Clearing pointerPress keeps the release from sending a second pointer-up.
    if (press && press != drag) {
        ExecuteEvents::Execute<IPointerUpHandler>(press.get(), [&](IPointerUpHandler& h) { h.OnPointerUp(e); });
        e.eligibleForClick = false;
        e.pointerPress = nullptr;
        e.rawPointerPress = nullptr;
    }
    e.Reset();
    ExecuteEvents::Execute<IDragHandler>(drag.get(), [&](IDragHandler& h) { h.OnDrag(e); });
}

}  // namespace rh::engine::ui
