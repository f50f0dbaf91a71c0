// The files of a new game. The names the host looks for are fixed; README.md in the folder says which and
// why (JSON has no comments, so the templates carry none).
#include "app/new_game.h"

#include <fstream>
#include <stdexcept>

namespace rh::app {

namespace {

// One file of the new folder. `path` is relative to the target folder and uses forward slashes;
// `text` is the file's whole content. Both point at string literals, so an entry owns nothing and
// stays valid for the life of the program.
struct File {
    const char* path;
    const char* text;
};

// The files in the order they are written and reported. The entries depend on each other: the
// `paths` and `site` values in reelpack.json name the folders that later entries live in, so
// moving a file means changing both. Inside a prefab each `ref` number has to match an `id` of the
// same prefab: `LogText` refers to 21, the Text component of `Status`, while `DownGame` refers to
// 5, which is a whole object. A raw string ends at the first closing bracket followed by a double
// quote, so no text may contain that pair.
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
    "transform": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}
  }
}
)"},
    {"Assets/Games/SuperRes/Lua/EntryPoint.lua", R"(-- The entry script: the host runs this file (this exact key) once every script of the label "SuperRes"
-- is in the script store. Other scripts of the label are reached with require("Assets/Games/SuperRes/...").
-- UIRoot is the instance of Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab: put your screens under it.

EvtMgr = {  -- host events for the game as a whole (pause, resume, plugin and ad messages)
    Send = function(name, value) print("event " .. tostring(name) .. " " .. tostring(value)) end,
}

print("hello from " .. tostring(UIRoot and UIRoot.name))

local elapsed, ticks = 0, 0
-- The frame function: the host calls the global SetDeltaTime(dt) once per frame with the scaled frame time.
function SetDeltaTime(dt)
    elapsed = elapsed + dt
    if elapsed >= 1 then
        elapsed = elapsed - 1
        ticks = ticks + 1
        print("tick " .. ticks)
    end
end
)"},
    {"site-files/MinimumVersion.txt", "1.0.0*https://example.com/get-the-new-version\n"},
    {"site-files/UpdateLable.txt", "SuperRes*CommonRes"},
    {"README.md", R"(# A reelhost game

    reelpack . out                              # pack this folder into a site (catalog, bundles, site files)
    reelhost run --content file://$PWD/out      # run it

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

}  // namespace

// Works in two passes over the table: the first only looks for files in the way, the second
// writes. A name clash therefore leaves the folder as it was. A write that fails in the second
// pass does not undo the files written before it.
std::vector<std::string> writeNewGame(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    // This loop has to finish before anything is written. README.md is the last entry, so with a
    // single combined loop an existing README.md would be noticed only after the six other files
    // had been created.
    for (const File& f : kFiles) {
        // With an error code `exists` does not throw. A path that cannot be examined counts as
        // absent here, and the write in the second pass then decides whether it can be used.
        std::error_code ec;
        // The message holds the joined path, so the user sees which file under `dir` is in the
        // way.
        if (fs::exists(dir / f.path, ec)) throw std::runtime_error((dir / f.path).string() + " exists already");
    }
    // Filled as the files are completed, so it has the order of the table.
    std::vector<std::string> written;
    for (const File& f : kFiles) {
        // The table's paths are relative, so joining them keeps each file under `dir`.
        const fs::path path = dir / f.path;
        std::error_code ec;
        // Creates all missing levels at once and accepts those already there. For reelpack.json
        // the parent is `dir` itself, which is how a missing target folder comes into being. The
        // error code is not looked at: if the folder could not be made, the stream below fails to
        // open and the error is raised there.
        fs::create_directories(path.parent_path(), ec);
        // Binary mode keeps the line ends of the literals as they are, without translation on
        // platforms that would otherwise do it.
        std::ofstream out(path, std::ios::binary);
        // Writes up to the terminating zero, so a template cannot hold a zero byte.
        out << f.text;
        // The stream buffers, so a full disk may show only when the bytes are pushed out. Testing
        // the stream after the flush covers a failed open, a failed write and a failed flush with
        // one check.
        if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
        // Adds the path as it stands in the table, without `dir`, and only once the content has
        // been flushed.
        written.emplace_back(f.path);
    }
    return written;
}

}  // namespace rh::app
