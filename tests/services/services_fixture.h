// A fresh host per test with its own persistent-data folder, a fresh desktop ad SDK and the ad manager's
// class state as at class initialisation; EvtMgr.Send records its calls in the Lua table `sent`.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/engine/application.h"
#include "platform/engine/prefs.h"
#include "platform/sdk/desktop_ads.h"
#include "services/max_sdk_mgr.h"
#include "tests/script/host_fixture.h"

namespace rh::testing {

class ServicesTest : public HostTest {
protected:
    void SetUp() override {
        dataDir =
            std::filesystem::temp_directory_path() / ("rh_services_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dataDir);
        engine::Application::setPersistentDataPath(dataDir.string());
        engine::Prefs::DeleteAll();
        ads = std::make_shared<sdk::DesktopAdSdk>();
        sdk::setAds(ads);
        services::MaxSDKMgr::resetClass();
        HostTest::SetUp();
        run(R"(sent = {}
               EvtMgr = {Send = function(name, args)
                 local t = {name}
                 for i = 0, args.Count - 1 do t[#t + 1] = tostring(args[i]) end
                 sent[#sent + 1] = table.concat(t, "|")
               end})");
    }
    void TearDown() override {
        HostTest::TearDown();
        std::filesystem::remove_all(dataDir);
    }
    // The recorded EvtMgr.Send calls, "name|arg0|arg1...", and forgets them.
    std::vector<std::string> sent() {
        auto r = lua().run("local s = sent; sent = {}; return table.concat(s, '\\n')", "=sent");
        std::string all = lua::Conv<std::string>::get(L(), (r[0].push(L()), -1), 1);
        lua_pop(L(), 1);
        std::vector<std::string> out;
        size_t start = 0;
        while (!all.empty() && start <= all.size()) {
            size_t nl = all.find('\n', start);
            out.push_back(all.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        return out;
    }

    std::filesystem::path dataDir;
    std::shared_ptr<sdk::DesktopAdSdk> ads;
};

}  // namespace rh::testing
