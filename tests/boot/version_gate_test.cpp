// The version gate against a real server: retries that stop at the first answer, the dialog and its two
// buttons, a stalled request.
#include "boot/version_gate.h"

#include "boot_fixture.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/button.h"

namespace rh::boot::test {
namespace {

const char* kVersionFile = "/MinimumVersion.txt";

class VersionGateTest : public BootTest {
protected:
    // The script environment exists only once the gate has let the start through, so its presence
    // stands for "passed".
    bool started() const { return main->LuaState() != nullptr; }
};

TEST_F(VersionGateTest, RetriesUntilTheServerAnswersThenStops) {
    struct Case {
        const char* name;
        HttpServer::Mode mode;
    } cases[] = {{"http error", HttpServer::Mode::Error500},
                 {"not found", HttpServer::Mode::NotFound},
                 {"closed early", HttpServer::Mode::CloseEarly},
                 {"endless body", HttpServer::Mode::Endless}};  // fails at the size cap like any other fault
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (root) engine::Object::DestroyImmediate(root);
        log.clear();
        statuses.clear();
        const int before = server->requests(kVersionFile);
        server->fault(kVersionFile, c.mode, 3);
        buildRoot();
        ASSERT_TRUE(stepUntil([&] { return started(); }));
        EXPECT_EQ(server->requests(kVersionFile) - before, 4);
        EXPECT_EQ(logCount("error: Error: "), 3);
        // Each attempt showed the status again; nothing else was shown before GameStart.
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "GetMinimumVersion"), 4);
        EXPECT_EQ(statuses[4], "Start");
        step(10);
        EXPECT_EQ(server->requests(kVersionFile) - before, 4);  // no request after the answer
    }
}

// The content-host files are asked for with the validator of their last answer, across starts: an unchanged
// file costs a 304 and the kept text is used; a changed one comes whole.
TEST_F(VersionGateTest, AnUnchangedVersionFileIsAnsweredWith304AndTheKeptTextIsUsed) {
    engine::Application::setPersistentDataPath((dir / "data").string());
    server->fault(kVersionFile, HttpServer::Mode::WithValidators);
    struct Start {
        const char* what;
        std::string minimumVersion;  // published before the start; empty: unchanged
        int notModified;             // 304 answers so far
        bool gameStarts;
    };
    const std::vector<Start> starts = {
        {"first start: the whole file", "", 0, true},
        {"next start: unchanged", "", 1, true},
        {"the site raised its minimum version", "9.0.0*https://store.example/app\n", 1, false},
        {"unchanged again: the kept text is the new one", "", 2, false},
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.what);
        if (!s.minimumVersion.empty()) {
            SiteContent c;
            c.minimumVersion = s.minimumVersion;
            publish(c);
        }
        if (root) engine::Object::DestroyImmediate(root);
        root = nullptr;
        statuses.clear();
        buildRoot();
        ASSERT_TRUE(stepUntil([&] { return started() || main->DownGame.lock()->activeSelf(); }));
        EXPECT_EQ(server->notModified(kVersionFile), s.notModified);
        EXPECT_EQ(started(), s.gameStarts);
    }
}

// After a request error the first retry goes at once, then the waits grow (0.5 s, 1 s, 2 s, each within
// 20 %), counted in unscaled time: a slowed game clock does not stretch them. Both content-host files
// follow the same rule.
TEST_F(VersionGateTest, RetriesBackOffInUnscaledTime) {
    for (const char* file : {kVersionFile, "/UpdateLable.txt"}) {
        SCOPED_TRACE(file);
        if (root) engine::Object::DestroyImmediate(root);
        // Comparing as std::string compares the text; two plain char pointers would compare
        // addresses.
        const std::string status = file == std::string(kVersionFile) ? "GetMinimumVersion" : "GetDown";
        server->fault(file, HttpServer::Mode::Error500, 4);
        // At a quarter of normal speed a wait in game time would last four times as long: 0.5 s
        // would become 2 s, far above the upper bound checked below.
        engine::Time::setTimeScale(0.25f);
        std::vector<float> attempts, failures;  // unscaled times
        const int id =
            engine::Log::addListener([&](engine::LogLevel level, const std::string& msg, const std::string&) {
                // Only messages that begin with this prefix count as failed requests; other errors
                // would shift the pairing of failures with attempts.
                if (level == engine::LogLevel::Error && msg.rfind("Error: ", 0) == 0)
                    failures.push_back(engine::Time::unscaledTime());
            });
        buildRoot();
        // Set before the first frame is stepped, so that the first attempt is recorded too: four
        // faulty requests and the good one make five.
        main->onStatus = [&](const std::string& s) {
            if (s == status) attempts.push_back(engine::Time::unscaledTime());
        };
        const float dt = 0.05f;
        const bool fifth = stepUntil([&] { return attempts.size() == 5; }, std::chrono::seconds(10), dt);
        // The listener refers to local vectors and the time scale is global, so both are undone
        // before an assertion can leave the test early.
        engine::Log::removeListener(id);
        engine::Time::setTimeScale(1.0f);
        ASSERT_TRUE(fifth);
        ASSERT_EQ(failures.size(), 4u);
        // Exact equality holds because unscaled time does not move within a frame.
        EXPECT_EQ(attempts[1], failures[0]);  // the same frame
        const float bases[] = {0.5f, 1.0f, 2.0f};
        for (int i = 0; i < 3; ++i) {
            // Failure i + 1 is followed by attempt i + 2. For i = 0 that is the wait between the
            // second failure and the third attempt, with base 0.5 s: from 0.4 s to 0.6 s, plus one
            // frame.
            const float gap = attempts[i + 2] - failures[i + 1];
            EXPECT_GE(gap, bases[i] * 0.8f - 1e-4f) << "retry " << i + 2;
            // A wait can only end on a frame, so it may run over by up to dt; the small extra term
            // absorbs float rounding.
            EXPECT_LE(gap, bases[i] * 1.2f + dt + 1e-4f) << "retry " << i + 2;
        }
        EXPECT_LE(main->routineDepth(), 2);  // one routine and its wait: attempts loop, they do not nest
    }
}

