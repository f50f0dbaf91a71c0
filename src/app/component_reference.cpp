/*
 * Renders a component registry as one Markdown page: a fixed introduction, a linked list of the
 * type names, then a section per type with its fields in a table. It goes through the same list of
 * names twice, so links and sections come in the same order, and it returns the text rather than
 * writing it to disk.
 */
#include "app/component_reference.h"

#include <sstream>

#include "platform/content/object_template.h"

namespace rh::app {

std::string componentReference(const content::ComponentRegistry& registry) {
    std::ostringstream page;
    page << "# Component types of templates\n\n"
            "Every component type a template's `\"components\"` may name, with the fields its `\"fields\"` may set and\n"
            "the JSON form of their values (see [templates.md](templates.md)). Generated from the host's registry by\n"
            "`make script-reference`; a test fails when this page is stale.\n\n";
    const auto names = registry.typeNames();
    for (const auto& name : names) page << "- [" << name << "](#" << [&] {
        std::string a;
        for (char c : name) a += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return a;
    }() << ")\n";
    page << "\n";
    for (const auto& name : names) {
        const content::ComponentType* type = registry.find(name);
        page << "## " << name << "\n\n";
        if (type->fields().empty()) {
            page << "No fields: the component is added as it is.\n\n";
            continue;
        }
        page << "| field | value |\n|---|---|\n";
        for (const auto& f : type->fields()) {
            std::string kind = f.kind;
            std::string escaped;
            // A bare pipe would start a new table cell, so a kind such as a|b is written as a\|b.
            for (char c : kind) escaped += c == '|' ? std::string("\\|") : std::string(1, c);
            page << "| `" << f.name << "` | `" << escaped << "` |\n";
        }
        page << "\n";
    }
    return page.str();
}

}  // namespace rh::app
