// The console's component types for object templates, and the console panel the default root carries.
#pragma once

#include <memory>

namespace rh::content {
class ComponentRegistry;
}
namespace rh::engine {
class Transform;
}

namespace rh::diag {

class TestLog;

void registerTemplateTypes(content::ComponentRegistry& registry);

// Builds a console panel under `parent`: its own canvas in front of the game, a "Log" button that shows
// and hides the panel, and in the panel the frame rate, the memory, the page in a scroll view with its
// scrollbar, and the buttons for older pages and the leak check. Capture is on; the panel starts hidden.
std::shared_ptr<TestLog> buildConsole(engine::Transform& parent);

}  // namespace rh::diag
