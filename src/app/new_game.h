// `reelhost new DIR`: writes the smallest game folder that packs and runs as it is.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rh::app {

// Writes the files under `dir` (created when missing; an existing file is never overwritten: that is an
// error naming it). Returns the paths written, relative to `dir`. Throws std::runtime_error.
std::vector<std::string> writeNewGame(const std::filesystem::path& dir);

}  // namespace rh::app
