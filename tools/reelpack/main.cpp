// reelpack SRC OUT: packs the content folder SRC (with its reelpack.json) into the remote location OUT.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/content_check.h"
#include "app/options.h"
#include "pack.h"
#include "platform/content/signature.h"
#include "platform/engine/application.h"

namespace {

// Main prints this text first and then the output of rh::cli::describe(kOptions), which is why it
// ends at the "Options:" heading. An option is described in kOptions, while rules that span
// several options belong here.
const char* kHelp = R"(usage: reelpack [--no-check] [--sign KEY] SRC OUT
       reelpack --make-key KEY

Packs the content folder SRC into the site OUT: one bundle per entry of SRC/reelpack.json, catalog.json,
catalog.hash and the manifest's site files. Bundles of earlier packs in OUT are kept (devices with an
older catalog still fetch them before they see the new one) and listed. Each pack raises the catalog's
sequence number. With --sign, catalog.sig holds the Ed25519 signature of catalog.json made with the
private key in the PEM file KEY; hosts fetching a site over http(s) refuse it unsigned, badly signed, or
with a lower sequence than they have seen. --make-key writes a new private key to KEY (readable by its
owner only) and prints the public key that hosts are given (--catalog-key, or the build setting
RH_CATALOG_PUBLIC_KEY). Keep private keys out of version control.

SRC/reelpack.json:
  {"bundles": [{"name": NAME, "labels": [LABEL, ...], "paths": [PATH, ...]}, ...],
   "site": DIR, "exclude": [GLOB, ...]}
Files are typed by extension (.lua .txt .json .bytes .proto .pb: data; .prefab: template; .png .jpg .jpeg: texture;
.wav;
.mat; .spriteatlas; .spriteasset; .controller: animator controller; .skeleton: skeleton data; .mesh: mesh;
.ttf .otf .ttc: font). Dot files are left out, and so is whatever an exclude pattern matches.

Before anything is written the content is checked as the host will load it: every template (component
types, field names and value kinds, refs, asset keys, sprite names), every Lua file compiled, every
.proto parsed, every .json parsed, every image, sound, material, atlas, sprite set, controller, skeleton,
mesh and font decoded. Each problem is one line "FILE:LINE:COLUMN: what is wrong" on stderr (an unknown name
comes with the known ones closest to it); with any problem nothing is written and the status is 1.
The formats are described in docs/ (docs/README.md lists the pages).

Options:
)";

// Rows with "KEY" in the third field carry a value that main reads with p.get; the nullptr rows
// are plain switches that main tests with p.has. The names are repeated as string literals in
// main, so renaming one here needs the same change there.
const std::vector<rh::cli::Option> kOptions = {
    {"no-check", 0, nullptr, "pack without checking the content first"},
    {"sign", 0, "KEY", "sign the catalog with the Ed25519 private key in the PEM file KEY"},
    {"make-key", 0, "KEY", "write a new private key to KEY and print its public key; packs nothing"},
    {"version", 0, nullptr, "print the version"},
};

}  // namespace

