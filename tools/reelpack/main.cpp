// reelpack SRC OUT: packs the content folder SRC (with its reelpack.json) into the remote location OUT.
#include <cstdio>
#include <exception>

#include "app/options.h"
#include "pack.h"

namespace {

const char* kHelp = R"(usage: reelpack SRC OUT

Packs the content folder SRC into the site OUT: one bundle per entry of SRC/reelpack.json, catalog.json,
catalog.hash and the manifest's site files. Bundles of earlier packs in OUT are kept (devices with an
older catalog still fetch them before they see the new one) and listed.

SRC/reelpack.json:
  {"bundles": [{"name": NAME, "labels": [LABEL, ...], "paths": [PATH, ...]}, ...],
   "site": DIR, "exclude": [GLOB, ...]}
Files are typed by extension (.lua .txt .json .bytes .proto .pb: data; .prefab: template; .png; .wav;
.mat; .spriteatlas; .spriteasset; .controller: animator controller; .skeleton: skeleton data; .mesh: mesh; .ttf .otf .ttc: font). Dot files are left out, and so is whatever an exclude pattern matches.

Options:
)";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        auto p = rh::cli::parse("reelpack", {}, args);
        if (p.help) {
            std::printf("%s%s", kHelp, rh::cli::describe({}).c_str());
            return 0;
        }
        if (p.positionals.size() != 2) throw rh::cli::UsageError("reelpack: needs SRC and OUT (see --help)");
        const std::string& out = p.positionals[1];
        auto s = rh::reelpack::pack(p.positionals[0], out);
        for (const auto& f : s.bundleFiles) std::printf("reelpack: wrote %s/%s\n", out.c_str(), f.c_str());
        for (const auto& f : s.earlierBundles)
            std::printf("reelpack: kept %s/%s of an earlier pack (devices with an older catalog may still fetch it)\n",
                        out.c_str(), f.c_str());
        for (const auto& w : s.warnings) std::fprintf(stderr, "reelpack: warning: %s\n", w.c_str());
        std::printf("reelpack: %zu bundle(s), %zu asset(s), %zu site file(s) -> %s (catalog %s)\n", s.bundleFiles.size(),
                    s.assetCount, s.siteFileCount, out.c_str(), s.catalogHash.c_str());
        return 0;
    } catch (const rh::cli::UsageError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return rh::cli::kUsageStatus;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reelpack: %s\n", e.what());
        return 1;
    }
}
