// The log console: pages and their limit, retirement, the labels over frames, the three actions, the
// main-thread rule and unsubscription; the leak check as the console runs it on the host.
#include "diag/test_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "app/templates.h"
#include "diag/console_buttons.h"
#include "diag/diag_templates.h"
#include "platform/content/object_template.h"
#include "platform/engine/ui/button.h"
#include "script/main.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/screen.h"
#include "platform/render/frame_renderer.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/scrollbar.h"
#include "platform/lua/state.h"
#include "tests/script/host_fixture.h"

namespace rh::diag {
namespace {

using engine::Log;

class TestLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::setStdout(false);
        app::registerTemplateTypes(content::ComponentRegistry::global());  // what Instantiate copies
        root = engine::GameObject::Create("Root", true);
        log = buildConsole(root->transform());
        page0 = log->TestText.lock();
    }
    void step(int frames = 1, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < frames; ++i) player.Step(dt);
    }
    std::string pageText() const { return log->TestText.get()->text(); }

    engine::Player player;
    std::shared_ptr<engine::GameObject> root;
    std::shared_ptr<TestLog> log;
    std::shared_ptr<engine::ui::Text> page0;
};

// Each captured message is wrapped in its own colour tag with the line break inside. The second
// argument of Error does not reach the page.
TEST_F(TestLogTest, ErrorsAreRedPlainMessagesWhiteWarningsLeaveThePage) {
    Log::Error("x", "at somewhere:1");
    EXPECT_EQ(log->msgStr, "<color=red>x\n</color>");
    Log::Info("y");
    const std::string both = "<color=red>x\n</color><color=white>y\n</color>";
    EXPECT_EQ(log->msgStr, both);
    Log::Warning("w");
    EXPECT_EQ(log->msgStr, both);
    EXPECT_EQ(pageText(), both);
    // Markup in the message is kept: scripts colour their own lines that way.
    Log::Info("<color=yellow>!</color>");
    EXPECT_EQ(log->msgStr, both + "<color=white><color=yellow>!</color>\n</color>");

    // Log here is the console's own switch, not the engine class. Turning it off stops capture but
    // keeps the text already on the page.
    log->Log = false;
    Log::Error("ignored");
    Log::Info("ignored");
    EXPECT_EQ(log->msgStr, both + "<color=white><color=yellow>!</color>\n</color>");
}

