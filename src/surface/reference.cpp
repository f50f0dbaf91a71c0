/*
 * Builds the script reference page in memory and works out where the descriptions and the
 * published surface disagree. Descriptions are first read into a map keyed by path and member. The
 * page is then made by walking the sorted classes, followed by the sorted enumerations. Each text
 * is fetched through one lookup that also notes what was found and what was not, so the missing
 * and unused lists come out of the same walk as the page. Writing the page to disk is left to the
 * caller.
 */
#include "surface/reference.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/lua/box.h"
#include "platform/lua/class.h"
#include "platform/lua/state.h"

namespace rh::surface {

// An unreadable file gives an empty map and a single problem; a malformed line is reported and
// skipped while the rest is still read. With a null `problems` the same lines are dropped
// silently.
Descriptions readDescriptions(const std::string& file, std::vector<std::string>* problems) {
    Descriptions out;
    std::ifstream in(file);
    if (!in) {
        if (problems) problems->push_back(file + ":1:1: cannot be read");
        return out;
    }
    std::string line;
    // The count includes blank and comment lines, so a reported number is the line's real place in
    // the file.
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t a = line.find('\t');
        // A missing first tab is passed on as npos, so the one test below covers both missing tabs
        // and `a + 1` is never computed from npos.
        const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        // The second half refuses an empty description: "A<tab>B<tab>" has its second tab at 3 and
        // a size of 4.
        if (b == std::string::npos || b + 1 >= line.size()) {
            if (problems) problems->push_back(file + ":" + std::to_string(n) + ":1: expected PATH, MEMBER and a description, tab separated");
            continue;
        }
        // For "Engine.GameObject<tab>Find<tab>...", a is 17 and b is 22, so the member is the 4
        // characters from 18. Two tabs side by side give the empty member that stands for the
        // class itself. Further tabs stay in the description, and a repeated key keeps its last
        // text.
        out[{line.substr(0, a), line.substr(a + 1, b - a - 1)}] = line.substr(b + 1);
    }
    return out;
}

namespace {

// Links in both lists and in the "Extends" lines are made here, for example "engine-gameobject"
// from "Engine.GameObject". The cast to unsigned char is needed because std::tolower is undefined
// for negative values.
std::string anchorOf(const std::string& path) {
    std::string a;
    for (char c : path) a += c == '.' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return a;
}

}  // namespace

Reference scriptReference(lua::State& state, const Descriptions& descriptions) {
    Reference ref;
    // Keys that were asked for and found; whatever else the descriptions hold is reported as
    // unused at the end.
    std::set<std::pair<std::string, std::string>> used;
    // Has side effects: a miss is appended to `ref.missing` and a hit is marked as used. Call it
    // once for each row or heading, in page order, or `missing` gets duplicates or loses its
    // order.
    auto describe = [&](const std::string& path, const std::string& member) -> std::string {
        auto it = descriptions.find({path, member});
        if (it == descriptions.end()) {
            ref.missing.push_back(path + "\t" + member);
            return "(no description yet)";
        }
        used.insert(it->first);
        return it->second;
    };

    // Classes and enumerations by path, so the page reads in a stable order whatever the registration order.
    std::vector<const lua::ClassInfo*> classes(state.classes().begin(), state.classes().end());
    std::sort(classes.begin(), classes.end(), [](auto* a, auto* b) { return a->path < b->path; });
    std::vector<const lua::EnumTable*> enums;
    for (const auto& [type, e] : state.enums()) enums.push_back(&e);
    std::sort(enums.begin(), enums.end(), [](auto* a, auto* b) { return a->name < b->name; });

    std::ostringstream page;
    page << "# Script reference\n\n"
            "Every class, enumeration and member scripts can reach through `CS`, as the host publishes them. This\n"
            "page is generated from the bridge's own list of what it publishes and the descriptions in\n"
            "`tests/surface/script_reference.tsv`; after adding or changing a binding run `make script-reference`\n"
            "(a test fails while a published member has no description or this page is stale).\n\n"
            "Scripts reach a class as `CS.<path>` (`CS.Engine.GameObject`). An instance member is used with `:` for\n"
            "methods (`go:SetActive(false)`) and `.` for properties (`go.name`); a static member on the class\n"
            "(`CS.Engine.GameObject.Find(\"Root\")`). *read-only* properties cannot be assigned.\n\n";
    page << "## Classes\n\n";
    for (const auto* cls : classes) page << "- [" << cls->path << "](#" << anchorOf(cls->path) << ")\n";
    page << "\n## Enumerations\n\n";
    for (const auto* e : enums) page << "- [" << e->name << "](#" << anchorOf(e->name) << ")\n";
    page << "\n\n";

    for (const auto* cls : classes) {
        page << "## " << cls->path << "\n\n" << describe(cls->path, "") << "\n\n";
        if (cls->base) page << "Extends [" << cls->base->path << "](#" << anchorOf(cls->base->path) << ").";
        if (lua::hasConstructor(state.L(), cls)) page << (cls->base ? " " : "") << "Constructed with `CS." << cls->path << "(...)`.";
        // The blank line closes the paragraph only if one of the two sentences above was written.
        if (cls->base || lua::hasConstructor(state.L(), cls)) page << "\n\n";
        std::vector<lua::MemberInfo> members;
        for (auto& m : lua::listMembers(state.L(), cls))
            if (m.owner == cls || !m.owner) members.push_back(std::move(m));  // inherited ones are on their class
        // Instance members sort before static ones because false is less than true. For a name
        // offered both ways, the row's kind is therefore taken from the instance entry.
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
            return std::tie(a.isStatic, a.name) < std::tie(b.isStatic, b.name);
        });
        std::set<std::string> listed;
        // Leaves before the table heading, so a class without members of its own gets no empty
        // table.
        if (members.empty()) continue;
        page << "| member | kind | description |\n|---|---|---|\n";
        for (const auto& m : members) {
            if (!listed.insert(m.name).second) continue;  // one row for an operation offered both ways
            // Looks for the same name with the opposite `isStatic`. With an instance `Move` and a
            // static `Move`, the first gives "method, static and instance" and the second is
            // skipped by `listed`.
            bool both = false;
            for (const auto& o : members) both = both || (o.name == m.name && o.isStatic != m.isStatic);
            std::string kind = m.method ? "method" : (m.writable ? "property" : "property, read-only");
            if (both)
                kind += ", static and instance";
            else if (m.isStatic)
                kind += ", static";
            page << "| `" << m.name << "` | " << kind << " | " << describe(cls->path, m.name) << " |\n";
        }
        page << "\n";
    }
    for (const auto* e : enums) {
        page << "## " << e->name << "\n\n" << describe(e->name, "") << "\n\n| value | number |\n|---|---|\n";
        // The number comes first in the pair, so rows sort by value, and names that share a value
        // follow each other alphabetically.
        std::vector<std::pair<int64_t, std::string>> values;
        for (const auto& [name, v] : e->values) values.emplace_back(v, name);
        std::sort(values.begin(), values.end());
        for (const auto& [v, name] : values) page << "| `" << name << "` | " << v << " |\n";
        page << "\n";
    }
    ref.page = page.str();
    // Must run after the last lookup. A description filed under a derived class for a member that
    // its base owns ends up here, because inherited members are not looked up on the derived
    // class.
    for (const auto& [key, text] : descriptions)
        if (!used.count(key)) ref.unused.push_back(key.first + "\t" + key.second);
    return ref;
}

}  // namespace rh::surface
