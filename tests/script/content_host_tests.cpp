// Main over real content: Init, the script-callable loaders and the asset handles.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/script/site_fixture.h"

namespace rh::testing {
namespace {

using content::test::makeWav;

// Prepares a small site whose entry script records in globals what Init gave it. SetUp only fills
// files, bundles and aliases, and each test calls startSite itself, so a test can still remove or
// spoil a file first.
class InitTest : public SiteHostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // The script copies what it sees into entryRan while it runs, so a test can check that the
        // globals were set before the script started and not merely by the end of Init.
        // SetDeltaTime is the function the host later calls per frame, and frames counts those
        // calls.
        files["Assets/Games/SuperRes/Lua/EntryPoint.lua"] = R"(
            local m = require("Assets/Games/SuperRes/Lua/Mod.lua")
            print("entry script")
            entryRan = { updateobj = Updateobj, uiroot = UIRoot, mod = m.value }
            function SetDeltaTime(dt) frames = (frames or 0) + 1 end)";
        files["Assets/Games/SuperRes/Lua/Mod.lua"] = "return { value = 42 }";
        files["Assets/Games/SuperRes/Data/config.json"] = "{\"a\": 1}";
        files["Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab"] = R"({"root": {"name": "UIRoot", "rect": true}})";
        bundles = {{"superres", {"SuperRes"}, {"Assets/Games/SuperRes"}},
                   {"commonres", {"CommonRes"}, {"Assets/Games/CommonRes"}}};
        // The module listed a second time under another key: one internal id, so Init loads it once.
        aliases = {{"Assets/Games/SuperRes/Lua/Mod.lua", "Alias/Mod.lua"}};
    }
    // Init runs as a routine over several frames, and an empty status marks its end. A failed
    // ASSERT here leaves this helper but not the calling test.
    void runInit() {
        main->StartRoutine(main->Init());
        ASSERT_TRUE(stepUntil([&] { return main->status().empty(); }));
    }
};

TEST_F(InitTest, StoresTheLabelRunsTheEntryScriptAndTakesTheFrameFunction) {
    startSite();
    auto canvas = engine::GameObject::Create("TestCanvas", true);
    // Set before Init runs, because the UI root is created under this canvas during Init.
    main->Canvas = std::static_pointer_cast<engine::Component>(canvas->transformPtr());
    // Drops the lines logged while the site started. Status texts then go into the same log, which
    // gives one common order for statuses and log lines.
    log.clear();
    main->onStatus = [&](const std::string& s) { log.push_back("status:" + s); };
    runInit();
    // The steps' status texts and log lines in order, the entry script between "初始化Main" and the last line.
    const std::vector<std::string> expected = {"status:SuperRes", "加载 SuperRes Lua..",
                                               "status:UIRoot",   "初始化Main",
                                               "entry script",    "SDKUtil.Init---------------------------------------",
                                               "status:"};
    std::vector<std::string> timeline;
    // Other log lines are dropped but repeats are kept, so the comparison still fails when an
    // expected line comes twice or out of order.
    for (const auto& l : log) {
        if (std::find(expected.begin(), expected.end(), l) != expected.end()) timeline.push_back(l);
    }
    EXPECT_EQ(timeline, expected);
    EXPECT_TRUE(main->ExistLua("Assets/Games/SuperRes/Data/config.json"));  // every DataAsset of the label
    EXPECT_TRUE(main->ExistLua("Assets/Games/SuperRes/Lua/Mod.lua"));
    EXPECT_FALSE(main->ExistLua("Alias/Mod.lua"));  // same internal id: the first location wins
    EXPECT_EQ(eval<int>("entryRan.mod"), 42);
    // Updateobj is nil because this test gives main neither update screen.
    EXPECT_EQ(run("assert(entryRan.updateobj == nil) assert(entryRan.uiroot.name == 'UIRoot(Clone)')"), "");
    EXPECT_EQ(run("assert(entryRan.uiroot.transform.parent == CS.Engine.GameObject.Find('TestCanvas').transform)"), "");
    EXPECT_TRUE(main->hasFrameFunction());
    // Frames may already have been counted while Init was finishing, so the check uses the
    // difference.
    int before = eval<int>("frames or 0");
    step(3);
    EXPECT_EQ(eval<int>("frames"), before + 3);
}

