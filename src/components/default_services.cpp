/*
 * Creates two child objects under Main's object, one for the timer and one for the canvas with its
 * scaler and event system, and stores both services in Main as plain Component pointers.
 */
#include "components/default_services.h"

#include "components/timer_manager.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_system.h"
#include "script/main.h"

namespace rh::components {

void addDefaultServices(script::Main& main) {
    engine::Transform* root = &main.transform();

    auto timer = engine::GameObject::Create("Timer");
    timer->transform().SetParent(root, false);
    main.Timer = std::static_pointer_cast<engine::Component>(timer->AddComponent<TimerManager>());

    auto canvas = engine::GameObject::Create("Canvas", true);
    canvas->transform().SetParent(root, false);
    auto c = canvas->AddComponent<engine::ui::Canvas>();
    canvas->AddComponent<engine::ui::CanvasScaler>();
    canvas->AddComponent<engine::ui::EventSystem>();
    // Runs after parenting and after the scaler is attached, so the refresh finds both in place.
    c->refresh();
    main.Canvas = std::static_pointer_cast<engine::Component>(c);
}

}  // namespace rh::components
