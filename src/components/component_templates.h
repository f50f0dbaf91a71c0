// The script-bound components as object templates declare them (ReferenceComponent with its three lists).
#pragma once

namespace rh::content {
class ComponentRegistry;
}

namespace rh::components {
void registerTemplateTypes(content::ComponentRegistry& registry);
}  // namespace rh::components
