// Start-up: from Entry to the entry script for a bundle of 500 script items of 2 KB each (download from a
// file:// site into an empty cache, verification, unpacking, the store, and the entry script requiring
// every item; the version gate and update labels are left out), against the plain `lua` interpreter loading the same
// 500 files from disk with dofile in a fresh Lua state: milliseconds for both and the ratio (goal <= 1.1).
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/templates.h"
#include "bench/support/report.h"
#include "boot/entry.h"
#include "platform/content/content_system.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "script/data_asset.h"
#include "platform/lua/state.h"
#include "script/main.h"
#include "surface/surface.h"
#include "tools/reelpack/pack.h"

namespace fs = std::filesystem;
using namespace rh;
using Clock = std::chrono::steady_clock;

namespace {

const int kItems = rh::bench::sized(500, 20);
const int kRuns = rh::bench::runs(7);

void write(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

// A module of about 2 KB: a table of small functions and data, like a game script.
std::string module(int i) {
    std::string s = "-- item " + std::to_string(i) + "\nlocal M = { id = " + std::to_string(i) + " }\n";
    int f = 0;
    while (s.size() < 2000) {
        s += "function M.f" + std::to_string(f) + "(a, b)\n  local t = { a, b, " + std::to_string(f) +
             " }\n  return t[1] + t[2] * " + std::to_string(f) + "\nend\n";
        ++f;
    }
    return s + "return M\n";
}

std::string itemKey(int i) { return "Assets/Games/SuperRes/Lua/Item" + std::to_string(i) + ".lua"; }

void makeContent(const fs::path& src) {
    std::string entry = "local n = 0\n";
    for (int i = 0; i < kItems; ++i) {
        write(src / itemKey(i), module(i));
        entry += "n = n + require('" + itemKey(i) + "').id\n";
    }
    entry += "BenchSum = n\n";
    write(src / "Assets/Games/SuperRes/Lua/EntryPoint.lua", entry);
    write(src / "Assets/Games/Initialize/Root.prefab", R"({"root": {"name": "Root"}})");
    write(src / "Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab", R"({"root": {"name": "UIRoot"}})");
    write(src / "reelpack.json", R"({"bundles": [
        {"name": "initialize", "labels": ["Initialize"], "paths": ["Assets/Games/Initialize"]},
        {"name": "superres", "labels": ["SuperRes"], "paths": ["Assets/Games/SuperRes"]},
        {"name": "commonres", "labels": ["CommonRes"], "paths": ["Assets/Games/CommonRes"]}]})");
}

// One start from Entry into an empty cache; returns milliseconds until the entry script has run.
double hostStart(const fs::path& site, const fs::path& cache) {
    fs::remove_all(cache);
    engine::Player player;
    app::registerTemplateTypes(content::ComponentRegistry::global());
    content::ContentSystem cs("file://" + site.string(), cache);
    script::registerContentTypes(cs);
    bool started = false;  // Init's last step clears the status text after the entry script ran
    auto entry = std::make_shared<boot::Entry>();
    entry->_rootPrefab = "Assets/Games/Initialize/Root.prefab";
    entry->content = &cs;
    entry->onMain = [&](script::Main& m) {
        m.registerSurface = surface::registerSurface;  // the script surface, as the runner hands it over
        // Straight from GameStart to Init: the version gate and the update labels are not part of this
        // measure (they are two small text fetches from the content host).
        m.startContent = [](script::Main& main) {
            engine::Ref<script::Main> self = main.ref();
            main.content->initialize().Completed([self](engine::Op<void>&) {
                if (auto* mm = self.get()) mm->StartRoutine(mm->Init());
            });
        };
        m.onStatus = [&](const std::string& text) {
            if (text.empty() && m.ExistLua(itemKey(kItems - 1))) started = true;
        };
    };
    auto t0 = Clock::now();
    engine::GameObject::Create("Entry")->AddComponent(entry);
    while (!started) {
        player.Step(1.0f / 60.0f);
        if (Clock::now() - t0 > std::chrono::seconds(30)) {
            std::fprintf(stderr, "bench_startup: the entry script did not run\n");
            std::exit(1);
        }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The same loading in plain Lua: a fresh state with the standard libraries runs the dofile loop.
double runLua(const std::string& code) {
    auto t0 = Clock::now();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, code.c_str()) != LUA_OK) {
        std::fprintf(stderr, "bench_startup: plain Lua failed: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    lua_close(L);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Part of the host's fixed cost: a fresh state with the whole script surface registered into it.
double surfaceOnly() {
    auto t0 = Clock::now();
    {
        lua::State state;
        surface::registerSurface(state);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    engine::Log::setStdout(false);
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / ("rh_bench_startup_" + std::to_string(rd()));
    makeContent(dir / "src");
    rh::reelpack::pack(dir / "src", dir / "site");

    std::vector<double> ours, lua, surface;
    std::string load = "local n = 0 for i = 0, " + std::to_string(kItems - 1) + " do n = n + dofile('" +
                       (dir / "src").string() + "/Assets/Games/SuperRes/Lua/Item' .. i .. '.lua').id end";
    for (int r = 0; r < kRuns; ++r) {
        ours.push_back(hostStart(dir / "site", dir / "cache"));
        lua.push_back(runLua(load));
        surface.push_back(surfaceOnly());
    }
    fs::remove_all(dir);

    double o = median(ours);
    double l = median(lua);
    rh::bench::figure("startup", "Entry to the entry script, 500 items, against dofile", o, l, "ms", 1.1);
    rh::bench::info("startup", "of which the script surface into a fresh state", median(surface), "ms");
    return rh::bench::finish();
}
