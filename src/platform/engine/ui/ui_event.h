// UiEvent<A...>: the event of a control (click, value changed). Listeners come in two kinds:
// persistent ones, set up with the control (by templates or host code), and run-time ones added by
// AddListener. RemoveAllListeners drops every run-time listener, whoever added it, and keeps the
// persistent ones.
//
// Invoke calls persistent listeners first, then run-time ones, each in order of addition, over a
// snapshot taken when it begins: a listener added during an invoke is first called by the next one, and
// one removed during an invoke (RemoveAllListeners from a listener) is still called by it. An exception
// escaping a listener ends the invoke and propagates to the caller (the event dispatch logs it).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace rh::engine::ui {

template <class... A>
class UiEvent {
public:
    using Listener = std::function<void(A...)>;

    // Returns an id for RemoveListener.
    int AddListener(Listener fn) { return add(std::move(fn), false); }
    int AddPersistentListener(Listener fn) { return add(std::move(fn), true); }
    void RemoveListener(int id) {
        drop([id](const Entry& e) { return e.id == id; });
    }
    void RemoveAllListeners() {
        drop([](const Entry& e) { return !e.persistent; });
    }
    int listenerCount() const {
        return static_cast<int>(
            std::count_if(m_entries.begin(), m_entries.end(), [](auto& e) { return !e->persistent; }));
    }
    int persistentCount() const { return static_cast<int>(m_entries.size()) - listenerCount(); }

    void Invoke(A... args) {
        if (m_entries.empty()) return;
        std::vector<std::shared_ptr<Entry>> snapshot;
        snapshot.reserve(m_entries.size());
        for (auto& e : m_entries)
            if (e->persistent) snapshot.push_back(e);
        for (auto& e : m_entries)
            if (!e->persistent) snapshot.push_back(e);
        for (auto& e : snapshot) e->fn(args...);
    }

private:
    struct Entry {
        int id = 0;
        bool persistent = false;
        Listener fn;
    };

    int add(Listener fn, bool persistent) {
        auto e = std::make_shared<Entry>();
        e->id = m_nextId++;
        e->persistent = persistent;
        e->fn = std::move(fn);
        m_entries.push_back(e);
        return e->id;
    }
    template <class P>
    void drop(P&& pred) {
        // The removed functions are destroyed after the list is consistent again (their captures may
        // release script references, which must not re-enter a half-edited list); a running invoke's
        // snapshot keeps them until it ends.
        std::vector<std::shared_ptr<Entry>> gone;
        std::erase_if(m_entries, [&](const std::shared_ptr<Entry>& e) {
            if (!pred(*e)) return false;
            gone.push_back(e);
            return true;
        });
    }

    std::vector<std::shared_ptr<Entry>> m_entries;
    int m_nextId = 1;
};

}  // namespace rh::engine::ui
