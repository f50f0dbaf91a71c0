// Event data that the event system hands to handlers: BaseEventData (selection, submit, cancel,
// update-selected), PointerEventData (pointer, drag, scroll) and AxisEventData (navigation moves).
//
// The event system keeps one PointerEventData per pointer for the whole life of a press, so a handler
// sees the same object from press to release; scripts may also construct their own and pass it to a
// handler to simulate an event.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/engine/game_object.h"
#include "platform/engine/math.h"
#include "platform/engine/object.h"

namespace rh::engine::ui {

class EventSystem;

class BaseEventData : public std::enable_shared_from_this<BaseEventData> {
public:
    BaseEventData() = default;
    explicit BaseEventData(EventSystem* system);
    virtual ~BaseEventData() = default;

    // A handler that consumed the event marks it used; the event system resets the flag before each use.
    bool used() const { return m_used; }
    void Use() { m_used = true; }
    void Reset() { m_used = false; }

    // The selected object of the event system that made this data (empty without one).
    std::shared_ptr<GameObject> selectedObject() const;

private:
    std::weak_ptr<Component> m_system;
    bool m_used = false;
};

// What a raycast found under a screen point: the front-most object first.
struct RaycastResult {
    Ref<GameObject> gameObject;
    float distance = 0;
    int depth = 0;         // draw order within its canvas (later = in front)
    int sortingOrder = 0;  // of its canvas
    Vector2 screenPosition;
    bool isValid() const { return gameObject.get() != nullptr; }
};

enum class InputButton : int { Left = 0, Right = 1, Middle = 2 };

class PointerEventData : public BaseEventData {
public:
    using BaseEventData::BaseEventData;

    int pointerId = -1;     // the primary mouse button; touches would count from 0
    Vector2 position;       // current screen position
    Vector2 delta;          // movement since the last frame
    Vector2 pressPosition;  // where the current press began
    Vector2 scrollDelta;
    InputButton button = InputButton::Left;
    int clickCount = 0;
    float clickTime = 0;
    bool eligibleForClick = false;
    bool useDragThreshold = true;
    bool dragging = false;
    // The camera of the canvas that was pressed; empty for screen-space overlay canvases, the only kind
    // this engine renders.
    Ref<Component> pressEventCamera;
    Ref<Component> enterEventCamera;

    Ref<GameObject> pointerEnter;     // the object the pointer is over (the handler of enter events)
    Ref<GameObject> pointerPress;     // the object that received the press (and will get the click)
    Ref<GameObject> lastPress;        // the previous pointerPress
    Ref<GameObject> rawPointerPress;  // the object under the pointer at press, handler or not
    Ref<GameObject> pointerDrag;      // the object that receives drag events
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    std::vector<Ref<GameObject>> hovered;  // every object the pointer is inside, innermost first

    bool IsPointerMoving() const { return delta.sqrMagnitude() > 0.0f; }
    bool IsScrolling() const { return scrollDelta.sqrMagnitude() > 0.0f; }
};

enum class MoveDirection : int { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };

class AxisEventData : public BaseEventData {
public:
    using BaseEventData::BaseEventData;
    Vector2 moveVector;
    MoveDirection moveDir = MoveDirection::None;
};

// A shared handle to `data` for handing it to scripts: the data itself when it is shared already, else
// a copy (data made on the stack by host code).
template <class D>
std::shared_ptr<D> sharedEventData(D& data) {
    if (auto p = data.weak_from_this().lock()) return std::static_pointer_cast<D>(p);
    return std::make_shared<D>(data);
}

}  // namespace rh::engine::ui
