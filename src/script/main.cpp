// Main's core: environment creation, script store and module loader, frame step, task queue, pause.
#include "script/main.h"

#include "modules/modules.h"
#include "net/network.h"
#include "platform/engine/application.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/graphic.h"
#include "platform/lua/bind.h"
#include "script/evt_mgr.h"
#include "script/script_store_bind.h"

namespace rh::script {

using engine::Log;

Main::Main() : _luas(std::make_shared<ScriptStore>()) {}
Main::~Main() = default;

void Main::setStatus(const std::string& text) {
    m_status = text;
    if (auto label = std::dynamic_pointer_cast<engine::ui::Text>(LogText.lock())) label->setText(text);
    if (onStatus) onStatus(text);
}

// ---- engine calls ----------------------------------------------------------------------------------------

void Main::Awake() {
    if (auto settings = gameObject().GetComponent<MainSettings>()) static_cast<MainFields&>(*this) = *settings;
}

void Main::Start() {
    if (!autoStart) return;
    engine::Application::setTargetFrameRate(60);
    // The version gate decides whether GameStart runs; without one the environment is created at once.
    if (startVersionGate) {
        startVersionGate(*this);
    } else {
        GameStart();
    }
}

// The frame step. A script error ends the step where it happens (the engine logs it) and the next frame
// runs normally: an error in the frame function skips the per-frame functions and the task.
void Main::Update() {
    if (_setDeltaTime) _setDeltaTime.call(engine::Time::deltaTime());
    // By index, re-reading the count: a function added during the pass runs in the same pass.
    for (size_t i = 0; i < _updateLuaFunc.size(); ++i) {
        lua::Function f = _updateLuaFunc[i];  // a copy: the call may grow the vector
        f.call();
    }
    if (_isStart) {
        _isStart = false;
        if (!_task.empty()) {
            // The only holder once out of the queue: released after the call, or by unwinding if it fails.
            lua::Function task = std::move(_task.front());
            _task.pop_front();
            task.call();
            task.Release();
        }
    }
}

void Main::OnApplicationPause(bool isPaused) {
    Log::Info(std::string("OnApplicationPause:") + (isPaused ? "True" : "False"));
    if (m_lua) sendToEvtMgr(*m_lua, "OnApplicationPause", isPaused);
}

// ---- GameStart -------------------------------------------------------------------------------------------

void Main::GameStart() {
    setStatus("Start");
    Log::Info("Start----------------------");

    m_lua = std::make_shared<lua::State>();
    m_lua->setPrint([](const std::string& line) { Log::Info(line); });
    // At the end of every frame the collector catches up with what the frame allocated.
    if (engine::Player* player = engine::Player::current()) {
        if (m_collectorHook) player->removeHook(m_collectorHook);
        m_collectorHook = player->addLateHook([weak = std::weak_ptr<lua::State>(m_lua)] {
            if (auto s = weak.lock()) s->stepCollector();
        });
    }
    // Scripts come from the script store and native modules from the host only: no module is searched
    // for on the device's file system (Debian's lpeg.so would otherwise be found before Init).
    m_lua->run("package.path = '' package.cpath = ''", "=host");
    if (registerSurface) registerSurface(*m_lua);
    if (onEnvironment) onEnvironment(*this);  // the log console and analytics receive the environment

    engine::Application::setSleepTimeout(engine::SleepTimeout::NeverSleep);

    // Published in this order; an empty field publishes nil.
    m_lua->setGlobal("Main", ref().lock());
    m_lua->setGlobal("Net", net::NetWork::Instance());
    m_lua->setGlobal("Timer", Timer.lock());
    m_lua->setGlobal("UIAudio", UIAudio.lock());
    m_lua->setGlobal("UIEffectAudio", UIEffectAudio.lock());
    m_lua->setGlobal("UICamera", UICamera.lock());
    if (createPlugin) createPlugin(*this);

    Log::Info("Start----------------------InitializeAsync");
    setStatus("InitializeAsync");
    if (startContent) startContent(*this);
}

// ---- script store and module loader ----------------------------------------------------------------------

void Main::LoadLua(std::shared_ptr<Bytes> data, const std::string& path) {
    _luas->items[path] = data ? std::move(data) : std::make_shared<Bytes>();
}

bool Main::ExistLua(const std::string& path) const { return _luas->find(path) != nullptr; }

std::optional<std::vector<lua::Value>> Main::DoLua(const std::string& path) {
    const std::shared_ptr<Bytes>* entry = _luas->find(path);
    if (!entry || !m_lua) return std::nullopt;
    std::shared_ptr<Bytes> bytes = *entry;  // held: the chunk may replace its own entry while it loads
    return m_lua->run(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path);
}

void Main::registerModules() {
    if (!m_lua) return;
    modules::registerAll(m_lua->L());
    installStoreSearcher(m_lua->L(), _luas);
}

void Main::readFrameFunction() {
    if (m_lua) _setDeltaTime = globalFunction(*m_lua, "SetDeltaTime");
}

// ---- per-frame functions and task queue ------------------------------------------------------------------

void Main::AddUpdate(lua::Function lf) { _updateLuaFunc.push_back(std::move(lf)); }

void Main::AddTask(lua::Function lua, bool autoStart) {
    _task.push_back(std::move(lua));
    if (_task.size() == 1) _isStart = autoStart;
}

void Main::NextTask() { _isStart = true; }

void Main::ClearTask() {
    for (auto& f : _task) f.Release();
    _task.clear();
}

void Main::LoginApple(const lua::Function&) {}

}  // namespace rh::script