TEST_F(InitTest, MissingEntryScriptAndFailedRootStillFinish) {
    files.erase("Assets/Games/SuperRes/Lua/EntryPoint.lua");
    // The unknown key "bogus" makes the prefab fail to load, so this run has neither an entry
    // script nor a UI root.
    files["Assets/Games/CommonRes/UIRootPrefab/UIRoot.prefab"] = R"({"root": {"name": "UIRoot", "bogus": 1}})";
    startSite();
    runInit();
    EXPECT_FALSE(main->hasFrameFunction());
    EXPECT_EQ(run("assert(UIRoot == nil)"), "");
    // This line comes after the UI root and entry script steps, so its presence shows that Init
    // went on past both failures.
    EXPECT_TRUE(logged("SDKUtil.Init---------------------------------------"));
}

// "Updateobj" is the scripted update screen while that object exists, else the built-in screen's object.
TEST_F(InitTest, UpdateobjFallsBackToTheBuiltInScreenWhenTheScriptedOneIsGone) {
    startSite();
    auto builtIn = engine::GameObject::Create("BuiltInUpdate", true);
    main->ResourcesUpdate = std::static_pointer_cast<engine::Component>(builtIn->transformPtr());
    auto scripted = engine::GameObject::Create("ScriptedUpdate", true);
    main->LuaResourcesUpdate = scripted;
    // Destroyed after the assignment, so main holds a reference to a dead object and not an empty
    // one. A plain null test would not notice the difference.
    engine::Object::DestroyImmediate(scripted);
    runInit();
    EXPECT_EQ(run("assert(entryRan.updateobj.name == 'BuiltInUpdate')"), "");

    auto live = engine::GameObject::Create("ScriptedUpdate", true);
    main->LuaResourcesUpdate = live;
    // A second Init on the same host has to set the global anew. The built-in screen is still
    // assigned, so this also shows that a living scripted screen wins over it.
    main->StartRoutine(main->Init());
    ASSERT_TRUE(stepUntil([&] { return main->status().empty(); }));
    EXPECT_EQ(run("assert(Updateobj.name == 'ScriptedUpdate')"), "");
}

// Starts a site with one small bundle for each kind of load. The label "Mixed" covers both the
// good and the bad bundle, which gives a load that succeeds in part. Most tests put callback
// results into Lua globals and step frames until those are set.
class LoaderTest : public SiteHostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        files["Assets/Good/a.lua"] = "return 'a'";
        files["Assets/Good/b.txt"] = "bee";
        files["Assets/Bad/c.lua"] = "return 'c'";
        files["Assets/Proto/login.proto"] = "syntax = \"proto3\"; message Login { string player = 1; }";
        // The last argument counts frames: 800 at 8000 Hz last 0.1 s and 1600 last 0.2 s, whatever
        // the number of channels.
        files["Assets/Audio/one.wav"] = makeWav(1, 8000, 16, 800);
        files["Assets/Audio/two.wav"] = makeWav(2, 8000, 16, 1600);
        files["Assets/Ui/Panel.prefab"] = R"({"root": {"name": "Panel", "rect": true}})";
        files["Assets/Broken/bad.png"] = "not a png";
        files["Assets/Broken/bad.wav"] = "RIFF\x04\0\0\0WAVE";
        files["Assets/Broken/bad.spriteatlas"] = "{\"texture\": ";
        bundles = {{"good", {"Mixed", "Good"}, {"Assets/Good"}}, {"broken", {"Broken"}, {"Assets/Broken"}},
                   {"bad", {"Mixed"}, {"Assets/Bad"}},           {"proto", {"Proto"}, {"Assets/Proto"}},
                   {"audio", {"Audio"}, {"Assets/Audio"}},       {"ui", {"Ui"}, {"Assets/Ui"}}};
        aliases = {{"Assets/Good/a.lua", "Alias/a.lua"}};  // one item listed twice in "Good"
        startSite();
        // The bundle has to exist before it can be altered, so this comes after startSite.
        tamperBundle("bad");
    }
};

