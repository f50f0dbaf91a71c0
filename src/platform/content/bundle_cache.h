#pragma once
// The on-disk cache of downloaded bundles.
//
// Layout: <root>/<bundle name>/<hash>/<file>, one directory per cached version. Downloads are written under
// <root>/.partial/ and only promoted by rename after their size and SHA-256 match the catalog, so a version
// directory never holds a partial or unverified file. Whatever is left in .partial/ by a killed process is
// removed when the next cache opens (one host owns a cache directory at a time).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/content/catalog.h"

namespace rh::content {

class BundleCache {
public:
    // Creates the root if needed and removes stale temporary files.
    explicit BundleCache(std::filesystem::path root);

    const std::filesystem::path& root() const { return m_root; }

    // Where the verified file of `info` lives (whether or not it is there).
    std::filesystem::path pathFor(const BundleInfo& info) const;
    // Present with the catalog's size. The digest is checked when the bundle is read (readVerified).
    bool contains(const BundleInfo& info) const;

    // Cached version hashes of a bundle name, sorted; empty for an unknown or unsafe name.
    std::vector<std::string> versions(std::string_view name) const;
    // Deletes one cached version; false when it was not there.
    bool removeVersion(std::string_view name, std::string_view hash);

    // A fresh temporary path for a download of `info` (inside the cache, so the final rename stays on one
    // file system).
    std::filesystem::path makeTempPath(const BundleInfo& info);
    // Checks the temporary file against the catalog (size, then SHA-256: `knownSha256` when the caller
    // hashed the bytes as they arrived, else the file is hashed here) and renames it into place. The
    // temporary file is gone afterwards either way. Returns an error text, empty on success.
    std::string install(const BundleInfo& info, const std::filesystem::path& tempFile,
                        const std::optional<std::string>& knownSha256 = std::nullopt);

    // Reads a cached bundle and checks its size and digest, so what is used is exactly what was verified.
    // A cached file that fails the check is deleted (its version directory too) and nullopt returned.
    std::optional<std::vector<std::uint8_t>> readVerified(const BundleInfo& info, std::string* error = nullptr);

private:
    std::filesystem::path m_root;
    std::filesystem::path m_partial;
    std::atomic<std::uint64_t> m_counter{0};
};

}  // namespace rh::content
