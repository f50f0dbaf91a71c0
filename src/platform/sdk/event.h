// Event<A...>: a list of handlers that an SDK calls when something happens, as SDK events are offered to
// the game (subscribe with a handler, unsubscribe by the id it returned).
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/log.h"

namespace rh::sdk {

template <class... A>
class Event {
public:
    using Handler = std::function<void(A...)>;

    // Adds a handler; the same handler added twice runs twice. Returns its id (> 0).
    int add(Handler h) {
        m_handlers.push_back({++m_next, std::move(h)});
        return m_next;
    }
    void remove(int id) {
        for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it) {
            if (it->first == id) {
                m_handlers.erase(it);
                return;
            }
        }
    }
    size_t size() const { return m_handlers.size(); }

    // Calls every handler in the order added. A handler added or removed during the call takes effect from
    // the next one. Each handler's delivery stands on its own, as an SDK's callbacks do: an exception from
    // one (a script error, say) is logged and the other handlers, and the events after this one, still run.
    void fire(A... args) const {
        auto handlers = m_handlers;
        for (const auto& h : handlers) {
            try {
                h.second(args...);
            } catch (const std::exception& e) {
                engine::Log::Error(std::string("An SDK event handler failed: ") + e.what());
            } catch (...) {
                engine::Log::Error("An SDK event handler failed");
            }
        }
    }

private:
    std::vector<std::pair<int, Handler>> m_handlers;
    int m_next = 0;
};

}  // namespace rh::sdk
