// Edits while a game runs (`reelhost run DIR --watch`, lockstep frames as fast as they go): a game of 1,000
// files (the game `reelhost new` writes, 990 script modules of about 2 KB and its badge as a 1024 x 1024
// PNG), and the time from the start of a file's write to the frame that shows the change (the frame
// function sees the module's new value, or OnHotReload has seen the image's key), median of 20 edits of
// one script (goal <= 100 ms) and of the image (goal <= 250 ms). The wait for the next frame boundary of a
// 60 frames per second run (at most 16.7 ms) comes on top on a device.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/new_game.h"
#include "app/run.h"
#include "bench/support/report.h"
#include "platform/engine/log.h"
#include "platform/engine/texture.h"

namespace fs = std::filesystem;
using namespace rh;
using Clock = std::chrono::steady_clock;

namespace {

const int kModules = rh::bench::sized(990, 20);
const int kEdits = rh::bench::runs(20);
const int kImageSide = rh::bench::sized(1024, 64);
constexpr int kEvery = 4;      // frames between edits
constexpr int kFirstEdit = 60;  // well after the start-up

void write(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

std::string module(int i) {
    std::string s = "-- item " + std::to_string(i) + "\nlocal M = { id = " + std::to_string(i) + " }\n";
    for (int f = 0; s.size() < 2000; ++f)
        s += "function M.f" + std::to_string(f) + "(a, b)\n  local t = { a, b, " + std::to_string(f) +
             " }\n  return t[1] + t[2] * " + std::to_string(f) + "\nend\n";
    return s + "return M\n";
}

// A smooth picture with a little of everything (so that it compresses as a real image would), shifted by
// `shade` so that every edit is new bytes.
std::string image(int side, int shade) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * side + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / side);
            p[1] = static_cast<std::uint8_t>(y * 255 / side);
            p[2] = static_cast<std::uint8_t>((x ^ y) + shade);
            p[3] = 255;
        }
    const auto png = engine::encodePngRgba(rgba.data(), side, side, side * 4, true);
    return std::string(png.begin(), png.end());
}

const char* kEntry = R"(
local Probe = require("Assets/Games/SuperRes/Lua/Probe.lua")
for i = 1, MODULES do require("Assets/Games/SuperRes/Lua/Mods/m" .. i .. ".lua") end
local seen, image = nil, nil
function SetDeltaTime(dt)
    if Probe.v ~= seen then seen = Probe.v print("probe " .. seen) end
    if image then print("image " .. image) image = nil end
end
function OnHotReload(keys)
    Probe = require("Assets/Games/SuperRes/Lua/Probe.lua")
    for _, k in ipairs(keys) do if k:find("badge") then image = k end end
end
)";

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("rh_bench_reload_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path game = dir / "game";
    app::writeNewGame(game);
    for (int i = 1; i <= kModules; ++i) write(game / ("Assets/Games/SuperRes/Lua/Mods/m" + std::to_string(i) + ".lua"), module(i));
    std::string entry = kEntry;
    entry.replace(entry.find("MODULES"), 7, std::to_string(kModules));
    write(game / "Assets/Games/SuperRes/Lua/EntryPoint.lua", entry);
    write(game / "Assets/Games/SuperRes/Lua/Probe.lua", "return {v = 0}\n");
    const fs::path badge = game / "Assets/Games/CommonRes/Art/badge.png";
    write(badge, image(kImageSide, 0));
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(game)) files += e.is_regular_file();
    std::vector<std::string> images;  // made before the run: the time is the write's, not the encoding's
    for (int i = 0; i < kEdits; ++i) images.push_back(image(kImageSide, i + 1));

    // Edit k (0-based) before frame kFirstEdit + k * kEvery: the script first, then the image.
    std::vector<Clock::time_point> wrote(2 * kEdits);
    std::vector<double> scriptMs, imageMs;
    std::optional<Clock::time_point> pendingScript, pendingImage;
    const int listener = engine::Log::addListener([&](engine::LogLevel, const std::string& m, const std::string&) {
        const auto now = Clock::now();
        if (m.rfind("probe ", 0) == 0 && m != "probe 0" && pendingScript) {
            scriptMs.push_back(std::chrono::duration<double, std::milli>(now - *pendingScript).count());
            pendingScript.reset();
        } else if (m.rfind("image ", 0) == 0 && pendingImage) {
            imageMs.push_back(std::chrono::duration<double, std::milli>(now - *pendingImage).count());
            pendingImage.reset();
        }
    });
    std::FILE* quiet = std::fopen("/dev/null", "w");
    app::RunOptions o;
    o.gameDir = game.string();
    o.dataDir = (dir / "data").string();
    o.frames = kFirstEdit + 2 * kEdits * kEvery + 10;
    o.watch = true;
    o.diagnostics = quiet;
    o.beforeFrame = [&](long long frame) {
        const long long k = frame - kFirstEdit;
        if (k < 0 || k % kEvery != 0 || k / kEvery >= 2 * kEdits) return;
        const int edit = static_cast<int>(k / kEvery);
        if (edit < kEdits) {
            pendingScript = Clock::now();
            write(game / "Assets/Games/SuperRes/Lua/Probe.lua", "return {v = " + std::to_string(edit + 1) + "}\n");
        } else {
            pendingImage = Clock::now();
            write(badge, images[static_cast<std::size_t>(edit - kEdits)]);
        }
    };
    const int status = app::runGame(o);
    engine::Log::removeListener(listener);
    std::fclose(quiet);
    fs::remove_all(dir);
    std::printf("run status %d, %zu files, %zu script and %zu image reloads seen\n", status, files, scriptMs.size(),
                imageMs.size());
    if (status == app::kRunOk && static_cast<int>(scriptMs.size()) == kEdits && static_cast<int>(imageMs.size()) == kEdits) {
        rh::bench::absolute("reload", "one script: write to frame, median ms", median(scriptMs), "ms", 100);
        rh::bench::absolute("reload", "one 1024x1024 image: write to frame, median ms", median(imageMs), "ms", 250);
    }
    return rh::bench::finish();
}
