// Sections: download handles; construction; catalogs; locations; downloads; bundles; asset loads;
// instances; inspection.
#include "platform/content/content_system.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/content/problems.h"
#include "platform/content/sha256.h"
#include "platform/content/signature.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/log.h"

namespace fs = std::filesystem;

namespace rh::content {

namespace {

// 64ull << 20 is 67,108,864 bytes. fetchText gives this bound to catalog.json and the smaller one
// to the other files.
constexpr std::uint64_t kMaxCatalogBytes = 64ull << 20;
constexpr std::uint64_t kMaxSmallFileBytes = 64ull << 10;  // catalog.hash, catalog.sig
constexpr const char* kDefaultCatalogId = "main";
constexpr const char* kSignatureFile = "catalog.sig";
// Kept inside catalog/, so that removing the directory removes the validators together with the
// catalog they describe.
constexpr const char* kHashValidatorsFile = "catalog.hash.validators";
constexpr const char* kSequenceFile = "catalog.sequence";  // beside catalog/, so it outlives a dropped catalog

// Name and digest together, so two versions of one bundle have separate fetches and separate open
// archives. Neither part may contain a slash in a parsed catalog, so the joined key is
// unambiguous.
std::string bundleKey(const BundleInfo& info) { return info.name + "/" + info.sha256; }

// Brings the text of a hash file to the form sha256Hex is compared with: "AB12\n" becomes "ab12".
// It does not test whether the rest is a digest; installCatalog does that with isSha256Hex.
std::string trimHash(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    text.erase(0, start);
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A file that cannot be opened gives nullopt, an empty one an empty string. Binary mode matters,
// since the digest is taken over the exact bytes.
std::optional<std::string> readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes through a temporary file and a rename, so a crash leaves the old file or the new one.
bool writeAtomically(const fs::path& file, const std::string& bytes) {
    std::error_code ec;
    // The error is not looked at here: if the directory is missing, opening the temporary file
    // fails and reports it.
    fs::create_directories(file.parent_path(), ec);
    // The temporary file sits beside its target, so the rename stays within one directory. One
    // left by a failed write is truncated by the next attempt.
    fs::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
    }
    // The stream's own scope has ended by now, so the file is flushed and closed before it takes
    // the final name.
    fs::rename(tmp, file, ec);
    return !ec;
}

}  // namespace

// ---- download handles

struct DownloadHandle::Progress {
    // The sizes of the bundles that were missing when the download began, added up once. Bundles
    // already cached are not part of it.
    std::uint64_t total = 0;
    std::uint64_t completed = 0;                 // bytes of the bundles already installed
    std::vector<std::shared_ptr<void>> running;  // keeps the fetch records readable
    // The running transfer of each bundle (a slot its fetch fills again when it starts over), with its size.
    std::vector<std::pair<std::shared_ptr<std::shared_ptr<Transfer>>, std::uint64_t>> transfers;
    bool done = false;
    // Bundles whose fetch has not reported yet, whether well or badly; the operation completes
    // when this reaches zero.
    std::size_t pending = 0;
    // The first failure; later ones are not recorded.
    std::string error;
};

DownloadHandle::DownloadHandle(engine::Op<void> op, std::shared_ptr<Progress> progress)
    : engine::Op<void>(std::move(op)), m_progress(std::move(progress)) {}

DownloadStatus DownloadHandle::downloadStatus() const {
    DownloadStatus s;
    // Handles for calls that failed at once carry no progress record and report the default
    // status.
    if (!valid() || !m_progress) return s;
    s.totalBytes = m_progress->total;
    s.isDone = isDone();
    std::uint64_t got = m_progress->completed;
    // Running transfers add what they have so far, while finished ones are skipped because their
    // bundle counts in completed once installed. With three bundles of 100 bytes, one installed
    // and one at 40, the result is 140 of 300.
    if (!m_progress->done)
        for (const auto& [slot, size] : m_progress->transfers)
            if (const auto& t = *slot; t && !t->finished()) got += std::min(t->received(), size);
    s.downloadedBytes = std::min(got, s.totalBytes);
    return s;
}

// ---- construction

ContentSystem::ContentSystem(std::string remoteUrl, fs::path cacheDir)
    : ContentSystem(ContentOptions{std::move(remoteUrl), std::move(cacheDir), nullptr, {}, nullptr}) {}

// Members are initialised in the order of their declaration, so m_cacheDir must be declared before
// m_cache, which is built from it. A public key that does not parse becomes an empty string, which
// installCatalog treats as no key.
ContentSystem::ContentSystem(ContentOptions options)
    : m_remoteUrl(std::move(options.remoteUrl)),
      m_cacheDir(std::move(options.cacheDir)),
      m_publicKey(parsePublicKeyHex(options.catalogPublicKey).value_or(std::string())),
      m_allowUnsigned(options.allowUnsigned),
      m_components(options.components ? options.components : &ComponentRegistry::global()),
      m_factories(AssetFactories::withDefaults()),
      m_cache(m_cacheDir / "bundles"),
      m_alive(std::make_shared<bool>(true)) {
    while (!m_remoteUrl.empty() && m_remoteUrl.back() == '/') m_remoteUrl.pop_back();
    // Set before the downloader is made, because the downloader is given the same function.
    // Without one from the options, work is posted to the main thread.
    m_post = options.post;
    if (!m_post) m_post = [](std::function<void()> f) { engine::detail::postToMain(std::move(f)); };
    m_downloader = std::make_unique<Downloader>(m_post, options.downloader);

    // Templates are set apart from the default factories because theirs needs the component
    // registry.
    m_factories.set(ResourceType::Template, templateFactory(*m_components));
}

ContentSystem::~ContentSystem() {
    *m_alive = false;
    // The downloader goes first, while the members its callbacks use still exist. Callbacks that
    // run after the destructor find their weak_ptr to m_alive expired and return.
    m_downloader.reset();
}

// ---- catalogs

bool ContentSystem::loadCachedCatalog() {
    // Returns true only if both files exist, agree with each other and parse. In the other cases
    // initialize goes on to fetch from the site.
    const fs::path dir = m_cacheDir / "catalog";
    auto json = readText(dir / "catalog.json");
    auto hash = readText(dir / "catalog.hash");
    if (!json || !hash) return false;
    std::error_code ec;
    if (sha256Hex(*json) != trimHash(*hash)) {
        engine::Log::Error("cached catalog does not match its hash; fetching it again");
        // Removes the validators too, so that no later check can ask about a catalog that is gone.
        fs::remove_all(dir, ec);
        return false;
    }
    try {
        m_catalog =
            std::make_shared<const Catalog>(Catalog::parse(*json, m_remoteUrl, (dir / "catalog.json").string()));
        m_catalogHash = trimHash(*hash);
        // Remembers that this catalog may be behind the site. startBundleTransfer reads the flag
        // when a bundle turns out to be missing there.
        m_catalogFromCache = true;
        m_cache.dropPartialsExcept(m_catalog->bundles());
        return true;
    } catch (const CatalogError& e) {
        engine::Log::Error(e.what());
        // Without this the same unreadable file would fail again at the next start.
        fs::remove_all(dir, ec);
        return false;
    }
}

// Runs done with an empty error on success, or with the URL and the reason. It does not run done
// once this object is gone, which is why the callbacks passed in can use this without a check of
// their own. The validators are copied into the request before the call returns, so they may point
// to a local variable.
void ContentSystem::fetchText(const std::string& file, const HashValidators* validators, TextDone done) {
    std::weak_ptr<bool> alive = m_alive;
    const std::string url = m_remoteUrl + "/" + file;
    DownloadRequest request{url, {}, file == "catalog.json" ? kMaxCatalogBytes : kMaxSmallFileBytes};
    if (validators) {
        request.ifNoneMatch = validators->etag;
        request.ifModifiedSince = validators->lastModified;
    }
    // A site without catalog.sig is refused with one line of its own, not also as a failed fetch.
    if (file == kSignatureFile) request.reportMissing = false;
    m_downloader->fetch(std::move(request), [alive, url, done = std::move(done)](DownloadResult r) {
        if (alive.expired()) return;
        done(r, r.ok ? std::string() : url + ": " + r.error);
    });
}

// Decided by the prefix of the base URL. A base with neither prefix needs no signature, whatever
// m_allowUnsigned says.
bool ContentSystem::needsSignature() const {
    const bool remote = m_remoteUrl.rfind("http://", 0) == 0 || m_remoteUrl.rfind("https://", 0) == 0;
    return remote && !m_allowUnsigned;
}

// Gives the validators back only if they belong to the catalog in use. With those of another
// catalog, a 304 would confirm a hash that is not m_catalogHash.
std::optional<ContentSystem::HashValidators> ContentSystem::readHashValidators() const {
    std::ifstream in(m_cacheDir / "catalog" / kHashValidatorsFile);
    HashValidators v;
    // Three lines in the order writeHashValidators puts them: hash, etag, last-modified. A server
    // may send just one of the two validators, so one empty line is accepted, but not both.
    if (!in || !std::getline(in, v.hash) || !std::getline(in, v.etag) || !std::getline(in, v.lastModified))
        return std::nullopt;
    if (v.hash != m_catalogHash || (v.etag.empty() && v.lastModified.empty())) return std::nullopt;
    return v;
}

void ContentSystem::writeHashValidators(const HashValidators& v) {
    std::error_code ec;
    const fs::path file = m_cacheDir / "catalog" / kHashValidatorsFile;
    // With no validators there is nothing to ask with, and an older file must not remain beside a
    // newer hash.
    if (v.etag.empty() && v.lastModified.empty()) {
        fs::remove(file, ec);
        return;
    }
    writeAtomically(file, v.hash + "\n" + v.etag + "\n" + v.lastModified + "\n");
}

// A missing file or text that is no number counts as 0, and no sequence is below that.
std::uint64_t ContentSystem::highestSequence() const {
    auto text = readText(m_cacheDir / kSequenceFile);
    if (!text) return 0;
    try {
        return std::stoull(*text);
    } catch (const std::exception&) {
        return 0;
    }
}

// Returns an empty string on success, or the reason for refusing. The checks all come before the
// first change to a member, so a refused catalog leaves the one in use in place.
std::string ContentSystem::installCatalog(const std::string& json, const std::string& hashText,
                                          const std::optional<std::string>& signature) {
    const std::string hash = trimHash(hashText);
    if (!isSha256Hex(hash)) return m_remoteUrl + "/catalog.hash: not a SHA-256 digest";
    // Compares the two files with each other. Both come from the same site, so this shows that
    // they belong together; who made them is the business of the signature.
    if (sha256Hex(json) != hash) return m_remoteUrl + "/catalog.json: does not match catalog.hash";
    const bool checkSignature = needsSignature();
    if (checkSignature) {
        if (m_publicKey.empty())
            return m_remoteUrl + "/catalog.json: no public key to check its signature with (a build setting, or --catalog-key)";
        if (!signature)
            return m_remoteUrl + "/catalog.json: not signed (no catalog.sig); a site over http(s) must be signed";
        // The signature covers the exact bytes of catalog.json and is checked before they are
        // parsed.
        if (!verifyEd25519(m_publicKey, *signature, json))
            return m_remoteUrl + "/catalog.json: the signature in catalog.sig does not verify";
    }
    std::shared_ptr<const Catalog> cat;
    try {
        cat = std::make_shared<const Catalog>(Catalog::parse(json, m_remoteUrl, m_remoteUrl + "/catalog.json"));
    } catch (const CatalogError& e) {
        return e.what();
    }
    if (checkSignature) {
        // No rollback: a signed catalog older than one already used is an old build served again.
        const std::uint64_t highest = highestSequence();
        // With 7 stored, a catalog of sequence 6 is refused, 7 is accepted without a write, and 8
        // is accepted and stored as the new highest.
        if (cat->sequence() < highest)
            return m_remoteUrl + "/catalog.json: sequence " + std::to_string(cat->sequence()) +
                   " is below " + std::to_string(highest) + " of a catalog already used (an older build)";
        // A failed write is logged and the installation goes on.
        if (cat->sequence() > highest && !writeAtomically(m_cacheDir / kSequenceFile, std::to_string(cat->sequence())))
            engine::Log::Error("cannot store the catalog sequence in " + m_cacheDir.string());
    }
    const fs::path dir = m_cacheDir / "catalog";
    // The hash is written last: a catalog.json without its matching hash is not used.
    if (!writeAtomically(dir / "catalog.json", json) || !writeAtomically(dir / "catalog.hash", hash))
        engine::Log::Error("cannot store the catalog in " + dir.string());
    // The old catalog lives on for callers that hold it from locators(). Loaded assets and open
    // archives stay as they are; lookups from here on use the new catalog.
    m_catalog = std::move(cat);
    m_catalogHash = hash;
    // Freshly fetched, so a missing bundle is now reported as a failed fetch and no longer as a
    // stale catalog.
    m_catalogFromCache = false;
    m_cache.dropPartialsExcept(m_catalog->bundles());
    return {};
}

void ContentSystem::dropStaleCatalog(const std::string& bundleUrl) {
    // The flag is cleared right below, so several bundles that fail together drop the catalog and
    // report it once.
    if (!m_catalogFromCache) return;
    m_catalogFromCache = false;
    std::error_code ec;
    fs::remove_all(m_cacheDir / "catalog", ec);
    // Until another catalog is installed, operations that need one fail with "the content system
    // has no catalog". A later initialize fetches it from the site, since the cached files are
    // gone as well.
    m_catalog = nullptr;
    m_catalogHash.clear();
    reportProblem(ProblemKind::StaleCatalog, m_remoteUrl, bundleUrl);
}

void ContentSystem::fetchRemoteCatalog(std::function<void(std::string)> done) {
    // catalog.hash, catalog.json and (when the site must be signed) catalog.sig, side by side.
    struct Parts {
        // Each stays empty until its answer has arrived, good or bad, which is how finishOne knows
        // what is outstanding.
        std::optional<DownloadResult> hash, json, sig;
        std::string failure;
        bool wantSig = false;
    };
    // Shared by the copies of finishOne in the three callbacks.
    auto parts = std::make_shared<Parts>();
    parts->wantSig = needsSignature();
    // Runs once for each answer, with slot naming the member that takes it. The answers may come
    // in any order; the last one calls done, so done runs once even if several requests fail.
    auto finishOne = [this, parts, done](DownloadResult r, const std::string& error, std::optional<DownloadResult> Parts::*slot) {
        // A missing catalog.sig is no failed fetch here: it reaches installCatalog as an absent
        // signature, which gives the more telling message.
        const bool optional = slot == &Parts::sig && r.missing;  // judged by installCatalog
        if (!r.ok && !optional && parts->failure.empty()) parts->failure = error;
        (*parts).*slot = std::move(r);
        if (!parts->hash || !parts->json || (parts->wantSig && !parts->sig)) return;  // wait for the others
        if (!parts->failure.empty()) return done(parts->failure);
        std::optional<std::string> sig;
        if (parts->sig && parts->sig->ok) sig = parts->sig->body;
        std::string rejected = installCatalog(parts->json->body, parts->hash->body, sig);
        if (!rejected.empty()) {
            reportProblem(ProblemKind::Catalog, m_remoteUrl + "/catalog.json", rejected);
        } else {
            // After the install, so that m_catalogHash is the hash these validators came with.
            writeHashValidators({m_catalogHash, parts->hash->etag, parts->hash->lastModified});
        }
        done(rejected);
    };
    fetchText("catalog.hash", nullptr, [finishOne](DownloadResult r, const std::string& e) mutable {
        finishOne(std::move(r), e, &Parts::hash);
    });
    fetchText("catalog.json", nullptr, [finishOne](DownloadResult r, const std::string& e) mutable {
        finishOne(std::move(r), e, &Parts::json);
    });
    // Asked for under the same flag that finishOne waits on. If the two differed, it would wait
    // for an answer that never comes or finish without the signature.
    if (parts->wantSig)
        fetchText(kSignatureFile, nullptr, [finishOne](DownloadResult r, const std::string& e) mutable {
            finishOne(std::move(r), e, &Parts::sig);
        });
}

// A usable cached catalog completes this without any request to the site. Newer catalogs are found
// through checkForCatalogUpdates.
engine::Op<void> ContentSystem::initialize() {
    if (m_catalog || loadCachedCatalog()) return engine::Op<void>::Done();
    auto op = engine::Op<void>::Make();
    fetchRemoteCatalog([op](std::string error) mutable {
        if (error.empty())
            op.Succeed();
        else
            op.Fail(error);
    });
    return op;
}

engine::Op<std::vector<std::string>> ContentSystem::checkForCatalogUpdates() {
    auto op = engine::Op<std::vector<std::string>>::Make();
    // With the validators of the hash in use, an unchanged site answers 304 with no body.
    const auto validators = m_catalog ? readHashValidators() : std::nullopt;
    fetchText("catalog.hash", validators ? &*validators : nullptr,
              [this, op, asked = validators.has_value()](DownloadResult r, const std::string& error) mutable {
                  if (!r.ok) return op.Fail(error);
                  if (r.notModified) {
                      // A 304 means something only if validators were sent, and only while there
                      // is a catalog: it may have been dropped while the request was on its way.
                      if (asked && m_catalog) return op.Succeed({});
                      return op.Fail(m_remoteUrl + "/catalog.hash: 304 to a request that named no earlier answer");
                  }
                  const std::string remote = trimHash(r.body);
                  if (!isSha256Hex(remote)) {
                      reportProblem(ProblemKind::Catalog, m_remoteUrl + "/catalog.hash", "not a SHA-256 digest");
                      return op.Fail(m_remoteUrl + "/catalog.hash: not a SHA-256 digest");
                  }
                  // With no catalog, any well-formed remote hash counts as an update, listed under
                  // the default id because the real one is not known yet.
                  if (!m_catalog) return op.Succeed({kDefaultCatalogId});
                  if (remote == m_catalogHash) {
                      // The site sent the full answer but nothing changed. Storing its validators
                      // lets the next check be answered with a 304.
                      writeHashValidators({remote, r.etag, r.lastModified});
                      return op.Succeed({});
                  }
                  // Only reports the id. The catalog is replaced by updateCatalogs.
                  op.Succeed({m_catalog->id()});
              });
    return op;
}

engine::Op<std::vector<std::string>> ContentSystem::updateCatalogs(std::vector<std::string> catalogIds) {
    auto op = engine::Op<std::vector<std::string>>::Make();
    // There is at most one catalog, so one id is valid. Without a catalog the default id is
    // accepted, which lets a first load go this way too. One unknown id fails the call before any
    // request is sent.
    const std::string current = m_catalog ? m_catalog->id() : kDefaultCatalogId;
    for (const auto& id : catalogIds)
        if (id != current) return engine::Op<std::vector<std::string>>::Failed("unknown catalog id '" + id + "'");
    std::weak_ptr<bool> alive = m_alive;
    auto fetch = [this, op, alive]() mutable {
        fetchRemoteCatalog([this, op](std::string error) mutable {
            if (!error.empty()) return op.Fail(error);
            // Read after the install, so this is the id of the new catalog, which may differ from
            // the one asked for.
            op.Succeed({m_catalog->id()});
        });
    };
    if (!catalogIds.empty()) {
        fetch();
        return op;
    }
    // No ids: update what the check reports.
    auto check = checkForCatalogUpdates();
    check.Completed([op, fetch, alive](engine::Op<std::vector<std::string>>& c) mutable {
        // The check's operation can outlive this object, and fetch uses this.
        if (alive.expired()) return;
        if (c.status() != engine::OpStatus::Succeeded) return op.Fail(c.error());
        if (c.result().empty()) return op.Succeed({});
        fetch();
    });
    return op;
}

// The caller shares ownership, so its catalog stays valid after an update replaces m_catalog.
std::vector<std::shared_ptr<const Catalog>> ContentSystem::locators() const {
    if (!m_catalog) return {};
    return {m_catalog};
}

// ---- locations

engine::Op<std::vector<LocationPtr>> ContentSystem::locations(const std::string& key,
                                                              std::optional<ResourceType> type) {
    if (!m_catalog) return engine::Op<std::vector<LocationPtr>>::Failed("the content system has no catalog");
    // An unknown key succeeds with an empty list here, whereas resolveKeys makes it an error.
    return engine::Op<std::vector<LocationPtr>>::Done(m_catalog->locate(key, type));
}

// ---- downloads

std::vector<LocationPtr> ContentSystem::resolveKeys(const std::vector<std::string>& keys, std::string* error) const {
    // Needs a catalog, which the callers have checked. It is all or nothing: the first key without
    // a location sets *error and returns an empty list. A location reached through two keys
    // appears twice, and bundlesOf sorts that out.
    std::vector<LocationPtr> out;
    for (const auto& key : keys) {
        auto locs = m_catalog->locate(key);
        if (locs.empty()) {
            *error = "no location for key '" + key + "'";
            return {};
        }
        out.insert(out.end(), locs.begin(), locs.end());
    }
    return out;
}

// Collects the bundles to download: the locations that are bundles themselves, and the direct
// dependencies of the rest. Each appears once, where first met, so two assets in one bundle give
// one entry. Each result has its bundleRequest set, which missingBytes and download rely on.
std::vector<LocationPtr> ContentSystem::bundlesOf(const std::vector<LocationPtr>& locations) const {
    std::vector<LocationPtr> out;
    std::set<std::string> seen;
    auto add = [&](const LocationPtr& l) {
        if (l && l->isBundle() && l->bundleRequest && seen.insert(l->internalId).second) out.push_back(l);
    };
    for (const auto& l : locations) {
        if (!l) continue;
        add(l);
        for (const auto& d : l->dependencies) add(d);
    }
    return out;
}

// Counts the whole size of each bundle not in the cache. Bytes of a partly finished download are
// not subtracted.
std::int64_t ContentSystem::missingBytes(const std::vector<LocationPtr>& bundles) const {
    std::int64_t total = 0;
    for (const auto& b : bundles)
        if (!m_cache.contains(b->bundleRequest->info())) total += static_cast<std::int64_t>(b->bundleRequest->size);
    return total;
}

engine::Op<std::int64_t> ContentSystem::downloadSize(const std::vector<std::string>& keys) {
    if (!m_catalog) return engine::Op<std::int64_t>::Failed("the content system has no catalog");
    std::string error;
    auto locs = resolveKeys(keys, &error);
    if (!error.empty()) return engine::Op<std::int64_t>::Failed(error);
    return downloadSize(locs);
}

engine::Op<std::int64_t> ContentSystem::downloadSize(const std::vector<LocationPtr>& locations) {
    return engine::Op<std::int64_t>::Done(missingBytes(bundlesOf(locations)));
}

DownloadHandle ContentSystem::downloadDependencies(const std::vector<std::string>& keys) {
    if (!m_catalog) return DownloadHandle(engine::Op<void>::Failed("the content system has no catalog"), nullptr);
    std::string error;
    auto locs = resolveKeys(keys, &error);
    if (!error.empty()) return DownloadHandle(engine::Op<void>::Failed(error), nullptr);
    return downloadDependencies(locs);
}

DownloadHandle ContentSystem::downloadDependencies(const std::vector<LocationPtr>& locations) {
    return download(bundlesOf(locations));
}

DownloadHandle ContentSystem::download(const std::vector<LocationPtr>& bundles) {
    auto progress = std::make_shared<DownloadHandle::Progress>();
    std::vector<LocationPtr> missing;
    for (const auto& b : bundles)
        if (!m_cache.contains(b->bundleRequest->info())) {
            missing.push_back(b);
            progress->total += b->bundleRequest->size;
        }
    // With everything cached the handle is complete at once, with 0 of 0 bytes.
    if (missing.empty()) {
        progress->done = true;
        return DownloadHandle(engine::Op<void>::Done(), progress);
    }
    auto op = engine::Op<void>::Make();
    // Set to the full count before the first fetch starts. Counted up inside the loop, it could
    // reach zero after one early answer and complete the operation too soon.
    progress->pending = missing.size();
    for (const auto& b : missing) {
        const BundleInfo info = b->bundleRequest->info();
        // Waits for every bundle even after one has failed, so the others are still installed and
        // need no download next time.
        fetchBundle(info, b->internalId, [op, progress, size = info.size](const std::string& error) mutable {
            if (error.empty())
                progress->completed += size;
            else if (progress->error.empty())
                progress->error = error;
            if (--progress->pending > 0) return;
            progress->done = true;
            if (progress->error.empty())
                op.Succeed();
            else
                op.Fail(progress->error);
        });
        // Looked up again because fetchBundle may have joined a fetch that another caller started;
        // its transfer then shows in this progress too.
        if (auto it = m_fetches.find(bundleKey(info)); it != m_fetches.end()) {
            progress->transfers.emplace_back(it->second->transfer, info.size);
            progress->running.push_back(it->second);
        }
    }
    return DownloadHandle(op, progress);
}

// ---- bundles

void ContentSystem::fetchBundle(const BundleInfo& info, const std::string& url, Done done) {
    const std::string key = bundleKey(info);
    // One fetch per bundle version: a later caller joins its waiters, and the url it passed is not
    // used.
    if (auto it = m_fetches.find(key); it != m_fetches.end()) {
        it->second->waiters.push_back(std::move(done));
        return;
    }
    auto fetch = std::make_shared<Fetch>();
    fetch->info = info;
    fetch->waiters.push_back(std::move(done));
    m_fetches[key] = fetch;
    const fs::path partial = m_cache.partialPath(info);
    std::weak_ptr<bool> alive = m_alive;
    // The record leaves m_fetches and the waiters are moved out before any of them runs. A waiter
    // that asks for the same bundle again therefore starts a new fetch and does not add itself to
    // a list being walked.
    auto finish = [this, alive, fetch, key](std::string error) {
        if (alive.expired()) return;
        fetch->finished = true;
        fetch->ok = error.empty();
        m_fetches.erase(key);
        auto waiters = std::move(fetch->waiters);
        for (auto& w : waiters) w(error);
    };
    if (partial.empty()) {
        // Posted, so that the waiter list is complete when it runs, as after a transfer.
        m_post([finish, name = info.name] {
            finish("bundle '" + name + "': unsafe name, file or hash in the catalog");
        });
        return;
    }
    // A partial file that already has every byte (the process ended between the last byte and the
    // promotion) needs no request: the check decides whether it is the bundle.
    if (m_cache.partialBytes(info) >= info.size) {
        // If this fails, control falls through to the transfer below.
        const std::string error = m_cache.install(info, partial);
        if (error.empty()) {
            *fetch->transfer = std::make_shared<Transfer>();
            m_post([finish] { finish({}); });
            return;
        }
    }
    startBundleTransfer(fetch, url, std::move(finish), true);
}

// Starts one transfer, installs what it brought and ends by calling finish, unless it starts over
// once. mayRestart is true for the first attempt and false for the second.
void ContentSystem::startBundleTransfer(const std::shared_ptr<Fetch>& fetch, const std::string& url,
                                        std::function<void(std::string)> finish, bool mayRestart) {
    const fs::path partial = m_cache.partialPath(fetch->info);
    std::weak_ptr<bool> alive = m_alive;
    // The size from the catalog bounds the transfer, and resume lets it continue from the bytes in
    // the partial file.
    DownloadRequest request{url, partial, fetch->info.size, /*resume=*/true};
    request.reportMissing = false;  // reported below: a missing bundle may mean the cached catalog is stale
    auto transfer = m_downloader->fetch(
        std::move(request), [this, alive, fetch, partial, url, finish, mayRestart](DownloadResult r) mutable {
            if (alive.expired()) return;
            if (!r.ok) {
                // A missing bundle has two readings. Under a cached catalog the site has probably
                // moved on, so the catalog is dropped; under a fresh one the site itself lacks the
                // file. Other failures just go to the waiters.
                if (r.missing && m_catalogFromCache)
                    dropStaleCatalog(url);
                else if (r.missing)
                    reportProblem(ProblemKind::Fetch, url, r.error);
                return finish("bundle '" + fetch->info.name + "' (" + url + "): " + r.error);  // partial kept
            }
            std::string error = m_cache.install(fetch->info, partial, r.sha256);  // a file that fails is dropped
            // Say 400 of 1234 bytes were kept and the rest was fetched from a newer file: the
            // joined bytes fail the check, and a second run starts at zero. A transfer that did
            // not resume is not repeated, since it had no old bytes to blame. The second run
            // passes false, so this cannot go round forever.
            if (!error.empty() && r.resumedFrom > 0 && mayRestart) {
                // The kept part belonged to other bytes than the server has now: once more from zero.
                return startBundleTransfer(fetch, url, std::move(finish), false);
            }
            finish(std::move(error));
        });
    *fetch->transfer = transfer;
}

void ContentSystem::openBundle(const LocationPtr& bundle,
                               std::function<void(std::shared_ptr<BundleArchive>, std::string)> done, bool mayFetch) {
    // The location must carry a bundleRequest, as those built from a catalog's "bundles" do.
    const BundleInfo info = bundle->bundleRequest->info();
    const std::string key = bundleKey(info);
    // done can run before openBundle returns, here and after a read from the cache. Callers must
    // not count on a later turn.
    if (auto it = m_archives.find(key); it != m_archives.end()) return done(it->second, {});
    std::string error;
    if (m_cache.contains(info)) {
        if (auto bytes = m_cache.readVerified(info, &error)) {
            if (auto archive = BundleArchive::open(std::move(*bytes), &error)) {
                // Kept open for the next asset of the same bundle, until unloadUnusedAssets clears
                // the list.
                m_archives[key] = archive;
                return done(archive, {});
            }
            // Verified bytes that are no archive: the catalog's own entry is broken, but a fresh copy
            // is the only remedy we have.
            m_cache.removeVersion(info.name, info.sha256);
            error = "bundle '" + info.name + "': " + error;
        }
        engine::Log::Error(error + "; fetching it again");
    }
    // The second pass, after a fetch, comes in with mayFetch false. A bundle that still cannot be
    // opened then ends in an error and not in an endless series of downloads.
    if (!mayFetch) return done(nullptr, error.empty() ? "bundle '" + info.name + "' is not in the cache" : error);
    std::weak_ptr<bool> alive = m_alive;
    fetchBundle(info, bundle->internalId, [this, alive, bundle, done](const std::string& err) {
        if (alive.expired()) return;
        if (!err.empty()) return done(nullptr, err);
        openBundle(bundle, done, false);
    });
}

// ---- asset loads

void ContentSystem::addRef(const std::string& id) { ++m_entries[id].refs; }

// Reaching zero unloads nothing by itself; unloadUnusedAssets does that later. An unknown id and a
// count already at zero are ignored.
void ContentSystem::dropRef(const std::string& id) {
    auto it = m_entries.find(id);
    if (it != m_entries.end() && it->second.refs > 0) --it->second.refs;
}

// Gives back one reference for each id in the list, so the caller must have taken one for each. An
// operation can be released after this object is gone, hence the check.
std::function<void()> ContentSystem::releaseHook(std::vector<std::string> ids) {
    std::weak_ptr<bool> alive = m_alive;
    return [this, alive, ids = std::move(ids)] {
        if (alive.expired()) return;
        for (const auto& id : ids) dropRef(id);
    };
}

// Makes sure the asset is loaded and calls done with an empty error or the reason. It takes no
// reference: each caller does so inside done, before anything else can unload the asset. done may
// run before this returns. chain holds the ids being loaded on the way here.
void ContentSystem::acquire(const LocationPtr& loc, std::vector<std::string> chain, Done done) {
    if (loc->isBundle()) return done("'" + loc->primaryKey + "' is a bundle, not an asset");
    // If A needs B and B needs A, the second visit to A finds it in the chain [A, B]. Without this
    // test A would join its own waiters and never finish.
    if (std::find(chain.begin(), chain.end(), loc->internalId) != chain.end())
        return done(loc->internalId + ": refers to itself through its dependencies");
    if (loc->dependencies.empty() || !loc->dependencies[0]->isBundle())
        return done(loc->internalId + ": no bundle holds it");
    const std::string id = loc->internalId;
    Entry& entry = m_entries[id];
    if (entry.object) return done({});
    entry.waiters.push_back(std::move(done));
    // The waiter is already queued, so the load under way answers this caller too.
    if (entry.loading) return;
    // Also keeps unloadUnusedAssets from erasing the entry while callbacks still need it.
    entry.loading = true;
    entry.location = loc;
    chain.push_back(id);
    std::weak_ptr<bool> alive = m_alive;
    // entry must not be used after this call: the callback can run at once, and finishEntry may
    // erase the entry.
    openBundle(loc->dependencies[0],
               [this, alive, id, chain](std::shared_ptr<BundleArchive> archive, std::string error) {
                   if (alive.expired()) return;
                   if (!archive) return finishEntry(id, id + ": " + error);
                   decode(id, archive, chain);
               });
}

void ContentSystem::decode(const std::string& id, const std::shared_ptr<BundleArchive>& archive,
                           std::vector<std::string> chain) {
    // Second half of a load: finds the bytes, has the factory name the keys it needs, acquires
    // those and then builds the object. Every way out goes through finishEntry, so that the
    // waiters get an answer.
    const LocationPtr loc = m_entries[id].location;
    std::string error;
    std::optional<Bytes> bytes;
    // Bytes given to replaceBytes take precedence over the archive, so an asset unloaded and
    // loaded again keeps its replacement.
    if (auto o = m_overrides.find(loc->internalId); o != m_overrides.end()) bytes = o->second;
    else bytes = archive->read(loc->internalId, &error);
    if (!bytes) return finishEntry(id, id + ": " + error);
    const AssetFactory* factory = m_factories.find(loc->resourceType);
    if (!factory || !factory->create)
        return finishEntry(id, id + ": no factory for " + std::string(resourceTypeName(loc->resourceType)));
    std::vector<std::string> keys;
    try {
        if (factory->dependencies) keys = factory->dependencies(*bytes, *loc);
    } catch (const std::exception& e) {
        // A message that already starts with the id is passed on as it is, so the id is not
        // printed twice.
        return finishEntry(id, std::string(e.what()).rfind(id, 0) == 0 ? e.what() : id + ": " + e.what());
    }
    std::vector<LocationPtr> deps;
    for (const auto& key : keys) {
        // The catalog may have been dropped since the load began. An asset with dependencies then
        // fails here, while one without still loads.
        auto locs = m_catalog ? m_catalog->locate(key) : std::vector<LocationPtr>{};
        locs.erase(std::remove_if(locs.begin(), locs.end(), [](const LocationPtr& l) { return l->isBundle(); }),
                   locs.end());
        if (locs.empty()) return finishEntry(id, id + ": no asset for key '" + key + "'");
        // If several assets share the key, the first in catalog order is used.
        deps.push_back(locs[0]);
    }

    // Loads the dependencies, then builds the object. Each dependency is held from the moment it
    // arrives, so an unload while the others are still on their way cannot drop it.
    struct Join {
        std::size_t pending = 0;
        std::string error;
        Bytes bytes;
        std::vector<std::string> keys;
        std::vector<LocationPtr> deps;
        std::vector<std::string> held;
    };
    auto join = std::make_shared<Join>();
    join->pending = deps.size() + 1;  // +1 guards against completing while still starting
    join->bytes = std::move(*bytes);
    join->keys = keys;
    join->deps = deps;
    std::weak_ptr<bool> alive = m_alive;
    // Runs once for each dependency and once for the start; only the call that brings pending to
    // zero goes on. The first error is kept, but the rest are waited for, so that held is complete
    // before it is given back.
    auto step = [this, alive, id, join](const std::string& err) {
        if (alive.expired()) return;
        if (!err.empty() && join->error.empty()) join->error = err;
        if (--join->pending > 0) return;
        auto release = [&] {
            for (const auto& d : join->held) dropRef(d);
            join->held.clear();
        };
        auto it = m_entries.find(id);
        if (it == m_entries.end()) return release();
        if (!join->error.empty()) {
            release();
            return finishEntry(id, id + ": " + join->error);
        }
        AssetDependencies resolved;
        // keys and deps run in parallel: keys[i] is the name the factory asked for, deps[i] the
        // location found for it. The objects are there because held has a reference on each.
        for (std::size_t i = 0; i < join->deps.size(); ++i)
            resolved.add(join->keys[i], m_entries[join->deps[i]->internalId].object);
        const AssetFactory* f = m_factories.find(it->second.location->resourceType);
        ObjectPtr obj;
        std::string failure;
        try {
            obj = f->create(join->bytes, *it->second.location, resolved);
            if (!obj) failure = id + ": the factory made nothing";
        } catch (const std::exception& e) {
            failure = std::string(e.what()).rfind(id, 0) == 0 ? e.what() : id + ": " + e.what();
        }
        if (!failure.empty()) {
            release();
            return finishEntry(id, failure);
        }
        Entry& entry = m_entries[id];
        entry.object = std::move(obj);
        // The references pass from the join to the entry, which keeps the dependencies loaded
        // until it is unloaded itself. Both fields are set before finishEntry, which erases an
        // entry with neither object nor references.
        entry.dependencies = std::move(join->held);
        finishEntry(id, {});
    };
    for (const auto& d : deps) {
        const std::string depId = d->internalId;
        // chain already ends with this asset's id, so a dependency that leads back here is
        // noticed.
        acquire(d, chain, [this, alive, join, depId, step](const std::string& err) {
            if (alive.expired()) return;
            if (err.empty()) {
                addRef(depId);
                join->held.push_back(depId);
            }
            step(err);
        });
    }
    // Takes away the extra one. With no dependencies pending falls from 1 to 0 here, and the
    // object is built within this call.
    step({});
}

void ContentSystem::finishEntry(const std::string& id, const std::string& error) {
    auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    it->second.loading = false;
    // The waiters are moved out and the entry is settled before any of them runs, because a waiter
    // may start a load or an unload that changes m_entries. The iterator is not used after that.
    auto waiters = std::move(it->second.waiters);
    it->second.waiters.clear();
    if (!it->second.object && it->second.refs == 0) m_entries.erase(it);  // a failed load keeps nothing
    for (auto& w : waiters) w(error);
}

engine::Op<ContentSystem::ObjectPtr> ContentSystem::loadAsset(const std::string& key,
                                                              std::optional<ResourceType> type) {
    if (!m_catalog) return engine::Op<ObjectPtr>::Failed("the content system has no catalog");
    auto locs = m_catalog->locate(key, type);
    // A bundle may share its name with an asset's key, and it cannot be loaded as an asset.
    locs.erase(std::remove_if(locs.begin(), locs.end(), [](const LocationPtr& l) { return l->isBundle(); }),
               locs.end());
    if (locs.empty())
        return engine::Op<ObjectPtr>::Failed("no " +
                                             (type ? std::string(resourceTypeName(*type)) + " " : std::string()) +
                                             "asset for key '" + key + "'");
    return loadAsset(locs[0]);
}

engine::Op<ContentSystem::ObjectPtr> ContentSystem::loadAsset(const LocationPtr& location) {
    if (!location) return engine::Op<ObjectPtr>::Failed("no location");
    auto op = engine::Op<ObjectPtr>::Make();
    std::weak_ptr<bool> alive = m_alive;
    const std::string id = location->internalId;
    acquire(location, {}, [this, alive, op, id](const std::string& error) mutable {
        if (alive.expired()) return;
        if (!error.empty()) return op.Fail(error);
        if (!op.valid()) return;  // released before it completed: it holds nothing
        addRef(id);
        // The hook is in place before the operation succeeds, so a completion handler that
        // releases it right away gives the reference back.
        op.onRelease(releaseHook({id}));
        op.Succeed(m_entries[id].object);
    });
    return op;
}

engine::Op<std::vector<ContentSystem::ObjectPtr>> ContentSystem::loadAssets(const std::string& keyOrLabel,
                                                                            std::optional<ResourceType> type) {
    using ListOp = engine::Op<std::vector<ObjectPtr>>;
    if (!m_catalog) return ListOp::Failed("the content system has no catalog");
    auto locs = m_catalog->locate(keyOrLabel, type);
    locs.erase(std::remove_if(locs.begin(), locs.end(), [](const LocationPtr& l) { return l->isBundle(); }),
               locs.end());
    if (locs.empty()) return ListOp::Failed("no asset for key '" + keyOrLabel + "'");
    auto op = ListOp::Make();
    // As with dependencies: each item is held as it arrives, and given back if the whole load fails.
    struct Join {
        std::size_t pending = 0;
        std::string error;
        std::vector<std::string> held;
    };
    auto join = std::make_shared<Join>();
    // One more than the number of items, as in decode: three locations start at 4, and the
    // step({}) at the end takes the extra one away.
    join->pending = locs.size() + 1;
    std::weak_ptr<bool> alive = m_alive;
    auto step = [this, alive, op, join, locs](const std::string& err) mutable {
        if (alive.expired()) return;
        if (!err.empty() && join->error.empty()) join->error = err;
        if (--join->pending > 0) return;
        // A list is delivered whole or not at all. If one item failed, or the caller released the
        // operation meanwhile, the references taken so far go back.
        if (!join->error.empty() || !op.valid()) {
            for (const auto& id : join->held) dropRef(id);
            return op.Fail(join->error);
        }
        std::vector<ObjectPtr> objects;
        // Follows the catalog order of locs, not the order in which the items arrived.
        for (const auto& l : locs) objects.push_back(m_entries[l->internalId].object);
        // From here the references belong to the operation and go back when it is released.
        op.onRelease(releaseHook(std::move(join->held)));
        op.Succeed(std::move(objects));
    };
    for (const auto& l : locs) {
        const std::string id = l->internalId;
        acquire(l, {}, [this, alive, join, id, step](const std::string& err) mutable {
            if (alive.expired()) return;
            if (err.empty()) {
                addRef(id);
                join->held.push_back(id);
            }
            step(err);
        });
    }
    step({});
    return op;
}

// ---- instances

engine::Op<std::shared_ptr<engine::GameObject>> ContentSystem::instantiate(const std::string& key,
                                                                           engine::Transform* parent, bool worldSpace) {
    using InstOp = engine::Op<std::shared_ptr<engine::GameObject>>;
    if (!m_catalog) return InstOp::Failed("the content system has no catalog");
    auto locs = m_catalog->locate(key, ResourceType::Template);
    if (locs.empty()) return InstOp::Failed("no template for key '" + key + "'");
    const LocationPtr loc = locs[0];
    // The parent may be destroyed while the template downloads: hold it weakly.
    engine::Ref<engine::Transform> parentRef;
    // Needs a parent that is owned by a shared_ptr, as shared_from_this requires.
    if (parent) parentRef = std::static_pointer_cast<engine::Transform>(parent->shared_from_this());
    auto op = InstOp::Make();
    std::weak_ptr<bool> alive = m_alive;
    acquire(loc, {},
            [this, alive, op, loc, parent = parentRef, hadParent = parent != nullptr,
             worldSpace](const std::string& error) mutable {
                if (alive.expired()) return;
                if (!error.empty()) return op.Fail(error);
                // hadParent tells a parent that has since been destroyed from one never given.
                // Without it the instance would be made with no parent at all.
                if (hadParent && !parent)
                    return op.Fail(loc->internalId + ": the parent was destroyed before the instance was made");
                auto tpl = std::dynamic_pointer_cast<ObjectTemplate>(m_entries[loc->internalId].object);
                if (!tpl) return op.Fail(loc->internalId + ": not a template");
                std::shared_ptr<engine::GameObject> go;
                try {
                    go = tpl->instantiate(parent.get(), worldSpace);
                } catch (const std::exception& e) {
                    return op.Fail(e.what());
                }
                // Taken only once the instance exists, so the failures above have nothing to give
                // back. Each instance holds one reference on its template.
                addRef(loc->internalId);
                // The raw pointer serves only for comparison in releaseInstance and is not
                // dereferenced. It still identifies the record after the object is gone, when the
                // weak reference no longer can.
                m_instances.push_back({go, go.get(), loc->internalId});
                op.Succeed(go);
            });
    return op;
}

// Returns false for null and for objects not made by instantiate or already released.
bool ContentSystem::releaseInstance(engine::GameObject* instance) {
    if (!instance) return false;
    auto it =
        std::find_if(m_instances.begin(), m_instances.end(), [&](const Instance& i) { return i.raw == instance; });
    if (it == m_instances.end()) return false;
    auto go = it->object.lock();
    const std::string tpl = it->templateId;
    // The record goes before the object is destroyed, so a second release of the same instance
    // finds nothing and cannot drop the reference twice. The template id is copied beforehand
    // because it lives in the record.
    m_instances.erase(it);
    if (go) engine::Object::Destroy(go);
    dropRef(tpl);
    return true;
}

// Catches instances that were destroyed without releaseInstance and gives back the template
// references they still hold.
void ContentSystem::sweepInstances() {
    for (auto it = m_instances.begin(); it != m_instances.end();) {
        if (!it->object) {
            dropRef(it->templateId);
            it = m_instances.erase(it);
        } else {
            ++it;
        }
    }
}

engine::Op<bool> ContentSystem::unloadUnusedAssets() {
    // Comes first, so that a template whose last instance is gone can be unloaded in the same
    // call.
    sweepInstances();
    // Dropping an asset releases what it held, which may free more: repeat until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            Entry& e = it->second;
            // If A holds B, A has 0 references and B has 1. Dropping A brings B to 0; if the walk
            // had already passed B, the next round takes it.
            if (e.refs == 0 && !e.loading) {
                for (const auto& d : e.dependencies) dropRef(d);
                // A dropped asset is unloaded: a script (or anyone else) still holding it sees it destroyed.
                if (e.object) engine::Object::DestroyImmediate(e.object);
                it = m_entries.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
    }
    // The next load from a bundle opens it again from the cache. A load in progress keeps its
    // archive through its own shared_ptr.
    m_archives.clear();
    return engine::Op<bool>::Done(true);
}

// ---- inspection

int ContentSystem::referenceCount(const std::string& internalId) const {
    // An id that is not loaded and one that is loaded but unused both give 0; isCached tells them
    // apart.
    auto it = m_entries.find(internalId);
    return it == m_entries.end() ? 0 : it->second.refs;
}

ContentSystem::Replaced ContentSystem::replaceBytes(const std::string& internalId, Bytes bytes) {
    // Stored whether or not the asset is loaded, so that a later load picks the bytes up in
    // decode.
    Bytes& stored = m_overrides[internalId] = std::move(bytes);
    Replaced r;
    auto it = m_entries.find(internalId);
    if (it == m_entries.end() || !it->second.object || it->second.loading) return r;
    Entry& entry = it->second;
    r.object = entry.object;
    const Location& loc = *entry.location;
    const AssetFactory* factory = m_factories.find(loc.resourceType);
    if (!factory || !factory->create) return r;
    try {
        // A factory with update changes the existing object, and everyone holding it sees the new
        // content. Without one, a new object is built below, and holders of the old one keep the
        // old one.
        if (factory->update) {
            r.inPlace = factory->update(*entry.object, stored);
            if (!r.inPlace) r.error = internalId + ": the new bytes do not decode";
            return r;
        }
        // Decoded anew from what it needs, all of it cached already (a new need waits for a load anew).
        std::vector<std::string> keys = factory->dependencies ? factory->dependencies(stored, loc) : std::vector<std::string>{};
        AssetDependencies resolved;
        std::vector<std::string> held;
        for (const auto& key : keys) {
            auto locs = m_catalog ? m_catalog->locate(key) : std::vector<LocationPtr>{};
            locs.erase(std::remove_if(locs.begin(), locs.end(), [](const LocationPtr& l) { return l->isBundle(); }),
                       locs.end());
            auto dep = locs.empty() ? m_entries.end() : m_entries.find(locs[0]->internalId);
            // A dependency that is not loaded ends the attempt without an error: the result names
            // the current object, and the stored bytes wait for the next load.
            if (dep == m_entries.end() || !dep->second.object) return r;
            resolved.add(key, dep->second.object);
            held.push_back(dep->first);
        }
        // No reference has been touched yet, so a factory that throws or returns nothing leaves
        // the entry as it was.
        ObjectPtr fresh = factory->create(stored, loc, resolved);
        if (!fresh) {
            r.error = internalId + ": the factory made nothing";
            return r;
        }
        // The new references are taken before the old ones go, so a dependency in both lists moves
        // from 1 to 2 and back to 1 without touching zero.
        for (const auto& d : held) addRef(d);
        for (const auto& d : entry.dependencies) dropRef(d);
        entry.dependencies = std::move(held);
        entry.object = fresh;
        r.object = std::move(fresh);
    } catch (const std::exception& e) {
        r.error = std::string(e.what()).rfind(internalId, 0) == 0 ? e.what() : internalId + ": " + e.what();
    }
    return r;
}

bool ContentSystem::knows(const std::string& internalId) const {
    if (!m_catalog) return false;
    for (const auto& loc : m_catalog->locate(internalId))
        if (!loc->isBundle() && loc->internalId == internalId) return true;
    return false;
}

// Tells whether the decoded asset is in memory. It says nothing about its bundle being in the
// cache directory.
bool ContentSystem::isCached(const std::string& internalId) const {
    auto it = m_entries.find(internalId);
    return it != m_entries.end() && it->second.object != nullptr;
}

// Includes instances destroyed elsewhere until sweepInstances has removed their records.
std::size_t ContentSystem::trackedInstanceCount() const { return m_instances.size(); }

}  // namespace rh::content
