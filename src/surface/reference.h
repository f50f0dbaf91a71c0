// The script reference: every class, enumeration and member the script surface publishes, as a Markdown
// page (docs/script-reference.md), each with its one-line description from a descriptions file
// (tests/surface/script_reference.tsv). The page is made from what the bridge publishes (lua::listMembers),
// so it cannot list a member that is not there; a member without a description is reported.
//
// Descriptions file: one line per class, enumeration or member, tab separated:
//   PATH <tab> MEMBER <tab> DESCRIPTION      (MEMBER empty for the class or enumeration itself)
// '#' starts a comment line. `make script-reference` writes the page again after a change.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rh::lua {
class State;
}

namespace rh::surface {

// (path, member) -> description; member "" for the class itself.
using Descriptions = std::map<std::pair<std::string, std::string>, std::string>;

// Reads a descriptions file; `problems` gets "FILE:LINE:1: what is wrong" for malformed lines.
Descriptions readDescriptions(const std::string& file, std::vector<std::string>* problems = nullptr);

struct Reference {
    std::string page;                  // the Markdown page
    std::vector<std::string> missing;  // "PATH<tab>MEMBER" of what has no description, in page order
    std::vector<std::string> unused;   // descriptions of nothing published
};

// The reference of what `state` publishes (a State with the whole surface registered).
Reference scriptReference(lua::State& state, const Descriptions& descriptions);

}  // namespace rh::surface
