// The skeleton components as object templates declare them (beside the bindings, which link the content
// layer, so that rh_skeletal itself does not).
#pragma once

namespace rh::content {
class ComponentRegistry;
}

namespace rh::skeletal {
void registerTemplateTypes(content::ComponentRegistry& registry);
}  // namespace rh::skeletal
