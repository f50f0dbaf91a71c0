// SDKUtil: the script environment the host's services send events to, and the analytics events scripts
// send as values text ("key1,value1|key2,value2").
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/sdk/analytics.h"

namespace rh::lua {
class State;
}

namespace rh::services {

struct SDKUtil {
    // Where host services look up EvtMgr; set at start, replaceable by scripts. Not kept alive by this.
    static std::weak_ptr<lua::State> LuaState;
    // A setting (analytics app key); host code does not read it.
    static std::string& appKey();

    static void Init(std::weak_ptr<lua::State> Luas) { LuaState = std::move(Luas); }
    // Parses the values text and sends the event; nothing for an absent or empty key. A key given twice
    // throws std::runtime_error and nothing is sent.
    static void AppFlyerEvent(const std::optional<std::string>& eventKey, const std::string& eventValues = "");
    // The values text as pairs: pieces split at '|', empty pieces and pieces without ',' skipped, part 0 the
    // key and part 1 the value, further parts ignored. Throws std::runtime_error for a repeated key.
    static sdk::EventValues parseValues(const std::string& eventValues);
};

}  // namespace rh::services
