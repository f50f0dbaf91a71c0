// The widgets against the same work written otherwise, side by side in one run:
//   (a) a frame of five reels of 7 cells spinning and stopping and 20 counters counting, done by SlotRoll
//       and NumberAnimation, against the same rules written in plain Lua over the same engine objects
//       (goal: ratio <= 0.5);
//   (b) grouping 1,000,000 amounts with the plain-label conversion (Util.TextConvertNum's text) against
//       snprintf plus grouping by hand in C (goal: ratio <= 2).
// Both sides of (a) run the same driver script (start all reels, stop them one by one, give the counters
// new targets) and the same item callback; both sides of (b) start from the same int64 amounts.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/medians.h"
#include "components/components_bind.h"
#include "platform/engine/animation_curve_bind.h"
#include "platform/engine/engine_bind.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/ui_bind.h"
#include "platform/lua/bind.h"
#include "widgets/number_animation.h"
#include "widgets/number_format.h"
#include "widgets/slot_roll.h"
#include "widgets/widgets_bind.h"

namespace {

using namespace rh;

// The driver stops reel i at cycle frame 40 + 5 i, so five reels stop at frames 45, 50, 55, 60 and
// 65 and have the rest of the cycle to settle. The cycle counter runs from 0 to 99, so a twelfth
// reel, due at frame 100, would never be told to stop.
constexpr int kReels = 5;
// Each counter gets its own target from the driver's formula: on frame 1 counter 1 gets 7919 +
// 104729 = 112648, and on frame 101 it gets 799819 + 104729 = 904548.
constexpr int kCounters = 20;
// In the Lua rules this step moves a reel at full speed by 3000 / 60 = 50 units, a quarter of a
// 200-unit cell. A counter lasting 1 s ends on its 59th step (59 / 60 passes 0.98), well before
// the next targets arrive.
constexpr float kDt = 1.0f / 60.0f;

// Runs every frame on both sides: a 100-frame cycle that starts the reels and gives the counters new
// targets at frame 1 and stops reel i at frame 40 + 5 i.
const char* kDriver = R"(
fills = 0
function fill(cell, n) fills = fills + 1 end
local frame = 0
function drive(start, stop, count)
    frame = frame + 1
    local f = frame % 100
    if f == 1 then
        for i = 1, #reels do start(reels[i]) end
        for i = 1, #counters do count(counters[i], (frame * 7919 + i * 104729) % 1000000) end
    end
    for i = 1, #reels do
        if f == 40 + 5 * i then stop(reels[i]) end
    end
end
)";

// The reel and counter rules in plain Lua, writing the same engine objects.
const char* kLuaWidgets = R"(
local V3 = CS.Engine.Vector3
local function wrap(r)
    local W, pitch, n, pos = r.W, r.h + r.s, r.n, r.pos
    for i = 1, n do
        local y = pos[i]
        local moved = false
        if y < -W and r.dir < 0 then pos[i] = pos[r.last] + pitch; moved = true
        elseif y > W and r.dir > 0 then pos[i] = pos[r.last] - pitch; moved = true end
        if moved then
            r.last = i
            fill(r.cells[i], -r.upd)
            if r.upd >= 1 and r.upd <= n then r.upd = (r.upd == n) and 0 or r.upd + 1 end
        end
        r.cells[i].localPosition = V3(0, pos[i], 0)
    end
end
function makeReel(cells, H, h, curve)
    local r = {cells = cells, n = #cells, pos = {}, ping = {}, H = H, h = h, s = 0, speed = -3000, spring = 30,
               lastTime = 0.3, last = 1, upd = 0, dir = -1, rollTime = 0, rolling = false, ending = false,
               epp = 0, alld = 0, endSpeed = 0, curve = curve}
    r.W = (H + h) * 0.5
    for k = 1, r.n do
        local y = (H / h * 0.5 - 0.5) * h - h * (k - 1)
        r.pos[k] = y; r.ping[k] = y
        cells[k].localPosition = V3(0, y, 0)
        fill(cells[k], k)
    end
    wrap(r)
    return r
end
function startReel(r)
    if r.rolling then return false end
    r.upd = 0; r.rollTime = 0; r.rolling = true; r.ending = false
    return true
