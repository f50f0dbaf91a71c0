// The interface components as object templates declare them. Built into rh_components_templates, which
// links the content layer, so that rh_engine_ui itself does not.
#pragma once

namespace rh::content {
class ComponentRegistry;
}

namespace rh::engine::ui {
void registerTemplateTypes(content::ComponentRegistry& registry);
}  // namespace rh::engine::ui
