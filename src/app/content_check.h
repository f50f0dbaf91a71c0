// What the host will refuse, found before it runs: every file of a content folder decoded as the host
// decodes it (templates with their component types, field names, value kinds, refs and asset keys; images,
// sounds, materials, atlases, sprite sets, animator controllers, skeletons), every Lua file compiled,
// every .proto parsed, every .json data item parsed. reelpack runs it before it writes a site; the host
// can run it on changed files (the problems have the same form wherever they come from).
//
// A problem reads "FILE:LINE:COLUMN: what is wrong", LINE and COLUMN 1-based (the column counts bytes);
// an unknown name comes with the known names closest to it.
#pragma once

#include <string>
#include <vector>

#include "platform/content/assets.h"
#include "platform/content/catalog.h"

namespace rh::content {
class ComponentRegistry;
}
namespace rh::reelpack {
struct AssetFile;
}

namespace rh::app {

struct ContentProblem {
    std::string file;  // as the checked file was named (ContentFile::shownPath)
    int line = 1;
    int column = 1;
    std::string message;
    std::string text() const;  // "file:line:column: message"
};

struct ContentFile {
    std::string key;                // its content key (the path in the content folder, '/' separated)
    content::ResourceType type = content::ResourceType::DataAsset;
    std::string shownPath;          // how problems name it (say, the path a person can open)
    content::Bytes bytes;
};

// The factories the host decodes content with: the content layer's own, templates (of `registry`, which must
// outlive them), data items and skeletons. The content system of a run uses the same.
void addHostFactories(content::AssetFactories& factories, const content::ComponentRegistry& registry);

// Checks the files as one content folder: asset keys are looked up among them. The problems come in the
// order of the files, at most a few per file (a template stops at its first problem, as loading it would).
std::vector<ContentProblem> checkContent(const std::vector<ContentFile>& files, const content::ComponentRegistry& registry);

// A message "FILE: PLACE: what is wrong" about the JSON text of FILE (PLACE a path such as
// bundles[0].paths[1], as reelpack names places in reelpack.json) as a problem at PLACE's line and column;
// a message without a place it can find is placed at the file's start.
ContentProblem jsonProblem(const std::string& file, const std::string& shownPath, const std::string& text,
                           const std::string& message);

// The host's component registry with every template type registered, for checks outside a run.
const content::ComponentRegistry& hostRegistry();

// Reads the files a pack is about to write (reelpack::PackOptions::check) and checks them with the host's
// registry; the problems as text lines, each file named by its path.
std::vector<std::string> checkPackFiles(const std::vector<reelpack::AssetFile>& assets);

}  // namespace rh::app