end
function stopReel(r)
    if not r.rolling or r.ending then return false end
    r.rollTime = 0
    local y = r.pos[r.last]
    local dist = r.dir < 1 and math.abs(y + r.W) or math.abs(y - r.W)
    r.epp = 2 * r.spring + 20; r.alld = dist + 20; r.endSpeed = r.alld / r.lastTime; r.ending = true
    return true
end
local function stepReel(r, dt)
    if not r.rolling then return end
    local n, pos, ping, dir = r.n, r.pos, r.ping, r.dir
    local bounce = r.spring + 20
    if not r.ending then
        local f = r.curve:Evaluate(r.rollTime)
        if f >= 1 then
            for i = 1, n do pos[i] = pos[i] + dt * r.speed end
        else
            r.rollTime = r.rollTime + dt
            local g = r.curve:Evaluate(r.rollTime)
            for i = 1, n do pos[i] = pos[i] + dt * g * r.speed end
        end
        wrap(r)
    elseif r.alld > 0 then
        if r.upd == 0 then r.upd = 1 end
        local d = math.min(dt * r.endSpeed, r.alld)
        r.alld = r.alld - d
        for i = 1, n do pos[i] = pos[i] + d * dir; ping[i] = pos[i] end
        wrap(r)
    elseif r.epp > bounce then
        local d = math.min(dt * r.endSpeed, r.epp - bounce)
        r.epp = r.epp - d
        for i = 1, n do ping[i] = ping[i] + d * dir; r.cells[i].localPosition = V3(0, ping[i], 0) end
    elseif r.epp > 0 then
        local d = math.min(dt * r.endSpeed, r.epp)
        r.epp = r.epp - d
        for i = 1, n do ping[i] = ping[i] - d * dir; r.cells[i].localPosition = V3(0, ping[i], 0) end
    else
        r.rolling = false; r.ending = false
        for i = 1, n do pos[i] = pos[i] + 20 end
        wrap(r)
    end
end
function makeCounter(text) text.text = ""; return {text = text, target = 0, from = 0, play = false, dur = 1, cur = 0} end
function countTo(c, n)
    if c.text.text == "" then c.target = n; c.from = n; c.text.text = tostring(n); return end
    if n == c.target then return end
    c.from = c.target; c.target = n; c.cur = 0; c.play = true
end
local function stepCounter(c, dt)
    if not c.play or not (c.cur < c.dur) then return end
    c.cur = c.cur + dt
    local t = c.cur / c.dur
    if t >= 0.98 then
        c.play = false; c.from = c.target; c.text.text = tostring(c.target)
    else
        local v = math.tointeger(math.floor(t * c.target)) + math.tointeger(math.floor((1 - t) * c.from))
        c.text.text = tostring(v)
    end
end
function luaFrame()
    drive(startReel, stopReel, countTo)
    local dt = CS.Engine.Time.deltaTime
    for i = 1, #reels do stepReel(reels[i], dt) end
    for i = 1, #counters do stepCounter(counters[i], dt) end
end
function hostFrame()
    drive(function(r) r:StartRoll(nil) end, function(r) r:EndRoll(nil) end,
          function(c, n) c:SetTargetNumber(n) end)
end
)";

// Members are destroyed in reverse order: the canvas handle, then the player, then the Lua state.
// Keep the state first, because scene objects are handed Lua functions, such as the frame
// function, and must not outlive it.
struct Scene {
    lua::State lua;
    engine::Player player;
    std::shared_ptr<engine::GameObject> canvas;

