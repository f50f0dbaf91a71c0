// What the application puts together: the component types object templates may carry, and the steps that
// join Main's start-up.
#pragma once

namespace rh::content {
class ComponentRegistry;
}
namespace rh::script {
class Main;
}

namespace rh::app {

// Every subsystem's template component types, registered once before any template is parsed.
void registerTemplateTypes(content::ComponentRegistry& registry);

// The start-up chain around a new Main: the version gate between its start and GameStart, the content
// update between GameStart and Init.
void configureStart(script::Main& main);

// Main hands each new script environment to its log console (UILog) when that is a TestLog.
void joinConsole(script::Main& main);

}  // namespace rh::app