// A message is appended first and the limit of 8192 units is looked at when the next one arrives.
// A page may therefore grow past the limit, and it takes a second message to see whether it
// retires.
TEST_F(TestLogTest, APageRetiresOnlyWhenOverTheLimitInUtf16Units) {
    // "<color=white>" + text + "\n</color>" adds 22 units besides the text.
    struct Case {
        const char* what;
        std::string text;
        size_t units;
        bool retires;
    } cases[] = {
        {"ascii, exactly at the limit", std::string(8192 - 22, 'a'), 8192, false},
        {"ascii, one over", std::string(8193 - 22, 'a'), 8193, true},
        {"two-byte characters, exactly at the limit", [] {
             // 8170 such characters take 16340 bytes but 8170 units, so with the 22 of markup the
             // page is exactly at the limit. Counting bytes would retire it too early.
             std::string s;
             for (int i = 0; i < 8192 - 22; ++i) s += "\xC3\xA9";  // é: 2 bytes, 1 unit
             return s;
         }(), 8192, false},
        {"characters outside the basic plane, exactly at the limit", [] {
             // 4085 characters of two units each, plus 22, make 8192. Counting characters instead
             // of units would give only 4107.
             std::string s;
             for (int i = 0; i < (8192 - 22) / 2; ++i) s += "\xF0\x9F\x98\x80";  // 4 bytes, 2 units
             return s;
         }(), 8192, false},
        {"characters outside the basic plane, one over", [] {
             // The leading 'a' adds the one unit that takes the page to 8193.
             std::string s = "a";
             for (int i = 0; i < (8192 - 22) / 2; ++i) s += "\xF0\x9F\x98\x80";
             return s;
         }(), 8193, true},
    };
    for (const auto& c : cases) {
        // The previous console must go at once, before SetUp builds another, so that one case's
        // console does not hear the messages of the next.
        engine::Object::DestroyImmediate(root);
        SetUp();
        Log::Info(c.text);
        ASSERT_EQ(log->pageUnits(), c.units) << c.what;
        // The running count the console keeps must agree with a full recount of its text.
        EXPECT_EQ(log->pageUnits(), utf16Units(log->msgStr)) << c.what;
        Log::Info("next");
        EXPECT_EQ(log->OldText.size(), c.retires ? 1u : 0u) << c.what;
        // After retirement the page holds the new message alone; otherwise the message was
        // appended to the long text.
        EXPECT_EQ(pageText() == "<color=white>next\n</color>", c.retires) << c.what;
    }
    // One unit for each of the first three characters and two for the last: 1 + 1 + 1 + 2 = 5.
    EXPECT_EQ(utf16Units("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 5u);  // a é € 😀
    EXPECT_EQ(utf16Units("\xF0\x9F"), 2u);                                // a cut sequence: one per byte
}

// Messages are appended to the page; a page whose text someone else wrote since (a script, another
// label named as the page) is given the whole page text again, as before each message.
TEST_F(TestLogTest, APageWrittenByOthersGetsTheWholePageAgain) {
    Log::Info("one");
    Log::Info("two");
    const std::string two = "<color=white>one\n</color><color=white>two\n</color>";
    EXPECT_EQ(pageText(), two);
    page0->setText(std::string(two.size(), 'z'));  // as long as the page: only its version tells
    Log::Info("three");
    EXPECT_EQ(pageText(), two + "<color=white>three\n</color>");
    auto other = engine::GameObject::Create("Other")->AddComponent<engine::ui::Text>();
    other->setText("other");
    log->TestText = other;
    Log::Info("four");
    EXPECT_EQ(other->text(), log->msgStr);
    EXPECT_EQ(page0->text(), two + "<color=white>three\n</color>") << "the page no longer named is left alone";
}

TEST(Utf16UnitsTest, CountsAcrossRunsOfAsciiAndOtherText) {
    struct Case {
        std::string text;
        size_t units;
    };
    const Case cases[] = {
        {"", 0},
        {"abcdefgh", 8},
        {"abcdefgh\xc3\xa9", 9},                         // é after a run of eight
        {std::string(16, 'x') + "\xf0\x9f\x98\x80z", 19},  // an emoji is two units
        {"abcdefg\xff", 8},                              // a stray byte is one
        {"abcdefgh\xe2\x82", 10},                        // a cut-off sequence: each byte one
        {"\xe2\x82\xac" "abcdefghij", 11},                // euro sign, then ten ASCII
    };
    for (const auto& c : cases) EXPECT_EQ(utf16Units(c.text), c.units) << c.text;
}

TEST_F(TestLogTest, RetirementCopiesTheLabelObjectAndHidesTheOldPage) {
    engine::Transform* parent = page0->transform().parent();
    page0->transform().setLocalScale({2, 2, 2});
    Log::Info(std::string(8200, 'a'));
    Log::Error("fresh");

    ASSERT_EQ(log->OldText.size(), 1u);
    EXPECT_EQ(log->OldText[0].get(), page0.get());
    EXPECT_FALSE(page0->gameObject().activeSelf());
    EXPECT_EQ(page0->text().size(), 8200u + 22u);  // the old page keeps its text

    auto* fresh = log->TestText.get();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, page0.get());
    EXPECT_EQ(fresh->gameObject().name(), "Text");
    EXPECT_TRUE(fresh->gameObject().activeSelf());
    EXPECT_EQ(fresh->transform().parent(), parent);
    EXPECT_EQ(parent->GetChild(parent->childCount() - 1), &fresh->transform());
    EXPECT_EQ(fresh->transform().localScale(), engine::Vector3::one());
    EXPECT_EQ(fresh->transform().localPosition(), engine::Vector3::zero());
    EXPECT_EQ(fresh->text(), "<color=red>fresh\n</color>");
    EXPECT_EQ(fresh->fontSize(), page0->fontSize());
    EXPECT_EQ(log->msgStr, fresh->text());

    // A page retired while the retired pages are shown is hidden at once.
    log->ShowHidOldText();
    EXPECT_TRUE(page0->gameObject().activeSelf());
    Log::Info(std::string(8200, 'b'));
    Log::Info("third");
    ASSERT_EQ(log->OldText.size(), 2u);
    EXPECT_FALSE(log->OldText[1].get()->gameObject().activeSelf());
}

// The first message still fits on page0, so pages[0] is page0, and each of the next five messages
// retires one page. With a limit of 2, pages 0 to 2 are destroyed, 3 and 4 are kept and 5 is
// current.
TEST_F(TestLogTest, OnlyTheNewestRetiredPagesAreKept) {
    log->OldTextLimit = 2;
    std::vector<engine::ui::Text*> pages;  // each long message retires the page before it
    for (int i = 0; i < 6; ++i) {
        Log::Info(std::string(8200, 'a'));
        pages.push_back(log->TestText.get());
    }
    step();  // destruction happens at the end of the frame
    ASSERT_EQ(log->OldText.size(), 2u);
    EXPECT_EQ(log->OldText[0].get(), pages[3]);
    EXPECT_EQ(log->OldText[1].get(), pages[4]);
    EXPECT_EQ(log->TestText.get(), pages[5]);
    EXPECT_TRUE(page0->destroyed());
    engine::Transform* parent = log->TestText.get()->transform().parent();
    EXPECT_EQ(parent->childCount(), 3);  // two retired pages and the current one
}

TEST_F(TestLogTest, ShowHideAndShowHidOldTextFlipAndScrollToTheBottom) {
    auto* panel = log->Obj.get();
    ASSERT_FALSE(panel->activeSelf());
    log->ShowHide();
    EXPECT_TRUE(panel->activeSelf());
    log->ShowHide();
    EXPECT_FALSE(panel->activeSelf());
    // Three flips in a row leave the panel open for the rest of the test.
    log->ShowHide();

    // The second message retires the long page, as flipping needs a retired page to act on.
    Log::Info(std::string(8200, 'a'));
    Log::Info("b");
    auto* bar = log->scrollbar.get();
    for (bool shown : {true, false}) {
        // Moves the bar away from the bottom, so that the value of 0 afterwards can only come from
        // the flip, which sets it before any frame has run.
        bar->SetValueWithoutNotify(0.7f);
        log->ShowHidOldText();
        EXPECT_EQ(page0->gameObject().activeSelf(), shown);
        EXPECT_EQ(bar->value(), 0.0f);
        EXPECT_EQ(log->routineCount(), 1u);  // the scroll routine waits one frame, then ends
        step();
        EXPECT_EQ(log->routineCount(), 0u);
    }
}

// The sample in m_FPS follows the frames closely, whereas its label is rewritten only in the frame
// after a full second has built up. Frames of 0.25 s thus show 4 in the fifth frame, not in the
// fourth.
TEST_F(TestLogTest, FrameRateLabelOnceASecondOfGameTimeAndMemoryEveryFrame) {
    auto* fps = log->Fps.get();
    auto* memory = log->LuaMemory.get();
    step(4, 0.25f);  // FpsTime reaches 1 after four frames of 0.25 s
    EXPECT_EQ(fps->text(), "");
    EXPECT_EQ(memory->text(), "");  // no environment yet
    step(1, 0.25f);
    EXPECT_EQ(fps->text(), "4");
    step(2, 0.5f);  // samples now say 2, the label waits for its next refresh
    EXPECT_EQ(fps->text(), "4");
    EXPECT_EQ(log->m_FPS, 2.0f);
    // The second had built up by the end of the previous two frames, so this one refreshes the
    // label to 1 / 0.5 = 2.
    step(1, 0.5f);
    EXPECT_EQ(fps->text(), "2");

    // Frames shorter than the sample interval are counted into one sample.
    step(3, 0.004f);
    // Three frames of 0.004 s make one sample, 3 / 0.012 = 250, and the frame counter starts again
    // from zero once the sample is taken.
    EXPECT_EQ(log->m_FrameUpdate, 0);
    EXPECT_NEAR(log->m_FPS, 250.0f, 0.5f);

    auto state = std::make_shared<lua::State>();
    // The console holds the environment weakly, so the local pointer has to keep it alive while
    // the label is tested.
    log->LuaState = state;
    step();
    EXPECT_TRUE(std::regex_match(memory->text(), std::regex("[0-9]+Kb"))) << memory->text();
    // No Lua code runs between the step and this query, so the label and the collector's own count
    // in kilobytes must agree exactly.
    EXPECT_EQ(memory->text(), std::to_string(lua_gc(state->L(), LUA_GCCOUNT)) + "Kb");
    // Twenty thousand stored integers enlarge the heap, so a label left over from the previous
    // frame would no longer match.
    state->run("junk = {} for i = 1, 20000 do junk[i] = i end", "=t");
    step();
    EXPECT_EQ(memory->text(), std::to_string(lua_gc(state->L(), LUA_GCCOUNT)) + "Kb");
    // The number keeps enough digits to identify the float and is not rounded to 60.
    EXPECT_EQ(floatText(59.999996f), "59.999996");
}

TEST_F(TestLogTest, OtherThreadsAndADestroyedConsoleAreNotCaptured) {
    ::testing::internal::CaptureStderr();
    // Joined at once, so the message has been fully handled before msgStr is read. Messages from
    // threads other than the main one are left out of the page.
    std::thread([] { Log::Error("from a worker"); }).join();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log->msgStr, "");

    EXPECT_TRUE(log->subscribed());
    engine::Object::Destroy(root);
    step();
    // Destruction has to unsubscribe the console. The fixture's pointer still keeps the object in
    // memory, which is why it can be asked afterwards.
    EXPECT_FALSE(log->subscribed());
    Log::Info("after");
    EXPECT_EQ(log->msgStr, "");
}

