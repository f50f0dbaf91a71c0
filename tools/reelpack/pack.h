#pragma once
// reelpack: turns a content folder into a remote location (catalog.json, catalog.hash, bundles, site files).
//
// SRC/reelpack.json:
//   {"bundles": [{"name": NAME, "labels": [LABEL, ...], "paths": [PATH, ...]}], "site": DIR,
//    "exclude": [GLOB, ...]}
// Unknown keys are errors. Files whose path has a part starting with '.' are left out, and so is every file
// an exclude pattern matches (with a '/': the path relative to SRC, '*' crossing folders; without: the name).
// Every file under a bundle's paths (files or folders, relative to SRC) becomes one asset whose internal id
// and primary key are its path relative to SRC with '/' separators, labelled with its bundle's labels, typed
// by its extension. "site" (optional) is a folder whose files are copied into OUT as they are.
//
// Output is deterministic: entries sorted by name, fixed timestamps and attributes, fixed compression, and
// the catalog written in manifest order. A bundle's file name carries its content hash
// (<name>_<first 16 hex digits of its SHA-256>.bundle), so a changed bundle is a new file. Bundles in OUT
// that the new catalog does not name are kept and listed: devices that cached an earlier catalog fetch its
// Initialize bundle before they look for a newer catalog.
//
// The catalog carries a sequence number one above that of the catalog.json already in OUT (1 for a new
// site), so hosts can refuse an older signed catalog served again. With a signing key, catalog.sig holds the
// raw 64-byte Ed25519 signature over catalog.json's bytes; without one, a catalog.sig of an earlier pack is
// removed (it would not match the new catalog).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/content/catalog.h"

namespace rh::reelpack {

class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PackSummary {
    std::vector<std::string> bundleFiles;  // in manifest order
    std::size_t assetCount = 0;
    std::size_t siteFileCount = 0;
    std::string catalogHash;
    std::uint64_t sequence = 0;
    bool signedCatalog = false;
    std::vector<std::string> earlierBundles;  // bundles in OUT of earlier packs, kept (see above)
    std::vector<std::string> warnings;      // what the host needs at start and the folder lacks
};

// An asset as it will be packed.
struct AssetFile {
    std::string id;                 // internal id and key: the path relative to SRC
    content::ResourceType type;
    std::filesystem::path path;     // the file in SRC
};

// Problems found in the content; nothing has been written.
class CheckFailed : public PackError {
public:
    explicit CheckFailed(std::vector<std::string> problems)
        : PackError(std::to_string(problems.size()) + " problem(s) in the content; nothing written"),
          problems(std::move(problems)) {}
    std::vector<std::string> problems;  // "file:line:column: what is wrong"
};

struct PackOptions {
    // Runs on every asset before anything is written; problems it returns stop the pack (CheckFailed).
    std::function<std::vector<std::string>(const std::vector<AssetFile>&)> check{};
    std::filesystem::path signingKey{};  // PEM Ed25519 private key; empty: the catalog is not signed
};

// The assets a pack of SRC would hold, in manifest order (bundle by bundle, sorted within each); nothing is
// read but the manifest and the folder listing. Throws PackError as pack does.
std::vector<AssetFile> listAssets(const std::filesystem::path& src);

// Throws PackError with a message that names the manifest, the path or the extension at fault.
PackSummary pack(const std::filesystem::path& src, const std::filesystem::path& out, const PackOptions& options = {});

}  // namespace rh::reelpack
