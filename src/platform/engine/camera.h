// Camera: how world space maps to the screen. The frame renderer draws the world through the main camera
// (`Camera::main()`: the first enabled camera, in scene order, whose object is active and tagged
// "MainCamera"), clearing the frame to its background colour first.
//
// Mapping, with the camera's world position and rotation (its scale is ignored):
//   local     = inverse(rotation) * (world - position)
//   ortho     x = W/2 + local.x * H / (2 * orthographicSize),  y = H/2 + local.y * H / (2 * orthographicSize)
//   perspective: the same with orthographicSize replaced by local.z * tan(fieldOfView / 2)
// where W x H is the screen; a screen point's z is local.z (the distance in front of the camera).
#pragma once

#include <memory>

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/math.h"
#include "platform/engine/screen.h"

namespace rh::engine {

class Camera : public Component, public IScreenProjector {
public:
    const char* typeName() const override { return "Camera"; }

    bool orthographic = true;
    float orthographicSize = 5.0f;  // half the view height, in world units
    float fieldOfView = 60.0f;      // vertical, degrees
    float depth = 0.0f;
    int cullingMask = -1;  // layers drawn (bit per GameObject layer)
    Color backgroundColor{0.19f, 0.30f, 0.47f, 0.0f};

    static constexpr auto fields() {
        constexpr unsigned both = kTemplate | kScript;
        return engine::fields(RH_FIELD(Camera, orthographic, both), RH_FIELD(Camera, orthographicSize, both),
                              RH_FIELD(Camera, fieldOfView, both), RH_FIELD(Camera, depth, both),
                              RH_FIELD(Camera, cullingMask, both), RH_FIELD(Camera, backgroundColor, both));
    }

    // nullptr when there is none.
    static Camera* main();
    static std::shared_ptr<Camera> mainPtr();

    Vector3 WorldToScreenPoint(Vector3 world) const;
    // `screen.z` is the distance in front of the camera (ignored when orthographic).
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    float aspect() const { return static_cast<float>(Screen::width()) / static_cast<float>(Screen::height()); }

    // IScreenProjector, for pointer raycasts through this camera.
    void ScreenPointToRay(Vector2 screen, Vector3& origin, Vector3& direction) const override;
    Vector2 projectToScreen(Vector3 world) const override { return WorldToScreenPoint(world).xy(); }


private:
    float halfHeightAt(float distance) const;
};

}  // namespace rh::engine
