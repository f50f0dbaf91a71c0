// The game widgets as object templates declare them: SlotRoll and NumberAnimation with their public
// fields.
#pragma once

namespace rh::content {
class ComponentRegistry;
}

namespace rh::widgets {
void registerTemplateTypes(content::ComponentRegistry& registry);
}  // namespace rh::widgets
