#include "platform/content/content_system.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "content_fixture.h"
#include "http_server.h"
#include "platform/content/problems.h"
#include "platform/content/sha256.h"
#include "platform/content/signature.h"
#include "test_components.h"
#include "tests/support/signing_key.h"

namespace rh::content {
namespace {

namespace fs = std::filesystem;
using test::Spinner;
using test::TestData;

// A content folder with four bundles, packed by reelpack.
void writeContent(const fs::path& src, const std::string& modText = "return 1") {
    // Each bundle has one label and one source folder, so the tests can ask for a label and know
    // which bundle must be fetched.
    test::writeFile(src / "reelpack.json", R"({"bundles": [
      {"name": "init", "labels": ["Initialize"], "paths": ["Assets/Init"]},
      {"name": "ui", "labels": ["UI"], "paths": ["Assets/UI"]},
      {"name": "super", "labels": ["SuperRes"], "paths": ["Assets/Games/SuperRes/Lua"]},
      {"name": "broken", "labels": ["Broken"], "paths": ["Assets/Broken"]}]})");
    // The prefab reaches across bundles: it lies in init, but its icon and sprite come from ui, so
    // loading it needs both. The ref 2 points at the child with id 2, which is why the tests
    // expect the target to be named Status.
    test::writeFile(src / "Assets/Init/Root.prefab", R"({"root": {"id": 1, "name": "Root",
        "transform": {"position": [3, 4, 0]},
        "components": [{"type": "Spinner", "fields": {"speed": 1.5, "target": {"ref": 2},
                        "icon": {"asset": "Assets/UI/icons.png"},
                        "sprite": {"asset": "Assets/UI/icons.spriteatlas", "sprite": "gem"}}}],
        "children": [{"id": 2, "name": "Status"}]}})");
    // Packs without complaint, since the fault is only a string where Spinner wants a number. It
    // must surface when the template is built, not earlier.
    test::writeFile(src / "Assets/Init/Bad.prefab",
                    R"({"root": {"components": [{"type": "Spinner", "fields": {"speed": "x"}}]}})");
    // Sized 8 by 4 so that the gem sprite, a 4 by 4 rect starting at x 4, covers exactly the right
    // half.
    test::writeFile(src / "Assets/UI/icons.png", test::makePng(8, 4));
    test::writeFile(src / "Assets/UI/icons.spriteatlas",
                    R"({"texture": "Assets/UI/icons.png", "sprites": [{"name": "gem", "rect": [4, 0, 4, 4]}]})");
    test::writeFile(
        src / "Assets/UI/emoji.spriteasset",
        R"({"texture": "Assets/UI/icons.png", "sprites": [{"name": "smile", "rect": [0, 0, 2, 2]}, {"name": "wink", "rect": [2, 0, 2, 2]}]})");
    test::writeFile(src / "Assets/UI/gray.mat", R"({"shader": "gray", "color": [1, 1, 1, 0.5]})");
    // 2000 samples at 8000 per second give the 0.25 seconds that the audio test expects.
    test::writeFile(src / "Assets/UI/click.wav", test::makeWav(2, 8000, 16, 2000));
    test::writeFile(src / "Assets/Games/SuperRes/Lua/EntryPoint.lua", "print('entry')");
    // The one input that differs between calls. A new text changes the digest of the super bundle,
    // which is how the tests make a new version of the site.
    test::writeFile(src / "Assets/Games/SuperRes/Lua/Mod.lua", modText);
    test::writeFile(src / "Assets/Broken/a.txt", "fine");
    // Packing accepts these bytes, so the failure appears only when the asset is decoded. Its
    // neighbour a.txt is good, which lets a test check what happens to the good half of a failed
    // group load.
    test::writeFile(src / "Assets/Broken/b.png", "not a png at all");
}

class ContentTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test starts with its own folder, a
    // freshly packed site and no cache.
    ContentTest() {
        test::registerTestComponents(registry);
        writeContent(dir / "src");
        reelpack::pack(dir / "src", dir / "site", {.signingKey = rh::test::signingKey().file});
    }

    // Returns a system that has not been initialized, for tests that look at the state before or
    // during initialize(). The cache folder does not depend on the URL, so systems made for
    // different sites in one test still share their cached state.
    std::unique_ptr<ContentSystem> makeSystem(const std::string& url) {
        ContentOptions o;
        o.remoteUrl = url;
        o.cacheDir = dir / "cache";
        o.components = &registry;
        o.catalogPublicKey = rh::test::signingKey().publicHex;
        auto cs = std::make_unique<ContentSystem>(std::move(o));
        test::registerTestData(cs->factories());
        return cs;
    }
    // A failed start is recorded as a test failure but the system is still returned, because a
    // function with a return value cannot use ASSERT. The test goes on with a system that has no
    // usable catalog.
    std::unique_ptr<ContentSystem> initialized(const std::string& url) {
        auto cs = makeSystem(url);
        auto op = cs->initialize();
        EXPECT_TRUE(wait(op)) << op.error();
        return cs;
    }
    // Operations finish in player frames, so nothing completes while a test merely blocks; the
    // frames have to be stepped. The result tells success from failure, so tests that want a
    // failure write EXPECT_FALSE(wait(op)). Running out of time is a separate test failure.
    template <class T>
    bool wait(T& op) {
        EXPECT_TRUE(test::stepUntil(player, [&] { return op.isDone(); }));
        return op.status() == engine::OpStatus::Succeeded;
    }
    std::string siteUrl() { return test::fileUrl(dir / "site"); }
    // Reads the catalog from disk at each call, so after a repack it describes the new version.
    // Take a digest that stands for the old version before packing again.
    Catalog siteCatalog() { return Catalog::parse(test::readFile(dir / "site/catalog.json"), siteUrl()); }

    // Declared first and so destroyed last. The registry is passed to systems by pointer and must
    // outlive them, which holds as long as the systems are locals of the test body.
    test::TempDir dir;
    ComponentRegistry registry;
    engine::Player player;
};