TEST_F(LoaderTest, LoadLuaFromLabelStoresWhatLoadsAndReportsTheRest) {
    ASSERT_EQ(run("Main:LoadLuaFromLabel('Good', function(ok) good = ok end)"), "");
    ASSERT_TRUE(stepUntilLua("good ~= nil"));
    EXPECT_TRUE(eval<bool>("good"));
    EXPECT_EQ(eval<std::string>("require('Assets/Good/a.lua')"), "a");
    EXPECT_EQ(eval<std::string>("require('Alias/a.lua')"), "a");  // no removal of duplicates here

    ASSERT_EQ(run("Main:LoadLuaFromLabel('Mixed', function(ok) mixed = ok end)"), "");
    // Waits for "not nil" and not for a true value, because false is a valid answer and the one
    // expected here.
    ASSERT_TRUE(stepUntilLua("mixed ~= nil"));
    EXPECT_FALSE(eval<bool>("mixed"));
    EXPECT_FALSE(main->ExistLua("Assets/Bad/c.lua"));

    // No data items at all: true as soon as the answer arrives; an unknown label has none either.
    ASSERT_EQ(run("Main:LoadLuaFromLabel('Audio', function(ok) audio = ok end)"), "");
    ASSERT_TRUE(stepUntilLua("audio ~= nil"));
    EXPECT_TRUE(eval<bool>("audio"));
    // A nil callback still loads and stores.
    int base = lua().liveRefs();
    ASSERT_EQ(run("Main:LoadLuaFromLabel('Proto', nil)"), "");
    ASSERT_TRUE(stepUntil([&] { return main->ExistLua("Assets/Proto/login.proto"); }));
    EXPECT_EQ(lua().liveRefs(), base);
}

TEST_F(LoaderTest, LoadLuaFromKeyKeepsTheKeyAsGiven) {
    ASSERT_EQ(run("Main:LoadLuaFromKey('Assets/Good/b.txt', function(k, ok) got = {k, ok} end)"), "");
    ASSERT_TRUE(stepUntilLua("got ~= nil"));
    EXPECT_EQ(eval<std::string>("got[1]"), "Assets/Good/b.txt");
    EXPECT_TRUE(eval<bool>("got[2]"));
    EXPECT_TRUE(main->ExistLua("Assets/Good/b.txt"));
    // A failed load still calls back, with the key it was given and false, so a script can tell
    // which load failed.
    ASSERT_EQ(run("Main:LoadLuaFromKey('Assets/None.lua', function(k, ok) none = {k, ok} end)"), "");
    ASSERT_TRUE(stepUntilLua("none ~= nil"));
    EXPECT_EQ(eval<std::string>("none[1]"), "Assets/None.lua");
    EXPECT_FALSE(eval<bool>("none[2]"));
}

