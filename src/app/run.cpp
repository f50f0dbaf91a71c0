#include "app/run.h"

#include <cstdio>
#include <filesystem>

#include "app/console_report.h"
#include "app/templates.h"
#include "boot/entry.h"
#include "platform/content/content_system.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "script/data_asset.h"
#include "script/main.h"

namespace rh::app {

namespace {
const char* kRootTemplate = "Assets/Games/Initialize/RootPrefab/Root.prefab";
}

std::string defaultContentUrl() { return std::string("file://") + RH_DEMO_SITE; }

int runGame(const RunOptions& o) {
    if (!o.dataDir.empty()) engine::Application::setPersistentDataPath(o.dataDir);
    if (!o.appVersion.empty()) engine::Application::setVersion(o.appVersion);
    const std::string contentUrl = o.contentUrl.empty() ? defaultContentUrl() : o.contentUrl;
    const std::string hostUrl = o.hostUrl.empty() ? contentUrl : o.hostUrl;

    ConsoleReport report(stdout, ConsoleReport::isTerminal(stdout));  // outlives the player and Main
    engine::Player player;
    registerTemplateTypes(content::ComponentRegistry::global());
    content::ContentSystem content(contentUrl,
                                   std::filesystem::path(engine::Application::persistentDataPath()) / "content");
    script::registerContentTypes(content);

    auto entryObject = engine::GameObject::Create("Entry");
    auto entry = std::make_shared<boot::Entry>();
    entry->_rootPrefab = kRootTemplate;
    entry->content = &content;
    entry->onMain = [hostUrl, &report, &player](script::Main& main) {
        main.contentHost = hostUrl;
        report.watch(main, player);  // status lines and the download's progress
        configureStart(main);
    };
    entryObject->AddComponent(entry);  // wakes Entry, which starts the game

    // 60 frames per second of wall time, or the given number of frames as fast as they go.
    player.Run(o.seconds, o.frames, o.frames == 0);
    engine::Object::DestroyImmediate(entryObject);
    player.UnloadScene();
    return 0;
}

}  // namespace rh::app