// With no Lua environment set, the request neither prints anything nor takes a snapshot.
TEST_F(TestLogTest, TheLeakCheckNeedsAnEnvironment) {
    log->ShowHideMemoryLeakCheck();
    EXPECT_EQ(log->msgStr, "");
    EXPECT_FALSE(log->LuaEnvdata.taken);
}

// On the host: Main hands its environment to the console; scripts drive the console.
class ConsoleHostTest : public rh::testing::HostTest {
protected:
    // The setting holds the console under a more general type. The result is dereferenced
    // directly, so the host's scene must have a TestLog there.
    TestLog& console() { return *dynamic_cast<TestLog*>(main->UILog.get()); }
    // Picks the leak check's lines out of the messages the host fixture collects; log is that list
    // here, not a console as in the fixture above.
    std::vector<std::string> leakLines() const {
        std::vector<std::string> out;
        for (const auto& l : log)
            if (l.rfind("Start, PotentialLeakCount:", 0) == 0 || l.rfind("LeakCheck: ", 0) == 0) out.push_back(l);
        return out;
    }
};

TEST_F(ConsoleHostTest, ScriptsSeeTheConsoleAndItsEnvironment) {
    EXPECT_EQ(console().LuaState.lock(), main->LuaState());
    // Scripts can reach the switch, the labels and ShowHide, while msgStr, OldText and IsStatic
    // read as nil for them. Setting Log from Lua takes effect for the very next print.
    EXPECT_EQ(run(R"(
        local c = Main.UILog
        assert(c.Log == true and c.LuaState ~= nil and c.TestText ~= nil and c.Fps ~= nil)
        assert(c.msgStr == nil and c.OldText == nil and c.IsStatic == nil)
        c.Log = false
        print("not captured")
        c.Log = true
        print("captured")
        c:ShowHide()
        assert(c.Obj.activeSelf)
    )"),
              "");
    EXPECT_EQ(console().msgStr.find("not captured"), std::string::npos);
    EXPECT_NE(console().msgStr.find("<color=white>captured\n</color>"), std::string::npos);
}

