// How long the objects a script holds live. One table: every route by which an object reaches a script
// (return value, callback argument, list element, field read, event argument) for an asset and for a scene
// component; kept across frames and full collections the object stays usable, and once it is destroyed
// (the asset by Destroy or an unload, the component with its game object) every use fails loudly.
// Then the host objects a script constructs that keep functions referring back to them, and live lists.
#include <gtest/gtest.h>

#include "platform/engine/engine_bind.h"
#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui/ui_bind.h"
#include "platform/lua/bind.h"
#include "tests/support/lua_run.h"

namespace rh::lua {
namespace {

using engine::GameObject;
using engine::Texture2D;
using engine::Transform;
using TextureEvent = engine::ui::UiEvent<std::shared_ptr<Texture2D>>;
using TransformEvent = engine::ui::UiEvent<std::shared_ptr<Transform>>;

// Hands out new objects through each route and keeps none of them once the route is done: whatever the
// script keeps, only the script's handle owns (and, for a component, the scene).
struct Hand {
    std::shared_ptr<Texture2D> texField;
    engine::Ref<Transform> trField;
    TextureEvent texEvent;
    TransformEvent trEvent;

    static std::shared_ptr<Texture2D> newTexture() { return std::make_shared<Texture2D>(2, 3); }
    static std::shared_ptr<Transform> newTransform() {
        auto go = GameObject::Create("handed");
        return std::static_pointer_cast<Transform>(go->transform().shared_from_this());
    }
};

// A host object that keeps a script function, as a timer record or an event does.
struct Job {
    static inline int alive = 0;
    Function fn;
    Job() { ++alive; }
    ~Job() { --alive; }
};

// Registers itself with a host service when started, as a listening server does: the host then holds it
// through a share the bridge never sees.
struct Service : std::enable_shared_from_this<Service> {
    static inline std::vector<std::shared_ptr<Service>> running;
    Function fn;
    void Start() { running.push_back(shared_from_this()); }
};

struct Holder {
    std::shared_ptr<Job> job;
    std::shared_ptr<TextureEvent> event;
};

// An engine object with a live list.
class Shelf : public engine::Object {
public:
    std::shared_ptr<std::vector<int>> items = std::make_shared<std::vector<int>>(std::vector<int>{1, 2});
    void destroy() { engine::Object::DestroyImmediate(shared_from_this()); }
};

class LifetimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        bindEngine(state);
        bindEvent<std::shared_ptr<Texture2D>>(state, "TextureEvent");
        bindEvent<std::shared_ptr<Transform>>(state, "TransformEvent");
        Class<TextureEvent>(state, "TextureEvent").constructor<>();
        Class<Hand>(state, "Hand")
            .method("Texture", [](Hand&) { return Hand::newTexture(); })
            .method("Transform", [](Hand&) { return Hand::newTransform(); })
            .method("CallTexture", [](Hand&, Function f) { f.call(Hand::newTexture()); })
            .method("CallTransform", [](Hand&, Function f) { f.call(Hand::newTransform()); })
            .method("Textures", [](Hand&) { return std::vector<std::shared_ptr<Texture2D>>{Hand::newTexture()}; })
            .method("Transforms", [](Hand&) { return std::vector<std::shared_ptr<Transform>>{Hand::newTransform()}; })
            .readonly("TextureField",
                      [](Hand& h) {
                          h.texField = Hand::newTexture();
                          return h.texField;
                      })
            .readonly("TransformField",
                      [](Hand& h) {
                          h.trField = Hand::newTransform();
                          return h.trField;
                      })
            .readonly("TextureEvent", [](Hand& h) { return std::shared_ptr<TextureEvent>(std::shared_ptr<void>(), &h.texEvent); })
            .readonly("TransformEvent",
                      [](Hand& h) { return std::shared_ptr<TransformEvent>(std::shared_ptr<void>(), &h.trEvent); });
        Class<Job>(state, "Job").constructor<>().field("fn", &Job::fn);
        Class<Service>(state, "Service").constructor<>().field("fn", &Service::fn).method("Start", &Service::Start);
        Class<Holder>(state, "Holder").field("job", &Holder::job).field("event", &Holder::event);
        Class<Shelf>(state, "Shelf").readonly("items", &Shelf::items).method("Destroy", &Shelf::destroy);
        state.setGlobal("hand", hand);
        state.setGlobal("holder", holder);
    }

