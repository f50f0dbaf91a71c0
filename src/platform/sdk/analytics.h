// The attribution-analytics SDK as the game sees it: debug mode, initialisation with a developer key and
// an app id, start, and events with text values. analytics() is the SDK in use; by default the desktop
// one, which records every call as one JSON line in <persistent data>/analytics.jsonl.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rh::sdk {

// An event's values in the order they were added.
using EventValues = std::vector<std::pair<std::string, std::string>>;

class Analytics {
public:
    virtual ~Analytics() = default;
    virtual void SetDebug(bool on) = 0;
    virtual void Init(const std::string& devKey, const std::string& appId) = 0;
    virtual void Start() = 0;
    virtual void SendEvent(const std::string& name, const EventValues& values) = 0;
};

Analytics& analytics();
void setAnalytics(std::shared_ptr<Analytics> sdk);

// The standard event names the SDK offers the game, as (name scripts use, event name sent).
struct StandardEvent {
    const char* name;
    const char* event;
};
const std::vector<StandardEvent>& standardEvents();

// One JSON object per call, appended and flushed before the call returns:
//   {"call":"debug","on":B} {"call":"init","devKey":K,"appId":A} {"call":"start"}
//   {"call":"event","name":N,"values":{...}}
// The file is <persistent data>/analytics.jsonl unless a path is given; it is opened for each call, so the
// line is on disk when the call returns. A failed write goes to the error log.
class DesktopAnalytics : public Analytics {
public:
    explicit DesktopAnalytics(std::string path = {}) : m_fixedPath(std::move(path)) {}
    void SetDebug(bool on) override;
    void Init(const std::string& devKey, const std::string& appId) override;
    void Start() override;
    void SendEvent(const std::string& name, const EventValues& values) override;
    std::string path() const;

private:
    void write(const std::string& line);

    std::string m_fixedPath;
};

}  // namespace rh::sdk
