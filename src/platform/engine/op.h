// Op<T>: a shared handle to an asynchronous operation, and AnyOp, the same handle with its type erased.
//
// Copies of an Op share one state. The producer completes it once (Succeed or Fail); later completions
// are ignored. Completion callbacks run on the main thread only: completing from another thread posts
// the whole completion (status, result and callbacks) to the main-thread queue, so the state changes on
// the main thread alone and needs no lock. Release() invalidates every copy, drops the result and the
// callbacks still waiting, and calls the producer's release hook once.
//
// Misuse raises std::logic_error: result() of an op that did not succeed, Completed() on an invalid op.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/engine/boundary.h"
#include "platform/engine/dispatch.h"
#include "platform/engine/log.h"

namespace rh::engine {

enum class OpStatus { None, Succeeded, Failed };

// The result type of an operation that yields nothing.
struct Unit {
    bool operator==(const Unit&) const { return true; }
};

namespace detail {

struct OpStateBase {
    virtual ~OpStateBase() = default;
    OpStatus status = OpStatus::None;
    bool released = false;
    std::string error;
    std::atomic<float> progress{0.0f};
    std::function<void()> releaseHook;

    void release() {
        if (released) return;
        released = true;
        dropResult();
        auto hook = std::move(releaseHook);
        releaseHook = nullptr;
        if (hook) hook();
    }
    virtual void dropResult() = 0;
};

template <class S>
struct OpState final : OpStateBase {
    std::optional<S> result;
    std::vector<std::function<void()>> waiting;  // bound completion callbacks
    void dropResult() override {
        result.reset();
        waiting.clear();
    }
};

}  // namespace detail

class AnyOp;

template <class T>
class Op {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;
    using Callback = std::function<void(Op<T>&)>;

    Op() = default;

    // ---- consumer side
    bool valid() const { return m_state && !m_state->released; }
    OpStatus status() const { return valid() ? m_state->status : OpStatus::None; }
    bool isDone() const { return status() != OpStatus::None; }
    const Stored& result() const {
        if (!valid() || m_state->status != OpStatus::Succeeded || !m_state->result)
            throw std::logic_error("result of an operation that has not succeeded");
        return *m_state->result;
    }
    // The failure text; empty unless the operation failed.
    const std::string& error() const {
        static const std::string kNone;
        return valid() ? m_state->error : kNone;
    }
    float progress() const {
        if (!m_state) return 0.0f;
        return isDone() ? 1.0f : m_state->progress.load(std::memory_order_relaxed);
    }
    // Runs fn now when the operation is done, else when it completes; always on the main thread (called
    // on another thread, the attachment itself is posted there).
    void Completed(Callback fn) {
        if (!valid()) throw std::logic_error("Completed on an invalid operation");
        if (!fn) return;
        if (!Log::isMainThread()) {  // attach on the main thread, where the state is changed
            auto state = m_state;
            detail::postToMain([state, fn = std::move(fn)]() mutable {
                if (!state->released) Op(state).Completed(std::move(fn));
            });
            return;
        }
        if (isDone()) {
            Op self = *this;
            guarded([&] { fn(self); });
            return;
        }
        std::weak_ptr<detail::OpState<Stored>> weak = m_state;
        m_state->waiting.push_back([weak, fn = std::move(fn)] {
            if (auto s = weak.lock()) {
                Op self(s);
                fn(self);
            }
        });
    }
    void Release() {
        if (m_state) m_state->release();
    }

    // ---- producer side
    static Op Make() { return Op(std::make_shared<detail::OpState<Stored>>()); }
    static Op Done(Stored value) {
        Op op = Make();
        op.m_state->status = OpStatus::Succeeded;
        op.m_state->result.emplace(std::move(value));
        return op;
    }
    static Op Done() requires std::is_void_v<T> { return Done(Unit{}); }
    static Op Failed(std::string error) {
        Op op = Make();
        op.m_state->status = OpStatus::Failed;
        op.m_state->error = std::move(error);
        return op;
    }
    // Completes with a value. From another thread the completion is posted to the main thread.
    void Succeed(Stored value) {
        if (!m_state) return;
        if (!Log::isMainThread()) {
            auto state = m_state;
            detail::postToMain([state, v = std::move(value)]() mutable { Op(state).Succeed(std::move(v)); });
            return;
        }
        if (m_state->released || m_state->status != OpStatus::None) return;
        m_state->result.emplace(std::move(value));
        finish(OpStatus::Succeeded);
    }
    void Succeed() requires std::is_void_v<T> { Succeed(Unit{}); }
    void Fail(std::string error) {
        if (!m_state) return;
        if (!Log::isMainThread()) {
            auto state = m_state;
            detail::postToMain([state, e = std::move(error)]() mutable { Op(state).Fail(std::move(e)); });
            return;
        }
        if (m_state->released || m_state->status != OpStatus::None) return;
        m_state->error = std::move(error);
        finish(OpStatus::Failed);
    }
    // Thread-safe; values are clamped to [0, 1].
    void setProgress(float p) {
        if (m_state) m_state->progress.store(p < 0 ? 0 : (p > 1 ? 1 : p), std::memory_order_relaxed);
    }
    // Called once, by the first Release() of any copy. Main thread.
    void onRelease(std::function<void()> hook) {
        if (m_state && !m_state->released) m_state->releaseHook = std::move(hook);
    }

    // Same operation (shared state).
    bool operator==(const Op& o) const { return m_state == o.m_state; }

private:
    friend class AnyOp;
    explicit Op(std::shared_ptr<detail::OpState<Stored>> s) : m_state(std::move(s)) {}

    void finish(OpStatus st) {
        m_state->status = st;
        auto waiting = std::move(m_state->waiting);
        m_state->waiting.clear();
        auto keep = m_state;  // a callback may drop the last other copy
        for (auto& cb : waiting) {
            if (keep->released) break;  // a callback released the operation: the rest must not see it
            guarded(cb);
        }
    }

    std::shared_ptr<detail::OpState<Stored>> m_state;
};

// An untyped handle to any Op<T>, for maps such as "load-handle id -> load handle".
class AnyOp {
public:
    AnyOp() = default;
    template <class T>
    AnyOp(const Op<T>& op) : m_state(op.m_state) {}  // NOLINT: implicit by design

    bool valid() const { return m_state && !m_state->released; }
    OpStatus status() const { return valid() ? m_state->status : OpStatus::None; }
    bool isDone() const { return status() != OpStatus::None; }
    const std::string& error() const {
        static const std::string kNone;
        return valid() ? m_state->error : kNone;
    }
    float progress() const {
        if (!m_state) return 0.0f;
        return isDone() ? 1.0f : m_state->progress.load(std::memory_order_relaxed);
    }
    void Release() {
        if (m_state) m_state->release();
    }
    // The typed handle back; an empty Op when this holds no Op<T> of that T.
    template <class T>
    Op<T> as() const {
        using S = typename Op<T>::Stored;
        if (auto s = std::dynamic_pointer_cast<detail::OpState<S>>(m_state)) return Op<T>(s);
        return Op<T>();
    }
    bool operator==(const AnyOp& o) const { return m_state == o.m_state; }

private:
    std::shared_ptr<detail::OpStateBase> m_state;
};

}  // namespace rh::engine