    std::string run(const std::string& code) { return testing::runChunk(state, code); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) player.Step(1.0f / 60);
    }

    engine::Player player;
    State state;
    std::shared_ptr<Hand> hand = std::make_shared<Hand>();
    std::shared_ptr<Holder> holder = std::make_shared<Holder>();
};

TEST_F(LifetimeTest, KeptObjectsLiveUntilDestroyedWhateverRouteTheyCameBy) {
    struct Route {
        const char* name;
        const char* keep;  // sets `kept`, then lets go of everything else
    };
    const Route routes[] = {
        {"return value", "kept = hand:%s()"},
        {"callback argument", "hand:Call%s(function(o) kept = o end)"},
        {"list element", "local list = hand:%ss() kept = list[0] list = nil"},
        {"field read", "kept = hand.%sField"},
        {"event argument",
         "local e = hand.%sEvent e:AddListener(function(o) kept = o end) e:Invoke(hand:%s()) e:RemoveAllListeners()"},
    };
    struct Kind {
        const char* name;
        const char* use;      // an expression that needs the object
        const char* destroy;  // ends it
        const char* error;
    };
    const Kind kinds[] = {
        {"Texture", "kept.width", "CS.Engine.Object.Destroy(kept)", "attempt to use a destroyed Texture2D"},
        {"Transform", "kept.childCount", "CS.Engine.Object.Destroy(kept.gameObject)",
         "attempt to use a destroyed Transform"},
    };
    for (const Kind& k : kinds) {
        for (const Route& r : routes) {
            SCOPED_TRACE(std::string(r.name) + " / " + k.name);
            char keep[512];
            std::snprintf(keep, sizeof keep, r.keep, k.name, k.name);
            ASSERT_EQ(run(keep), "");
            hand->texField.reset();  // a field the host replaces lets go of what it held
            hand->trField.reset();
            frames(3);
            ASSERT_EQ(run("collectgarbage() collectgarbage()"), "");
            frames(1);
            EXPECT_EQ(run(std::string("assert(not IsNull(kept)) local v = ") + k.use + " assert(v ~= nil)"), "");
            ASSERT_EQ(run(k.destroy), "");
            frames(1);  // destruction happens at the end of the frame
            EXPECT_EQ(run("assert(IsNull(kept))"), "");
            std::string err = run(std::string("local v = ") + k.use);
            EXPECT_NE(err.find(k.error), std::string::npos) << err;
        }
    }
}

TEST_F(LifetimeTest, UnloadedAssetFailsLoudly) {
    auto tex = Hand::newTexture();
    state.setGlobal("kept", tex);
    engine::Object::DestroyImmediate(tex);  // what dropping an asset from the content cache does
    tex.reset();
    std::string err = run("local w = kept.width");
    EXPECT_NE(err.find("attempt to use a destroyed Texture2D"), std::string::npos) << err;
}