    // Both sides bind the same modules and load both scripts; the flag decides only what goes into
    // the reels and counters tables and which function runs each frame.
    explicit Scene(bool host) {
        engine::Log::setStdout(false);
        lua::bindEngine(lua);
        lua::bindUi(lua);
        lua::bindAnimationCurve(lua);
        components::bindComponents(lua);
        widgets::bindWidgets(lua);
        lua.run(kDriver, "=driver");
        // This chunk reads CS.Engine.Vector3 while it loads, so the engine must be bound by now.
        // Its uses of drive, fill, reels and counters are looked up only when its functions run.
        lua.run(kLuaWidgets, "=widgets");
        canvas = engine::GameObject::Create("Canvas", true);
        canvas->AddComponent<engine::ui::Canvas>();
        // The setup chunks below append to these tables and the driver walks them by length, so
        // they must exist before the loops. The curve rises from 0 to 1 over 0.2 s, about 12
        // frames of acceleration at kDt.
        lua.run("reels = {}; counters = {}; curve = CS.Engine.AnimationCurve.Linear(0, 0, 0.2, 1)", "=setup");
        for (int i = 0; i < kReels; ++i) {
            auto reel = rect("Reel" + std::to_string(i), 200, 1000, &canvas->transform());  // 1000 / 200 + 2 = 7 cells
            // The mould is a template, not a visible cell: it hangs under the canvas beside the
            // reel and stays inactive, and the plain Lua branch switches on each copy it makes.
            auto mould = rect("Cell", 200, 200, &canvas->transform());
            mould->SetActive(false);
            // These globals only carry objects into the next chunk and are overwritten on the
            // following pass; what has to last is kept in the reels table.
            lua.setGlobal("reelGo", reel);
            lua.setGlobal("mould", mould);
            if (host) {
                auto roll = reel->AddComponent<widgets::SlotRoll>();
                lua.setGlobal("roll", roll);
                // The curve is set before Init, and the callback is the driver's global fill, so
                // both kinds of reel add to the same count.
                lua.run("roll.Startcurve = curve; roll:Init(fill, mould); reels[#reels + 1] = roll", "=setup");
            } else {
                // The same cells the mould form makes, handed to the Lua reel.
                lua.run(
                    "local cells = {}\n"
                    "for c = 0, 6 do\n"
                    "  local go = CS.Engine.Object.Instantiate(mould, reelGo.transform)\n"
                    "  go:SetActive(true); cells[#cells + 1] = go.transform\n"
                    "end\n"
                    "reels[#reels + 1] = makeReel(cells, 1000, 200, curve)",
                    "=setup");
            }
        }
        for (int i = 0; i < kCounters; ++i) {
            auto go = rect("Counter" + std::to_string(i), 200, 40, &canvas->transform());
            // The text sits on the same object as the host counter added below, which is never
            // handed it explicitly; the Lua counter receives it as an argument.
            auto text = go->AddComponent<engine::ui::Text>();
            lua.setGlobal("text", text);
            if (host) {
                lua.setGlobal("counter", go->AddComponent<widgets::NumberAnimation>());
                lua.run("counters[#counters + 1] = counter", "=setup");
            } else {
                // makeCounter empties the text, and countTo takes an empty text to mean that no
                // number has been shown yet. The first target is therefore written at once, and
                // only later ones are animated.
                lua.run("counters[#counters + 1] = makeCounter(text)", "=setup");
            }
        }
        lua.setGlobal("canvasGo", canvas);
        // One update function drives the whole scene on either side. luaFrame runs the driver and
        // then steps each reel and counter itself, while hostFrame only passes on the driver's
        // commands and leaves the stepping to the components.
        lua.run(
            std::string("canvasGo:AddComponent(CS.LuaUpdate):AddUpdateFunc(") + (host ? "hostFrame" : "luaFrame") + ")",
            "=setup");
    }
    // Makes an object of the given size under the parent. The cast is to a reference, so an object
    // without a RectTransform throws std::bad_cast instead of going on with a null pointer.
    static std::shared_ptr<engine::GameObject> rect(const std::string& name, float w, float h,
                                                    engine::Transform* parent) {
        auto go = engine::GameObject::Create(name, true);
        go->transform().SetParent(parent, false);
        dynamic_cast<engine::RectTransform&>(go->transform()).setSizeDelta({w, h});
        return go;
    }
};

