#include "app/templates.h"

#include "components/component_templates.h"
#include "platform/content/content_system.h"
#include "platform/engine/ui/ui_templates.h"
#include "script/data_asset.h"
#include "script/main.h"

namespace rh::app {

void registerTemplateTypes(content::ComponentRegistry& registry) {
    static bool done = false;  // the registry is process-wide; declaring twice would only replace
    if (done) return;
    done = true;
    script::registerTemplateTypes(registry);
    engine::ui::registerTemplateTypes(registry);
    components::registerTemplateTypes(registry);
}

// Until the version gate and the content update join, the content system's initialisation goes straight
// on to Init.
void configureStart(script::Main& main) {
    main.startContent = [](script::Main& m) {
        if (!m.content) return;
        engine::Ref<script::Main> self = std::static_pointer_cast<script::Main>(m.shared_from_this());
        auto init = m.content->initialize();
        init.Completed([self](engine::Op<void>&) {
            if (auto* main = self.get()) main->StartRoutine(main->Init());
        });
    };
}

}  // namespace rh::app
