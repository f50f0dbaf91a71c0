// Every class scripts can name, in one place, in the order of the binding table. Each folder's
// registration function lives beside its classes; this file only calls them.
#include "surface/surface.h"

#include "anim/anim_bind.h"
#include "boot/boot.h"
#include "components/components_bind.h"
#include "diag/test_log_bind.h"
#include "net/network_bind.h"
#include "platform/content/assets_bind.h"
#include "platform/engine/animation_curve_bind.h"
#include "platform/engine/engine_bind.h"
#include "platform/engine/ui/ui_bind.h"
#include "platform/net/stream_socket_bind.h"
#include "platform/sdk/sdk_bind.h"
#include "platform/skeletal/skeletal_bind.h"
#include "platform/tween/tween_bind.h"
#include "script/main_bind.h"
#include "services/services_bind.h"
#include "widgets/widgets_bind.h"

namespace rh::surface {

void registerSurface(lua::State& s) {
    lua::bindEngine(s);  // CS.Engine (with the drawing classes): bases of the host classes below
    lua::bindAssets(s);
    lua::bindUi(s);
    tween::bindTween(s);  // CS.Tween: the tweens that Util's helpers return
    skeletal::bindSkeletal(s);  // CS.Skeletal: skeleton components and animation states
    lua::bindAnimationCurve(s);

    script::bindMain(s);
    script::bindDataAsset(s);
    boot::bindBoot(s);  // Main's start-up operations and UpdateGame
    components::bindComponents(s);  // with the list views, pagers and IDtoText
    net::bindNetwork(s);
    script::bindUtil(s);
    widgets::bindWidgets(s);  // SlotRoll, NumberAnimation, the map classes, the visual helpers, their Util statics
    anim::bindAnim(s);        // Util's tween and skeletal share, Main's waits
    services::bindMainServices(s);  // Main's plugin, analytics and media operations
    services::bindUtilServices(s);
    services::bindSdkUtil(s);
    services::bindMaxSdk(s);
    services::bindGpgsIds(s);
    sdk::bindSdk(s);  // the SDKs' own operations scripts use (CS.AdSdk, CS.Analytics)
    lua::bindStreams(s);  // CS.Engine.Net: stream sockets for scripts
    diag::bindTestLog(s);
}

}  // namespace rh::surface
