// Package download: DownloadPackage with the sweep of superseded bundle versions, the scripted update
// screen (ShowUpdate), the hand-over to the built-in one (ShowResourcesUpdate), UpdateEnd and UpdateFailEnd.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boot/catalog_refresh.h"
#include "platform/content/content_system.h"
#include "platform/engine/routine.h"
#include "platform/lua/ref.h"

namespace rh::engine {
class GameObject;
}
namespace rh::script {
class Main;
}

namespace rh::boot {

using HandleCallback = std::function<void(content::DownloadHandle&)>;

// The bundle locations of a set of locations: each bundle location itself, then the bundle dependencies
// of each location; each once, in order of first sight.
LocationList bundleLocationsOf(const LocationList& locations);

// One DownloadPackage call while its download runs.
struct PackageDownload {
    lua::Function endCallback;
    HandleCallback csEndCallback;
    LocationList keyList;
    content::DownloadHandle handle;
};

// C: downloads everything the update label list needs. Script callbacks are released after their one call;
// the host callbacks run before the matching script function. With an empty label list only the end
// callbacks run, with an empty handle.
void DownloadPackage(script::Main& main, lua::Function downloadCallback, lua::Function downloadEndCallback,
                     HandleCallback csCallback = {}, HandleCallback csEndCallback = {});

// D: after a successful download, deletes every cached version of its bundles other than the one the
// catalog names.
void sweepSupersededVersions(script::Main& main, const PackageDownload& call);

// E: loads the "GameUpdateRes" scripts into the store and runs the update script with `obj` published as
// "GameUpdateObj".
engine::Routine ShowUpdate(script::Main& main, std::shared_ptr<engine::GameObject> obj);
// F: starts the built-in update screen.
void ShowResourcesUpdate(script::Main& main);
// G: ends the update and starts Main.Init.
void UpdateEnd(script::Main& main);
// H: re-checks (and updates) the catalogs, then calls `callback`, or restarts the built-in screen when nil.
void UpdateFailEnd(script::Main& main, lua::Function callback);

}  // namespace rh::boot
