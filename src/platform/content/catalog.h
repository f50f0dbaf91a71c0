#pragma once
// Content catalogs, locations and the locator.
//
// catalog.json, as tools/reelpack writes it and the content system reads it:
//
//   {
//     "catalogId": "main",                      // optional; the id update checks report ("main")
//     "sequence": 7,                            // optional (0); each pack raises it, a host refuses a
//                                               // signed catalog below the highest it has seen
//     "bundles": [
//       {"name": "superres",                    // [A-Za-z0-9_.-]+, not starting with '.'
//        "file": "superres_1a2b3c4d5e6f7a8b.bundle",   // file beside catalog.json; same character rule
//        "sha256": "<64 lower-case hex digits>",       // digest of the whole bundle file
//        "size": 1234}                          // bytes of the bundle file
//     ],
//     "locations": [
//       {"id": "Assets/Games/SuperRes/Lua/EntryPoint.lua",   // internal id = entry name inside the bundle
//        "key": "Assets/Games/SuperRes/Lua/EntryPoint.lua",  // primary key (optional; defaults to "id")
//        "type": "DataAsset",                   // DataAsset, AudioClip, SpriteAtlas, SpriteAsset, Texture,
//                                               // Material, Template, AnimatorController, SkeletonData, Mesh, Font
//        "bundle": "superres",                  // the bundle that holds the entry
//        "labels": ["SuperRes"]}                // optional; each label is a key like the primary key
//     ]
//   }
//
// Every bundle also becomes a location of type Bundle: internal id = base URL + "/" + file, primary key =
// the bundle name, request data = name, hash, file and size. An asset location's dependencies are the
// location of its bundle. catalog.hash beside catalog.json holds the hex SHA-256 of catalog.json's bytes.
//
// The locator's keys are in catalog order: for each asset location its primary key, then its labels (each
// key once, where first seen), then the bundle names. The locations of a key keep catalog order.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rh::content {

enum class ResourceType {
    DataAsset,
    AudioClip,
    SpriteAtlas,
    SpriteAsset,
    Texture,
    Material,
    Template,
    AnimatorController,
    SkeletonData,
    Bundle,
    Mesh,
    Font
};

std::string_view resourceTypeName(ResourceType type);
std::optional<ResourceType> resourceTypeFromName(std::string_view name);

// A bundle as the catalog lists it.
struct BundleInfo {
    std::string name;
    std::string file;
    std::string sha256;
    std::uint64_t size = 0;
};

// What a bundle location carries to fetch its bundle (the bundle name and hash among it).
struct BundleRequest {
    std::string bundleName;
    std::string hash;
    std::string file;
    std::uint64_t size = 0;
    BundleInfo info() const { return {bundleName, file, hash, size}; }
};

class Location;
using LocationPtr = std::shared_ptr<const Location>;

class Location {
public:
    std::string internalId;
    std::string primaryKey;
    ResourceType resourceType = ResourceType::DataAsset;
    std::vector<LocationPtr> dependencies;       // bundle locations
    std::optional<BundleRequest> bundleRequest;  // set on Bundle locations only

    bool isBundle() const { return resourceType == ResourceType::Bundle; }
};

// A malformed catalog: the message names the file and the place ("catalog.json: locations[2].type: ...").
class CatalogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Catalog {
public:
    // Parses catalog bytes. `baseUrl` is the remote location the bundles come from; `fileName` names the
    // catalog in error messages. Throws CatalogError.
    static Catalog parse(std::string_view json, std::string_view baseUrl, std::string_view fileName = "catalog.json");

    const std::string& id() const { return m_id; }
    std::uint64_t sequence() const { return m_sequence; }
    const std::string& baseUrl() const { return m_baseUrl; }
    const std::vector<BundleInfo>& bundles() const { return m_bundles; }
    const BundleInfo* bundle(std::string_view name) const;

    // Locator: every key in catalog order, and the locations of a key (of any type, or of one type).
    const std::vector<std::string>& keys() const { return m_keys; }
    std::vector<LocationPtr> locate(std::string_view key, std::optional<ResourceType> type = std::nullopt) const;
    // Every asset location, in catalog order.
    const std::vector<LocationPtr>& assetLocations() const { return m_assets; }
    // The location whose internal id is `internalId`, if any (asset or bundle).
    LocationPtr byInternalId(std::string_view internalId) const;

private:
    std::string m_id;
    std::uint64_t m_sequence = 0;
    std::string m_baseUrl;
    std::vector<BundleInfo> m_bundles;
    std::vector<LocationPtr> m_assets;
    std::vector<LocationPtr> m_bundleLocations;
    std::vector<std::string> m_keys;
    std::map<std::string, std::vector<LocationPtr>, std::less<>> m_byKey;
    std::map<std::string, LocationPtr, std::less<>> m_byInternalId;
};

// A bundle name or file name as the cache stores it: [A-Za-z0-9_.-]+, not starting with '.', so that a
// catalog from outside can never point the cache at another directory.
bool isSafeFileName(std::string_view name);

}  // namespace rh::content
