// The files of a new game. The names the host looks for are fixed; README.md in the folder says which and
// why (JSON has no comments, so the templates carry none).
#include "app/new_game.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "platform/engine/texture.h"

namespace rh::app {

namespace {

// Both members point at string literals, which live as long as the program, so nothing here owns
// or frees memory. The text is read as a C string and would end at its first zero byte, so binary
// content can't be held this way; the badge takes another route through writeNewGame.
struct File {
    // Relative to the target folder and joined to it with `/`. It must not start with a slash,
    // because joining an absolute path would drop the folder in front of it.
    const char* path;
    // Reaches the disk byte for byte. The raw literals open directly after the parenthesis, so a
    // file has no blank line at its top.
    const char* text;
};

// The entries depend on each other by name and number. In Root.prefab each `ref` must equal an
// `id` in the same template: `Timer` has ref 31, which is the TimerManager with id 31, while 5 and
// 6 are ids of whole objects. Screen.lua finds `Clicks`, `Timer` and `ClickButton` by the names
// given in UIRoot.prefab, so a rename has to be made in both. A closing parenthesis directly
// followed by a double quote ends a raw literal, so no text may contain that pair.
const File kFiles[] = {
    {"reelpack.json", R"({
  "bundles": [
    {"name": "initialize", "labels": ["Initialize"], "paths": ["Assets/Games/Initialize"]},
    {"name": "commonres", "labels": ["CommonRes"], "paths": ["Assets/Games/CommonRes"]},
    {"name": "superres", "labels": ["SuperRes"], "paths": ["Assets/Games/SuperRes"]}
  ],
  "site": "site-files"
}
)"},
    {"Assets/Games/Initialize/RootPrefab/Root.prefab", R"({
  "root": {
    "name": "Root",
    "rect": true,
    "components": [
      {
        "type": "MainSettings",
        "fields": {
          "Canvas": {"ref": 11},
          "canvasscaler": {"ref": 12},
          "LogText": {"ref": 21},
          "Timer": {"ref": 31},
          "ResourcesUpdate": {"ref": 41},
          "DownGame": {"ref": 5}
        }
      }
    ],
    "children": [
      {
        "name": "Canvas",
        "rect": true,
        "components": [
          {"type": "Canvas", "id": 11},
          {"type": "CanvasScaler", "id": 12, "fields": {"uiScaleMode": 1, "referenceResolution": [720, 1280], "matchWidthOrHeight": 0.5}},
          {"type": "EventSystem"}
        ],
        "children": [
          {
            "name": "Status",
            "rect": true,
            "transform": {"anchorMin": [0, 0], "anchorMax": [1, 0], "pivot": [0.5, 0], "sizeDelta": [0, 60]},
            "components": [{"type": "Text", "id": 21, "fields": {"fontSize": 28, "alignment": 7}}]
          },
          {
            "name": "UpdateGame",
            "rect": true,
            "active": false,
            "transform": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
            "components": [
              {"type": "UpdateGame", "id": 41, "fields": {"DownloadPage": {"ref": 6}, "Progress": {"ref": 61}, "ProgressText": {"ref": 62}}}
            ],
            "children": [
              {
                "id": 6,
                "name": "DownloadPage",
                "rect": true,
                "active": false,
                "transform": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
                "children": [
                  {"name": "Progress", "rect": true, "transform": {"anchorMin": [0.2, 0.45], "anchorMax": [0.8, 0.5], "sizeDelta": [0, 0]},
                   "components": [{"type": "Slider", "id": 61, "fields": {"interactable": false}}]},
                  {"name": "ProgressText", "rect": true, "transform": {"anchorMin": [0.2, 0.5], "anchorMax": [0.8, 0.55], "sizeDelta": [0, 0]},
                   "components": [{"type": "Text", "id": 62, "fields": {"fontSize": 24, "alignment": 4}}]}
                ]
              }
            ]
          },
          {
            "id": 5,
            "name": "DownGame",
            "rect": true,
            "active": false,
            "transform": {"anchorMin": [0.3, 0.3], "anchorMax": [0.7, 0.7], "sizeDelta": [0, 0]},
            "components": [{"type": "Image"}, {"type": "DownGameButtons", "fields": {"ConfirmButton": {"ref": 51}, "CancelButton": {"ref": 52}}}],
            "children": [
              {"name": "Confirm", "rect": true, "transform": {"anchorMin": [0.1, 0.1], "anchorMax": [0.45, 0.3], "sizeDelta": [0, 0]},
               "components": [{"type": "Image"}, {"type": "Button", "id": 51}]},
              {"name": "Cancel", "rect": true, "transform": {"anchorMin": [0.55, 0.1], "anchorMax": [0.9, 0.3], "sizeDelta": [0, 0]},
               "components": [{"type": "Image"}, {"type": "Button", "id": 52}]}
            ]
          }
        ]
      },
      {"name": "Timer", "components": [{"type": "TimerManager", "id": 31}]}
    ]
  }
}
)"},
    {"Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab", R"({
  "root": {
    "name": "UIRoot",
    "rect": true,
    "transform": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
    "components": [{"type": "Image", "fields": {"color": [0.12, 0.13, 0.24, 1]}}],
    "children": [
      {
        "name": "Title",
        "rect": true,
        "transform": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1], "anchoredPosition": [0, -90], "sizeDelta": [0, 110]},
        "components": [{"type": "Text", "fields": {"text": "My Game", "fontSize": 72, "alignment": 4, "color": [1, 0.84, 0.3, 1]}}]
      },
      {
        "name": "Badge",
        "rect": true,
        "transform": {"anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "anchoredPosition": [0, 250], "sizeDelta": [220, 220]},
        "components": [{"type": "Image", "fields": {"sprite": {"asset": "Assets/Games/CommonRes/Art/badge.png"}}}]
      },
      {
        "name": "ClickButton",
        "rect": true,
        "transform": {"anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "anchoredPosition": [0, -20], "sizeDelta": [380, 130]},
        "components": [{"type": "Image", "fields": {"color": [0.2, 0.62, 0.32, 1]}}, {"type": "Button"}],
        "children": [
          {
            "name": "Label",
            "rect": true,
            "transform": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
            "components": [{"type": "Text", "fields": {"text": "CLICK ME", "fontSize": 44, "alignment": 4}}]
          }
        ]
      },
      {
        "name": "Clicks",
        "rect": true,
        "transform": {"anchorMin": [0, 0.5], "anchorMax": [1, 0.5], "anchoredPosition": [0, -170], "sizeDelta": [0, 70]},
        "components": [{"type": "Text", "fields": {"text": "clicks: 0", "fontSize": 44, "alignment": 4}}]
      },
      {
        "name": "Timer",
        "rect": true,
        "transform": {"anchorMin": [0, 0.5], "anchorMax": [1, 0.5], "anchoredPosition": [0, -260], "sizeDelta": [0, 70]},
        "components": [{"type": "Text", "fields": {"text": "time: 0 s", "fontSize": 44, "alignment": 4, "color": [0.7, 0.8, 1, 1]}}]
      }
    ]
  }
}
)"},
    {"Assets/Games/SuperRes/Lua/EntryPoint.lua", R"(-- The entry script: the host runs this file (this exact key) once every script of the label "SuperRes"
-- is in the script store. Other scripts of the label are reached with require("Assets/Games/SuperRes/...").
-- UIRoot is the instance of Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab: put your screens under it.

local Screen = require("Assets/Games/SuperRes/Lua/Screen.lua")

EvtMgr = {  -- host events for the game as a whole (pause, resume, plugin and ad messages)
    Send = function(name, value) print("event " .. tostring(name) .. " " .. type(value)) end,
}

print("hello from " .. tostring(UIRoot and UIRoot.name))
Screen.build(UIRoot)

-- The frame function: the host calls the global SetDeltaTime(dt) once per frame with the scaled frame time.
function SetDeltaTime(dt)
    Screen.update(dt)
end

-- `reelhost run . --watch` calls OnHotReload(keys) after an edit: an edited module has been run again and
-- is a new table in package.loaded (the old one is not changed), so the screen is taken from there and
-- built anew, taking over the old one's state.
function OnHotReload(keys)
    local old = Screen
    Screen = require("Assets/Games/SuperRes/Lua/Screen.lua")
    if Screen ~= old then Screen.OnHotReload(UIRoot, old) end
end
)"},
    {"Assets/Games/SuperRes/Lua/Screen.lua", R"(-- The game's screen: what UIRoot shows (the template Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab)
-- and what its button and timer do. It is a module of its own so that it can be built again on a running
-- game: Screen.OnHotReload(root, old) takes down what the old module's build did and builds it anew.

local Text = CS.Engine.UI.Text
local Button = CS.Engine.UI.Button

local Screen = {}
local state = {clicks = 0, elapsed = 0}  -- what an edit of this file keeps (see Screen.OnHotReload)
local shown = -1
local button, clicksLabel, timerLabel

-- Finds the template's parts by their names and wires them.
function Screen.build(root)
    if not root then return end  -- the template did not instantiate (the reason is in the log)
    local t = root.transform
    clicksLabel = t:Find("Clicks"):GetComponent(Text)
    timerLabel = t:Find("Timer"):GetComponent(Text)
    button = t:Find("ClickButton"):GetComponent(Button)
    button.onClick:AddListener(function()
        state.clicks = state.clicks + 1
        clicksLabel.text = "clicks: " .. state.clicks
        print("click " .. state.clicks)
    end)
    clicksLabel.text = "clicks: " .. state.clicks
end

-- Called every frame: the timer label shows the whole seconds since the start.
function Screen.update(dt)
    state.elapsed = state.elapsed + dt
    local seconds = math.floor(state.elapsed)
    if timerLabel and seconds ~= shown then
        shown = seconds
        timerLabel.text = "time: " .. seconds .. " s"
        if seconds > 0 then print("tick " .. seconds) end
    end
end

-- Takes down what `old` (the module before the edit) built, keeps its state and builds the screen anew.
function Screen.OnHotReload(root, old)
    if old and old.teardown then state = old.teardown() or state end
    shown = -1
    Screen.build(root)
end

-- Removes what build wired; the state, for the module that takes over.
function Screen.teardown()
    if button then button.onClick:RemoveAllListeners() end
    return state
end

return Screen
)"},
    {"site-files/MinimumVersion.txt", "1.0.0*https://example.com/get-the-new-version\n"},
    {"site-files/UpdateLable.txt", "SuperRes*CommonRes"},
    {"README.md", R"(# A reelhost game

    reelhost run .                     # check, pack and run this folder (again after every edit)
    reelhost run . --window            # the same in a window, to click the button
    reelhost run . --window --watch    # and every save shows at once, the game's state kept
    reelpack . out                     # or pack it into a site you can serve; then:
    reelhost run --content out

What it shows, and where to change it:

- The title "My Game": `Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab`, object `Title`, the `Text`
  component's `text` (its `fontSize`, `color` and `alignment` beside it).
- The badge image: `Assets/Games/CommonRes/Art/badge.png` (any PNG; replace the file, or point the `Badge`
  object's `Image` `sprite` at another key). An atlas of several images: see docs/atlases.md.
- The button that counts its clicks: object `ClickButton` in the template (its size and colour), and what a
  click does in `Assets/Games/SuperRes/Lua/Screen.lua` (`button.onClick:AddListener`).
- The timer: the `Timer` label in the template, counted in `Screen.update` (called every frame from
  `SetDeltaTime` in `EntryPoint.lua`).

The screen is built by `Screen.build(UIRoot)`, in a module of its own, so it can be built again on a
running game: with `reelhost run . --watch`, saving a file brings it into the running game at the next
frame; an edited module is run again (a new table: module tables are replaced, not merged) and the
global `OnHotReload(keys)` in `EntryPoint.lua` rebuilds the screen from it (`Screen.OnHotReload`). The formats (templates, atlases, materials, ...) and every class and
member scripts see are described in the docs/ folder of reelhost (docs/README.md).

Names the host looks for (fixed; change them and the game does not start):

- The label `Initialize` is fetched first. It must hold the root template
  `Assets/Games/Initialize/RootPrefab/Root.prefab`, whose `MainSettings` component gives `Main` its
  canvas, scaler, status text (`LogText`), timer service (`Timer`), the built-in update screen
  (`ResourcesUpdate`, an `UpdateGame`) and the update dialog (`DownGame`, shown to an app below the
  minimum version).
- `site-files/MinimumVersion.txt` (served by the content host as `/MinimumVersion.txt`):
  `MINIMUM_VERSION*DOWNLOAD_ADDRESS`.
- `site-files/UpdateLable.txt` (`/UpdateLable.txt`): the labels whose packages are brought up to date at
  start, separated by `*`.
- The label `GameUpdateRes` (optional): a scripted update screen at
  `Assets/Games/GameUpdateRes/GameUpdate/GameUpdate.lua`; without it the built-in screen is used.
- The label `SuperRes`: every script of the game; the entry script is
  `Assets/Games/SuperRes/Lua/EntryPoint.lua`, which defines the frame function `SetDeltaTime`.
- `Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab`: the interface root, instantiated under the canvas
  and published to scripts as `UIRoot`.

`reelpack.json` lists the bundles (name, labels, paths), the `site` folder copied beside them, and an
optional `exclude` list of glob patterns; files whose names start with a dot are left out.
)"},
};

