// The engine's drawing components as object templates declare them (rh_engine_templates, which links the
// content layer, so that rh_engine itself does not).
#pragma once

namespace rh::content {
class ComponentRegistry;
}

namespace rh::engine {
void registerTemplateTypes(content::ComponentRegistry& registry);
}  // namespace rh::engine
