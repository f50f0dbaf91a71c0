// What keeps the collector in step with the memory scripts make garbage of: plain values stored inline
// without a finalizer, the frame loop's collector step, and host memory reported by the boxes that hold it.
// The automatic collector is stopped in these cases, so only the mechanism under test can collect.
#include <gtest/gtest.h>

#include "platform/lua/bind.h"
#include "tests/support/lua_run.h"

namespace rh::lua {
namespace {

struct Point {
    float x = 0, y = 0;
};

// Counts its instances; optionally holds a large host buffer that it reports.
struct Blob {
    static inline int alive = 0;
    size_t bytes = 0;
    Blob() { ++alive; }
    ~Blob() { --alive; }
};
struct Reported : Blob {};

struct Sink {
    std::shared_ptr<Point> kept;
};

class CollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Class<Point>(state, "Point")
            .valueType()
            .constructor([](float x, float y) { return std::make_shared<Point>(Point{x, y}); })
            .field("x", &Point::x)
            .field("y", &Point::y);
        Class<Blob>(state, "Blob").constructor<>();
        Class<Reported>(state, "Reported")
            .constructor([] {
                auto r = std::make_shared<Reported>();
                r->bytes = 4u << 20;
                return r;
            })
            .hostMemory([](const Reported& r) { return r.bytes; });
        Class<Sink>(state, "Sink").field("kept", &Sink::kept);
        state.setGlobal("sink", sink);
    }
    std::string run(const std::string& code) { return testing::runChunk(state, code); }

    State state;
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
};

TEST_F(CollectorTest, PlainValuesAreInlineCopiesWithoutFinalizer) {
    testing::expectOutcomes(state, {
        {"assert(getmetatable(CS.Point(1, 2)).__gc == nil)", ""},
        {"assert(getmetatable(CS.Blob()).__gc ~= nil)", ""},
        {"local p = CS.Point(1, 2) local q = p q.x = 5 assert(p.x == 5)", ""},  // one value, two names
        {"local p = CS.Point(1, 2) sink.kept = p p.x = 9 assert(sink.kept.x == 1)", ""},  // the host copies
        {"local p = sink.kept p.y = 7 assert(sink.kept.y == 2)", ""},
        {"local p = CS.Point(3, 4) p.z = 1", "cannot write 'z' of Point (no such member)"},
    });
    ASSERT_TRUE(sink->kept);
    EXPECT_EQ(sink->kept->x, 1.0f);
}

TEST_F(CollectorTest, FrameStepCollectsWhatFramesLeftBehind) {
    struct Case {
        const char* name;
        bool step;
    };
    for (const Case& c : {Case{"stepped", true}, Case{"not stepped", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run("collectgarbage() collectgarbage() collectgarbage('stop')"), "");
        const int before = Blob::alive;
        for (int frame = 0; frame < 50; ++frame) {
            ASSERT_EQ(run("for i = 1, 200 do local b = CS.Blob() end"), "");
            if (c.step) state.stepCollector();
        }
        const int left = Blob::alive - before;
        if (c.step) {
            EXPECT_LT(left, 50 * 200 / 2);  // most of the garbage is gone without a full collection
        } else {
            EXPECT_EQ(left, 50 * 200);  // stopped and not stepped: nothing ran
        }
        ASSERT_EQ(run("collectgarbage('restart') collectgarbage() collectgarbage()"), "");
        EXPECT_EQ(Blob::alive, before);
    }
}

TEST_F(CollectorTest, ReportedHostMemoryDrivesTheCollector) {
    struct Case {
        const char* name;
        const char* make;
        bool collects;
    };
    const Case cases[] = {
        {"reported", "local r = CS.Reported()", true},
        {"unreported", "local b = CS.Blob()", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run("collectgarbage() collectgarbage() collectgarbage('stop')"), "");
        const int before = Blob::alive;
        for (int i = 0; i < 64; ++i) ASSERT_EQ(run(c.make), "");  // 256 MB of host memory when reported
        const int left = Blob::alive - before;
        if (c.collects) {
            EXPECT_LT(left, 64);
        } else {
            EXPECT_EQ(left, 64);
        }
        ASSERT_EQ(run("collectgarbage('restart') collectgarbage() collectgarbage()"), "");
        EXPECT_EQ(Blob::alive, before);
    }
}

}  // namespace
}  // namespace rh::lua
