// The frame loop and the scene.
//
// Sections: current player - frame step - hooks - pause and run - scene.
#include "platform/engine/player.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/engine/application.h"
#include "platform/engine/boundary.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "platform/engine/time.h"

namespace rh::engine {

// ------------------------------------------------------------------------------------ current player
namespace {
Player* g_current = nullptr;
bool g_mainThreadNamed = false;
void (*g_animationSteps[static_cast<int>(Player::AnimationStep::Count)])(float) = {};
}  // namespace

Player::Player() {
    if (g_current) Log::Error("a second Player was created while another one is current");
    g_current = this;
    if (!g_mainThreadNamed) {
        Log::setMainThread();
        g_mainThreadNamed = true;
    }
    Time::reset();
    Input::reset();
}

Player::~Player() {
    // Destroy the scene with its callbacks. Callbacks may create or queue more: repeat a bounded number
    // of times, then let the rest go without callbacks.
    for (int round = 0; round < 16 && (!m_roots.empty() || !m_pendingDestroy.empty()); ++round) {
        auto roots = m_roots;
        for (auto& r : roots) Object::DestroyImmediate(r);
        destroyPending();
    }
    m_roots.clear();
    m_pendingDestroy.clear();
    m_components.clear();
    detail::dropPosted();
    if (g_current == this) g_current = nullptr;
}

Player* Player::current() { return g_current; }

void Player::Post(std::function<void()> fn) { detail::postToMain(std::move(fn)); }

void Player::registerComponent(const std::shared_ptr<Component>& c) { m_components.push_back(c); }

void Player::queueDestroy(std::shared_ptr<Object> obj) { m_pendingDestroy.push_back(std::move(obj)); }

// ---------------------------------------------------------------------------------------- frame step
template <class F>
void Player::forEachLive(F&& f) {
    // By index over the size at the start: components created during the pass wait for the next one.
    const std::size_t n = m_components.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto c = m_components[i].lock();
        if (!c || !c->m_started || !c->isActiveAndEnabled()) continue;
        guarded([&] { f(*c); });
    }
}

void Player::Step(float dt) {
    if (m_stepping) {
        Log::Error("Player::Step called from inside a frame");
        return;
    }
    m_stepping = true;
    Time::beginFrame(dt);

    // 1 main-thread work
    detail::runPosted();

    // 2 input
    Input::latch();
    runHooks(m_inputHooks);

    // 3 Start of new components, so that one added in the previous frame takes part in this frame's
    // fixed steps
    startNew();

    // 4 fixed steps; the small tolerance keeps float sums such as 3 x 0.02 from losing a step
    m_fixedAccumulator += static_cast<double>(Time::deltaTime());
    const double fixedDt = Time::fixedDeltaTime();
    // A huge frame time (a long stall, a large --dt) catches up at most kMaxFixedStepsPerFrame steps; the
    // rest is dropped, else one frame could run for ever.
    constexpr int kMaxFixedStepsPerFrame = 1000;
    for (int steps = 0; m_fixedAccumulator + 1e-6 * fixedDt >= fixedDt; ++steps) {
        if (steps == kMaxFixedStepsPerFrame) {
            m_fixedAccumulator = 0;
            break;
        }
        m_fixedAccumulator -= fixedDt;
        Time::setInFixedStep(true);
        forEachLive([](Component& c) { c.FixedUpdate(); });
        Time::setInFixedStep(false);
    }
    m_fixedAccumulator = std::max(0.0, m_fixedAccumulator);

    // 5 Start of components added during the fixed steps
    startNew();

    // 6 Update
    forEachLive([](Component& c) { c.Update(); });

    // 7 routines
    {
        const std::size_t n = m_components.size();
        for (std::size_t i = 0; i < n; ++i) {
            auto c = m_components[i].lock();
            if (c && !c->destroyed()) c->stepRoutines();
        }
    }

    // 8 animation steps and late hooks, 9 LateUpdate
    for (auto* step : g_animationSteps)
        if (step) guarded([&] { step(Time::deltaTime()); });
    runHooks(m_lateHooks);
    forEachLive([](Component& c) { c.LateUpdate(); });

    // 10 destruction
    destroyPending();
    compact();

    // 11 render
    runHooks(m_renderHooks);
    m_stepping = false;
}

