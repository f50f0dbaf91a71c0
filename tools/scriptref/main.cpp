// scriptref DESCRIPTIONS PAGE: writes the script reference page (see src/surface/reference.h) and lists,
// on stderr, what has no description yet. `make script-reference` runs it on the repository's files.
#include <cstdio>
#include <fstream>

#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/lua/state.h"
#include "surface/reference.h"
#include "surface/surface.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) == "--help") {
        std::fprintf(argc == 2 ? stdout : stderr, "usage: scriptref DESCRIPTIONS.tsv PAGE.md\n");
        return argc == 2 ? 0 : 2;
    }
    rh::engine::Log::setStdout(false);
    rh::engine::Player player;
    rh::lua::State state;
    rh::surface::registerSurface(state);
    std::vector<std::string> problems;
    const auto descriptions = rh::surface::readDescriptions(argv[1], &problems);
    for (const auto& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    const auto ref = rh::surface::scriptReference(state, descriptions);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << ref.page;
    if (!out.flush()) {
        std::fprintf(stderr, "scriptref: cannot write %s\n", argv[2]);
        return 1;
    }
    for (const auto& m : ref.missing) std::fprintf(stderr, "scriptref: no description: %s\n", m.c_str());
    for (const auto& m : ref.unused) std::fprintf(stderr, "scriptref: describes nothing published: %s\n", m.c_str());
    std::printf("scriptref: wrote %s (%zu without a description)\n", argv[2], ref.missing.size());
    return problems.empty() ? 0 : 1;
}
