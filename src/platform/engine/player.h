// Player: owns the scene (the root objects) and runs the frame loop.
//
// One frame, Step(dt), in this order:
//   1 work posted to the main thread          7 routines
//   2 input latch, then the input hooks        8 animation steps (tweens, skeletal states, animators,
//     (the UI event system)                      audio), then the late hooks
//   3 Start of components not yet started      9 LateUpdate
//   4 fixed steps (FixedUpdate)               10 end-of-frame destruction
//   5 Start of components added during them   11 render hooks
//   6 Update
// Frame calls go to enabled components of objects active in the hierarchy, in creation order.
// Components created during a pass get their first calls of that kind from the next pass on; a component
// added during Update takes part in the next frame's fixed steps. Fixed steps run every
// Time::fixedDeltaTime of accumulated scaled time, and only for started components.
//
// The constructor makes the Player current (GameObject::Create puts new objects in its scene) and resets
// Time and Input; the destructor destroys the scene. One Player at a time.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace rh::engine {

class GameObject;
class Component;
class Object;

class Player {
public:
    using Hook = std::function<void()>;

    Player();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    static Player* current();

    void Step(float dt);
    // Thread-safe: runs fn on the main thread at the start of the next Step.
    void Post(std::function<void()> fn);

    // Hooks return an id for removeHook. Exceptions escaping a hook are logged.
    int addInputHook(Hook fn);
    int addLateHook(Hook fn);
    int addRenderHook(Hook fn);
    void removeHook(int id);

    // The animation layers step in a fixed order after the routines, whoever registers first. Each layer
    // registers its step once (a plain function of the scaled frame time); it runs for every Player.
    enum class AnimationStep { Tweens, Skeletal, Animators, Audio, Count };
    static void setAnimationStep(AnimationStep slot, void (*step)(float dt));

    // OnApplicationPause(paused) to every enabled component of an active object.
    void pause(bool paused);

    // Steps frames until `seconds` have passed (when > 0), `frames` were run (when > 0) or quit was
    // requested, whichever comes first. With realtime the frame time is measured on the wall clock and
    // frames are paced at Application::targetFrameRate (60 when unset), each dt capped at 1/3 s;
    // otherwise every frame is 1/targetFrameRate of simulated time and `seconds` counts simulated time.
    void Run(double seconds, int frames, bool realtime);

    bool quitRequested() const { return m_quit; }
    void requestQuit() { m_quit = true; }

    // Destroys every root object not marked DontDestroyOnLoad.
    void UnloadScene();
    const std::vector<std::shared_ptr<GameObject>>& roots() const { return m_roots; }
    // Objects queued by Object::Destroy for this frame's destruction step.
    std::size_t pendingDestroyCount() const { return m_pendingDestroy.size(); }

private:
    friend class GameObject;
    friend class Transform;
    friend class Component;
    friend class Object;

    struct HookEntry {
        int id;
        Hook fn;
    };

    void registerComponent(const std::shared_ptr<Component>& c);
    void queueDestroy(std::shared_ptr<Object> obj);
    void runHooks(std::vector<HookEntry>& hooks);
    int addHook(std::vector<HookEntry>& hooks, Hook fn);
    template <class F>
    void forEachLive(F&& f);  // components eligible for frame calls, creation order
    void startNew();          // Start of every awoken, enabled component not yet started
    void destroyPending();
    void compact();

    std::vector<std::shared_ptr<GameObject>> m_roots;
    std::vector<std::weak_ptr<Component>> m_components;  // creation order
    std::vector<std::shared_ptr<Object>> m_pendingDestroy;
    std::vector<HookEntry> m_inputHooks, m_lateHooks, m_renderHooks;
    int m_nextHookId = 1;
    double m_fixedAccumulator = 0;
    bool m_quit = false;
    bool m_stepping = false;
    Player* m_previous = nullptr;
};

}  // namespace rh::engine
