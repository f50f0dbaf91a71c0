/*
 * Gives scripts the achievement id as a read-only static whose getter takes it from the settings.
 */
#include "platform/lua/bind.h"
#include "services/gpgs_ids.h"
#include "services/services_bind.h"

namespace rh::services {

void bindGpgsIds(lua::State& s) {
    lua::Class<GPGSIds>(s, "GPGSIds")
        .constructor([] { return std::make_shared<GPGSIds>(); })
        .staticReadonly("achievement_win", &GPGSIds::achievement_win);
}

}  // namespace rh::services