TEST_F(VersionGateTest, FieldsAreKeptAsReceived) {
    buildRoot();
    ASSERT_TRUE(stepUntil([&] { return started(); }));
    EXPECT_EQ(main->MinimumVersion, "1.0.0");
    EXPECT_EQ(main->AppDownLoadAddress, "https://store.example/app\n");  // the line end stays
    // The line shows the app's own version first, then the minimum received.
    EXPECT_TRUE(std::find(log.begin(), log.end(), "GetMinimumVersion----------------------1.2.0 1.0.0") != log.end());
    EXPECT_FALSE(dialog->activeSelf());
}

TEST_F(VersionGateTest, AnOlderAppStopsAtTheDialogWhoseButtonsOpenTheStoreOrQuit) {
    SiteContent site;
    // With the app at 1.2.0, part 1 decides: 2 is less than 3. The piece after the second '*' has
    // no effect.
    site.minimumVersion = "1.3.0*https://store.example/app\n*ignored";
    publish(site);
    std::vector<std::string> opened;
    engine::Application::setUrlOpener([&](const std::string& url) { opened.push_back(url); });
    buildRoot();
    ASSERT_TRUE(stepUntil([&] { return dialog->activeSelf(); }));
    // Further frames show that the chain stays at the dialog rather than going on or asking again.
    step(5);
    EXPECT_FALSE(started());
    EXPECT_EQ(main->status(), "GetMinimumVersion");

    // The dialog's buttons reach Main through DownGameButtons.
    auto confirmObject = engine::GameObject::Create("Confirm", true);
    confirmObject->transform().SetParent(&dialog->transform(), false);
    auto confirm = confirmObject->AddComponent<engine::ui::Button>();
    auto cancelObject = engine::GameObject::Create("Cancel", true);
    cancelObject->transform().SetParent(&dialog->transform(), false);
    auto cancel = cancelObject->AddComponent<engine::ui::Button>();
    // Both buttons are assigned before the component is attached, so it has them from its first
    // callback on.
    auto buttons = std::make_shared<DownGameButtons>();
    buttons->ConfirmButton = confirm;
    buttons->CancelButton = cancel;
    dialog->AddComponent(buttons);

    confirm->onClick()->Invoke();
    confirm->onClick()->Invoke();  // again: opened again
    // The address is opened without the line end that the received file carries.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://store.example/app", "https://store.example/app"}));
    EXPECT_TRUE(dialog->activeSelf());
    EXPECT_FALSE(player.quitRequested());
    cancel->onClick()->Invoke();
    EXPECT_TRUE(player.quitRequested());
    EXPECT_FALSE(started());
    // The opener is shared by the whole application and refers to the local vector, so it is
    // removed before that vector goes.
    engine::Application::setUrlOpener({});
}

TEST_F(VersionGateTest, AStalledRequestHoldsTheStartUntilItAnswers) {
    server->fault(kVersionFile, HttpServer::Mode::Stall, 1);
    buildRoot();
    ASSERT_TRUE(stepUntil([&] { return server->stalled(); }));
    // The request stays unanswered over these frames; the chain neither starts the game nor sends
    // a second request, as the final count of one confirms.
    step(20);
    EXPECT_FALSE(started());
    EXPECT_EQ(main->status(), "GetMinimumVersion");
    server->releaseStall();
    ASSERT_TRUE(stepUntil([&] { return started(); }));
    EXPECT_EQ(server->requests(kVersionFile), 1);
}

TEST_F(VersionGateTest, AMalformedVersionFileStopsTheStartWithAnError) {
    SiteContent site;
    // Without a '*' there is no second piece to take the store address from.
    site.minimumVersion = "1.0.0 no separator";
    publish(site);
    buildRoot();
    ASSERT_TRUE(stepUntil([&] { return logCount("error: GetMinimumVersion:") > 0; }));
    step(5);
    EXPECT_FALSE(started());
    EXPECT_FALSE(dialog->activeSelf());
    // Unlike a failed request, an answer that cannot be used is not retried: one request, one
    // error, and neither the game nor the dialog follows.
    EXPECT_EQ(server->requests(kVersionFile), 1);
}

}  // namespace
}  // namespace rh::boot::test
