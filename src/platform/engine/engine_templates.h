// The engine's drawing components as object templates declare them (rh_engine_templates, which links the
// content layer, so that rh_engine itself does not).
#pragma once

#include "platform/content/object_template.h"
#include "platform/engine/renderer.h"

namespace rh::engine {
void registerTemplateTypes(content::ComponentRegistry& registry);

// A renderer's template fields (sorting order and layer, material), for every renderer type.
template <class T>
content::ComponentTypeBuilder<T>& rendererFields(content::ComponentTypeBuilder<T>& b) {
    static_assert(std::is_base_of_v<Renderer, T>);
    return b.fields(Renderer::fields())
        .template setter<std::string>(
            "sortingLayerName", [](const T& r) { return r.sortingLayerName(); },
            [](T& r, std::string n) { r.setSortingLayerName(std::move(n)); });
}
}  // namespace rh::engine
