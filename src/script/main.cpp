// Main's core: environment creation, script store and module loader, frame step, task queue, pause.
#include "script/main.h"

#include <lua.hpp>

#include "modules/modules.h"
#include "net/network.h"
#include "platform/engine/application.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/graphic.h"
#include "platform/lua/bind.h"
#include "script/evt_mgr.h"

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

namespace {
int readGlobal(lua_State* L) {
    lua_getglobal(L, lua_tostring(L, 1));
    return 1;
}
}  // namespace

void pushGlobal(lua_State* L, const char* name) {
    lua_pushcfunction(L, readGlobal);
    lua_pushstring(L, name);
    lua::pcall(L, 1, 1);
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

namespace {

// The searcher's hold on the store, as a userdata (shared, so the searcher stays valid whatever outlives
// what). Scripts reach it through `debug` with its finalizer: it is type-checked on use, and a finalised
// one loses its metatable, so a second finalizer call does nothing and the searcher no longer takes it.
constexpr const char* kStoreMeta = "rh.script.store";
using StoreHold = std::shared_ptr<ScriptStore>;

StoreHold* toStoreHold(lua_State* L, int index) {
    auto* hold = static_cast<StoreHold*>(luaL_testudata(L, index, kStoreMeta));
    return hold && lua_rawlen(L, index) == sizeof(StoreHold) && *hold ? hold : nullptr;
}

// A searcher of package.searchers: require(name) finds `name` in the script store exactly as given.
// Upvalue 1 is the store's hold.
int storeSearcher(lua_State* L) {
    size_t n = 0;
    const char* name = luaL_checklstring(L, 1, &n);
    StoreHold* store = toStoreHold(L, lua_upvalueindex(1));
    if (!store) {
        lua_pushliteral(L, "no script store");
        return 1;
    }
    const std::shared_ptr<Bytes>* bytes = (*store)->find(std::string(name, n));
    if (!bytes) {
        lua_pushfstring(L, "no script store entry '%s'", name);
        return 1;
    }
    // Compiled from a Lua copy of the bytes: a finalizer run while parsing may replace the store entry.
    lua_pushlstring(L, reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
    size_t len = 0;
    const char* source = lua_tolstring(L, -1, &len);
    if (luaL_loadbufferx(L, source, len, name, "t") != LUA_OK) {
        return lua_error(L);  // a syntax error in the module reaches the require call
    }
    lua_pushvalue(L, 1);
    return 2;
}

int gcStore(lua_State* L) {
    if (StoreHold* hold = toStoreHold(L, 1)) {
        hold->~StoreHold();
        lua_pushnil(L);
        lua_setmetatable(L, 1);
    }
    return 0;
}

}  // namespace

void Main::registerModules() {
    if (!m_lua) return;
    lua_State* L = m_lua->L();
    modules::registerAll(L);
    // Insert the store searcher right after the preload searcher, before the file searchers.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    int searchers = lua_gettop(L);
    lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, searchers));
    for (lua_Integer i = count; i >= 2; --i) {
        lua_rawgeti(L, searchers, i);
        lua_rawseti(L, searchers, i + 1);
    }
    new (lua_newuserdatauv(L, sizeof(StoreHold), 0)) StoreHold(_luas);
    if (luaL_newmetatable(L, kStoreMeta)) {
        lua_pushcfunction(L, gcStore);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, storeSearcher, 1);
    lua_rawseti(L, searchers, 2);
    lua_pop(L, 2);
}

void Main::readFrameFunction() {
    if (!m_lua) return;
    lua_State* L = m_lua->L();
    pushGlobal(L, "SetDeltaTime");
    _setDeltaTime = lua_isfunction(L, -1) ? lua::Function::fromStack(L, -1) : lua::Function();
    lua_pop(L, 1);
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