TEST_F(ContentTest, InitializeFetchesTheCatalogThenStartsFromTheCache) {
    auto fresh = makeSystem(siteUrl());
    // Before initialize() a lookup may be pending or failed; the one outcome ruled out is a
    // finished success.
    EXPECT_FALSE(fresh->locations("SuperRes").isDone() &&
                 fresh->locations("SuperRes").status() == engine::OpStatus::Succeeded);
    auto op = fresh->initialize();
    EXPECT_FALSE(op.isDone());  // the fetch runs on a worker; it completes in a later frame
    ASSERT_TRUE(wait(op)) << op.error();
    EXPECT_EQ(test::readFile(dir / "cache/catalog/catalog.hash"), test::readFile(dir / "site/catalog.hash"));
    fresh.reset();

    // With nothing reachable, the cached catalog still serves, at once.
    auto offline = makeSystem("http://127.0.0.1:9/none");
    auto again = offline->initialize();
    // No frame has been stepped since initialize(), so the cached catalog must be read and applied
    // within the call itself. The URL points at a port where nothing is expected to answer.
    ASSERT_TRUE(again.isDone());
    EXPECT_EQ(again.status(), engine::OpStatus::Succeeded);
    ASSERT_EQ(offline->locators().size(), 1u);
    // Two locations: EntryPoint.lua and Mod.lua, both in the bundle that carries this label.
    EXPECT_EQ(offline->locators()[0]->locate("SuperRes").size(), 2u);
}

TEST_F(ContentTest, InitializeRejectsABrokenRemoteCatalog) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        std::string error;
    };
    // Each spoil function edits a private copy of the site. The first writes a hash of the right
    // length with the wrong value. The second writes a matching hash for its malformed JSON,
    // because otherwise the hash check would reject it before the parser saw it.
    const std::vector<Case> cases = {
        {"hash mismatch", [](const fs::path& s) { test::writeFile(s / "catalog.hash", std::string(64, 'a')); },
         "catalog.json: does not match catalog.hash"},
        {"malformed",
         [](const fs::path& s) {
             test::writeFile(s / "catalog.json", R"({"bundles": 5})");
             test::writeFile(s / "catalog.hash", sha256Hex(std::string(R"({"bundles": 5})")));
         },
         "catalog.json: bundles: expected an array"},
        {"missing", [](const fs::path& s) { fs::remove(s / "catalog.json"); }, "catalog.json"},
    };
    for (const auto& c : cases) {
        test::TempDir other;
        // Without options fs::copy takes the files directly in the folder and does not descend
        // into subfolders. The catalog files that the cases edit lie at that level.
        fs::copy(dir / "site", other / "site");
        c.spoil(other / "site");
        ContentOptions o;
        o.remoteUrl = test::fileUrl(other / "site");
        o.cacheDir = other / "cache";
        o.components = &registry;
        ContentSystem cs(std::move(o));
        auto op = cs.initialize();
        EXPECT_FALSE(wait(op)) << c.what;
        EXPECT_NE(op.error().find(c.error), std::string::npos) << c.what << ": " << op.error();
        EXPECT_FALSE(cs.initialized());
        // A rejected catalog must not reach the cache, since the next start would use a cached
        // catalog at once, before any fetch.
        EXPECT_FALSE(fs::exists(other / "cache/catalog/catalog.json")) << c.what;
    }
}

// Counts the content layer's problem reports while it lives.
struct ProblemCount {
    std::vector<std::string> lines;
    // The observer captures this object's address, so the object must stay where it was built for
    // as long as it is registered. The problem kind is dropped; each report becomes one "subject:
    // reason" line.
    ProblemCount() {
        setProblemObserver([this](ProblemKind, const std::string& subject, const std::string& reason) {
            lines.push_back(subject + ": " + reason);
        });
    }
    // Clears the observer before the vector it writes to goes away. It sets null and does not
    // bring back an earlier observer, so use one of these at a time.
    ~ProblemCount() { setProblemObserver(nullptr); }
};

