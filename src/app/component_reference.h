// The component types object templates may carry, with their fields and the JSON form of each field's
// values, as a Markdown page (docs/components.md, written by `make script-reference`).
#pragma once

#include <string>

namespace rh::content {
class ComponentRegistry;
}

namespace rh::app {

std::string componentReference(const content::ComponentRegistry& registry);

}  // namespace rh::app
