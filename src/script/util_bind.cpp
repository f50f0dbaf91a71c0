// Util as scripts see it (all static).
#include "platform/engine/game_object.h"
#include "platform/engine/random_id.h"
#include "platform/engine/transform.h"
#include "platform/lua/bind.h"
#include "script/main_bind.h"
#include "script/util.h"

namespace rh::script {

void bindUtil(lua::State& s) {
    lua::Class<Util>(s, "Util")
        .constructor<>()
        .staticMethod("GenerateId", &engine::randomId)
        .staticMethod("InstantiateObj", &Util::InstantiateObj);
}

}  // namespace rh::script
