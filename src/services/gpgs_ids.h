// GPGSIds: the game service's identifiers that scripts name; their values come from the settings.
#pragma once

#include <string>

#include "services/settings.h"

namespace rh::services {

class GPGSIds {
public:
    static std::string achievement_win() { return settings().achievementWin; }
};

}  // namespace rh::services