void Player::startNew() {
    const std::size_t n = m_components.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto c = m_components[i].lock();
        if (c && !c->m_started && c->m_awoken && c->isActiveAndEnabled()) c->deliverStart();
    }
}

void Player::destroyPending() {
    // Objects destroyed by OnDestroy callbacks are handled in the same step, up to a bound that stops a
    // callback chain from spinning forever; what is left waits for the next frame.
    for (int round = 0; round < 64 && !m_pendingDestroy.empty(); ++round) {
        auto batch = std::move(m_pendingDestroy);
        m_pendingDestroy.clear();
        for (auto& o : batch) Object::DestroyImmediate(o);
    }
}

void Player::compact() {
    std::erase_if(m_components, [](const std::weak_ptr<Component>& w) {
        auto c = w.lock();
        return !c || c->destroyed();
    });
}

// --------------------------------------------------------------------------------------------- hooks
int Player::addHook(std::vector<HookEntry>& hooks, Hook fn) {
    int id = m_nextHookId++;
    hooks.push_back({id, std::move(fn)});
    return id;
}

void Player::setAnimationStep(AnimationStep slot, void (*step)(float)) {
    g_animationSteps[static_cast<int>(slot)] = step;
}

int Player::addInputHook(Hook fn) { return addHook(m_inputHooks, std::move(fn)); }
int Player::addLateHook(Hook fn) { return addHook(m_lateHooks, std::move(fn)); }
int Player::addRenderHook(Hook fn) { return addHook(m_renderHooks, std::move(fn)); }

void Player::removeHook(int id) {
    for (auto* hooks : {&m_inputHooks, &m_lateHooks, &m_renderHooks})
        std::erase_if(*hooks, [id](const HookEntry& e) { return e.id == id; });
}

void Player::runHooks(std::vector<HookEntry>& hooks) {
    auto snapshot = hooks;  // hooks may add or remove hooks
    for (auto& h : snapshot) {
        bool present = std::any_of(hooks.begin(), hooks.end(), [&](const HookEntry& e) { return e.id == h.id; });
        if (present && h.fn) guarded(h.fn);
    }
}

// ------------------------------------------------------------------------------------ pause and run
void Player::pause(bool paused) {
    const std::size_t n = m_components.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto c = m_components[i].lock();
        if (c && c->m_awoken && c->isActiveAndEnabled()) guarded([&] { c->OnApplicationPause(paused); });
    }
}

void Player::Run(double seconds, int frames, bool realtime) {
    using Clock = std::chrono::steady_clock;
    int fps = Application::targetFrameRate();
    if (fps <= 0) fps = 60;
    const double frameDt = 1.0 / fps;
    const auto start = Clock::now();
    auto last = start;
    double simulated = 0;
    int count = 0;
    while (!m_quit) {
        if (frames > 0 && count >= frames) break;
        double elapsed = realtime ? std::chrono::duration<double>(Clock::now() - start).count() : simulated;
        // Simulated time is a sum of frame times: a tiny tolerance stops float noise from adding a frame.
        if (seconds > 0 && elapsed + (realtime ? 0.0 : frameDt * 1e-3) >= seconds) break;
        auto frameStart = Clock::now();
        double dt = frameDt;
        if (realtime && count > 0) dt = std::min(std::chrono::duration<double>(frameStart - last).count(), 1.0 / 3.0);
        last = frameStart;
        Step(static_cast<float>(dt));
        simulated += dt;
        ++count;
        if (realtime) std::this_thread::sleep_until(frameStart + std::chrono::duration<double>(frameDt));
    }
}

// --------------------------------------------------------------------------------------------- scene
void Player::UnloadScene() {
    auto roots = m_roots;
    for (auto& r : roots)
        if (!r->dontDestroyOnLoad()) Object::DestroyImmediate(r);
}

}  // namespace rh::engine