TEST_F(ContentTest, CatalogsOverHttpMustBeSignedByTheKeyTheHostHolds) {
    test::TempDir keys;
    std::string otherKeyError;
    // A second, valid key pair. A site signed with it carries a well-formed signature, so the case
    // tests whose key signed the catalog and not whether a signature exists.
    const auto otherKey = generateEd25519Key(keys / "other.pem", &otherKeyError);
    ASSERT_TRUE(otherKey) << otherKeyError;
    const std::string hostKey = rh::test::signingKey().publicHex;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        bool overHttp;
        std::string publicKey;
        bool allowUnsigned;
        std::string error;  // empty: the catalog is used
    };
    const std::vector<Case> cases = {
        {"signed by the host's key", [](const fs::path&) {}, true, hostKey, false, ""},
        {"tampered, with a catalog.hash that matches",
         [](const fs::path& s) {
             std::string json = test::readFile(s / "catalog.json");
             // Adds an extra member in front of "bundles", which keeps the text valid JSON. Since
             // catalog.hash is then rewritten to match, the signature is the only check left that
             // can notice the change.
             json.insert(json.find("\"bundles\""), "\"note\": \"changed\", ");
             test::writeFile(s / "catalog.json", json);
             test::writeFile(s / "catalog.hash", sha256Hex(json));
         },
         true, hostKey, false, "catalog.json: the signature in catalog.sig does not verify"},
        {"signed by another key",
         [&](const fs::path& s) {
             // Packs the same sources over the copied site, so catalog, hash and signature agree
             // with each other and only the signing key differs from the host's.
             reelpack::pack(dir / "src", s, {.signingKey = keys / "other.pem"});
         },
         true, hostKey, false, "does not verify"},
        {"not signed", [](const fs::path& s) { fs::remove(s / "catalog.sig"); }, true, hostKey, false,
         "catalog.json: not signed (no catalog.sig)"},
        {"a host without a public key", [](const fs::path&) {}, true, "", false, "no public key"},
        {"not signed, unsigned sites allowed", [](const fs::path& s) { fs::remove(s / "catalog.sig"); }, true, hostKey,
         true, ""},
        {"not signed, from a file:// site", [](const fs::path& s) { fs::remove(s / "catalog.sig"); }, false, hostKey,
         false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir other;
        fs::copy(dir / "site", other / "site");
        c.change(other / "site");
        test::HttpServer http(other / "site");
        ContentOptions o;
        o.remoteUrl = c.overHttp ? http.url() : test::fileUrl(other / "site");
        o.cacheDir = other / "cache";
        o.components = &registry;
        o.catalogPublicKey = c.publicKey;
        o.allowUnsigned = c.allowUnsigned;
        // Declared before the system so that it is destroyed after it, and reports made during the
        // system's whole life are counted.
        ProblemCount problems;
        ContentSystem cs(std::move(o));
        auto op = cs.initialize();
        const bool ok = wait(op);
        // An accepted catalog must also be a quiet one: success with a problem report still fails
        // the case.
        if (c.error.empty()) {
            EXPECT_TRUE(ok) << op.error();
            EXPECT_TRUE(problems.lines.empty());
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(op.error().find(c.error), std::string::npos) << op.error();
        // An ASSERT because the next line reads the first element. The operation's error and the
        // report must both carry the reason.
        ASSERT_EQ(problems.lines.size(), 1u);  // one clear line, as for a wrong hash
        EXPECT_NE(problems.lines[0].find(c.error), std::string::npos) << problems.lines[0];
        EXPECT_FALSE(cs.initialized());
        EXPECT_FALSE(fs::exists(other / "cache/catalog/catalog.json"));
    }
}

TEST_F(ContentTest, AnOlderSignedCatalogIsRefusedEvenAfterTheCacheLostItsCatalog) {
    const fs::path older = dir / "older";
    fs::copy(dir / "site", older);  // sequence 1
    writeContent(dir / "src", "return 'newer'");
    // Packing again into the same folder raises the sequence from 1 to 2. The copy taken above
    // keeps the sequence 1 catalog, whose signature by the host's key is still valid, so only the
    // sequence can tell the two apart.
    const auto newer = reelpack::pack(dir / "src", dir / "site", {.signingKey = rh::test::signingKey().file});
    ASSERT_EQ(newer.sequence, 2u);
    // Two servers at different URLs, one cache folder. The remembered sequence must therefore hold
    // across URLs, not just for the site it came from.
    test::HttpServer current(dir / "site");
    test::HttpServer replayed(older);
    {
        // The inner scope destroys this system before the next one opens the same cache. Its
        // purpose is to leave the sequence 2 catalog behind.
        auto cs = initialized(current.url());
        ASSERT_TRUE(cs->initialized());
    }
    auto replay = makeSystem(replayed.url());
    auto init = replay->initialize();  // the cached catalog (sequence 2) is used at once
    ASSERT_TRUE(wait(init));
    auto update = replay->updateCatalogs();
    EXPECT_FALSE(wait(update));
    EXPECT_NE(update.error().find("sequence 1 is below 2"), std::string::npos) << update.error();
    // A refused update leaves the installed catalog in place, so the system stays usable.
    EXPECT_EQ(replay->locators()[0]->sequence(), 2u);

    // Without its cached catalog the cache still remembers how far it has come.
    replay.reset();
    // Deletes only the catalog folder. The refusal below then shows that the highest sequence seen
    // is kept elsewhere in the cache, and that initialize() checks it as updateCatalogs() does.
    fs::remove_all(dir / "cache/catalog");
    auto fresh = makeSystem(replayed.url());
    auto again = fresh->initialize();
    EXPECT_FALSE(wait(again));
    EXPECT_NE(again.error().find("sequence 1 is below 2"), std::string::npos) << again.error();
    // The same sequence again is fine (a cache that lost its catalog fetches the current one).
    auto back = makeSystem(current.url());
    auto ok = back->initialize();
    EXPECT_TRUE(wait(ok)) << ok.error();
}

TEST_F(ContentTest, LocationsOfKeysAndLabels) {
    auto cs = makeSystem(siteUrl());
    auto early = cs->locations("SuperRes");
    // The status is checked without stepping a frame: a lookup without a catalog fails at once and
    // does not wait for one.
    EXPECT_EQ(early.status(), engine::OpStatus::Failed);  // no catalog yet
    auto init = cs->initialize();
    ASSERT_TRUE(wait(init));

    auto all = cs->locations("UI");
    ASSERT_TRUE(all.isDone());
    // The five files in Assets/UI: image, atlas, sprite asset, material and sound.
    EXPECT_EQ(all.result().size(), 5u);
    auto textures = cs->locations("UI", ResourceType::Texture);
    // The type filter goes by the asset's own type. The atlas and the sprite asset refer to this
    // texture but are not counted as textures.
    ASSERT_EQ(textures.result().size(), 1u);
    EXPECT_EQ(textures.result()[0]->internalId, "Assets/UI/icons.png");
    // An unknown key yields an empty list here, whereas downloadSize() fails for one.
    EXPECT_TRUE(cs->locations("NoSuchLabel").result().empty());
}

TEST_F(ContentTest, CatalogUpdatesAreDetectedAndInstalled) {
    auto cs = initialized(siteUrl());
    auto none = cs->checkForCatalogUpdates();
    ASSERT_TRUE(wait(none));
    EXPECT_TRUE(none.result().empty());
    // A copy of the digest, taken before the update replaces the catalog it is read from.
    const std::string oldHash = cs->locators()[0]->bundle("super")->sha256;

    writeContent(dir / "src", "return 2");
    reelpack::pack(dir / "src", dir / "site", {.signingKey = rh::test::signingKey().file});
    auto some = cs->checkForCatalogUpdates();
    ASSERT_TRUE(wait(some));
    // The result lists the names of catalogs that have an update, not of bundles. The same names
    // can be passed to updateCatalogs(), and "main" is the one used here.
    EXPECT_EQ(some.result(), std::vector<std::string>{"main"});

    // A name that is no known catalog fails at once, before any frame is stepped.
    auto bad = cs->updateCatalogs({"other"});
    EXPECT_EQ(bad.status(), engine::OpStatus::Failed);
    auto update = cs->updateCatalogs();
    ASSERT_TRUE(wait(update)) << update.error();
    EXPECT_EQ(update.result(), std::vector<std::string>{"main"});
    EXPECT_NE(cs->locators()[0]->bundle("super")->sha256, oldHash);
    EXPECT_EQ(test::readFile(dir / "cache/catalog/catalog.hash"), test::readFile(dir / "site/catalog.hash"));
    auto after = cs->checkForCatalogUpdates();
    ASSERT_TRUE(wait(after));
    EXPECT_TRUE(after.result().empty());

    // Loading after the update shows that lookups use the new catalog: the text comes from the
    // repacked bundle, which this load has to fetch first.
    auto loaded = cs->loadAsset("Assets/Games/SuperRes/Lua/Mod.lua");
    ASSERT_TRUE(wait(loaded)) << loaded.error();
    EXPECT_EQ(std::dynamic_pointer_cast<TestData>(loaded.result())->text(), "return 2");
}

TEST_F(ContentTest, AnUnchangedCatalogHashCostsA304) {
    // The site's files, except catalog.hash, which a route answers with an ETag of its bytes.
    test::TempDir served;
    // Guards the list, the counter and the served folder against the server threads, which run the
    // route while the test body runs.
    std::mutex m;
    std::vector<std::string> asked;  // If-None-Match of each catalog.hash request
    int notModified = 0;
    auto copySite = [&] {
        std::lock_guard lock(m);
        fs::remove_all(served / "site");
        fs::copy(dir / "site", served / "site", fs::copy_options::recursive);
        // Taken out of the served folder so that the request reaches the route below and not a
        // plain file.
        fs::remove(served / "site/catalog.hash");
    };
    copySite();
    test::HttpServer http(served / "site");
    // The body comes from the packed site, not from the served copy. A repack therefore changes
    // the answer at once, while the other files change only with the next copySite().
    http.server().Get("/catalog.hash", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string body = test::readFile(dir / "site/catalog.hash");
        const std::string etag = "\"" + body.substr(0, 12) + "\"";
        std::lock_guard lock(m);
        asked.push_back(req.get_header_value("If-None-Match"));
        res.set_header("ETag", etag);
        // A match means the client already holds these bytes, so the answer is a bare 304. For any
        // other value, the empty one included, the full hash is sent together with its tag.
        if (req.get_header_value("If-None-Match") == etag) {
            res.status = 304;
            ++notModified;
            return;
        }
        res.set_content(body, "text/plain");
    });
    const std::string firstTag = "\"" + test::readFile(dir / "site/catalog.hash").substr(0, 12) + "\"";

    auto cs = initialized(http.url());
    auto same = cs->checkForCatalogUpdates();
    ASSERT_TRUE(wait(same)) << same.error();
    EXPECT_TRUE(same.result().empty());
    // The start had no tag and got the full hash; only the check after it was answered with 304.
    EXPECT_EQ(notModified, 1);

    // A new start asks with the validator kept in the cache.
    cs.reset();
    cs = initialized(http.url());
    auto again = cs->checkForCatalogUpdates();
    ASSERT_TRUE(wait(again));
    EXPECT_TRUE(again.result().empty());
    // Just one more 304 for the restart and the check together, so the start from the cache did
    // not add one of its own.
    EXPECT_EQ(notModified, 2);

    // A repacked site answers the old validator with the new hash; its update keeps the new validator.
    writeContent(dir / "src", "return 3");
    reelpack::pack(dir / "src", dir / "site", {.signingKey = rh::test::signingKey().file});
    copySite();
    auto changed = cs->checkForCatalogUpdates();
    ASSERT_TRUE(wait(changed));
    EXPECT_EQ(changed.result(), std::vector<std::string>{"main"});
    auto update = cs->updateCatalogs(changed.result());
    ASSERT_TRUE(wait(update)) << update.error();
    auto after = cs->checkForCatalogUpdates();
    ASSERT_TRUE(wait(after));
    EXPECT_TRUE(after.result().empty());
    // The check that found the new hash got a full answer and left the count at 2. The third 304
    // belongs to the check after the update, which already sent the new tag.
    EXPECT_EQ(notModified, 3);
    std::lock_guard lock(m);
    EXPECT_EQ(asked.front(), "");  // the first start had nothing to ask with
    // Counted from the end: the last entry is the final check, the one before it the update's own
    // request, and the third from the end the check that found the change. It must still have sent
    // the tag from before the repack.
    EXPECT_EQ(asked[asked.size() - 3], firstTag);  // the check that found the change
}