// A host object a script constructed, with a function that refers back to it. While only Lua holds it the
// cycle is collected (object and reference gone); once a host holder shares it, the holder anchors the
// function, which keeps working after the script dropped its handle, until the holder lets go.
TEST_F(LifetimeTest, FunctionsReferringBackToTheirObjectDoNotKeepItAlive) {
    struct Case {
        const char* name;
        const char* make;  // a local `o` with a function referring back to it (through an upvalue)
        const char* hand;  // gives it to the host holder (empty: nobody but Lua holds it)
    };
    const Case cases[] = {
        {"field, Lua only", "local o = CS.Job() o.fn = function() return o end", ""},
        {"event listener, Lua only", "local o = CS.TextureEvent() o:AddListener(function(t) fired = t.width, o end)",
         ""},
        {"field, held by the host", "local o = CS.Job() o.fn = function() fired = 1 return o end",
         "holder.job = o"},
        {"event listener, held by the host",
         "local o = CS.TextureEvent() o:AddListener(function(t) fired = t.width return o end)",
         "holder.event = o"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run("collectgarbage() collectgarbage()"), "");
        const int refs = state.liveRefs();
        const int jobs = Job::alive;
        ASSERT_EQ(run(std::string("do ") + c.make + " " + c.hand + " end"), "");
        ASSERT_EQ(run("fired = nil collectgarbage() collectgarbage()"), "");
        frames(2);
        if (*c.hand == 0) {
            EXPECT_EQ(state.liveRefs(), refs);
            EXPECT_EQ(Job::alive, jobs);
            continue;
        }
        EXPECT_GT(state.liveRefs(), refs);  // the function (and the holder's anchor) stay
        if (holder->job) holder->job->fn.call();
        if (holder->event) holder->event->Invoke(Hand::newTexture());
        EXPECT_EQ(run("assert(fired ~= nil)"), "");
        holder->job.reset();
        holder->event.reset();
        ASSERT_EQ(run("fired = nil collectgarbage() collectgarbage()"), "");
        EXPECT_EQ(state.liveRefs(), refs);
        EXPECT_EQ(Job::alive, jobs);
    }
}

TEST_F(LifetimeTest, AnObjectThatCanShareItselfKeepsItsFunctionsAnchored) {
    ASSERT_EQ(run("do local s = CS.Service() s.fn = function() fired = s end s:Start() end collectgarbage() collectgarbage()"),
              "");
    ASSERT_EQ(Service::running.size(), 1u);
    Service::running[0]->fn.call();
    EXPECT_EQ(run("assert(fired ~= nil)"), "");
    Service::running.clear();
}

// The scene owns its objects: a script's handle to a component does not keep it past the scene's end, so a
// component that owns the Lua state (as Main does) is freed with the scene instead of keeping itself alive
// from inside that state.
TEST(SceneLifetimeTest, TheSceneEndsItsObjectsWhateverScriptsHold) {
    State state;
    bindEngine(state);
    std::weak_ptr<Transform> held;
    {
        auto scene = std::make_unique<engine::Player>();
        auto tr = Hand::newTransform();
        held = tr;
        state.setGlobal("kept", tr);
        tr.reset();
        ASSERT_EQ(testing::runChunk(state, "assert(kept.childCount == 0)"), "");
        scene.reset();  // tears the scene down: every object in it is destroyed
    }
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(testing::runChunk(state, "assert(IsNull(kept))"), "");
    std::string err = testing::runChunk(state, "local n = kept.childCount");
    EXPECT_NE(err.find("attempt to use a destroyed Transform"), std::string::npos) << err;
}

TEST_F(LifetimeTest, LiveListFailsLoudlyOnceItsOwnerIsDestroyed) {
    auto shelf = std::make_shared<Shelf>();
    state.setGlobal("shelf", shelf);
    EXPECT_EQ(run("items = shelf.items items:Add(3) assert(items.Count == 3)"), "");
    EXPECT_EQ(shelf->items->size(), 3u);
    shelf->destroy();
    for (const char* use : {"items:Add(4)", "local n = #items", "local v = items[0]", "items[0] = 5"}) {
        std::string err = run(use);
        EXPECT_NE(err.find("attempt to use a list of a destroyed Shelf"), std::string::npos) << use << ": " << err;
    }
    EXPECT_EQ(shelf->items->size(), 3u);
}

}  // namespace
}  // namespace rh::lua
