#include "platform/sdk/analytics.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cstring>

#include "platform/engine/application.h"
#include "platform/engine/log.h"

namespace rh::sdk {

namespace {
std::shared_ptr<Analytics> g_analytics;

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void key(Writer& w, const char* k) { w.Key(k); }
void text(Writer& w, const std::string& s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }
}  // namespace

Analytics& analytics() {
    if (!g_analytics) g_analytics = std::make_shared<DesktopAnalytics>();
    return *g_analytics;
}

void setAnalytics(std::shared_ptr<Analytics> sdk) { g_analytics = std::move(sdk); }

const std::vector<StandardEvent>& standardEvents() {
    static const std::vector<StandardEvent> kEvents = {
        {"LevelAchieved", "level_achieved"},
        {"CompleteRegistration", "complete_registration"},
        {"Login", "login"},
        {"TutorialCompletion", "tutorial_completion"},
        {"Purchase", "purchase"},
        {"AddPaymentInfo", "add_payment_info"},
        {"InitiatedCheckout", "initiated_checkout"},
        {"ContentView", "content_view"},
        {"AdView", "ad_view"},
        {"AdClick", "ad_click"},
        {"AchievementUnlocked", "achievement_unlocked"},
        {"SpentCredits", "spent_credits"},
        {"Share", "share"},
        {"Invite", "invite"},
        {"Rate", "rate"},
        {"Subscribe", "subscribe"},
        {"StartTrial", "start_trial"},
        {"OpenedFromPushNotification", "opened_from_push_notification"},
    };
    return kEvents;
}

std::string DesktopAnalytics::path() const {
    if (!m_fixedPath.empty()) return m_fixedPath;
    return engine::Application::persistentDataPath() + "/analytics.jsonl";
}

// Opened for each call: a file moved or removed meanwhile (rotated, collected) gets a new one.
void DesktopAnalytics::write(const std::string& line) {
    const std::string where = path();
    std::FILE* f = std::fopen(where.c_str(), "ab");
    if (!f) {
        engine::Log::Error("analytics: cannot open " + where + ": " + std::strerror(errno));
        return;
    }
    bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size() && std::fputc('\n', f) != EOF;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) engine::Log::Error("analytics: cannot write " + where + ": " + std::strerror(errno));
}

void DesktopAnalytics::SetDebug(bool on) {
    rapidjson::StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    key(w, "call");
    w.String("debug");
    key(w, "on");
    w.Bool(on);
    w.EndObject();
    write(std::string(buf.GetString(), buf.GetSize()));
}

void DesktopAnalytics::Init(const std::string& devKey, const std::string& appId) {
    rapidjson::StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    key(w, "call");
    w.String("init");
    key(w, "devKey");
    text(w, devKey);
    key(w, "appId");
    text(w, appId);
    w.EndObject();
    write(std::string(buf.GetString(), buf.GetSize()));
}

void DesktopAnalytics::Start() { write(R"({"call":"start"})"); }

void DesktopAnalytics::SendEvent(const std::string& name, const EventValues& values) {
    rapidjson::StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    key(w, "call");
    w.String("event");
    key(w, "name");
    text(w, name);
    key(w, "values");
    w.StartObject();
    for (const auto& [k, v] : values) {
        w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
        text(w, v);
    }
    w.EndObject();
    w.EndObject();
    write(std::string(buf.GetString(), buf.GetSize()));
}

}  // namespace rh::sdk