// Serves the site folder; one file can be held back half way until the test lets it go.
class GatedSite {
public:
    // One route answers for every file. The handler runs on server threads, so it copies the
    // settings under the lock and then works on the copies. A file is then cut short, sent whole
    // or gated, tested in that order, so cutting wins when both name the same file.
    explicit GatedSite(fs::path root) : m_root(std::move(root)) {
        m_http.server().Get(R"(/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            // A file that is not there gets 404 before anything is recorded, so ranges() lists
            // only requests for files that existed.
            if (name.find("..") != std::string::npos || !fs::is_regular_file(m_root / name)) {
                res.status = 404;
                return;
            }
            // Shared because the content providers below run after this handler has returned; the
            // copy they capture keeps the bytes alive.
            auto body = std::make_shared<std::string>(test::readFile(m_root / name));
            std::string gated, cutShort;
            {
                std::lock_guard lock(m_mutex);
                gated = m_gated;
                // Clears only the local copy, so this one request passes ungated while the gate
                // stays set for later ones.
                if (m_gatePlainOnly && !req.get_header_value("Range").empty()) gated.clear();
                cutShort = m_cutShort;
                // A request without a Range header is recorded with an empty value, which leaves a
                // trailing space after the file name. Tests compare against exactly that.
                m_ranges.push_back(name + " " + req.get_header_value("Range"));
            }
            if (name == cutShort) {
                // Announces the whole file, sends half, then drops the connection.
                res.set_content_provider(body->size(), "application/octet-stream",
                                         [body](size_t, size_t, httplib::DataSink& sink) {
                                             sink.write(body->data(), body->size() / 2);
                                             return false;
                                         });
                return;
            }
            if (name != gated) {
                // httplib applies a Range header to this body by itself, so resumed requests need
                // no code here.
                res.set_content(*body, "application/octet-stream");
                return;
            }
            // The provider is called again until the whole length is sent. For 1000 bytes, the
            // call at offset 0 sends 500, and the call at offset 500 waits for open() and then
            // sends the rest. A resumed request that starts at byte 500 waits before sending
            // anything.
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                         const size_t half = body->size() / 2;
                                         if (offset >= half) {
                                             std::unique_lock lock(m_mutex);
                                             // The predicate covers a gate that was opened before
                                             // the wait began, as well as spurious wakeups.
                                             m_cv.wait(lock, [this] { return m_open; });
                                         }
                                         size_t end = offset < half ? half : body->size();
                                         sink.write(body->data() + offset, end - offset);
                                         return true;
                                     });
        });
    }
    // A server thread may still be waiting at the gate when a test ends early. Opening it first
    // lets that thread finish, so that the server can shut down.
    ~GatedSite() { open(); }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            // There is no way back: once open, the gate stays open for the life of the site, and a
            // test that needs another pause needs another GatedSite.
            m_open = true;
        }
        m_cv.notify_all();
    }
    std::string url() const { return m_http.url(); }
    int requests() const { return m_http.requests(); }
    // The server threads read these: set them through the lock.
    // plainOnly: range requests of the file are answered at once; only requests from byte 0 are held.
    void gate(std::string file, bool plainOnly = false) {
        std::lock_guard lock(m_mutex);
        m_gated = std::move(file);
        m_gatePlainOnly = plainOnly;
    }
    void cutShort(std::string file) {
        std::lock_guard lock(m_mutex);
        m_cutShort = std::move(file);
    }
    // "<file> <Range header>" of every request so far.
    std::vector<std::string> ranges() {
        std::lock_guard lock(m_mutex);
        return m_ranges;
    }

private:
    std::vector<std::string> m_ranges;
    bool m_gatePlainOnly = false;
    std::string m_gated;
    std::string m_cutShort;
    fs::path m_root;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
    // Declared last and so destroyed first, while the mutex, the condition variable and the names
    // that its handlers use still exist.
    test::HttpServer m_http;
};

