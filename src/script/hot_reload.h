// Bringing a running script environment up to date with changed script items, keeping its state: the
// globals, tables, timers and scene stay as they are.
//
// A changed item replaces its text in the script store. A module that was required (it has a
// package.loaded entry) is run again and its new value replaces the entry: module tables are replaced, not
// merged, so whoever kept the old table keeps the old functions until it requires the module again. The
// entry script is run once, at start, and never again by a reload. Then the global OnHotReload(keys) is
// called, when the scripts define one, with the list of every changed key (scripts, data items, images...).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "script/main.h"

namespace rh::script {

struct ScriptChange {
    std::string key;                // its content key (the script store's key)
    std::string shownPath;          // how problems name it (the file a person edits)
    std::shared_ptr<Bytes> bytes;   // the new text
};

struct ScriptReload {
    std::vector<std::string> applied;   // keys whose new text is in the store
    std::vector<std::string> rerun;     // of those, the modules run again
    std::vector<std::string> problems;  // "file:line: reason": a text that does not compile, a module that failed
};

// Compiles every change first; one that does not compile is left out (the old text stays in the store and
// keeps running). A module whose new run fails is left out too: its old package.loaded entry and its old
// text in the store are put back. Without an environment nothing is applied.
ScriptReload reloadScripts(Main& main, const std::vector<ScriptChange>& changes);

// Calls the global OnHotReload(keys), when it is a function; the error it raised ("" when none or not
// defined).
std::string callOnHotReload(Main& main, const std::vector<std::string>& keys);

// The entry script's key: run at start only.
extern const char* const kEntryScript;

}  // namespace rh::script
