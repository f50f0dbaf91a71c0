/*
 * Records analytics calls in a local file, one JSON object per line. Each DesktopAnalytics call
 * builds its line in a fresh buffer, or uses a literal, and hands it to write(), which opens,
 * appends and closes the file. Text from the caller passes through utf8() first, while the fixed
 * keys and call names go in as they are. Calls are logged in the order they arrive, with no state
 * carried from one to the next except the optional fixed path.
 */
#include "platform/sdk/analytics.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/engine/application.h"
#include "platform/engine/log.h"

namespace rh::sdk {

namespace {
// Null until analytics() is first called, and again after setAnalytics(nullptr); the next
// analytics() then makes a desktop instance.
std::shared_ptr<Analytics> g_analytics;

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void key(Writer& w, const char* k) { w.Key(k); }

// The text with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD: the writer
// copies bytes as they are, and a line must stay JSON whatever a script passed.
std::string utf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of the first byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
        // stray continuation byte such as 0x80 matches no pattern and gives 0, which counts as
        // bad.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0 && i + len <= s.size();
        // Keeps the first byte's payload bits; the loop adds six per following byte. C3 A9 gives
        // 3, then 3 << 6 | 0x29 = 0xE9.
        uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; ok && k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            ok = (d >> 6) == 0x2;
            cp = cp << 6 | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin is indexed by length and holds the smallest code point that needs that many bytes.
        // C0 80 decodes to 0, below 0x80, so it is refused.
        ok = ok && cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Skips one byte only, so a good character after a broken start survives: C3 41
            // becomes U+FFFD followed by A.
            ++i;
        }
    }
    return out;
}

void text(Writer& w, const std::string& raw) {
    std::string s = utf8(raw);
    // The explicit length keeps zero bytes inside the text, which the writer escapes.
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()), true);
}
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
    // Append mode keeps earlier lines and creates a missing file; binary mode keeps the line end a
    // single byte on every platform.
    std::FILE* f = std::fopen(where.c_str(), "ab");
    if (!f) {
        engine::Log::Error("analytics: cannot open " + where + ": " + std::strerror(errno));
        return;
    }
    bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size() && std::fputc('\n', f) != EOF;
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the expression so that the file is closed even after a failed write.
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
        // Keys come from the caller too, so they are cleaned like the values. A key added twice is
        // written twice, in the order given.
        std::string name = utf8(k);
        w.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()), true);
        text(w, v);
    }
    w.EndObject();
    w.EndObject();
    write(std::string(buf.GetString(), buf.GetSize()));
}

}  // namespace rh::sdk
