// Util: the static helpers scripts reach as CS.Util. This file holds the script host's share of them.
#pragma once

namespace rh::engine {
class GameObject;
class Transform;
}  // namespace rh::engine

namespace rh::script {

struct Util {
    // Clones `obj` under `parent` keeping local placement, activates the clone, then parents it again
    // keeping its world position. The clone is an ordinary scene object, not tracked by the content system.
    static void InstantiateObj(engine::GameObject* obj, engine::Transform* parent);
};

}  // namespace rh::script
