// Publishes the interface layer to scripts: controls under CS.Engine.UI, the event system and its event
// data under CS.Engine.EventSystems, the control events under CS.Engine.Events, CS.Engine.Screen and
// CS.Engine.RectTransformUtility. Needs bindEngine first.
#pragma once

#include <string>

#include "platform/engine/ui/ui_event.h"
#include "platform/lua/bind.h"

namespace rh::lua {
class State;
void bindUi(State& s);
void bindScratchCard(State& s);  // CS.Engine.UI.ScratchCard (scratch_card_bind.cpp); bindUi calls it

// An event type (UiEvent<A...>) as scripts see it at `path`: AddListener keeps a copy of the script
// function until RemoveAllListeners (or the event's end); RemoveAllListeners, Invoke, listenerCount.
template <class... A>
void bindEvent(State& s, const std::string& path) {
    using E = engine::ui::UiEvent<A...>;
    Class<E>(s, path)
        .method("AddListener",
                [](E& e, Function f) {
                    if (!f.valid()) throw std::invalid_argument("AddListener needs a function");
                    e.AddListener([f](A... a) { f.call(a...); });
                })
        .keepsFunctions("AddListener")
        .method("RemoveAllListeners", &E::RemoveAllListeners)
        .method("Invoke", [](E& e, A... a) { e.Invoke(a...); })
        .readonly("listenerCount", &E::listenerCount);
}

}  // namespace rh::lua
