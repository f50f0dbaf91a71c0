// CS.Engine.UI.ScratchCard: the scratch-card effect as scripts see it.
#include "platform/engine/ui/scratch_card.h"
#include "platform/engine/ui/ui_bind.h"

namespace rh::lua {

using namespace rh::engine;
using namespace rh::engine::ui;

// Registers the scratch card with the script state as a Component subclass, in one chain of calls.
// The tuning values are bound as plain member pointers, so a script write reaches the field
// directly, while assigning the cover goes through its setter. Progress, pixel counts and both
// events are read-only: scripts can use them but not replace them.
void bindScratchCard(State& s) {
    Class<ScratchCard>(s, "Engine.UI.ScratchCard")
        .base<Component>()
        .field("brushRadius", &ScratchCard::brushRadius)
        .field("threshold", &ScratchCard::threshold)
        .field("interactable", &ScratchCard::interactable)
        .property("cover", &ScratchCard::cover, &ScratchCard::setCover)
        .readonly("progress", &ScratchCard::progress)
        .readonly("thresholdReached", &ScratchCard::thresholdReached)
        .readonly("coveredPixels", &ScratchCard::coveredPixels)
        .readonly("clearedPixels", &ScratchCard::clearedPixels)
        .readonly("onScratched", &ScratchCard::onScratched)
        .readonly("onThreshold", &ScratchCard::onThreshold)
        .method("ScratchAt", &ScratchCard::ScratchAt)
        .method("ScratchLine", &ScratchCard::ScratchLine)
        .method("Reset", &ScratchCard::Reset)
        .method("Clear", &ScratchCard::Clear);
}

}  // namespace rh::lua