TEST_F(ContentTest, DownloadOverHttpReportsBytesAndFillsTheCache) {
    auto cat = siteCatalog();
    const BundleInfo super = *cat.bundle("super");
    const BundleInfo ui = *cat.bundle("ui");
    GatedSite site(dir / "site");
    // Only the ui bundle is held. The catalog files pass freely, so initialized() can complete.
    site.gate(ui.file);
    auto cs = initialized(site.url());

    auto size = cs->downloadSize(std::vector<std::string>{"SuperRes", "UI"});
    ASSERT_TRUE(size.isDone());
    // Nothing is cached yet, so the size is the sum of both bundles. It comes from the catalog and
    // needs no request, hence the result without stepping a frame.
    EXPECT_EQ(size.result(), static_cast<std::int64_t>(super.size + ui.size));
    auto unknown = cs->downloadSize(std::vector<std::string>{"Nope"});
    EXPECT_EQ(unknown.status(), engine::OpStatus::Failed);

    auto handle = cs->downloadDependencies(std::vector<std::string>{"SuperRes", "UI"});
    EXPECT_EQ(handle.downloadStatus().totalBytes, super.size + ui.size);
    EXPECT_FALSE(handle.isDone());
    // The ui bundle stops half way: the status shows the finished bundle and half of the other.
    ASSERT_TRUE(
        test::stepUntil(player, [&] { return handle.downloadStatus().downloadedBytes >= super.size + ui.size / 2; }));
    EXPECT_FALSE(handle.isDone());
    // Exact and not just a lower bound: the gate lets no further byte through. With bundles of 300
    // and 1000 bytes the count would rest at 300 + 500 = 800 of 1300.
    EXPECT_EQ(handle.downloadStatus().downloadedBytes, super.size + ui.size / 2);
    EXPECT_GT(handle.downloadStatus().percent(), 0.0f);
    EXPECT_LT(handle.downloadStatus().percent(), 1.0f);
    site.open();
    ASSERT_TRUE(wait(handle)) << handle.error();
    EXPECT_EQ(handle.downloadStatus().downloadedBytes, handle.downloadStatus().totalBytes);
    EXPECT_FLOAT_EQ(handle.downloadStatus().percent(), 1.0f);

    EXPECT_EQ(cs->cache().versions("super"), std::vector<std::string>{super.sha256});
    EXPECT_EQ(cs->downloadSize(std::vector<std::string>{"SuperRes", "UI"}).result(), 0);
    const int requests = site.requests();
    auto again = cs->downloadDependencies(std::vector<std::string>{"UI"});
    EXPECT_TRUE(again.isDone());  // nothing to fetch: done at once
    EXPECT_EQ(again.downloadStatus().percent(), 1.0f);
    // Bundles already in the cache cost no request at all, not even one to confirm them.
    EXPECT_EQ(site.requests(), requests);
}

TEST_F(ContentTest, BadBundleDownloadsInstallNothingAndKeepEarlierVersions) {
    auto cs = initialized(siteUrl());
    auto first = cs->downloadDependencies(std::vector<std::string>{"SuperRes"});
    ASSERT_TRUE(wait(first)) << first.error();
    const std::string v1 = siteCatalog().bundle("super")->sha256;

    // A new version whose bundle on the site is then spoiled in three ways.
    writeContent(dir / "src", "return 'v2'");
    reelpack::pack(dir / "src", dir / "site", {.signingKey = rh::test::signingKey().file});
    // Needed so that the system asks for the new version. Without it the catalog would still name
    // v1, which is cached, and the spoiled file would not be read.
    auto update = cs->updateCatalogs();
    ASSERT_TRUE(wait(update));
    const BundleInfo v2 = *siteCatalog().bundle("super");
    const std::string good = test::readFile(dir / "site" / v2.file);
    struct Case {
        const char* what;
        std::string bytes;  // empty: the file is missing
        const char* error;
    };
    std::string flipped = good;
    // Flips bits in one byte and keeps the length, so the size check passes and the digest has to
    // catch it.
    flipped[flipped.size() / 2] ^= 0x55;
    const std::vector<Case> cases = {
        {"truncated", good.substr(0, good.size() - 7), "size"},
        {"tampered", flipped, "SHA-256 does not match"},
        {"too long", good + "extra", "more bytes than expected"},
        {"missing", "", v2.file.c_str()},
    };
    for (const auto& c : cases) {
        if (c.bytes.empty())
            fs::remove(dir / "site" / v2.file);
        else
            test::writeFile(dir / "site" / v2.file, c.bytes);
        auto op = cs->downloadDependencies(std::vector<std::string>{"SuperRes"});
        EXPECT_FALSE(wait(op)) << c.what;
        EXPECT_NE(op.error().find(c.error), std::string::npos) << c.what << ": " << op.error();
        EXPECT_EQ(cs->cache().versions("super"), std::vector<std::string>{v1}) << c.what;
        // A transfer that failed its checks leaves no partial file, unlike an interrupted one,
        // whose bytes are kept for resuming.
        EXPECT_TRUE(fs::is_empty(dir / "cache/bundles/.partial")) << c.what;
        auto load = cs->loadAsset("Assets/Games/SuperRes/Lua/Mod.lua");
        // The load fails although v1 is still cached: a version the catalog no longer names is not
        // used as a fallback.
        EXPECT_FALSE(wait(load)) << c.what;
    }
    test::writeFile(dir / "site" / v2.file, good);
    // The failures left nothing behind that blocks a retry. With the good file back, loading the
    // asset fetches its bundle without a separate download call.
    auto ok = cs->loadAsset("Assets/Games/SuperRes/Lua/Mod.lua");
    ASSERT_TRUE(wait(ok)) << ok.error();
    EXPECT_EQ(std::dynamic_pointer_cast<TestData>(ok.result())->text(), "return 'v2'");
    auto versions = cs->cache().versions("super");
    // Installing v2 does not remove v1. Old versions stay until removeVersion() is called for
    // them.
    EXPECT_EQ(versions.size(), 2u);
    // The sweep of superseded versions works through the cache's delete.
    EXPECT_TRUE(cs->cache().removeVersion("super", v1));
    EXPECT_EQ(cs->cache().versions("super"), std::vector<std::string>{v2.sha256});
}