// A callback that raises is not caught (the error is logged at the completion), but the load it reported
// on is still released: nothing keeps the item in memory afterwards.
TEST_F(LoaderTest, LoadsAreReleasedEvenWhenTheCallbackRaises) {
    // The expected error is empty because the call itself succeeds. The callback raises later,
    // when the load completes. It sets done before raising, so the test can see that it ran.
    const ChunkCase calls[] = {
        {"Main:LoadLuaFromKey('Assets/Good/b.txt', function() done = true error('key callback failed') end)", ""},
        {"Main:LoadProtoFromLabel('Proto', function() done = true error('proto callback failed') end)", ""},
    };
    // Paired with calls by index: the item whose reference count must drop back to 0.
    const char* ids[] = {"Assets/Good/b.txt", "Assets/Proto/login.proto"};
    for (size_t i = 0; i < std::size(calls); ++i) {
        ASSERT_EQ(run("done = nil"), "");
        expectOutcomes(lua(), {calls[i]});
        ASSERT_TRUE(stepUntilLua("done == true")) << calls[i].code;
        // Checked without another step, so the release has to happen in the same completion that
        // ran the callback.
        EXPECT_EQ(contentSystem->referenceCount(ids[i]), 0) << calls[i].code;
    }
    bool reported = false;
    for (const auto& l : log) reported = reported || l.find("proto callback failed") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST_F(LoaderTest, LoadProtoFromLabelHandsOverTheItemsOnlyOnSuccess) {
    int base = lua().liveRefs();
    ASSERT_EQ(run(R"(Main:LoadProtoFromLabel('Proto', function(items)
        protos = { n = items.Length, text = items[0].text }
        assert(require('pb').loadproto(items[0].text, 'login.proto'))
    end))"),
              "");
    ASSERT_TRUE(stepUntilLua("protos ~= nil"));
    EXPECT_EQ(eval<int>("protos.n"), 1);
    EXPECT_NE(eval<std::string>("protos.text").find("message Login"), std::string::npos);
    EXPECT_FALSE(main->ExistLua("Assets/Proto/login.proto"));  // not put into the store
    ASSERT_EQ(run("Main:LoadProtoFromLabel('Mixed', function(items) mixedProto = true end)"), "");
    // There is no event to wait for when a callback must not come. The steps run completions, and
    // the sleep gives work outside the frame loop time to finish before the second round.
    step(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    step(20);
    EXPECT_EQ(run("assert(mixedProto == nil)"), "");
    EXPECT_EQ(lua().liveRefs(), base);  // both functions released, called or not
}

TEST_F(LoaderTest, LoadHandlesStayUntilReleased) {
    // A failed load calls back with nil and the id; its entry stays until released.
    ASSERT_EQ(run("missingId = Main:LoadObject('Assets/None.png', function(obj, id) missing = {obj, id} end)"), "");
    ASSERT_TRUE(stepUntilLua("missing ~= nil"));
    EXPECT_EQ(run("assert(missing[1] == nil and missing[2] == missingId and missingId > 0)"), "");
    EXPECT_EQ(main->_loadHandle.size(), 1u);
    // The second release of the same id finds no entry and must pass without an error.
    ASSERT_EQ(run("Main:ReleaseLoadHandle(missingId) Main:ReleaseLoadHandle(missingId)"), "");
    EXPECT_EQ(main->_loadHandle.size(), 0u);

    // A loaded item: a second load completes inside the call, with the id the call then returns.
    ASSERT_EQ(run("Main:LoadObject('Assets/Good/b.txt', function(obj) first = obj end)"), "");
    ASSERT_TRUE(stepUntilLua("first ~= nil"));
    // The callback runs before the local id is assigned, so it stores its own id and the
    // comparison waits until the call has returned.
    ASSERT_EQ(run(R"(
        local inside
        local id = Main:LoadObject('Assets/Good/b.txt', function(obj, id) inside = id; text = obj.text end)
        assert(inside == id, 'completion inside the call')
        assert(text == 'bee'))"),
              "");
    // One entry for each of the two loads above, although both are for the same key.
    EXPECT_EQ(main->_loadHandle.size(), 2u);
    // The entry exists before the completion is attached: a completion that runs inside the call can
    // already release it.
    ASSERT_EQ(run("Main:LoadObject('Assets/Good/b.txt', function(obj, id) Main:ReleaseLoadHandle(id) end)"), "");
    EXPECT_EQ(main->_loadHandle.size(), 2u);
    // Without an id the call releases every entry that is left.
    ASSERT_EQ(run("Main:ReleaseLoadHandle()"), "");
    EXPECT_TRUE(main->_loadHandle.empty());
    ASSERT_EQ(run("Main:ReleaseLoadHandle()"), "");  // an empty map: nothing
}

// An asset that does not decode fails its load with nil, and the log has one error that names the key
// and the reason.
TEST_F(LoaderTest, AFailedAssetLoadLogsTheKeyAndTheReason) {
    const struct {
        const char* call;
        const char* key;
    } cases[] = {{"LoadObject", "Assets/Broken/bad.png"},
                 {"LoadAudio", "Assets/Broken/bad.wav"},
                 {"LoadAtlas", "Assets/Broken/bad.spriteatlas"}};
    for (const auto& c : cases) {
        log.clear();
        // The result is wrapped in a table because a failed load passes nil. Storing that directly
        // would leave done nil and the wait would not end.
        ASSERT_EQ(run(std::string("done = nil Main:") + c.call + "('" + c.key + "', function(obj) done = {obj} end)"),
                  "");
        ASSERT_TRUE(stepUntilLua("done ~= nil")) << c.key;
        EXPECT_EQ(run("assert(done[1] == nil)"), "");
        int errors = 0;
        for (const auto& line : log) {
            // Searching from position 0 only makes this a test for the prefix, so lines that are
            // not errors are passed over.
            if (line.rfind("error: ", 0) != 0) continue;
            ++errors;
            EXPECT_NE(line.find(std::string("'") + c.key + "'"), std::string::npos) << line;
            // Requires a reason of at least four characters after the key. For bad.png the fixed
            // text has 23 characters and the key 21, so the line must be longer than 23 + 21 + 3 =
            // 47.
            EXPECT_GT(line.size(), std::string("error: cannot load '': ").size() + std::strlen(c.key) + 3) << line;
        }
        EXPECT_EQ(errors, 1) << c.key;
    }
}

TEST_F(LoaderTest, AudioFromLabelIsAnArrayHoldingTheArrayOfClips) {
    ASSERT_EQ(run(R"(Main:LoadAudioFromLabel('Audio', function(clips, id)
        shape = { outer = clips.Length, inner = clips[0].Length, len = clips[0][0].length + clips[0][1].length }
    end))"),
              "");
    ASSERT_TRUE(stepUntilLua("shape ~= nil"));
    EXPECT_EQ(eval<int>("shape.outer"), 1);
    EXPECT_EQ(eval<int>("shape.inner"), 2);
    // The lengths are added up because the order of the clips within the label is not part of the
    // check.
    EXPECT_NEAR(eval<double>("shape.len"), 0.1 + 0.2, 1e-6);
    ASSERT_EQ(run("Main:LoadAudio('Assets/Audio/one.wav', function(c, id) one = c.length end)"), "");
    ASSERT_TRUE(stepUntilLua("one ~= nil"));
    EXPECT_NEAR(eval<double>("one"), 0.1, 1e-6);
}

