#pragma once
// The on-disk cache of downloaded bundles.
//
// Layout: <root>/<bundle name>/<hash>/<file>, one directory per cached version. Downloads are written to
// <root>/.partial/<bundle name>.<hash>.part and only promoted by rename after their size and SHA-256 match
// the catalog, so a version directory never holds a partial or unverified file. A partial file outlives
// an interrupted transfer and the process, so the next attempt (in this run or a later one) resumes it;
// it is dropped once no catalog in use lists its bundle version (dropPartialsExcept), and at once when
// the finished file fails the check. One host owns a cache directory at a time.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/content/catalog.h"

namespace rh::content {

class BundleCache {
public:
    // Creates the root if needed.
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

    // Where a download of `info` is written until it is verified (inside the cache, so the final rename
    // stays on one file system); the same path every time for the same bundle name and hash. Empty for
    // unsafe catalog entries.
    std::filesystem::path partialPath(const BundleInfo& info) const;
    // Bytes a partial download of `info` holds (0 when there is none).
    std::uint64_t partialBytes(const BundleInfo& info) const;
    // Deletes every partial download that is not of one of `listed` (and anything else in the partial
    // folder, such as files of older layouts).
    void dropPartialsExcept(const std::vector<BundleInfo>& listed);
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
};

}  // namespace rh::content