TEST_F(ContentTest, AnInterruptedBundleResumesInTheNextStartAndCountsItsBytesOnce) {
    const BundleInfo super = *siteCatalog().bundle("super");
    // Integer division, as in GatedSite, so both sides agree on the byte count for odd sizes too:
    // 1001 gives 500.
    const std::uint64_t half = super.size / 2;
    // The name holds the full digest of the wanted bundle, so a kept part can only be continued
    // for the same version.
    const fs::path partial = dir / ("cache/bundles/.partial/super." + super.sha256 + ".part");
    GatedSite site(dir / "site");
    site.cutShort(super.file);
    // A leftover of another layout goes once the catalog is known.
    test::writeFile(dir / "cache/bundles/.partial/super.1.1.part", "half");
    {
        auto cs = initialized(site.url());
        EXPECT_FALSE(fs::exists(dir / "cache/bundles/.partial/super.1.1.part"));
        auto op = cs->downloadDependencies(std::vector<std::string>{"SuperRes"});
        EXPECT_FALSE(wait(op));
        EXPECT_NE(op.error().find("bundle 'super'"), std::string::npos) << op.error();
        EXPECT_TRUE(cs->cache().versions("super").empty());  // nothing unverified is ever a version
        // Half the bundle is on disk, yet the reported size is still the full one: a part does not
        // count as downloaded.
        EXPECT_EQ(cs->downloadSize(std::vector<std::string>{"SuperRes"}).result(), static_cast<std::int64_t>(super.size));
    }
    // The app was closed: the half that arrived is still there for the next start.
    EXPECT_EQ(fs::file_size(partial), half);

    // An empty name switches the cut off, because the route matches only names of at least one
    // character.
    site.cutShort({});
    site.gate(super.file);  // the resumed transfer stops where the kept part ended... until the test opens it
    auto cs = initialized(site.url());
    auto handle = cs->downloadDependencies(std::vector<std::string>{"SuperRes"});
    EXPECT_EQ(handle.downloadStatus().totalBytes, super.size);
    ASSERT_TRUE(test::stepUntil(player, [&] { return handle.downloadStatus().downloadedBytes >= half; }));
    // The gate sits exactly where the kept part ends, so no new byte can have arrived. The count
    // comes from the kept bytes alone, and adding them twice would show here.
    EXPECT_EQ(handle.downloadStatus().downloadedBytes, half);  // the kept bytes, counted once
    site.open();
    ASSERT_TRUE(wait(handle)) << handle.error();
    EXPECT_EQ(handle.downloadStatus().downloadedBytes, super.size);
    EXPECT_EQ(cs->cache().versions("super"), std::vector<std::string>{super.sha256});
    EXPECT_FALSE(fs::exists(partial));
    const auto ranges = site.ranges();
    // The last request asks for the missing rest only: a bundle of 1001 bytes with 500 kept gives
    // "bytes=500-".
    EXPECT_EQ(ranges.back(), super.file + " bytes=" + std::to_string(half) + "-");
}

TEST_F(ContentTest, AKeptPartThatProvesWrongIsFetchedAgainWithItsProgressShown) {
    const BundleInfo super = *siteCatalog().bundle("super");
    const fs::path partial = dir / ("cache/bundles/.partial/super." + super.sha256 + ".part");
    GatedSite site(dir / "site");
    auto cs = initialized(site.url());
    // A quarter of the size, so that the resumed transfer reaches the right length and only the
    // digest shows that the start was wrong.
    test::writeFile(partial, std::string(super.size / 4, 'x'));  // bytes of something else
    site.gate(super.file, /*plainOnly=*/true);  // the fresh transfer after the failed check stops half way
    auto handle = cs->downloadDependencies(std::vector<std::string>{"SuperRes"});
    ASSERT_TRUE(test::stepUntil(player, [&] { return handle.downloadStatus().downloadedBytes >= super.size / 2; }));
    // For 1000 bytes: 250 kept and 750 fetched fail the digest, then the fresh transfer stops at
    // 500. The count must be 500, so bytes of the discarded attempt are not added to the new one.
    EXPECT_EQ(handle.downloadStatus().downloadedBytes, super.size / 2);
    EXPECT_FALSE(handle.isDone());
    site.open();
    ASSERT_TRUE(wait(handle)) << handle.error();
    EXPECT_EQ(handle.downloadStatus().downloadedBytes, super.size);
    EXPECT_TRUE(cs->cache().readVerified(super));
    const auto ranges = site.ranges();
    ASSERT_GE(ranges.size(), 2u);
    // The last two requests show the order: first the resume from the kept quarter, then a request
    // for the whole file without a range.
    EXPECT_EQ(ranges[ranges.size() - 2], super.file + " bytes=" + std::to_string(super.size / 4) + "-");
    EXPECT_EQ(ranges.back(), super.file + " ");
}

