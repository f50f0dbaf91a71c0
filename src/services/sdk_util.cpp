#include "services/sdk_util.h"

#include <stdexcept>
#include <unordered_set>

#include "services/settings.h"

namespace rh::services {

std::weak_ptr<lua::State> SDKUtil::LuaState;

std::string& SDKUtil::appKey() {
    // The setting is read on the first call only; after that the returned reference lets callers
    // change the stored key.
    static std::string key = settings().analyticsAppKey;
    return key;
}

namespace {
// Keeps empty pieces, so "a||b" gives three; parseValues is what skips them.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}
}  // namespace

sdk::EventValues SDKUtil::parseValues(const std::string& eventValues) {
    sdk::EventValues out;
    if (eventValues.empty()) return out;
    std::unordered_set<std::string> keys;  // the duplicate check in constant time per pair
    for (const std::string& piece : split(eventValues, '|')) {
        if (piece.empty()) continue;
        std::vector<std::string> kv = split(piece, ',');
        if (kv.size() < 2) continue;
        if (!keys.insert(kv[0]).second)
            throw std::runtime_error("an event value with the key '" + kv[0] + "' was already added");
        out.emplace_back(kv[0], kv[1]);
    }
    return out;
}

void SDKUtil::AppFlyerEvent(const std::optional<std::string>& eventKey, const std::string& eventValues) {
    if (!eventKey || eventKey->empty()) return;
    sdk::EventValues values = parseValues(eventValues);
    sdk::analytics().SendEvent(*eventKey, values);
}

}  // namespace rh::services
