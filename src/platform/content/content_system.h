#pragma once
// ContentSystem: the host's one content-delivery system.
//
// It knows one remote location (a base URL, http/https/file, holding catalog.json, catalog.hash and the
// bundles) and one cache directory:
//   <cache>/catalog/catalog.json, catalog.hash   the catalog in use, with the hex SHA-256 of its bytes
//   <cache>/bundles/<name>/<hash>/<file>         verified bundles (see BundleCache)
//
// Every operation returns an engine::Op that completes on the main thread: at once when nothing has to
// be fetched, else when the transfer (on the downloader's worker threads) has finished.
//
// Loads are reference counted per asset: each successful load holds one reference until the op is
// released (Op::Release), and the op's result keeps the object alive while the load holds it. An asset
// no load, dependent asset or instance holds stays cached until unloadUnusedAssets() drops it.
//
// Integrity: a bundle is hashed when it is installed and hashed again, from the bytes actually used, each
// time it is opened (bundles are read into memory, checked, then opened from that memory). A verified
// marker would be cheaper, but it would trust whatever is on disk later; re-hashing costs one SHA-256
// pass per bundle open, which is small next to reading it. A cached bundle that fails the check or does
// not open as an archive is deleted and fetched again once.
//
// A cached catalog can outlive its site's files (a site packed again into an empty folder): when a bundle
// it names is missing from the site, the catalog is dropped (reported once as ProblemKind::StaleCatalog) and
// the operation fails; the next initialize() fetches the site's current catalog instead of retrying a
// bundle that will never be there.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/content/assets.h"
#include "platform/content/bundle_archive.h"
#include "platform/content/bundle_cache.h"
#include "platform/content/catalog.h"
#include "platform/content/downloader.h"
#include "platform/content/object_template.h"
#include "platform/engine/game_object.h"
#include "platform/engine/op.h"

namespace rh::content {

struct DownloadStatus {
    std::uint64_t totalBytes = 0;
    std::uint64_t downloadedBytes = 0;
    bool isDone = false;
    // Fraction done, 0 to 1; a download with nothing to fetch counts as done once it is.
    float percent() const {
        if (totalBytes == 0) return isDone ? 1.0f : 0.0f;
        return static_cast<float>(static_cast<double>(downloadedBytes) / static_cast<double>(totalBytes));
    }
};

// The op of a dependency download, with its live byte counts.
class DownloadHandle : public engine::Op<void> {
public:
    struct Progress;
    DownloadHandle() = default;
    DownloadHandle(engine::Op<void> op, std::shared_ptr<Progress> progress);
    // Readable at any time, also after completion (not after Release: then it is all zero).
    DownloadStatus downloadStatus() const;

private:
    std::shared_ptr<Progress> m_progress;
};

struct ContentOptions {
    std::string remoteUrl;
    std::filesystem::path cacheDir;
    ComponentRegistry* components = nullptr;  // nullptr: ComponentRegistry::global()
    DownloaderOptions downloader;
    Downloader::Poster post;  // nullptr: the engine's main-thread queue (what Player::Post feeds)
    // Catalog signatures: the public key as 64 hex digits (empty: none). An http(s) site's catalog must
    // carry a catalog.sig that verifies under it, and its sequence may not fall below the highest one
    // used from this cache, unless allowUnsigned (development). file:// sites are local content and exempt.
    std::string catalogPublicKey{};
    bool allowUnsigned = false;
};

class ContentSystem {
public:
    using ObjectPtr = std::shared_ptr<engine::Object>;

    ContentSystem(std::string remoteUrl, std::filesystem::path cacheDir);
    explicit ContentSystem(ContentOptions options);
    ~ContentSystem();
    ContentSystem(const ContentSystem&) = delete;
    ContentSystem& operator=(const ContentSystem&) = delete;

    // Resource type -> factory; the host adds DataAsset here. Template is built in.
    AssetFactories& factories() { return m_factories; }
    ComponentRegistry& components() { return *m_components; }
    BundleCache& cache() { return m_cache; }
    const std::string& remoteUrl() const { return m_remoteUrl; }