// The first call takes a snapshot and the second compares against it, so growth counts only if it
// happens between the two. Here one table grows by script and another by a component's update
// function during the frames.
TEST_F(ConsoleHostTest, TheLeakCheckFindsAGrowingTableAndAFunctionAComponentHolds) {
    ASSERT_EQ(run(R"(
        Registry = {}
        local go = CS.Engine.GameObject("Holder")
        local seen = {}
        go:AddComponent(CS.LuaUpdate):AddUpdateFunc(function() seen[#seen + 1] = CS.Engine.Time.frameCount end)
        Main.UILog:ShowHideMemoryLeakCheck()
    )"),
              "");
    step(3);
    // Drops what the first call printed, leaving the lines of the comparison alone.
    log.clear();
    ASSERT_EQ(run("Registry.a = 1; Registry.b = 2; Main.UILog:ShowHideMemoryLeakCheck()"), "");
    auto lines = leakLines();
    ASSERT_GE(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Start, PotentialLeakCount:2");
    EXPECT_EQ(console().LuaEnvdata.PotentialLeakCount(), 2);
    auto has = [&](const std::string& part) {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    };
    // Registry went from empty to two entries in the second script, and seen gained one entry in
    // each of the three frames. Together they make the count of 2.
    EXPECT_TRUE(has("grew from 0 to 2 entries, reached by _G.Registry")) << ::testing::PrintToString(lines);
    // The table only the component's function reaches, through the bridge's reference to it.
    EXPECT_TRUE(has("grew from 0 to 3 entries, reached by registry[")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("(function test:5)<upvalue seen>"));
    EXPECT_TRUE(has("LeakCheck: held function test:5"));
    // The console shows its own check in white.
    EXPECT_NE(console().msgStr.find("<color=white>Start, PotentialLeakCount:2\n</color>"), std::string::npos);
}

// The large local table of the second script was not there at the snapshot and must not be taken
// for a leak. A clean result is just two lines, the opening count and a summary.
TEST_F(ConsoleHostTest, ACleanSceneReportsNothing) {
    ASSERT_EQ(run("Main.UILog:ShowHideMemoryLeakCheck()"), "");
    step(5);
    log.clear();
    ASSERT_EQ(run("local t = {} for i = 1, 1000 do t[i] = {} end Main.UILog:ShowHideMemoryLeakCheck()"), "");
    auto lines = leakLines();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Start, PotentialLeakCount:0");
    EXPECT_NE(lines[1].find(" 0 potential leaks"), std::string::npos);
}

// The console built in code has working buttons once it runs, each bound once.
TEST_F(TestLogTest, TheBuiltConsolesButtonsWork) {
    auto* buttons = log->gameObject().GetComponent<TestLogButtons>().get();
    ASSERT_TRUE(buttons && buttons->ShowHideButton.get() && buttons->OldTextButton.get());
    step();  // the console starts
    const bool shown = log->Obj.get()->activeSelf();
    struct Case {
        int clicks;
        bool shown;
    } cases[] = {{1, !shown}, {2, shown}, {3, !shown}};  // one toggle per click: bound once
    for (auto c : cases) {
        buttons->ShowHideButton.get()->onClick()->Invoke();
        EXPECT_EQ(log->Obj.get()->activeSelf(), c.shown) << "after " << c.clicks << " clicks";
        step();
    }
}

// Pixels of the console's red text (errors) on screen: within the rectangle of `area`, the count of pixels
// that are clearly red.
int redPixels(const render::FrameBuffer& frame, const engine::RectTransform& area) {
    engine::Vector3 corners[4];
    area.GetWorldCorners(corners);
    const int x0 = std::max(0, int(corners[0].x)), x1 = std::min(frame.width, int(corners[2].x));
    const int y0 = std::max(0, frame.height - int(corners[2].y)), y1 = std::min(frame.height, frame.height - int(corners[0].y));
    int red = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p = frame.row(y) + x * 4;
            red += p[0] > 140 && p[1] < 90 && p[2] < 90;
        }
    return red;
}

// New messages stay in view after a page retires, in both shipped layouts (the console built in code
// and the demo's root template): the new page takes the old page's place at the top of the content.
TEST_F(TestLogTest, NewMessagesStayVisibleAfterARetirement) {
    app::registerTemplateTypes(content::ComponentRegistry::global());
    const std::string file = RH_SOURCE_DIR "/demo/content/Assets/Games/Initialize/RootPrefab/Root.prefab";
    std::ifstream in(file, std::ios::binary);
    content::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto tpl = content::ObjectTemplate::parse(bytes, file, content::ComponentRegistry::global());
    engine::Object::DestroyImmediate(root);  // one console at a time
    struct Layout {
        const char* name;
        std::function<std::shared_ptr<engine::GameObject>(std::shared_ptr<TestLog>&)> make;
    } layouts[] = {
        {"built in code",
         [](std::shared_ptr<TestLog>& out) {
             auto r = engine::GameObject::Create("Root", true);
             out = buildConsole(r->transform());
             return r;
         }},
        {"the demo's Root.prefab",
         [&tpl](std::shared_ptr<TestLog>& out) {
             auto r = tpl->instantiate(nullptr, false);
             auto* settings = r->GetComponent<script::MainSettings>().get();
             out = std::static_pointer_cast<TestLog>(settings->UILog.get()->shared_from_this());
             return r;
         }},
    };
    render::FrameRenderer renderer;
    renderer.attach(player);
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::shared_ptr<TestLog> console;
        auto made = layout.make(console);
        ASSERT_TRUE(console);
        console->ShowHide();
        step(2);
        auto* viewport = dynamic_cast<engine::RectTransform*>(console->TestText.get()->transform().parent()->parent());
        ASSERT_NE(viewport, nullptr);
        Log::Error("before the retirement");
        step(3);
        const int before = redPixels(renderer.frame(), *viewport);
        EXPECT_GT(before, 20) << "the first page's message is drawn";
        Log::Info(std::string(8200, 'a'));  // over the page limit: the next message retires the page
        Log::Error("after the retirement");
        ASSERT_EQ(console->OldText.size(), 1u);
        EXPECT_TRUE(console->TestText.get()->richText()) << "the new page is a rich-text label too";
        step(3);
        EXPECT_GT(redPixels(renderer.frame(), *viewport), 20) << "the new page's message is in view";
        engine::Object::DestroyImmediate(made);
        step();
    }
}

// A retired page's copy is the same kind of label with the same settings: rich text stays rich text.
TEST_F(TestLogTest, TheNewPageIsTheSameKindOfLabelAsTheRetiredOne) {
    struct Case {
        const char* what;
        bool richTextType;
    };
    for (const Case& c : {Case{"Text with rich text on", false}, Case{"RichText", true}}) {
        auto host = engine::GameObject::Create("Host", true);
        auto console = buildConsole(host->transform());
        auto first = console->TestText.lock();
        if (c.richTextType) {  // the page as a RichText label, in place of the built Text
            auto& pageObject = first->gameObject();
            engine::Object::DestroyImmediate(first);
            auto rich = pageObject.AddComponent<engine::ui::RichText>();
            rich->setRichText(true);
            rich->setFontSize(31);
            console->TestText = std::static_pointer_cast<engine::ui::Text>(rich);
            first = rich;
        }
        Log::Info(std::string(8200, 'a'));
        Log::Info("next page");
        auto* fresh = console->TestText.get();
        ASSERT_TRUE(fresh && fresh != first.get()) << c.what;
        EXPECT_EQ(std::string(fresh->typeName()), std::string(first->typeName())) << c.what;
        EXPECT_EQ(dynamic_cast<engine::ui::RichText*>(fresh) != nullptr, c.richTextType) << c.what;
        EXPECT_TRUE(fresh->richText()) << c.what;
        EXPECT_EQ(fresh->fontSize(), first->fontSize()) << c.what;
        EXPECT_EQ(fresh->visibleText(), "next page\n") << c.what;
        engine::Object::DestroyImmediate(host);
    }
}

// The demo's root template carries the console as Main.UILog, with its buttons bound.
TEST_F(TestLogTest, TheDemoRootTemplateCarriesAWiredConsole) {
    // The global registry is filled here because the parse below looks up the template's component
    // types in it.
    app::registerTemplateTypes(content::ComponentRegistry::global());
    const std::string file = RH_SOURCE_DIR "/demo/content/Assets/Games/Initialize/RootPrefab/Root.prefab";
    std::ifstream in(file, std::ios::binary);
    // Binary mode keeps the bytes as stored. The extra parentheses around the first iterator stop
    // the compiler from reading this line as a function declaration.
    content::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto tpl = content::ObjectTemplate::parse(bytes, file, content::ComponentRegistry::global());
    auto demoRoot = tpl->instantiate(nullptr, false);
    auto settings = demoRoot->GetComponent<script::MainSettings>();
    ASSERT_NE(settings, nullptr);
    auto* console = dynamic_cast<TestLog*>(settings->UILog.get());
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->Log);
    ASSERT_TRUE(console->TestText.get() && console->scrollbar.get() && console->Fps.get() && console->LuaMemory.get());
    // The component with the button bindings is looked up on the console's own object.
    auto* buttons = console->gameObject().GetComponent<TestLogButtons>().get();
    ASSERT_TRUE(buttons && buttons->ShowHideButton.get() && buttons->OldTextButton.get() && buttons->LeakCheckButton.get());

    ASSERT_FALSE(console->Obj.get()->activeSelf());
    // Invoke calls the listeners directly, with no pointer or layout involved, so this tests only
    // that the button is bound to the panel's flip.
    buttons->ShowHideButton.get()->onClick()->Invoke();
    EXPECT_TRUE(console->Obj.get()->activeSelf());
    Log::Error("shown in red");
    EXPECT_EQ(console->msgStr, "<color=red>shown in red\n</color>");
    // Removes the demo's objects at once, so that its console is not left listening after the
    // test. The fixture's console, built in SetUp, exists beside it throughout.
    engine::Object::DestroyImmediate(demoRoot);
}

