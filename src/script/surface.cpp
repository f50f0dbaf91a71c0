// Every class scripts can name, in one place, in the order of the binding table. Each subsystem's
// registration function lives beside its classes; this file only calls them.
#include "script/surface.h"

#include "boot/boot.h"
#include "components/components_bind.h"
#include "net/network_bind.h"
#include "platform/lua/engine/engine_bind.h"
#include "platform/lua/engine/ui_bind.h"
#include "script/main_bind.h"

namespace rh::script {

void registerSurface(lua::State& s) {
    lua::bindEngine(s);  // CS.Engine: bases of the host classes below
    lua::bindAssets(s);
    lua::bindUi(s);

    bindMain(s);
    bindDataAsset(s);
    boot::bindBoot(s);  // Main's start-up operations and UpdateGame
    components::bindComponents(s);
    net::bindNetwork(s);
    bindUtil(s);
}

}  // namespace rh::script
