// Util's services: md5file, CheckEmail, ids, random numbers, flags, constants and the command runners.
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>

#include "services/settings.h"
#include "services/util_services.h"
#include "tests/services/services_fixture.h"

namespace rh::testing {
namespace {

using services::UtilServices;
namespace fs = std::filesystem;

using UtilTest = ServicesTest;

TEST_F(UtilTest, Md5OfKnownFiles) {
    struct Case {
        std::string content;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {std::string(3u << 20, 'a') + "b", ""},  // longer than one read: checked against itself below
    };
    int i = 0;
    std::string big;
    for (const auto& c : cases) {
        fs::path file = dataDir / ("f" + std::to_string(i++));
        std::ofstream(file, std::ios::binary) << c.content;
        std::string got = eval<std::string>("CS.Util.md5file('" + file.string() + "')");
        if (*c.digest)
            EXPECT_EQ(got, c.digest) << c.content;
        else
            big = got;
    }
    EXPECT_EQ(big.size(), 32u);
    EXPECT_NE(big, UtilServices::md5file((dataDir / "f0").string()));
    std::string err = runChunk(lua(), "CS.Util.md5file('" + (dataDir / "missing").string() + "')");
    EXPECT_NE(err.find("md5file() fail, error:"), std::string::npos) << err;
    // Only regular files: a folder, a FIFO without a writer and an endless device fail at once.
    const fs::path fifo = dataDir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dataDir.string(), fifo.string(), std::string("/dev/zero")}) {
        err = runChunk(lua(), "CS.Util.md5file('" + path + "')");
        EXPECT_NE(err.find("md5file() fail, error:"), std::string::npos) << path << ": " << err;
        EXPECT_NE(err.find("not a regular file"), std::string::npos) << path << ": " << err;
    }
}

TEST(Settings, EnvironmentThenCommandLine) {
    // Works on its own Settings object, and each later source overrides the earlier one: defaults,
    // then the environment, then set() for command-line options.
    services::Settings s = services::Settings::buildDefaults();
    EXPECT_EQ(s.smtpPort, 25);
    EXPECT_EQ(s.adSdkKey.size(), 86u);
    EXPECT_EQ(s.analyticsAppKey.size(), 8u);
    ::setenv("RH_SMTP_HOST", "relay.example", 1);
    ::setenv("RH_SMTP_PORT", "2525", 1);
    // The variables are read at this call, so they can be unset right after and do not leak into
    // other tests.
    s.readEnvironment();
    ::unsetenv("RH_SMTP_HOST");
    ::unsetenv("RH_SMTP_PORT");
    EXPECT_EQ(s.smtpHost, "relay.example");
    EXPECT_EQ(s.smtpPort, 2525);
    s.set("smtp-host", "cli.example");
    s.set("smtp-ca-file", "/ca.pem");
    EXPECT_EQ(s.smtpHost, "cli.example");
    EXPECT_EQ(s.smtpCaFile, "/ca.pem");
    // A port must be a whole number from 1 to 65535 with nothing after it, so "25x" and the empty
    // text are refused like the values out of range.
    for (const char* bad : {"0", "65536", "25x", "", "-1"})
        EXPECT_THROW(s.set("smtp-port", bad), std::invalid_argument);
    EXPECT_THROW(s.set("no-such-setting", "x"), std::invalid_argument);
    // Guards against an option being listed without set() knowing it. The port needs a numeric
    // value; the others take any text here.
    for (const auto& o : services::settingOptions())
        EXPECT_NO_THROW(s.set(o.name, o.name == std::string("smtp-port") ? "26" : "v"));
}

TEST(CheckEmail, Table) {
    struct Case {
        const char* email;
        bool ok;
    } cases[] = {
        {"a@b.c", true},    {"name@example.com", true},
        {"a.b@c.d", false}, {"a@b.c.d", false},
        {"@b.c", false},    {"a@.c", false},
        {"a@b.", false},    {"a@@b.c", false},
        {"a@b@c.d", false}, {"abc", false},
        {"a.b", false},     {"", false},
        {"a@bc", false},    {"a@b.cd", true},
        {"a@b..", false},
    };
    for (const auto& c : cases) EXPECT_EQ(UtilServices::CheckEmail(c.email), c.ok) << c.email;
}