// The badge: a gold coin with a rim and a light, drawn here so that the game has an image of its own.
std::string badgePng() {
    // Side of the square image in pixels. The radii below derive from it: the centre lies at 64,
    // the coin ends at radius 62 and its rim starts at 50. The position and reach of the shine are
    // plain numbers and don't scale with it.
    constexpr int n = 128;
    // Four bytes per pixel, 128 * 128 * 4 = 65536 in all. The cast on the first factor makes the
    // whole product a size_t, so a larger n would not overflow int.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(n) * n * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Measured from the image's centre to the pixel's centre, hence the half. Offsets run
            // from -63.5 to 63.5, which keeps the coin symmetric although an even size has no
            // middle pixel. Without the half the coin would sit half a pixel off.
            const double dx = x + 0.5 - n / 2.0, dy = y + 0.5 - n / 2.0;
            // Distance from the centre, about 0.7 for the four middle pixels and about 89.8 in the
            // corners.
            const double r = std::sqrt(dx * dx + dy * dy);
            // 1 up to radius 61, 0 from 62 on, and a straight slope between. At x = 125, y = 64
            // the distance is about 61.502, so cover is about 0.498 and the alpha byte becomes
            // 126. The 2 leaves a transparent margin around the coin.
            const double cover = std::clamp(n / 2.0 - 2 - r, 0.0, 1.0);       // edge smoothed over a pixel
            // A blend weight: 0 up to radius 50, 1 from 51 on, so the change from face to rim is
            // smoothed like the outer edge.
            const double rim = std::clamp(r - (n / 2.0 - 14), 0.0, 1.0);        // the darker rim
            // Brightest at offset (-18, -18), which is up and to the left since y grows downwards,
            // and fading evenly to 0 at 40 pixels from there. That point is about 25.5 from the
            // centre, so the glow reaches across the rim on that side.
            const double light = std::max(0.0, 1 - std::hypot(dx + 18, dy + 18) / 40);  // top-left shine
            // Gives one colour channel of the current pixel: the face and rim values are blended
            // by `rim`, then the shine is added equally to every channel, which pulls the gold
            // towards white. It captures by reference, so it has to be made inside the loop, after
            // `rim` and `light`. The clamp comes before the cast because converting a double
            // beyond the byte range is undefined.
            auto at = [&](double base, double rimBase) {
                return static_cast<std::uint8_t>(std::clamp(base * (1 - rim) + rimBase * rim + 70 * light, 0.0, 255.0));
            };
            // Rows follow each other from the top without padding, four bytes a pixel: x = 1, y =
            // 2 starts at (2 * 128 + 1) * 4 = 1028.
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * n + x) * 4];
            // Without shine the face is (250, 196, 60) and the rim (200, 130, 30). At x = 46, y =
            // 46 the light is about 0.98 and adds about 68.7, so red and green are clamped to 255
            // and blue ends at 128.
            p[0] = at(250, 200);
            p[1] = at(196, 130);
            p[2] = at(60, 30);
            // The colour is not multiplied by the alpha. Edge pixels keep the full rim colour and
            // only their opacity falls, so the coin gets no dark fringe when it is blended as
            // straight alpha.
            p[3] = static_cast<std::uint8_t>(255 * cover);
        }
    // One row takes n * 4 = 512 bytes, matching the packed layout filled above.
    const auto png = engine::encodePngRgba(rgba.data(), n, n, n * 4, true);
    // The string serves as a byte container. Building it from iterators keeps the zero bytes a PNG
    // contains, where building it from a char pointer would stop at the first one.
    return std::string(png.begin(), png.end());
}

