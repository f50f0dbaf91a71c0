// The services that the default root object of `reelhost exec` carries: the timer service (Main.Timer,
// published as "Timer") and a canvas with an event system (Main.Canvas).
#pragma once

namespace rh::script {
class Main;
}

namespace rh::components {
// Adds "Timer" (a TimerManager) and "Canvas" (Canvas, CanvasScaler, EventSystem) under Main's object
// and sets Main.Timer and Main.Canvas. Call before GameStart, which publishes "Timer".
void addDefaultServices(script::Main& main);
}  // namespace rh::components