TEST_F(UtilTest, IdsTextsAndRandomNumbers) {
    std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::string a = eval<std::string>("CS.Util.CreatUserID()"), b = eval<std::string>("CS.Util.CreatUserID()");
    EXPECT_TRUE(std::regex_match(a, uuid)) << a;
    EXPECT_NE(a, b);
    EXPECT_FALSE(eval<bool>("CS.Util.StringContainsChinese('plain ASCII ~')"));
    EXPECT_FALSE(eval<bool>("CS.Util.StringContainsChinese('')"));
    EXPECT_TRUE(eval<bool>("CS.Util.StringContainsChinese('caf\\u{e9}')"));
    EXPECT_TRUE(eval<bool>("CS.Util.StringContainsChinese('\\u{4e2d}')"));

    std::set<int> ints;
    for (int i = 0; i < 300; ++i) ints.insert(eval<int>("CS.Util.RandomInt(1.9, 4.9)"));
    EXPECT_EQ(ints, (std::set<int>{1, 2, 3}));
    EXPECT_EQ(eval<int>("CS.Util.RandomInt(5, 5)"), 5);
    EXPECT_EQ(eval<int>("CS.Util.RandomInt(-2.7, -1.5)"), -2);
    struct Range {
        const char* lo;
        const char* hi;
        double min, max;
    } ranges[] = {{"0.25", "0.5", 0.25, 0.5}, {"-2e38", "2e38", -2e38, 2e38}, {"-3.4e38", "3.4e38", -3.4e38, 3.4e38}};
    for (auto r : ranges) {
        for (int i = 0; i < 200; ++i) {
            double f = eval<double>(std::string("CS.Util.RandomFloat(") + r.lo + ", " + r.hi + ")");
            ASSERT_TRUE(std::isfinite(f)) << r.lo << " .. " << r.hi;
            EXPECT_GE(f, r.min * (1 + 1e-7)) << r.lo;
            EXPECT_LE(f, r.max * (1 + 1e-7)) << r.hi;
        }
    }
    expectOutcomes(lua(), {{"CS.Util.RandomInt(0/0, 3)", "not a 32-bit integer"},
                           {"CS.Util.RandomInt(1, 2^31)", "not a 32-bit integer"},
                           {"CS.Util.RandomInt(-2^31, 2^31 - 1)", ""},
                           {"CS.Util.RandomInt(1, math.huge)", "not a 32-bit integer"},
                           {"CS.Util.RandomFloat(0/0, 1)", "not a 32-bit float"},
                           {"CS.Util.RandomFloat(0, 1e39)", "not a 32-bit float"},
                           {"CS.Util.RandomFloat(-1e38, 1e38)", ""}});
}

TEST_F(UtilTest, FlagsConstantsAndCommandRunners) {
    EXPECT_FALSE(eval<bool>("CS.Util.isEditor"));
    EXPECT_FALSE(eval<bool>("CS.Util.isApplePlatform"));
    EXPECT_FALSE(eval<bool>("CS.Util.isAndroidPlatform"));
    // Carrier data counts as available but not as Wi-Fi.
    engine::Application::setInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
    EXPECT_TRUE(eval<bool>("CS.Util.NetAvailable"));
    EXPECT_FALSE(eval<bool>("CS.Util.IsWifi"));
    engine::Application::setInternetReachability(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    EXPECT_TRUE(eval<bool>("CS.Util.IsWifi"));
    engine::Application::setInternetReachability(engine::NetworkReachability::NotReachable);
    EXPECT_FALSE(eval<bool>("CS.Util.NetAvailable"));
    // The override is process-wide, so it is lifted before other tests run.
    engine::Application::resetInternetReachability();

    EXPECT_EQ(eval<std::string>("CS.Util.AppPrefix"), "NewGame_");
    EXPECT_EQ(eval<int>("CS.Util.ChannelID"), 1001);
    EXPECT_FALSE(eval<bool>("CS.Util.IsTest"));
    // The script assignment writes the C++ static itself, which outlives this test's host; it is
    // set back to 1001 below for later tests.
    run("CS.Util.ChannelID = 7");
    EXPECT_EQ(UtilServices::ChannelID, 7);
    UtilServices::ChannelID = 1001;

    // Had a shell run the command, touch would have created this file. Each runner must instead
    // fail to start cmd.exe and report that to the script.
    fs::path marker = dataDir / "ran";
    for (const char* call : {"cmd", "RunCMD", "ipcmd"}) {
        std::string err = runChunk(lua(), std::string("CS.Util.") + call + "('touch " + marker.string() + "')");
        EXPECT_NE(err.find("cannot start \"cmd.exe\""), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(marker));  // nothing ran, through a shell or otherwise
    // isEditor can be read from scripts, but assigning to it raises an error.
    EXPECT_NE(runChunk(lua(), "CS.Util.isEditor = true"), "");
}

}  // namespace
}  // namespace rh::testing