TEST_F(LoaderTest, InstancesAreTrackedAndReleased) {
    // Counting with select tells a call without arguments from one that passes nil, which a named
    // parameter could not do.
    ASSERT_EQ(run("Main:Instantiate('Assets/Nothing.prefab', nil, function(...) failedArgs = select('#', ...) end)"),
              "");
    ASSERT_TRUE(stepUntilLua("failedArgs ~= nil"));
    EXPECT_EQ(eval<int>("failedArgs"), 0);  // no arguments, not nil

    auto parent = engine::GameObject::Create("Parent", true);
    lua().setGlobal("parent", parent->transformPtr());
    ASSERT_EQ(run("Main:Instantiate('Assets/Ui/Panel.prefab', parent, function(go) panel = go end)"), "");
    ASSERT_TRUE(stepUntilLua("panel ~= nil"));
    EXPECT_EQ(parent->transform().childCount(), 1);
    EXPECT_EQ(contentSystem->trackedInstanceCount(), 1u);
    ASSERT_EQ(run("Main:ReleaseInstance(panel)"), "");
    // Gives the release some frames to take effect before the object is checked.
    step(2);
    // The Lua variable still holds its reference to the destroyed object, so IsNull is asked
    // instead of comparing with nil.
    EXPECT_EQ(run("assert(IsNull(panel))"), "");
    EXPECT_EQ(contentSystem->trackedInstanceCount(), 0u);
    ASSERT_EQ(run("Main:UnloadUnusedAssets(function(done) unloaded = done end)"), "");
    ASSERT_TRUE(stepUntilLua("unloaded ~= nil"));
    EXPECT_TRUE(eval<bool>("unloaded"));
}

