// The script environment: one lua_State with the standard libraries, the CS namespace table and the
// bookkeeping the bridge needs (registered classes, live references, where functions were defined).
//
// The host creates one State and never closes it; tests create one per case and let the destructor close it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/lua/ref.h"

struct lua_State;

namespace rh::lua {

struct ClassInfo;
namespace detail {
struct Method;
struct Property;
}  // namespace detail

// Named values of an enumeration published to scripts; parameters of its type take a number or a name.
struct EnumTable {
    std::string name;
    std::unordered_map<std::string, int64_t> values;
};

class State {
public:
    State();
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Unique for the process: tells apart a State from an earlier one at the same address.
    uint64_t serial() const { return m_serial; }

    lua_State* L() const { return m_L; }
    static State& from(lua_State* L);  // the State that owns L (the main thread's extra space)

    // Runs `code` as a chunk named `chunkName` in the global environment and returns its results.
    // A syntax or run-time error throws ScriptError with the traceback.
    std::vector<Value> run(std::string_view code, const std::string& chunkName);

    Table globals() const;
    template <class V>
    void setGlobal(const char* name, V&& value);

    // Where `print` goes (default: stdout). The host sends it to the engine log.
    void setPrint(std::function<void(const std::string&)> sink) { m_print = std::move(sink); }

    // Live registry references held by the host through Value/Function/Table handles.
    int liveRefs() const { return static_cast<int>(m_refs.size()); }
    // "source:line" of every function still referenced, one entry per reference.
    std::vector<std::string> liveFunctions() const;
    // Memory in use by the Lua heap, in kilobytes.
    double memoryKB() const;

    // Host memory that just came under the collector's care (a box holding a large buffer reached a
    // script): the collector does as much work as if Lua had allocated it, so unreachable boxes holding
    // host memory are collected at the pace that memory is made.
    void addHostMemory(size_t bytes);
    // The frame loop's end-of-frame step: the collector does at least as much work as the frame allocated,
    // so garbage made at a steady rate per frame is collected at that rate.
    void stepCollector();

    // Class registry, used by the binder and the value conversions.
    ClassInfo* classOf(std::type_index t) const;
    ClassInfo* addClass(std::type_index t, std::string path);
    ClassInfo* classByPath(const std::string& path) const;
    // Every class published in this State, in registration order.
    const std::vector<ClassInfo*>& classes() const { return m_classList; }
    // Every enumeration published in this State.
    const std::unordered_map<std::type_index, EnumTable>& enums() const { return m_enums; }
    // The binder's records by id. Lua holds only the ids (in members tables and closure upvalues, which a
    // script can reach through `debug`); an id is checked on every use, so no value a script plants there
    // is ever taken for a record. Unknown ids give nullptr.
    int addRecord(detail::Method* m);
    int addRecord(detail::Property* p);
    int classId(ClassInfo* c);
    detail::Method* methodById(int64_t id) const {
        return id >= 0 && id < static_cast<int64_t>(m_methods.size()) ? m_methods[id] : nullptr;
    }
    detail::Property* propertyById(int64_t id) const {
        return id >= 0 && id < static_cast<int64_t>(m_properties.size()) ? m_properties[id] : nullptr;
    }
    ClassInfo* classById(int64_t id) const {
        return id >= 0 && id < static_cast<int64_t>(m_classList.size()) ? m_classList[id] : nullptr;
    }

    // Enumerations published in this State (nullptr for one never published here).
    EnumTable* findEnum(std::type_index t);
    EnumTable& addEnum(std::type_index t) { return m_enums[t]; }

    // Internal: reference bookkeeping for RefCell. Weakly held functions are counted under weakKey(ref).
    static int weakKey(int ref) { return -ref - 16; }
    void noteRef(int ref, std::string where);
    void forgetRef(int ref);
    std::weak_ptr<void> aliveToken() const { return m_alive; }
    const std::string* refWhere(int ref) const;

    // Internal: the registry reference of the weak-valued table of weakly held functions, and the stack
    // index of the object that holds the functions made now (0: none; see FunctionHolder).
    int weakRefs() const { return m_weakRefs; }
    int functionHolder() const { return m_holder; }
    void setFunctionHolder(int index) { m_holder = index; }

    // The table at CS.<path> (dot separated), created on demand; pushes it.
    void pushNamespace(const std::string& path);

private:
    static int print(lua_State* L);

    lua_State* m_L = nullptr;
    uint64_t m_serial = 0;
    int m_weakRefs = -2;
    int m_holder = 0;
    size_t m_hostPending = 0;   // reported host bytes not yet worked off
    double m_frameStartKB = 0;  // the heap at the last collector step
    std::shared_ptr<char> m_alive;
    std::function<void(const std::string&)> m_print;
    std::unordered_map<int, std::string> m_refs;
    std::unordered_map<std::type_index, std::unique_ptr<ClassInfo>> m_classes;
    std::map<std::string, ClassInfo*> m_byPath;
    std::unordered_map<std::type_index, EnumTable> m_enums;
    std::vector<detail::Method*> m_methods;
    std::vector<detail::Property*> m_properties;
    std::vector<ClassInfo*> m_classList;
};

// The traceback message handler of every host call.
int traceback(lua_State* L);
// Pushes the traceback message handler; returns its stack index. Inline: it is on every host call's path.
int pushTraceback(lua_State* L);

// Calls the function below `nargs` arguments on the stack under a traceback handler; on error throws
// ScriptError with the message and the traceback. Leaves `nresults` results (LUA_MULTRET allowed).
void pcall(lua_State* L, int nargs, int nresults);

// Takes the error message left by a failed lua_pcall, restores the stack to `top` and throws ScriptError.
[[noreturn]] void throwScriptError(lua_State* L, int top);

}  // namespace rh::lua
