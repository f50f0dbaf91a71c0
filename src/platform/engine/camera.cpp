/*
 * Finds the main camera in the current Player's scene and converts between screen pixels and world
 * positions. Both directions work in camera space and share halfHeightAt, the half height of the
 * view at a depth, to get their scale. Screen z carries that depth, so a point can be converted
 * there and back.
 */
#include "platform/engine/camera.h"

#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "platform/engine/transform.h"

namespace rh::engine {

namespace {
Camera* findMain(const std::vector<std::shared_ptr<GameObject>>& objects) {
    for (const auto& go : objects) {
        // Skipping an inactive object skips its children too; a match is the first in depth-first
        // order, parents before children.
        if (go->destroyed() || !go->activeInHierarchy()) continue;
        if (go->tag == "MainCamera")
            if (auto cam = go->GetComponent<Camera>(); cam && cam->enabled()) return cam.get();
        if (Camera* c = findMain(go->transform().childObjects())) return c;
    }
    return nullptr;
}
}  // namespace

Camera* Camera::main() {
    Player* p = Player::current();
    return p ? findMain(p->roots()) : nullptr;
}

std::shared_ptr<Camera> Camera::mainPtr() {
    Camera* c = main();
    return c ? std::static_pointer_cast<Camera>(c->shared_from_this()) : nullptr;
}

float Camera::halfHeightAt(float distance) const {
    if (orthographic) return orthographicSize;
    return distance * std::tan(fieldOfView * 0.5f * Mathf::Deg2Rad);
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    const Transform& t = transform();
    const Vector3 local = Quaternion::Inverse(t.rotation()) * (world - t.position());
    const float h = static_cast<float>(Screen::height()), w = static_cast<float>(Screen::width());
    float half = halfHeightAt(local.z);
    // Keeps the division below finite for a perspective point level with the camera, where the
    // half height is 0.
    if (std::fabs(half) < 1e-12f) half = 1e-12f;
    // Pixels per world unit: height 1080 and orthographicSize 5 give 108, so local x 2 lands 216
    // pixels right of centre.
    const float scale = h / (2.0f * half);
    return {w / 2 + local.x * scale, h / 2 + local.y * scale, local.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    const Transform& t = transform();
    const float h = static_cast<float>(Screen::height()), w = static_cast<float>(Screen::width());
    float half = halfHeightAt(screen.z);
    const float scale = 2.0f * half / h;
    const Vector3 local{(screen.x - w / 2) * scale, (screen.y - h / 2) * scale, screen.z};
    return t.position() + t.rotation() * local;
}

void Camera::ScreenPointToRay(Vector2 screen, Vector3& origin, Vector3& direction) const {
    const Transform& t = transform();
    if (orthographic) {
        origin = ScreenToWorldPoint({screen.x, screen.y, 0});
        direction = t.rotation() * Vector3::forward();
    } else {
        origin = t.position();
        // Depth 1, because at depth 0 every perspective pixel maps to the camera's own position
        // and leaves no direction.
        direction = (ScreenToWorldPoint({screen.x, screen.y, 1}) - origin).normalized();
    }
}

}  // namespace rh::engine
