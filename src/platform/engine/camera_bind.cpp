// CS.Engine.Camera: main, orthographic, orthographicSize, conversions between screen and world points.
#include "platform/engine/camera.h"
#include "platform/engine/graphics_bind.h"
#include "platform/lua/bind.h"

namespace rh::engine {

void bindCamera(lua::State& s) {
    lua::Class<Camera>(s, "Engine.Camera")
        .base<Component>()
        .staticReadonly("main", &Camera::mainPtr)
        .fields(Camera::fields())
        .readonly("aspect", &Camera::aspect)
        .method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
        .method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint);
}

}  // namespace rh::engine