// Kept apart from kFiles because its content is computed. The path must stay equal to the `asset`
// key of the `Badge` sprite in UIRoot.prefab, and inside the folder that reelpack.json lists for
// the bundle `commonres`.
constexpr const char* kBadge = "Assets/Games/CommonRes/Art/badge.png";

}  // namespace

// Works in three steps: gather all contents in memory, check every target, then write. The order
// matters, since a name clash found in the second step leaves the folder untouched, whereas a
// failed write in the third leaves the files written before it in place.
std::vector<std::string> writeNewGame(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    // Path and content as owned strings, so that the fixed texts and the generated image go
    // through the same check and write loops.
    std::vector<std::pair<std::string, std::string>> files;
    for (const File& f : kFiles) files.emplace_back(f.path, f.text);
    // Added last, so the badge is also the last one written and returned.
    files.emplace_back(kBadge, badgePng());
    for (const auto& [path, text] : files) {
        std::error_code ec;
        // A folder that already exists or holds other files is accepted; just these exact paths
        // must be free. With an error code, `exists` answers false instead of throwing when a path
        // can't be examined, and such a path goes on to the write loop.
        if (fs::exists(dir / path, ec)) throw std::runtime_error((dir / path).string() + " exists already");
    }
    std::vector<std::string> written;
    for (const auto& [name, text] : files) {
        const fs::path path = dir / name;
        std::error_code ec;
        // Makes `dir` itself as well, because the parent of `reelpack.json` is `dir`. Folders
        // already present are no error. The error code is not read: if a folder can't be made,
        // opening the file fails and the test after the write reports it.
        fs::create_directories(path.parent_path(), ec);
        // Binary mode keeps newlines and the PNG bytes unchanged on every platform. Opening
        // truncates, which is why the check for existing files has to come first.
        std::ofstream out(path, std::ios::binary);
        // Writes the string's full length, zero bytes included.
        out << text;
        // One test covers opening, writing and flushing, because a stream stays in its failed
        // state. The flush must be explicit: buffered data could otherwise fail to reach the file
        // in the destructor, which reports nothing.
        if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
        // Records the relative name, not the joined path, and only once the file has been flushed.
        written.push_back(name);
    }
    // Nine names on success, the eight of kFiles in table order and then the badge.
    return written;
}

}  // namespace rh::app