    // ---- catalogs
    // Uses the cached catalog when there is a sound one, else fetches the remote one (and caches it).
    engine::Op<void> initialize();
    bool initialized() const { return m_catalog != nullptr; }
    // Ids of catalogs whose remote catalog.hash differs from the one in use (all of them when none is).
    engine::Op<std::vector<std::string>> checkForCatalogUpdates();
    // Fetches and installs the remote catalog for these ids (empty: every catalog that has an update);
    // the result lists the ids updated.
    engine::Op<std::vector<std::string>> updateCatalogs(std::vector<std::string> catalogIds = {});
    // The locators in use, in order (one per catalog).
    std::vector<std::shared_ptr<const Catalog>> locators() const;

    // ---- locations
    // The locations of a key or label (of any type, or of one); an unknown key gives an empty list.
    // Fails only when no catalog is loaded.
    engine::Op<std::vector<LocationPtr>> locations(const std::string& key,
                                                   std::optional<ResourceType> type = std::nullopt);

    // ---- downloads
    // Bytes of the bundles the keys (or locations) need that are not in the cache yet.
    engine::Op<std::int64_t> downloadSize(const std::vector<std::string>& keys);
    engine::Op<std::int64_t> downloadSize(const std::vector<LocationPtr>& locations);
    // Fetches those bundles; succeeds when all of them are cached and verified.
    DownloadHandle downloadDependencies(const std::vector<std::string>& keys);
    DownloadHandle downloadDependencies(const std::vector<LocationPtr>& locations);

    // ---- loads
    // The first location of `key` (of `type`, when given). Downloads its bundle first when needed.
    engine::Op<ObjectPtr> loadAsset(const std::string& key, std::optional<ResourceType> type = std::nullopt);
    engine::Op<ObjectPtr> loadAsset(const LocationPtr& location);
    // Every asset of a key or label (of `type`, when given), in catalog order, as one load; fails when any fails.
    engine::Op<std::vector<ObjectPtr>> loadAssets(const std::string& keyOrLabel,
                                                  std::optional<ResourceType> type = std::nullopt);

    // Instantiates the template under `key` under `parent` (a scene root when nullptr), keeping the
    // template's local placement or, with worldSpace, taking it as world placement. The instance is
    // tracked: releaseInstance destroys it and releases the template load it holds. Releasing the op
    // itself leaves the instance alone.
    engine::Op<std::shared_ptr<engine::GameObject>> instantiate(const std::string& key,
                                                                engine::Transform* parent = nullptr,
                                                                bool worldSpace = false);
    // False (and nothing happens) for an object this system did not instantiate.
    bool releaseInstance(engine::GameObject* instance);
    // Drops every cached asset that no load, asset or live instance holds (each reads as destroyed from then
    // on, also to whoever still holds it), and closes open bundles.
    // Completes at once with true (finished).
    engine::Op<bool> unloadUnusedAssets();

    // ---- edits while running (a watched game folder)
    // From now on the asset `internalId` decodes from `bytes` instead of its bundle's copy. A cached object
    // is brought up to date at once: in place where its factory can (whoever holds it sees the change), else
    // decoded anew for the loads and instantiations that follow (when what it needs is cached; otherwise
    // when it is next loaded anew).
    struct Replaced {
        ObjectPtr object;   // the cached object after the change (nullptr: none was cached)
        bool inPlace = false;
        std::string error;  // the new bytes did not decode; the cached object is as it was
    };
    Replaced replaceBytes(const std::string& internalId, Bytes bytes);
    // Whether the catalog in use has an asset of that internal id.
    bool knows(const std::string& internalId) const;

    // ---- inspection (tests, diagnostics)
    int referenceCount(const std::string& internalId) const;
    bool isCached(const std::string& internalId) const;  // decoded and held in memory
    std::size_t trackedInstanceCount() const;

private:
    using Done = std::function<void(const std::string& error)>;

