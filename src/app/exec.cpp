#include "app/exec.h"

#include "app/display.h"

#include <fstream>
#include <iterator>

#include "app/display.h"
#include "app/frame_loop.h"
#include "app/templates.h"
#include "components/timer_manager.h"
#include "diag/diag_templates.h"
#include "diag/test_log.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_system.h"
#include "platform/lua/error.h"
#include "script/main.h"
#include "services/max_sdk_mgr.h"
#include "services/services.h"
#include "surface/surface.h"

namespace rh::app {

using engine::Log;

std::shared_ptr<script::Main> buildDefaultRoot() {
    auto root = engine::GameObject::Create("Root", true);
    root->DontDestroyOnLoad();
    auto main = root->AddComponent<script::Main>();
    main->autoStart = false;
    main->registerSurface = surface::registerSurface;

    // The timer service (Main.Timer, published as "Timer" by GameStart) and a canvas with an event system.
    auto timer = engine::GameObject::Create("Timer");
    timer->transform().SetParent(&root->transform(), false);
    main->Timer = std::static_pointer_cast<engine::Component>(timer->AddComponent<components::TimerManager>());

    auto canvas = engine::GameObject::Create("Canvas", true);
    canvas->transform().SetParent(&root->transform(), false);
    auto c = canvas->AddComponent<engine::ui::Canvas>();
    canvas->AddComponent<engine::ui::CanvasScaler>();
    canvas->AddComponent<engine::ui::EventSystem>();
    c->refresh();
    main->Canvas = std::static_pointer_cast<engine::Component>(c);

    services::install(*main);                   // the analytics set-up and the plugin object in GameStart
    root->AddComponent<services::MaxSDKMgr>();  // the ad manager's retry pass
    // The log console (Main.UILog), which receives the environment when GameStart creates it.
    main->UILog = std::shared_ptr<engine::Component>(diag::buildConsole(root->transform()));
    joinConsole(*main);
    return main;
}

int runExec(const ExecOptions& o) {
    if (o.display.window) {
        if (std::string why = windowUnavailable(); !why.empty()) {
            std::fprintf(stderr, "reelhost exec: --window needs a display: %s\n", why.c_str());
            return 1;
        }
    }
    engine::Application::setEnding(false);
    if (!o.dataDir.empty()) engine::Application::setPersistentDataPath(o.dataDir);
    engine::Player player;
    auto main = buildDefaultRoot();

    std::ifstream in(o.file, std::ios::binary);
    if (!in) {
        Log::Error("cannot read " + o.file);
        return 1;
    }
    auto bytes = std::make_shared<script::Bytes>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

    // As the start-up does it: the environment and its globals, the module loader and native modules, then
    // the script as a chunk from the store, then the frame function.
    main->GameStart();
    main->registerModules();
    main->LoadLua(bytes, o.file);
    try {
        main->DoLua(o.file);
        main->readFrameFunction();
    } catch (const lua::ScriptError& e) {
        Log::Error(e.what());
        return 1;
    }

    LoopOptions loop;
    loop.frames = o.frames;
    loop.dt = o.dt;
    loop.realtime = o.realtime;
    installStopSignals();
    Display display(player, o.display);
    if (loop.frames > 0) runFrames(player, loop);
    const bool shown = display.finish();
    engine::Application::setEnding(true);  // the player's teardown below is the app's end
    return shown ? 0 : 1;
}

}  // namespace rh::app