// The scroll content fits its pages: the active pages stack from its top, each as high as its text, and
// a retired page's copy at local (0, 0, 0) sits where the old page was. Both consoles: the one built in
// code and the demo's root template.
TEST_F(TestLogTest, TheScrollContentFitsItsPagesAndANewPageTakesTheOldOnesPlace) {
    auto top = [](const engine::Transform& t) {
        engine::Vector3 w[4];
        static_cast<const engine::RectTransform&>(t).GetWorldCorners(w);
        return w[1].y;
    };
    auto bottom = [](const engine::Transform& t) {
        engine::Vector3 w[4];
        static_cast<const engine::RectTransform&>(t).GetWorldCorners(w);
        return w[0].y;
    };
    auto check = [&](TestLog& console) {
        console.Obj.get()->SetActive(true);
        auto* first = console.TestText.get();
        auto& content = static_cast<engine::RectTransform&>(*first->transform().parent());
        for (int i = 0; i < 5; ++i) Log::Info("line " + std::to_string(i));
        step();
        const float h = first->preferredHeight();
        EXPECT_GT(h, 5 * 20.0f);
        EXPECT_NEAR(content.rect().height, h, 0.01);
        EXPECT_NEAR(top(first->transform()), top(content), 0.01);  // the page hangs from the content's top
        const float pageTop = top(first->transform());

        Log::Info(std::string(8200, 'a'));
        Log::Error("fresh");
        auto* fresh = console.TestText.get();
        ASSERT_NE(fresh, first);
        EXPECT_EQ(fresh->transform().localPosition(), engine::Vector3::zero());
        EXPECT_NEAR(top(fresh->transform()), pageTop, 0.01);  // at once, before any layout
        step();
        EXPECT_NEAR(top(fresh->transform()), pageTop, 0.01);  // and after it
        EXPECT_NEAR(content.rect().height, fresh->preferredHeight(), 0.01);

        // Shown, the retired page comes first and the current one right below it.
        console.ShowHidOldText();
        step();
        EXPECT_NEAR(top(first->transform()), top(content), 0.01);
        EXPECT_NEAR(top(fresh->transform()), bottom(first->transform()), 0.01);
        EXPECT_NEAR(content.rect().height, first->preferredHeight() + fresh->preferredHeight(), 0.01);
        EXPECT_GT(first->preferredHeight(), 8200 / 80 * 20.0f);  // the long line wraps at the page's width
    };
    {
        SCOPED_TRACE("the console built in code");
        check(*log);
    }
    engine::Object::DestroyImmediate(root);  // one console at a time hears the log
    app::registerTemplateTypes(content::ComponentRegistry::global());
    const std::string file = RH_SOURCE_DIR "/demo/content/Assets/Games/Initialize/RootPrefab/Root.prefab";
    std::ifstream in(file, std::ios::binary);
    content::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto demoRoot = content::ObjectTemplate::parse(bytes, file, content::ComponentRegistry::global())
                        ->instantiate(nullptr, false);
    auto* demo = dynamic_cast<TestLog*>(demoRoot->GetComponent<script::MainSettings>()->UILog.get());
    ASSERT_NE(demo, nullptr);
    {
        SCOPED_TRACE("the demo's console");
        check(*demo);
    }
    engine::Object::DestroyImmediate(demoRoot);
}

}  // namespace
}  // namespace rh::diag
