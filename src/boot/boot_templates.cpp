// The start-up screen's components as object templates declare them.
#include "boot/boot.h"
#include "boot/update_game.h"
#include "boot/version_gate.h"
#include "platform/content/object_template.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/slider.h"

namespace rh::boot {

void registerTemplateTypes(content::ComponentRegistry& registry) {
    registry.add<UpdateGame>("UpdateGame").fields(UpdateGame::fields());
    registry.add<DownGameButtons>("DownGameButtons").fields(DownGameButtons::fields());
}

}  // namespace rh::boot