// Builds a fresh scene on every call, so the driver's frame number and the fills count start from
// zero for each run.
void frames(benchmark::State& state, bool host) {
    Scene scene(host);
    // One step is taken before timing, which keeps the driver's first frame, with its reel starts
    // and first counter values, out of the measurement.
    scene.player.Step(kDt);
    // Frames cost different amounts in different phases of the 100-frame cycle, so the mean is
    // representative only when the run spans many cycles.
    for (auto _ : state) scene.player.Step(kDt);
    state.SetItemsProcessed(state.iterations());
    // Item callbacks made: the same per frame on both sides when both do the same work.
    lua_State* L = scene.lua.L();
    // This is a running total that also holds calls made during setup (makeReel fills 5 x 7 = 35
    // cells) and in the untimed step. The library may choose different iteration counts for the
    // two sides, so compare it per frame, not as it stands.
    lua_getglobal(L, "fills");
    state.counters["fills"] = static_cast<double>(lua_tointeger(L, -1));
    lua_pop(L, 1);
}

// ---- (b) formatting

std::vector<int64_t> amounts() {
    // The fixed seed gives both formatting benchmarks the same amounts in the same order.
    std::mt19937_64 rng(42);
    // About nine in ten of these have the full 12 digits, so the usual result has three commas and
    // 15 characters.
    std::uniform_int_distribution<int64_t> d(0, 999'999'999'999);
    std::vector<int64_t> v(static_cast<std::size_t>(rh::bench::sized(1'000'000, 10'000)));
    for (auto& a : v) a = d(rng);
    return v;
}

void ourGrouping(benchmark::State& state) {
    auto v = amounts();
    // Kept outside the loops so the same string serves every amount and its storage can be reused.
    std::string out;
    size_t total = 0;
    for (auto _ : state) {
        for (int64_t a : v) {
            // An int64 needs at most 20 characters with its sign, so to_chars cannot run out of
            // room and its error code is not read. It writes no terminator, which is why the view
            // is cut at the returned end.
            char buf[24];
            auto end = std::to_chars(buf, buf + sizeof buf, a).ptr;
            widgets::plainNumberText(std::string_view(buf, static_cast<size_t>(end - buf)), false, true, out);
            total += out.size();
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}

// The baseline: prints the digits, then copies them one by one, putting in commas.
void snprintfGrouping(benchmark::State& state) {
    auto v = amounts();
    size_t total = 0;
    for (auto _ : state) {
        for (int64_t a : v) {
            char digits[24], out[32];
            int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(a));
            // head is the length of a short leading group. For 1234567, n is 7 and head is 1, so
            // commas go before digits 1 and 4, giving 1,234,567. For 123456 head is 0, and the i >
            // 0 test prevents a leading comma. A minus sign would be counted as a digit, so this
            // relies on the amounts being non-negative.
            int o = 0, head = n % 3;
            for (int i = 0; i < n; ++i) {
                if (i > 0 && (i - head) % 3 == 0) out[o++] = ',';
                out[o++] = digits[i];
            }
            out[o] = 0;
            total += static_cast<size_t>(o);
            // Without this the compiler could drop the writes to out, since only the length is
            // used afterwards.
            benchmark::DoNotOptimize(out);
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}

}  // namespace

int main(int argc, char** argv) {
    // The names given here are the keys main later passes to the reporter, so a name must be
    // changed in both places.
    benchmark::RegisterBenchmark("frame_host", [](benchmark::State& s) {
        frames(s, true);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("frame_plain_lua", [](benchmark::State& s) {
        frames(s, false);
    })->Unit(benchmark::kMicrosecond);
    // One iteration here formats the whole vector, hence milliseconds, where one iteration of the
    // frame benchmarks is a single frame.
    benchmark::RegisterBenchmark("TextConvertNum_grouping", ourGrouping)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("snprintf_grouping", snprintfGrouping)->Unit(benchmark::kMillisecond);
    rh::bench::initialize(argc, argv);
    rh::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The reporter's nanoseconds are divided by 1000 to match the "us" label, so 12000 ns is shown
    // as 12. The last argument is the goal ratio, and the calls must follow the run that fills the
    // reporter.
    rh::bench::figure("widgets", "reels and counters frame against plain Lua", reporter.ns("frame_host") / 1e3,
                      reporter.ns("frame_plain_lua") / 1e3, "us", 0.5);
    rh::bench::figure("widgets", "TextConvertNum grouping against snprintf, per amount",
                      reporter.ns("TextConvertNum_grouping"), reporter.ns("snprintf_grouping"), "ns", 2);
    return rh::bench::finish();
}
