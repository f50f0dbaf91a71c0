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
    registry.add<UpdateGame>("UpdateGame")
        .field("DownloadPage", &UpdateGame::DownloadPage)
        .field("Progress", &UpdateGame::Progress)
        .field("ProgressText", &UpdateGame::ProgressText)
        .field("VersionText", &UpdateGame::VersionText);
    registry.add<DownGameButtons>("DownGameButtons")
        .field("ConfirmButton", &DownGameButtons::ConfirmButton)
        .field("CancelButton", &DownGameButtons::CancelButton);
}

}  // namespace rh::boot
