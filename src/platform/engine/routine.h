// Routines: C++20 coroutines that wait across frames.
//
//   Routine Blink(Component& c) { for (;;) { co_await WaitSeconds{0.5f}; ... } }
//   component.StartRoutine(Blink(component));
//
// A routine starts suspended; StartRoutine runs its first step at once, then the Player's routine step
// resumes it once per frame when what it awaits is ready:
//   co_await NextFrame{}          the next frame's routine step
//   co_await WaitSeconds{s}       scaled time advanced by s seconds (and at least one frame passed)
//   co_await op                   an Op<T> or AnyOp is done (or was released); yields the Op back
//   co_await Child()              another routine, run to its end; its first step runs right here, and an
//                                 exception escaping it is rethrown in the awaiting routine
// Its frame belongs to the Routine object (and so to the owning component): stopping or destroying the
// owner destroys the frame and every local in it. Do not write a routine as a capturing lambda: the
// lambda's captures die with the lambda object, not with the frame; use a function with parameters.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "platform/engine/op.h"

namespace rh::engine {

struct NextFrame {};
struct WaitSeconds {
    float seconds = 0;
};

namespace detail {
struct RoutinePromise;
int currentFrame();    // Time::frameCount without including time.h here
double currentTime();  // Time::timeAsDouble
}  // namespace detail

class Routine {
public:
    using promise_type = detail::RoutinePromise;
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : m_handle(h) {}
    Routine(Routine&& o) noexcept : m_handle(std::exchange(o.m_handle, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            reset();
            m_handle = std::exchange(o.m_handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    bool valid() const { return static_cast<bool>(m_handle); }
    // True for an empty routine and for one that ran to its end (normally or by an exception).
    bool done() const { return !m_handle || m_handle.done(); }
    // Resumes the routine if what it awaits is ready. Never throws: an exception that escapes the body
    // ends the routine and is kept in exception(). Returns done().
    bool step();
    std::exception_ptr exception() const;
    // How many routines deep this one waits right now: 1, plus the depth of the routine it awaits.
    // 0 for an empty or finished routine.
    int depth() const;
    // Destroys the frame (and the frames of awaited routines).
    void reset() {
        if (m_handle) std::exchange(m_handle, {}).destroy();
    }

private:
    Handle m_handle;
};

// A started routine as its owner component knows it.
namespace detail {
struct RoutineState {
    uint64_t id = 0;
    bool finished = false;
};
}  // namespace detail

class RoutineHandle {
public:
    RoutineHandle() = default;
    RoutineHandle(uint64_t id, std::weak_ptr<const detail::RoutineState> s) : m_id(id), m_state(std::move(s)) {}
    uint64_t id() const { return m_id; }
    // True until the routine ends, is stopped, or its owner is destroyed.
    bool running() const {
        auto s = m_state.lock();
        return s && !s->finished;
    }
    bool operator==(const RoutineHandle& o) const { return m_id == o.m_id; }

private:
    uint64_t m_id = 0;
    std::weak_ptr<const detail::RoutineState> m_state;
};

namespace detail {

struct RoutinePromise {
    // What the routine waits for; all must hold before it is resumed.
    int resumeFrame = 0;
    double resumeTime = -std::numeric_limits<double>::infinity();
    std::function<bool()> ready;
    Routine* child = nullptr;  // an awaited routine, stepped in place of this one
    std::exception_ptr error;

    Routine get_return_object() { return Routine(Routine::Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    bool isReady() const { return currentFrame() >= resumeFrame && currentTime() >= resumeTime && (!ready || ready()); }
    void clearWait() {
        resumeFrame = 0;
        resumeTime = -std::numeric_limits<double>::infinity();
        ready = nullptr;
    }

    // ---- awaitables
    struct FrameAwaiter {
        RoutinePromise* p;
        int frame;
        double time;
        bool await_ready() const noexcept { return false; }
        void await_suspend(Routine::Handle) noexcept {
            p->resumeFrame = frame;
            p->resumeTime = time;
        }
        void await_resume() const noexcept {}
    };
    FrameAwaiter await_transform(NextFrame) {
        return {this, currentFrame() + 1, -std::numeric_limits<double>::infinity()};
    }
    FrameAwaiter await_transform(WaitSeconds w) {
        return {this, currentFrame() + 1, currentTime() + static_cast<double>(w.seconds)};
    }

    template <class O>
    struct OpAwaiter {
        RoutinePromise* p;
        O op;
        bool await_ready() const { return !op.valid() || op.isDone(); }
        void await_suspend(Routine::Handle) {
            O watched = op;
            p->ready = [watched] { return !watched.valid() || watched.isDone(); };
        }
        O await_resume() { return std::move(op); }
    };
    template <class T>
    OpAwaiter<Op<T>> await_transform(Op<T> op) {
        return {this, std::move(op)};
    }
    OpAwaiter<AnyOp> await_transform(AnyOp op) { return {this, std::move(op)}; }

    struct RoutineAwaiter {
        RoutinePromise* p;
        Routine child;  // lives in the awaiting frame, so destroying that frame destroys the child
        bool await_ready() const noexcept { return child.done(); }
        bool await_suspend(Routine::Handle) {
            if (child.step()) return false;  // finished in its first step: go on at once
            p->child = &child;
            return true;
        }
        void await_resume() {
            p->child = nullptr;
            if (auto e = child.exception()) std::rethrow_exception(e);
        }
    };
    RoutineAwaiter await_transform(Routine&& r) { return {this, std::move(r)}; }
};

}  // namespace detail

inline bool Routine::step() {
    if (done()) return true;
    auto& p = m_handle.promise();
    if (p.child) {
        if (!p.child->step()) return false;
    } else if (!p.isReady()) {
        return false;
    }
    p.clearWait();
    m_handle.resume();
    return m_handle.done();
}

inline int Routine::depth() const {
    if (done()) return 0;
    const Routine* child = m_handle.promise().child;
    return 1 + (child ? child->depth() : 0);
}

inline std::exception_ptr Routine::exception() const { return m_handle ? m_handle.promise().error : nullptr; }

}  // namespace rh::engine
