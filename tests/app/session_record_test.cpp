// Recording a session against the game server and replaying it without one: the replay gives the scripts
// the same input and the same server frames in the same frames.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/session_record.h"
#include "gameserver/game_server.h"
#include "net/frame.h"
#include "net/network.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/time.h"

namespace rh::app {
namespace {

namespace fs = std::filesystem;
using engine::Time;

// A scripted client: connects, logs in, clicks, asks the server to close, and logs everything it sees
// with the frame it saw it in.
class Driver : public engine::Component {
public:
    int port = 0;
    std::vector<std::string>* log = nullptr;
    void note(const std::string& s) { log->push_back(std::to_string(Time::frameCount()) + " " + s); }
    void Start() override {
        net = net::NetWork::Instance();
        net->setOnConnected([this] {
            note("connected");
            net->Send(1001, "login");
        });
        net->setOnMsgRec([this](const std::shared_ptr<net::DataPackage>& p) {
            note("msg " + std::to_string(p->Id()) + " " + p->Content());
            if (p->Content() == "spin") net->Send(gameserver::kCloseId, {});
        });
        net->setOnDisconnected([this](int32_t code) { note("disconnected " + std::to_string(code)); });
    }
    void Update() override {
        const int f = Time::frameCount();
        if (f == 2) net->Connect("127.0.0.1", port);
        if (f == 5) engine::Input::InjectPointer(100, 200, true);  // as a script would
        if (engine::Input::GetMouseButtonDown(0)) {
            auto p = engine::Input::mousePosition();
            note("click " + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)));
            if (net->IsConnected()) net->Send(2001, "spin");  // an id the server echoes
        }
        if (engine::Input::GetKeyDown(engine::KeyCode::Space)) note("space");
        if (!engine::Input::inputString().empty()) note("typed " + engine::Input::inputString());
    }
    std::shared_ptr<net::NetWork> net;
};

// Runs `frames` frames of the scripted client; between frames 7 and 8 a key comes from outside (a window).
std::vector<std::string> session(int port, int frames, bool paced, InputReplay* replay) {
    std::vector<std::string> log;
    engine::Player player;
    auto go = engine::GameObject::Create("Driver");
    auto d = go->AddComponent<Driver>();
    d->port = port;
    d->log = &log;
    for (int i = 0; i < frames; ++i) {
        if (Time::frameCount() == 7) {
            engine::Input::InjectKey(engine::KeyCode::Space, true);
            engine::Input::InjectKey(engine::KeyCode::Space, false);
        }
        if (Time::frameCount() == 9) engine::Input::InjectText("得分 ok");  // typed in a window
        // A second click from outside, well after the session is up.
        if (Time::frameCount() == 20) engine::Input::InjectPointer(300, 400, false);
        if (Time::frameCount() == 21) engine::Input::InjectPointer(300, 400, true);
        if (replay) replay->beforeFrame();
        player.Step(1.0f / 60);
        if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (auto net = net::NetWork::Instance()) net->Disconnect(false);
    return log;
}

TEST(SessionRecordTest, ASessionRecordedAgainstTheServerReplaysFrameForFrameWithoutIt) {
    engine::Log::setStdout(false);
    const fs::path file = fs::temp_directory_path() / ("rh_record_" + std::to_string(::getpid()) + ".txt");
    std::vector<std::string> live;
    {
        gameserver::GameServer server;
        std::string error;
        ASSERT_TRUE(server.start("127.0.0.1", 0, error)) << error;
        SessionRecorder recorder(file.string(), 42);
        live = session(server.port(), 120, true, nullptr);
        server.stop();
    }
    // The live run saw the login echo before the click, the spin echo, and the server's close.
    std::string all;
    for (auto& l : live) all += l + "\n";
    ASSERT_NE(all.find("msg 1001 login"), std::string::npos) << all;
    ASSERT_NE(all.find("msg 2001 spin"), std::string::npos) << all;
    ASSERT_NE(all.find("disconnected"), std::string::npos) << all;
    ASSERT_NE(all.find("10 typed 得分 ok"), std::string::npos) << all;

    SessionRecord record = SessionRecord::load(file.string());
    EXPECT_EQ(record.seed, 42u);
    EXPECT_EQ(record.count(RecordedEvent::Kind::NetConnect), 1u);
    EXPECT_GE(record.count(RecordedEvent::Kind::NetFrame), 2u);
    EXPECT_EQ(record.count(RecordedEvent::Kind::Key), 2u);
    EXPECT_EQ(record.count(RecordedEvent::Kind::Pointer), 3u);
    EXPECT_EQ(record.count(RecordedEvent::Kind::Text), 1u);

    // No server now: nothing listens on the port the scripts connect to.
    net::NetWork::setReplaySource(std::make_shared<RecordedSession>(record));
    InputReplay replay(record);
    std::vector<std::string> again = session(1, 120, false, &replay);
    net::NetWork::setReplaySource(nullptr);
    EXPECT_EQ(again, live);
    EXPECT_EQ(replay.injected(), 6u);
    fs::remove(file);
}

TEST(SessionRecordTest, RecordsRoundTripAndBadLinesAreNamed) {
    const fs::path file = fs::temp_directory_path() / ("rh_record_lines_" + std::to_string(::getpid()) + ".txt");
    {
        std::ofstream out(file);
        out << "# reelhost session record 1\n0 seed 7\n3 pointer 1.5 2.25 1\n3 key 27 0\n"
               "4 net connect\n5 net frame 1001 1700000000000 00ff0a\n5 net frame 5800002 9 -\n6 net disconnect 0\n"
               "7 text e5be97e58886\n";
    }
    SessionRecord r = SessionRecord::load(file.string());
    ASSERT_EQ(r.events.size(), 7u);
    EXPECT_EQ(r.events[6].kind, RecordedEvent::Kind::Text);
    EXPECT_EQ(r.events[6].input.text, "得分");
    EXPECT_EQ(r.seed, 7u);
    EXPECT_FLOAT_EQ(r.events[0].input.y, 2.25f);
    EXPECT_EQ(r.events[3].content, std::string("\0\xff\n", 3));
    EXPECT_EQ(r.events[4].content, "");
    RecordedSession s(r);
    EXPECT_TRUE(s.take(3).empty());
    EXPECT_EQ(s.take(5).size(), 3u);  // connect, then both frames
    s.endSession();
    EXPECT_EQ(s.remaining(), 0u);

    // The largest frame the live session takes, and one byte more.
    const size_t limit = size_t(net::kMaxFrameLength) - size_t(net::kMinFrameLength);
    const std::string largest = "3 net frame 1 2 " + std::string(limit * 2, 'a');
    std::ofstream(file) << "0 seed 1\n" << largest << "\n";
    ASSERT_EQ(SessionRecord::load(file.string()).events.at(0).content.size(), limit);
    const std::string tooLarge = "3 net frame 1 2 " + std::string(limit * 2 + 2, 'a');
    for (const std::string& bad : {std::string("3 pointer 1 2"), std::string("x key 1 1"), std::string("3 net frame 1 2 abc"),
                                   std::string("3 jump 1"), std::string("3 key 27 1 extra"), tooLarge,
                                   std::string("3 text"), std::string("3 text -"), std::string("3 text 4g")}) {
        std::ofstream(file) << "0 seed 1\n" << bad << "\n";
        try {
            SessionRecord::load(file.string());
            ADD_FAILURE() << bad.substr(0, 40);
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(":2: not an event"), std::string::npos) << e.what();
        }
    }
    fs::remove(file);
}

}  // namespace
}  // namespace rh::app
