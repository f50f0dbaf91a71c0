#include "app/templates.h"

#include "boot/boot.h"
#include "components/component_templates.h"
#include "diag/diag_templates.h"
#include "diag/test_log.h"
#include "platform/content/content_system.h"
#include "platform/engine/engine_templates.h"
#include "platform/engine/animation_templates.h"
#include "platform/engine/ui/ui_templates.h"
#include "platform/skeletal/skeletal_templates.h"
#include "script/data_asset.h"
#include "script/main.h"
#include "services/services.h"
#include "surface/surface.h"
#include "widgets/widgets_templates.h"

namespace rh::app {

void registerTemplateTypes(content::ComponentRegistry& registry) {
    static bool done = false;  // the registry is process-wide; declaring twice would only replace
    if (done) return;
    done = true;
    script::registerTemplateTypes(registry);
    boot::registerTemplateTypes(registry);
    engine::registerTemplateTypes(registry);
    engine::ui::registerTemplateTypes(registry);
    engine::registerAnimationTemplateTypes(registry);
    skeletal::registerTemplateTypes(registry);
    components::registerTemplateTypes(registry);
    widgets::registerTemplateTypes(registry);
    services::registerTemplateTypes(registry);
    diag::registerTemplateTypes(registry);
}

// The script surface, the version gate before GameStart, the content update (catalogs, labels, packages,
// update screen) between GameStart and Init, and inside GameStart the analytics set-up and the plugin object.
void configureStart(script::Main& main) {
    main.registerSurface = surface::registerSurface;
    boot::install(main);
    services::install(main);
    joinConsole(main);
}

void joinConsole(script::Main& main) {
    auto previous = std::move(main.onEnvironment);
    main.onEnvironment = [previous](script::Main& m) {
        if (previous) previous(m);
        if (auto* log = dynamic_cast<diag::TestLog*>(m.UILog.get())) log->LuaState = m.LuaState();
    };
}

}  // namespace rh::app
