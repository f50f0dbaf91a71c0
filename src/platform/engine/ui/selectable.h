// Selectable: the base of the controls that take the selection (button, toggle, slider, scrollbar,
// input field, dropdown). It tracks the pointer-inside / pressed / selected state, selects itself when
// pressed, and moves the selection on navigation moves, to an explicit neighbour or to the nearest
// selectable in the move's direction.
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ui/event_handlers.h"
#include "platform/engine/ui/graphic.h"

namespace rh::engine::ui {

class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public IMoveHandler {
public:
    enum class State : int { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };
    enum class NavigationMode : int { None = 0, Horizontal = 1, Vertical = 2, Automatic = 3, Explicit = 4 };
    struct Navigation {
        NavigationMode mode = NavigationMode::Automatic;
        Ref<Selectable> selectOnUp, selectOnDown, selectOnLeft, selectOnRight;
    };

    ~Selectable() override;
    const char* typeName() const override { return "Selectable"; }

    bool interactable() const { return m_interactable; }
    void setInteractable(bool on);
    // Interactable, and no CanvasGroup above forbids it.
    bool IsInteractable() const;
    bool IsActive() const { return isActiveAndEnabled(); }

    Navigation navigation;
    Ref<Graphic> targetGraphic;

    State currentSelectionState() const;
    bool isPointerInside() const { return m_pointerInside; }
    bool isPointerDown() const { return m_pointerDown; }
    bool hasSelection() const { return m_hasSelection; }

    // Selects this object in the current event system.
    void Select();
    Selectable* FindSelectable(Vector3 direction);
    Selectable* FindSelectableOnLeft();
    Selectable* FindSelectableOnRight();
    Selectable* FindSelectableOnUp();
    Selectable* FindSelectableOnDown();

    static const std::vector<Selectable*>& allSelectables();

    void OnEnable() override;
    void OnDisable() override;

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnPointerEnter(PointerEventData& e) override;
    void OnPointerExit(PointerEventData& e) override;
    void OnSelect(BaseEventData& e) override;
    void OnDeselect(BaseEventData& e) override;
    void OnMove(AxisEventData& e) override;

private:
    void navigate(AxisEventData& e, Selectable* to);

    bool m_interactable = true;
    bool m_pointerInside = false;
    bool m_pointerDown = false;
    bool m_hasSelection = false;
};

}  // namespace rh::engine::ui
