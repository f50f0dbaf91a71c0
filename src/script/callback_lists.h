// CallbackLists: hash key -> ordered list of script function references, the shape of the callback
// registries through which scripts release, in bulk, the functions they handed to waits and bindings.
//
// Entries are only appended (empty ones too) and never removed one by one; a key leaves only through
// remove() or removeAll(). A reference here is shared with the wait or binding that uses it: whichever
// releases it first releases it for both.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/lua/ref.h"

namespace rh::script {

class CallbackLists {
public:
    void add(int32_t key, lua::Function fn) { m_lists[key].push_back(std::move(fn)); }

    // Releases every non-empty reference of the key's list in list order, then removes the key. An absent
    // key does nothing.
    void remove(int32_t key) {
        auto it = m_lists.find(key);
        if (it == m_lists.end()) return;
        for (auto& fn : it->second) fn.Release();
        m_lists.erase(it);
    }
    void removeAll() {
        for (auto& [key, list] : m_lists)
            for (auto& fn : list) fn.Release();
        m_lists.clear();
    }

    const std::vector<lua::Function>* find(int32_t key) const {
        auto it = m_lists.find(key);
        return it == m_lists.end() ? nullptr : &it->second;
    }
    std::size_t size() const { return m_lists.size(); }

private:
    std::unordered_map<int32_t, std::vector<lua::Function>> m_lists;
};

}  // namespace rh::script