TEST_F(LoaderTest, InstantiateObjClonesUnderTheParentKeepingWorldPosition) {
    auto original = engine::GameObject::Create("Original", true);
    // The original is inactive so that the active clone below shows that InstantiateObj switches
    // it on.
    original->SetActive(false);
    original->transform().setLocalPosition({5, 6, 0});
    auto parent = engine::GameObject::Create("Parent", true);
    // The clone keeps its local x of 5 under a parent at 100, so its world x becomes 105. Keeping
    // the original's world position would give 5.
    parent->transform().setLocalPosition({100, 0, 0});
    lua().setGlobal("original", original);
    lua().setGlobal("parent", parent->transformPtr());
    ASSERT_EQ(run("CS.Util.InstantiateObj(original, parent)"), "");
    ASSERT_EQ(parent->transform().childCount(), 1);
    auto* clone = parent->transform().GetChild(0);
    EXPECT_TRUE(clone->gameObject().activeSelf());
    EXPECT_FLOAT_EQ(clone->position().x, 105.0f);  // local placement kept under the parent
    // Copying a living object does not go through the content system, so there is no instance for
    // it to track.
    EXPECT_EQ(contentSystem->trackedInstanceCount(), 0u);
}

// A font shipped in content: packed as a "Font" location, loaded by scripts and named by templates.
class FontContentTest : public SiteHostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // Read in binary mode, since text mode could change the font's bytes on some platforms.
        std::ifstream in(std::string(RH_FONT_DIR) + "/DejaVuSansMono.ttf", std::ios::binary);
        // A fatal failure in SetUp makes the test framework skip the test body, so the test does
        // not run against a site that was not started.
        ASSERT_TRUE(in);
        files["Assets/Ui/Fonts/Mono.ttf"] = std::string(std::istreambuf_iterator<char>(in), {});
        // "OTTO" is the signature of an OpenType font with CFF outlines, so this file passes a
        // look at its first bytes and fails only when it is parsed.
        files["Assets/Ui/Fonts/Fake.otf"] = "OTTO but nothing after it";
        files["Assets/Ui/Label.prefab"] = R"({"root": {"name": "Label", "rect": true,
            "components": [{"type": "Text", "fields": {"text": "iiii", "fontSize": 20,
                                                        "font": {"asset": "Assets/Ui/Fonts/Mono.ttf"}}}]}})";
        bundles = {{"ui", {"Ui"}, {"Assets/Ui"}}};
        startSite();
    }
};

TEST_F(FontContentTest, AFontFromContentIsLoadedByScriptsNamedByTemplatesAndMeasuredWith) {
    // Loaded first and kept in a global, so the label's font can be compared with this very object
    // later.
    ASSERT_EQ(run("Main:LoadObject('Assets/Ui/Fonts/Mono.ttf', function(f) mono = f end)"), "");
    ASSERT_TRUE(stepUntilLua("mono ~= nil"));
    EXPECT_EQ(eval<std::string>("mono.name"), "Mono");
    ASSERT_EQ(run("Main:Instantiate('Assets/Ui/Label.prefab', nil, function(go) label = go end)"), "");
    ASSERT_TRUE(stepUntilLua("label ~= nil"));
    // The checks build on each other. The text is still 'mmmm' when the font is removed, so wide
    // measures four m in the bundled face, and 'iiii' must then come out more than 10 units
    // narrower. That shows the label really left the monospaced font, where both widths are equal.
    EXPECT_EQ(run(R"(
        local t = label:GetComponent(CS.Engine.UI.Text)
        assert(t.font == mono, 'the template names the loaded font')
        -- A monospaced face: four narrow letters take as much room as four wide ones.
        local narrow = t.preferredWidth
        t.text = 'mmmm'
        assert(math.abs(t.preferredWidth - narrow) < 0.01, t.preferredWidth .. ' ' .. narrow)
        -- Without a font the label measures with the bundled faces again.
        t.font = nil
        assert(t.font == nil)
        local wide = t.preferredWidth
        t.text = 'iiii'
        assert(t.preferredWidth < wide - 10, t.preferredWidth .. ' ' .. wide)
        t.font = mono
        assert(t.font == mono))"),
              "");
    // A file that only starts like a font is refused as an asset.
    ASSERT_EQ(run("Main:LoadObject('Assets/Ui/Fonts/Fake.otf', function(f, id) fake = {f} end)"), "");
    ASSERT_TRUE(stepUntilLua("fake ~= nil"));
    EXPECT_EQ(run("assert(fake[1] == nil)"), "");
}

}  // namespace
}  // namespace rh::testing
