// The root template's MainSettings, which carries Main's template fields (MainFields::fields()).
#include "platform/content/object_template.h"
#include "script/main.h"

namespace rh::script {

void registerTemplateTypes(content::ComponentRegistry& registry) {
    registry.add<MainSettings>("MainSettings").fields(MainFields::fields());
}

}  // namespace rh::script