// Reads the command line, answers the requests that need no folders, then hands SRC and OUT to
// rh::reelpack::pack and prints the summary it returns. Results go to stdout, problems and
// warnings to stderr. The status is 0 on success, 1 when the work fails and rh::cli::kUsageStatus
// when the command line is wrong. Failures reach the handlers below as exceptions, so the steps in
// the try block need no status of their own.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string src;  // SRC, once the command line is read
    try {
        auto p = rh::cli::parse("reelpack", kOptions, args);
        // Help, version and make-key are answered before the positionals are counted, so "reelpack
        // --help" works without SRC and OUT. When several are given, the first one tested here
        // wins.
        if (p.help) {
            std::printf("%s%s", kHelp, rh::cli::describe(kOptions).c_str());
            return 0;
        }
        if (p.has("version")) {
            std::printf("reelpack %s\n", rh::engine::Application::version().c_str());
            return 0;
        }
        if (p.has("make-key")) {
            // A stray folder is a usage error, thrown before the key is generated, so such a
            // command line leaves no key file behind.
            if (!p.positionals.empty()) throw rh::cli::UsageError("reelpack: --make-key takes no SRC or OUT");
            std::string why;
            auto pub = rh::content::generateEd25519Key(p.get("make-key"), &why);
            if (!pub) throw std::runtime_error(why);
            // Stdout gets the public key and a newline with no "reelpack:" prefix, so a script can
            // capture the output as it is.
            std::printf("%s\n", pub->c_str());
            return 0;
        }
        if (p.positionals.size() != 2) throw rh::cli::UsageError("reelpack: needs SRC and OUT (see --help)");
        // Set before pack runs, because the PackError handler builds the manifest's path from it
        // and p is out of scope there.
        src = p.positionals[0];
        const std::string& out = p.positionals[1];
        rh::reelpack::PackOptions options;
        // Leaving options.check empty is how --no-check works: pack skips an empty function. The
        // checker is passed in from here, so pack.cpp does not depend on the app code that loads
        // content.
        if (!p.has("no-check")) options.check = rh::app::checkPackFiles;
        if (p.has("sign")) options.signingKey = p.get("sign");
        auto s = rh::reelpack::pack(p.positionals[0], out, options);
        for (const auto& f : s.bundleFiles) std::printf("reelpack: wrote %s/%s\n", out.c_str(), f.c_str());
        for (const auto& f : s.earlierBundles)
            std::printf("reelpack: kept %s/%s of an earlier pack (devices with an older catalog may still fetch it)\n",
                        out.c_str(), f.c_str());
        // Warnings do not change the status: the pack is complete by now and the program still
        // returns 0.
        for (const auto& w : s.warnings) std::fprintf(stderr, "reelpack: warning: %s\n", w.c_str());
        // The cast matches %llu, since std::uint64_t is unsigned long on some platforms and
        // unsigned long long on others.
        std::printf("reelpack: %zu bundle(s), %zu asset(s), %zu site file(s) -> %s (catalog %s, sequence %llu%s)\n",
                    s.bundleFiles.size(), s.assetCount, s.siteFileCount, out.c_str(), s.catalogHash.c_str(),
                    static_cast<unsigned long long>(s.sequence), s.signedCatalog ? ", signed" : "");
        return 0;
    } catch (const rh::reelpack::CheckFailed& e) {
        // CheckFailed derives from PackError, so its handler has to stand before the one for
        // PackError; the other way round the base handler would take it and the list of problems
        // would be lost.
        for (const auto& problem : e.problems) std::fprintf(stderr, "%s\n", problem.c_str());
        std::fprintf(stderr, "reelpack: %s (--no-check packs without the check)\n", e.what());
        return 1;
    } catch (const rh::reelpack::PackError& e) {
        // A fault of reelpack.json at a place of it: told at its line and column, as the content's are.
        const std::string message = e.what(), manifest = "reelpack.json";
        // rfind with position 0 can match at the start of the message alone, so this is a "starts
        // with" test. A message such as "reelpack.json: bundles[1].paths[0]: missing path 'Art'"
        // from collect passes it.
        if (message.rfind(manifest + ": ", 0) == 0 && !src.empty()) {
            const std::string path = (std::filesystem::path(src) / manifest).string();
            // The exception carries text and no position, so the manifest is read again to let
            // jsonProblem look for the place named in the message.
            std::ifstream in(path, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::fprintf(stderr, "%s\n", rh::app::jsonProblem(manifest, path, text, message).text().c_str());
        } else {
            std::fprintf(stderr, "reelpack: %s\n", message.c_str());
        }
        return 1;
    } catch (const rh::cli::UsageError& e) {
        // The text is printed without a prefix because the usage errors thrown in main already
        // begin with "reelpack:".
        std::fprintf(stderr, "%s\n", e.what());
        return rh::cli::kUsageStatus;
    } catch (const std::exception& e) {
        // Takes what the handlers above do not, such as the std::runtime_error for a key that
        // could not be generated.
        std::fprintf(stderr, "reelpack: %s\n", e.what());
        return 1;
    }
}