    // One asset by internal id: decoded object, references, and waiters while it loads.
    struct Entry {
        LocationPtr location;
        ObjectPtr object;
        int refs = 0;
        bool loading = false;
        std::vector<std::string> dependencies;  // internal ids this asset holds a reference on
        std::vector<Done> waiters;
    };
    // One running bundle transfer, shared by every operation that needs that bundle.
    struct Fetch {
        BundleInfo info;
        // The running transfer, in a slot download handles share: a transfer started over replaces it.
        std::shared_ptr<std::shared_ptr<Transfer>> transfer = std::make_shared<std::shared_ptr<Transfer>>();
        std::vector<Done> waiters;
        bool finished = false;
        bool ok = false;
    };
    struct Instance {
        engine::Ref<engine::GameObject> object;
        const engine::GameObject* raw = nullptr;  // identity only, never dereferenced
        std::string templateId;
    };

    // Catalog plumbing.
    bool loadCachedCatalog();
    void fetchRemoteCatalog(std::function<void(std::string error)> done);
    // Validators of the catalog.hash answer that matched the catalog in use.
    struct HashValidators {
        std::string hash, etag, lastModified;
    };
    using TextDone = std::function<void(DownloadResult result, const std::string& error)>;
    void fetchText(const std::string& file, const HashValidators* validators, TextDone done);
    bool needsSignature() const;
    std::optional<HashValidators> readHashValidators() const;
    void writeHashValidators(const HashValidators& v);
    std::uint64_t highestSequence() const;
    std::string installCatalog(const std::string& json, const std::string& hash,
                               const std::optional<std::string>& signature);
    void dropStaleCatalog(const std::string& bundleUrl);

    // Resolution.
    std::vector<LocationPtr> resolveKeys(const std::vector<std::string>& keys, std::string* error) const;
    std::vector<LocationPtr> bundlesOf(const std::vector<LocationPtr>& locations) const;
    std::int64_t missingBytes(const std::vector<LocationPtr>& bundles) const;
    DownloadHandle download(const std::vector<LocationPtr>& bundles);

    // Bundles and assets.
    void fetchBundle(const BundleInfo& info, const std::string& url, Done done);
    void startBundleTransfer(const std::shared_ptr<Fetch>& fetch, const std::string& url,
                             std::function<void(std::string)> finish, bool mayRestart);
    void openBundle(const LocationPtr& bundle, std::function<void(std::shared_ptr<BundleArchive>, std::string)> done,
                    bool mayFetch = true);
    void acquire(const LocationPtr& loc, std::vector<std::string> chain, Done done);
    void decode(const std::string& id, const std::shared_ptr<BundleArchive>& archive, std::vector<std::string> chain);
    void finishEntry(const std::string& id, const std::string& error);
    void addRef(const std::string& id);
    void dropRef(const std::string& id);
    std::function<void()> releaseHook(std::vector<std::string> ids);
    void sweepInstances();

    std::string m_remoteUrl;
    std::filesystem::path m_cacheDir;
    std::string m_publicKey;  // raw 32 bytes; empty: none
    bool m_allowUnsigned = false;
    ComponentRegistry* m_components;
    AssetFactories m_factories;
    BundleCache m_cache;
    std::shared_ptr<const Catalog> m_catalog;
    std::string m_catalogHash;
    bool m_catalogFromCache = false;  // the catalog in use was read from the cache, not fetched in this run
    std::map<std::string, Entry> m_entries;                            // by internal id
    std::map<std::string, Bytes> m_overrides;                         // replaced bytes, by internal id
    std::map<std::string, std::shared_ptr<BundleArchive>> m_archives;  // by "<name>/<hash>"
    std::map<std::string, std::shared_ptr<Fetch>> m_fetches;           // running bundle transfers, same key
    std::vector<Instance> m_instances;
    std::shared_ptr<bool> m_alive;
    Downloader::Poster m_post;
    std::unique_ptr<Downloader> m_downloader;  // last: destroyed first, so no transfer outlives the rest
};

}  // namespace rh::content
