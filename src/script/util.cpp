/*
 * Clones a scene object for scripts, doing nothing when the source is null and stopping early when
 * no clone comes back.
 */
#include "script/util.h"

#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"

namespace rh::script {

void Util::InstantiateObj(engine::GameObject* obj, engine::Transform* parent) {
    if (!obj) return;
    auto clone = engine::GameObject::Instantiate(*obj, parent, false);
    if (!clone) return;
    clone->SetActive(true);
    clone->transform().SetParent(parent, true);
}

}  // namespace rh::script
