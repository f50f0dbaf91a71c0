// EventSystem: turns the engine's pointer and key input into the seventeen interface events.
//
// It runs in the Player's input step (after the input latch), once per frame, as long as it is enabled
// on an active object; with several, the first enabled one is current and the others stay idle. Per
// frame, in this order:
//   1 update-selected to the selected object; unless a handler used it: a move (arrow keys), else
//     submit (Return) or cancel (Escape) to the selected object
//   2 the pointer: raycast over the canvases' graphics (front-most first); on press: initialise-
//     potential-drag to the drag handler, pointer down up the hierarchy; on release: pointer up, then
//     click when released over the pressed handler, else drop on what is under the pointer when
//     dragging, then end drag
//   3 enter and exit along the hierarchy between the old and the new object under the pointer
//   4 drag: begin drag once the pointer moved pixelDragThreshold pixels from the press (at once when
//     a handler turned the threshold off), then drag on every movement; when the drag goes to another
//     object than the press, the pressed object gets pointer up at once and no click
//   5 scroll (injected scroll deltas) to the scroll handler under the pointer
// A press on nothing (or on something that cannot be selected) clears the selection.
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ui/event_data.h"

namespace rh::engine::ui {

class EventSystem : public Component {
public:
    EventSystem();
    ~EventSystem() override;
    const char* typeName() const override { return "EventSystem"; }

    static EventSystem* current();

    int pixelDragThreshold = 10;
    bool sendNavigationEvents = true;
    Ref<GameObject> firstSelectedGameObject;

    std::shared_ptr<GameObject> currentSelectedGameObject() const { return m_selected.lock(); }
    // Deselect to the old object, select to the new one. A call from inside a select or deselect
    // handler is refused (logged): selection changes do not nest.
    void SetSelectedGameObject(const std::shared_ptr<GameObject>& go);
    bool alreadySelecting() const { return m_selecting; }

    // Every graphic under the screen point of `data`, front-most first.
    std::vector<RaycastResult> RaycastAll(Vector2 screen) const;
    bool IsPointerOverGameObject() const;

    // The pointer's event data (kept across frames; scripts may read it).
    const std::shared_ptr<PointerEventData>& pointerData() const { return m_pointer; }

    // Queues a scroll (wheel) delta for the next frame's dispatch, like InjectPointer does for moves.
    static void InjectScroll(float dx, float dy);

    // One frame of dispatch; the Player's input step calls it. Public for tools that drive the event
    // system without a frame.
    void Process();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    bool sendUpdateSelected();
    bool sendMove();
    void sendSubmitCancel();
    void processPointer();
    void processPress(PointerEventData& e, bool pressed, bool released);
    void handleEnterExit(PointerEventData& e, GameObject* newEnter);
    void processDrag(PointerEventData& e);

    std::shared_ptr<PointerEventData> m_pointer;
    Ref<GameObject> m_selected;
    bool m_selecting = false;
    bool m_firstFrame = true;
    int m_hook = 0;
    Vector2 m_lastPosition;
};

}  // namespace rh::engine::ui