TEST_F(ContentTest, PartialBundlesAreCheckedBeforeUseAndDroppedWithTheirCatalog) {
    const BundleInfo super = *siteCatalog().bundle("super");
    const fs::path partial = dir / ("cache/bundles/.partial/super." + super.sha256 + ".part");
    struct Case {
        const char* what;
        std::string partialBytes;
        int bundleRequests;
    };
    const std::string whole = test::readFile(dir / "site" / super.file);
    std::string spoiled = whole;
    // Same length, different content. The partial looks complete by size, and only its digest
    // shows that it must not be promoted.
    spoiled[spoiled.size() / 2] ^= 0x20;
    const std::vector<Case> cases = {
        {"every byte arrived before the app ended: promoted without a request", whole, 0},
        {"as long as the bundle but spoiled: dropped and fetched anew", spoiled, 1},
        {"longer than the bundle: fetched anew", whole + "tail", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the bundle installed by the previous case would satisfy the download, and
        // the partial would not be looked at.
        fs::remove_all(dir / "cache");
        GatedSite site(dir / "site");
        auto cs = initialized(site.url());
        test::writeFile(partial, c.partialBytes);
        // Counted after the start, so the catalog's own requests stay out of the number compared
        // below.
        const auto before = site.ranges().size();
        auto op = cs->downloadDependencies(std::vector<std::string>{"SuperRes"});
        ASSERT_TRUE(wait(op)) << op.error();
        EXPECT_EQ(static_cast<int>(site.ranges().size() - before), c.bundleRequests);
        EXPECT_TRUE(cs->cache().readVerified(super));
        EXPECT_FALSE(fs::exists(partial));
    }

    // A partial of a version that the next catalog no longer lists goes with the update.
    auto cs = initialized(siteUrl());
    test::writeFile(partial, whole.substr(0, 10));
    fs::remove_all(dir / "site");
    writeContent(dir / "src", "return 'v2'");
    reelpack::pack(dir / "src", dir / "site", {.signingKey = rh::test::signingKey().file});
    auto update = cs->updateCatalogs();
    ASSERT_TRUE(wait(update)) << update.error();
    // The new catalog lists another digest for this bundle, so the old partial's name matches
    // nothing it could still resume.
    EXPECT_FALSE(fs::exists(partial));
}

TEST_F(ContentTest, LoadsEveryAssetKindDownloadingItsBundleFirst) {
    auto cs = initialized(siteUrl());
    // Returns the operation even when it failed, so the caller's cast yields null and its own
    // assertion reports it.
    auto load = [&](const std::string& key, std::optional<ResourceType> type = std::nullopt) {
        auto op = cs->loadAsset(key, type);
        EXPECT_TRUE(wait(op)) << key << ": " << op.error();
        return op;
    };
    auto data = load("Assets/Games/SuperRes/Lua/EntryPoint.lua");
    EXPECT_EQ(std::dynamic_pointer_cast<TestData>(data.result())->text(), "print('entry')");

    auto tex = std::dynamic_pointer_cast<Texture2D>(load("Assets/UI/icons.png").result());
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width(), 8);
    EXPECT_EQ(tex->name(), "icons");
    auto clip = std::dynamic_pointer_cast<AudioClip>(load("Assets/UI/click.wav").result());
    ASSERT_TRUE(clip);
    EXPECT_FLOAT_EQ(clip->length(), 0.25f);
    auto mat = std::dynamic_pointer_cast<Material>(load("Assets/UI/gray.mat").result());
    ASSERT_TRUE(mat);
    EXPECT_TRUE(mat->isGray());
    EXPECT_EQ(mat->color, engine::Color(1, 1, 1, 0.5f));
    auto atlas = std::dynamic_pointer_cast<SpriteAtlas>(load("Assets/UI/icons.spriteatlas").result());
    ASSERT_TRUE(atlas);
    // Compares pointers: the atlas refers to the very object that was loaded directly.
    EXPECT_EQ(atlas->GetSprite("gem")->texture(), tex);       // the texture is shared, not decoded twice
    // The handle of the direct load was a temporary and is long gone, yet its reference still
    // counts. Dropping a handle releases nothing; Release() has to be called.
    EXPECT_EQ(cs->referenceCount("Assets/UI/icons.png"), 2);  // our load and the atlas's
    auto emoji = std::dynamic_pointer_cast<SpriteAsset>(load("Assets/UI/emoji.spriteasset").result());
    ASSERT_TRUE(emoji);
    EXPECT_EQ(emoji->indexOf("wink"), 1);

    // The asset exists, but not as a sound. The failure comes at once, without a frame being
    // stepped.
    auto wrongType = cs->loadAsset("Assets/UI/icons.png", ResourceType::AudioClip);
    EXPECT_EQ(wrongType.status(), engine::OpStatus::Failed);
    auto missing = cs->loadAsset("Assets/None.lua");
    EXPECT_EQ(missing.status(), engine::OpStatus::Failed);
    EXPECT_NE(missing.error().find("Assets/None.lua"), std::string::npos);
}

