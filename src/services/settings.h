// The platform services' settings: build defaults (CMake cache variables), replaced by the environment,
// replaced by the command line (the options of settingOptions(), which reelhost run and exec take).
// Secrets among them (the ad SDK key) are never logged.
#pragma once

#include <string>
#include <vector>

namespace rh::services {

struct Settings {
    std::string smtpHost;
    int smtpPort = 25;
    std::string smtpCaFile;  // empty: the system's certificate authorities
    std::string adSdkKey;
    std::string analyticsAppKey;
    std::string achievementWin;  // the game-service id of the "win" achievement (GPGSIds.achievement_win)
    std::string adPlan;  // a desktop ad plan file (empty: the built-in plan)
    long smtpConnectTimeoutSeconds = 15;
    long smtpTimeoutSeconds = 60;

    static Settings buildDefaults();
    // Replaces each value whose environment variable is set; throws std::invalid_argument for a bad port.
    void readEnvironment();
    // Sets the value of the command-line option `name` (without dashes); throws std::invalid_argument for
    // an unknown name or a bad port.
    void set(const std::string& name, const std::string& value);
};

// One setting as the command line and the environment name it.
struct SettingOption {
    const char* name;   // command-line option without the dashes: "smtp-host"
    const char* env;    // environment variable: "RH_SMTP_HOST"
    const char* value;  // placeholder of the value
    const char* help;
};
const std::vector<SettingOption>& settingOptions();

// The settings in use (build defaults with the environment until configure() is called).
const Settings& settings();
// Puts `s` in use; an ad plan file is read into the desktop ad SDK at once (std::runtime_error when it
// cannot be read or is not a plan; nothing changes then).
void configure(Settings s);

}  // namespace rh::services
