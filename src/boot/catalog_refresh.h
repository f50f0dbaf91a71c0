// Catalog refresh and update labels: after GameStart, brings the catalogs up to date, gathers every
// resource location, fetches "/UpdateLable.txt" and chooses the scripted or the built-in update screen.
// Also the update label list, the label match and the measuring of what is still to fetch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/routine.h"
#include "platform/lua/ref.h"

namespace rh::content {
class Location;
}
namespace rh::script {
class Main;
}

namespace rh::boot {

using LocationList = std::vector<std::shared_ptr<const content::Location>>;

// The locations of the labels: for each label in order, each location in order whose internal id contains
// label + "/"; each internal id once (the first match wins).
LocationList collectLabelLocations(const std::vector<std::string>& labels, const LocationList& locations);

// The canvas scaler's width-or-height weight for a screen: 0 (match width) below 16:9, else 1.
float matchWeightFor(int width, int height);

// A: initialise the content system, check and update the catalogs, then gather (B). GameStart's last step.
void refreshCatalogs(script::Main& main);
// B: gathers the location list and starts GetDownLable.
void AddressablesInit(script::Main& main);
// C: fetches the update-label file, retrying on an error (at once the first time, then backing off), then
// runs StartDownLable.
engine::Routine GetDownLable(script::Main& main);
// D: sets the scaler weight, adds "GameUpdateRes" and measures; the answer chooses the update screen (E).
void StartDownLable(script::Main& main);

// Script-callable label and catalog operations.
void AddUpdateLabel(script::Main& main, const std::string& label);
void ClearAllUpdateLabel(script::Main& main);
void UpdateCatLog(script::Main& main, lua::Function callback);
// F: bytes still to fetch for the update label list: -1 for an empty list (the content system is not
// asked), 0 when the query failed. The host callback runs first.
void GetDownloadSize(script::Main& main, lua::Function callback, std::function<void(std::int64_t)> csCallback = {});

}  // namespace rh::boot