TEST_F(ContentTest, LoadsAreReferenceCountedUntilUnloaded) {
    auto cs = initialized(siteUrl());
    const std::string id = "Assets/UI/icons.png";
    auto a = cs->loadAsset(id);
    ASSERT_TRUE(wait(a));
    auto b = cs->loadAsset(id);
    ASSERT_TRUE(b.isDone());  // cached: at once
    EXPECT_EQ(a.result(), b.result());
    EXPECT_EQ(cs->referenceCount(id), 2);
    std::weak_ptr<engine::Object> weak = a.result();

    a.Release();
    // Each handle gives back its one reference only once, so the count stays at 1 for the other
    // handle and does not fall to 0.
    a.Release();  // twice: no second drop
    EXPECT_EQ(cs->referenceCount(id), 1);
    auto unload = cs->unloadUnusedAssets();
    ASSERT_TRUE(unload.isDone());
    // The unload succeeds but must pass over this asset, since one reference remains. The weak
    // pointer shows that the object itself survived.
    EXPECT_TRUE(unload.result());
    EXPECT_TRUE(cs->isCached(id));
    EXPECT_FALSE(weak.expired());
    EXPECT_FALSE(weak.lock()->destroyed());

    b.Release();
    EXPECT_EQ(cs->referenceCount(id), 0);
    EXPECT_TRUE(cs->isCached(id));  // unused, but kept until an unload
    // Takes a strong pointer before the unload. Otherwise the object would be gone afterwards and
    // its destroyed state could not be read.
    std::shared_ptr<engine::Object> stillHeld = weak.lock();  // as a script's handle holds it
    cs->unloadUnusedAssets();
    EXPECT_FALSE(cs->isCached(id));
    EXPECT_TRUE(stillHeld->destroyed());  // an unloaded asset reads as destroyed to whoever holds it
    stillHeld.reset();
    EXPECT_TRUE(weak.expired());

    // A load released before it completes holds nothing.
    auto early = cs->loadAsset("Assets/UI/click.wav");
    early.Release();
    // The condition is never true, so this steps frames for about 30 ms and gives the released
    // load time to finish. The false result is expected and ignored.
    test::stepUntil(
        player, [] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(cs->referenceCount("Assets/UI/click.wav"), 0);
}

TEST_F(ContentTest, LoadAllOfALabelIsOneLoadInCatalogOrder) {
    auto cs = initialized(siteUrl());
    auto op = cs->loadAssets("SuperRes");
    ASSERT_TRUE(wait(op)) << op.error();
    ASSERT_EQ(op.result().size(), 2u);
    EXPECT_EQ(op.result()[0]->name(), "EntryPoint");
    EXPECT_EQ(op.result()[1]->name(), "Mod");
    // A group load takes a reference on each item, and the single Release() below gives it back.
    EXPECT_EQ(cs->referenceCount("Assets/Games/SuperRes/Lua/Mod.lua"), 1);
    op.Release();
    EXPECT_EQ(cs->referenceCount("Assets/Games/SuperRes/Lua/Mod.lua"), 0);

    auto typed = cs->loadAssets("UI", ResourceType::SpriteAtlas);
    ASSERT_TRUE(wait(typed));
    EXPECT_EQ(typed.result().size(), 1u);

    // One bad item fails the whole load, and the good one is not held.
    auto broken = cs->loadAssets("Broken");
    EXPECT_FALSE(wait(broken));
    EXPECT_NE(broken.error().find("Assets/Broken/b.png: not a PNG or JPEG image"), std::string::npos) << broken.error();
    // a.txt loads well, but the caller gets no result it could release later, so the failed group
    // has to drop that reference itself.
    EXPECT_EQ(cs->referenceCount("Assets/Broken/a.txt"), 0);
}

TEST_F(ContentTest, TamperedCachedBundleIsNeverUsedAndIsFetchedAgain) {
    auto cs = initialized(siteUrl());
    auto dl = cs->downloadDependencies(std::vector<std::string>{"SuperRes"});
    ASSERT_TRUE(wait(dl));
    const BundleInfo info = *siteCatalog().bundle("super");
    const fs::path cached = cs->cache().pathFor(info);
    std::string bytes = test::readFile(cached);
    // Rewrite the entry's text inside the stored archive (same size, so only the digest can tell).
    auto pos = bytes.find("Assets/Games/SuperRes/Lua/EntryPoint.lua");
    ASSERT_NE(pos, std::string::npos);
    // "Assets/" is seven characters long, so this changes the G of Games in the stored path to X
    // and leaves the file's size as it was.
    bytes[pos + 7] = 'X';
    test::writeFile(cached, bytes);

    auto op = cs->loadAsset("Assets/Games/SuperRes/Lua/EntryPoint.lua");
    // The load succeeds because the cached file is checked against the catalog's digest before
    // use; the mismatch leads to a new download and not to an error.
    ASSERT_TRUE(wait(op)) << op.error();
    EXPECT_EQ(std::dynamic_pointer_cast<TestData>(op.result())->text(), "print('entry')");
    EXPECT_EQ(sha256FileHex(cached).value_or(""), info.sha256);  // the fresh copy replaced the tampered one
}

TEST_F(ContentTest, InstantiateTracksInstancesAndTheirTemplateLoads) {
    auto cs = initialized(siteUrl());
    auto canvas = engine::GameObject::Create("Canvas");
    // Moved off the origin so that local and world placement give different results below.
    canvas->transform().setLocalPosition({100, 0, 0});
    auto op = cs->instantiate("Assets/Init/Root.prefab", &canvas->transform(), false);
    ASSERT_TRUE(wait(op)) << op.error();
    auto root = op.result();
    EXPECT_EQ(root->name(), "Root(Clone)");
    EXPECT_EQ(root->transform().parent(), &canvas->transform());
    // With false as the last argument the prefab's position counts as local to the parent: 100 + 3
    // = 103 on x. With true, further down, it is kept as the world position and x stays 3.
    EXPECT_EQ(root->transform().position(), engine::Vector3(103, 4, 0));
    auto spinner = root->GetComponent<Spinner>();
    ASSERT_TRUE(spinner);
    EXPECT_FLOAT_EQ(spinner->awakeSpeed, 1.5f);
    EXPECT_EQ(spinner->target->name(), "Status");
    ASSERT_TRUE(spinner->icon);
    EXPECT_EQ(spinner->icon->width(), 8);
    ASSERT_TRUE(spinner->sprite);
    EXPECT_EQ(spinner->sprite->rect(), engine::Rect(4, 0, 4, 4));
    EXPECT_EQ(cs->trackedInstanceCount(), 1u);
    EXPECT_EQ(cs->referenceCount("Assets/Init/Root.prefab"), 1);
    // A lower bound, because the prefab reaches this texture both directly as its icon and through
    // the atlas of its sprite.
    EXPECT_GE(cs->referenceCount("Assets/UI/icons.png"), 1);  // held by the template

    auto world = cs->instantiate("Assets/Init/Root.prefab", &canvas->transform(), true);
    ASSERT_TRUE(world.isDone());  // everything cached: at once
    EXPECT_EQ(world.result()->transform().position(), engine::Vector3(3, 4, 0));
    // Each live instance holds its own reference to the template, so the template cannot be
    // unloaded under one of them.
    EXPECT_EQ(cs->referenceCount("Assets/Init/Root.prefab"), 2);

    auto stranger = engine::GameObject::Create("Stranger");
    // Only objects made by instantiate() are tracked. For others, and for an instance already
    // released, the call returns false and changes no count.
    EXPECT_FALSE(cs->releaseInstance(stranger.get()));
    EXPECT_TRUE(cs->releaseInstance(root.get()));
    EXPECT_FALSE(cs->releaseInstance(root.get()));
    // The destroyed state is checked only after a frame has run, as it is for Destroy() below.
    player.Step(1.0f / 60.0f);
    EXPECT_TRUE(root->destroyed());
    EXPECT_EQ(cs->referenceCount("Assets/Init/Root.prefab"), 1);

    // An instance destroyed some other way gives its template back at the next unload.
    engine::Object::Destroy(world.result());
    player.Step(1.0f / 60.0f);
    // One call clears the whole chain: the dead instance is dropped from tracking, its template
    // falls to zero references and is unloaded, and the texture that only the template still held
    // goes with it.
    cs->unloadUnusedAssets();
    EXPECT_EQ(cs->trackedInstanceCount(), 0u);
    EXPECT_FALSE(cs->isCached("Assets/Init/Root.prefab"));
    EXPECT_FALSE(cs->isCached("Assets/UI/icons.png"));
}

TEST_F(ContentTest, BadTemplatesFailTheirOperationWithFileAndPlace) {
    auto cs = initialized(siteUrl());
    auto bad = cs->instantiate("Assets/Init/Bad.prefab");
    EXPECT_FALSE(wait(bad));
    // The message names the file, then the path inside its JSON, then the reason, so the author of
    // a prefab can find the faulty field.
    EXPECT_NE(bad.error().find("Assets/Init/Bad.prefab: root.components[0].fields.speed: expected a number"),
              std::string::npos)
        << bad.error();
    auto notTemplate = cs->instantiate("Assets/UI/icons.png");
    // A texture is no template. This is known from the catalog's type, so the call fails without
    // stepping a frame.
    EXPECT_EQ(notTemplate.status(), engine::OpStatus::Failed);
    EXPECT_EQ(cs->trackedInstanceCount(), 0u);

    // A parent that goes away while the template loads: the instance is not made.
    auto parent = engine::GameObject::Create("Parent");
    auto op = cs->instantiate("Assets/Init/Root.prefab", &parent->transform());
    // The case depends on this: the parent has to disappear while the load is pending. If the load
    // were already finished, the instance would have been made under a live parent.
    ASSERT_FALSE(op.isDone());
    // Destroyed immediately and not at a frame's end, so the parent is gone before the first step
    // can complete the load.
    engine::Object::DestroyImmediate(parent);
    EXPECT_FALSE(wait(op));
    EXPECT_NE(op.error().find("parent was destroyed"), std::string::npos);
    EXPECT_EQ(cs->trackedInstanceCount(), 0u);
}

}  // namespace
}  // namespace rh::content
