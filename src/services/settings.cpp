/*
 * Keeps one process-wide set of service settings and builds it in layers. The first call of
 * settings() starts from the compiled-in values, then walks the option table and passes each
 * environment variable it finds through set(), the same entry that takes options by name. A new
 * option therefore needs both a table row and a branch in set(). configure() replaces the whole
 * set at once.
 */
#include "services/settings.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "platform/sdk/desktop_ads.h"

namespace rh::services {

namespace {

int port(const std::string& text) {
    size_t used = 0;
    int p = 0;
    try {
        p = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The whole text must be consumed: "25x" stops after 2 of 3 characters and is refused. An
    // empty text passes the length test but still fails, because p stayed 0.
    if (used != text.size() || p < 1 || p > 65535) throw std::invalid_argument("bad SMTP port '" + text + "'");
    return p;
}

std::optional<Settings> g_settings;

}  // namespace

const std::vector<SettingOption>& settingOptions() {
    static const std::vector<SettingOption> kOptions = {
        {"smtp-host", "RH_SMTP_HOST", "HOST", "SMTP relay host for Util.SendEmail"},
        {"smtp-port", "RH_SMTP_PORT", "N", "SMTP relay port (default 25)"},
        {"smtp-ca-file", "RH_SMTP_CA_FILE", "FILE",
         "certificate authorities the relay's certificate is checked against"},
        {"ad-sdk-key", "RH_AD_SDK_KEY", "KEY", "the ad SDK key (MaxSDKMgr.MaxSdkKey)"},
        {"analytics-app-key", "RH_ANALYTICS_APP_KEY", "KEY", "the analytics app key (SDKUtil.appKey)"},
        {"achievement-win", "RH_ACHIEVEMENT_WIN", "ID", "game-service id of the win achievement (GPGSIds.achievement_win)"},
        {"ad-plan", "RH_AD_PLAN", "FILE", "JSON plan of the desktop ad SDK (fills, rewards, closes)"},
    };
    return kOptions;
}

void Settings::set(const std::string& name, const std::string& value) {
    if (name == "smtp-host") {
        smtpHost = value;
    } else if (name == "smtp-port") {
        smtpPort = port(value);
    } else if (name == "smtp-ca-file") {
        smtpCaFile = value;
    } else if (name == "ad-sdk-key") {
        adSdkKey = value;
    } else if (name == "analytics-app-key") {
        analyticsAppKey = value;
    } else if (name == "achievement-win") {
        achievementWin = value;
    } else if (name == "ad-plan") {
        adPlan = value;
    } else {
        throw std::invalid_argument("unknown setting '" + name + "'");
    }
}

Settings Settings::buildDefaults() {
    Settings s;
    s.smtpHost = RH_SMTP_HOST;
    s.smtpPort = RH_SMTP_PORT;
    s.smtpCaFile = RH_SMTP_CA_FILE;
    s.adSdkKey = RH_AD_SDK_KEY;
    s.analyticsAppKey = RH_ANALYTICS_APP_KEY;
    s.achievementWin = RH_ACHIEVEMENT_WIN;
    return s;
}

void Settings::readEnvironment() {
    for (const SettingOption& o : settingOptions()) {
        // A variable that is set but empty still counts as set: it clears a text value, and for
        // the port it throws.
        if (const char* v = std::getenv(o.env)) set(o.name, v);
    }
}

const Settings& settings() {
    if (!g_settings) {
        Settings s = Settings::buildDefaults();
        s.readEnvironment();
        // Stored only after the environment was read in full, so a bad port leaves nothing cached
        // and the next call tries again.
        g_settings = s;
    }
    return *g_settings;
}

void configure(Settings s) {
    if (!s.adPlan.empty()) {
        // The plan is read before g_settings changes, so a throw here keeps the old settings in
        // use.
        if (auto desktop = sdk::desktopAds()) desktop->configureFile(s.adPlan);
    }
    g_settings = std::move(s);
}

}  // namespace rh::services
