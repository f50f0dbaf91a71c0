// scriptref DESCRIPTIONS PAGE [COMPONENTS_PAGE]: writes the script reference page (see
// src/surface/reference.h) and lists, on stderr, what has no description yet; with COMPONENTS_PAGE also the
// page of template component types (src/app/component_reference.h). `make script-reference` runs it on the
// repository's files.
#include <cstdio>
#include <fstream>

#include "app/component_reference.h"
#include "app/content_check.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/lua/state.h"
#include "surface/reference.h"
#include "surface/surface.h"

// Exits with 0 on success, 1 when a page cannot be written or the descriptions had problems, and 2
// on a wrong argument count.
int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        // The argc test comes first so that argv[1] is read only when it exists; a lone --help is
        // the one short call that exits with 0.
        const bool help = argc == 2 && std::string(argv[1]) == "--help";
        std::fprintf(help ? stdout : stderr, "usage: scriptref DESCRIPTIONS.tsv PAGE.md [COMPONENTS.md]\n");
        return help ? 0 : 2;
    }
    // Done before PAGE is opened, so a failure here leaves PAGE untouched.
    if (argc == 4) {
        std::ofstream components(argv[3], std::ios::binary | std::ios::trunc);
        components << rh::app::componentReference(rh::app::hostRegistry());
        // Buffered output may fail only when flushed; a failed open also ends up here, since it
        // leaves the stream in a failed state.
        if (!components.flush()) {
            std::fprintf(stderr, "scriptref: cannot write %s\n", argv[3]);
            return 1;
        }
    }
    rh::engine::Log::setStdout(false);
    rh::engine::Player player;
    rh::lua::State state;
    rh::surface::registerSurface(state);
    std::vector<std::string> problems;
    const auto descriptions = rh::surface::readDescriptions(argv[1], &problems);
    // Problems don't stop the run: the page is still written, and the last return turns them into
    // status 1.
    for (const auto& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    const auto ref = rh::surface::scriptReference(state, descriptions);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << ref.page;
    if (!out.flush()) {
        std::fprintf(stderr, "scriptref: cannot write %s\n", argv[2]);
        return 1;
    }
    // Both lists are only reported and leave the exit status alone.
    for (const auto& m : ref.missing) std::fprintf(stderr, "scriptref: no description: %s\n", m.c_str());
    for (const auto& m : ref.unused) std::fprintf(stderr, "scriptref: describes nothing published: %s\n", m.c_str());
    std::printf("scriptref: wrote %s (%zu without a description)\n", argv[2], ref.missing.size());
    return problems.empty() ? 0 : 1;
}
