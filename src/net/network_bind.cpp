// The script surface of NetWork and NetWork.DataPackage.
//
// The handler slots of NetWork are std::function; a script function assigned to one is wrapped in a small
// callable that holds the lua::Function, and reading the slot unwraps it again (std::function::target), so
// scripts read back exactly what they assigned. Clearing or replacing the slot drops the wrapper and with it
// the reference.
#include "net/network_bind.h"

#include "net/network.h"
#include "platform/lua/bind.h"

namespace rh::net {

namespace {

// Exposes the session component and its packages to scripts as bound classes. Most bound methods
// forward straight to the C++ call of the same name, while the connection flags and the handlers
// appear as properties. Each handler kind has its own wrapper struct, whose call operator passes
// the event's arguments on to the held script function. The setters store such a wrapper in the
// slot, and the getters look for that same struct type to recover the function.
struct ScriptConnected {
    lua::Function fn;
    void operator()() const { fn.call(); }
};

struct ScriptMsgRec {
    lua::Function fn;
    void operator()(const std::shared_ptr<DataPackage>& package) const { fn.call(package); }
};

struct ScriptDisconnected {
    lua::Function fn;
    void operator()(int32_t errorCode) const { fn.call(errorCode); }
};

// The wrappers are named structs, not lambdas, because target matches the exact stored type and
// the getter must be able to name it. An empty slot, or one filled from C++ with some other
// callable, gives a null target and so reads back as an empty lua::Function.
template <class Wrapper, class Slot>
lua::Function scriptFunctionOf(const Slot& slot) {
    if (const Wrapper* w = slot.template target<Wrapper>()) return w->fn;
    return {};
}

}  // namespace

void bindNetwork(lua::State& state) {
    lua::Class<NetWork>(state, "NetWork")
        .constructor<>()
        .staticReadonly("Instance", [] { return NetWork::Instance(); })
        .method("Connect", [](NetWork& n, const std::string& ip, int32_t port) { n.Connect(ip, port); })
        .method("Send", [](NetWork& n, int32_t id, std::string data) { n.Send(id, std::move(data)); })
        .method("Disconnect", [](NetWork& n, bool msg) { n.Disconnect(msg); })
        .method("GetTimeStamp", [](NetWork& n) { return n.GetTimeStamp(); })
        .method("SetHeartDuration", [](NetWork& n, float duration) { n.SetHeartDuration(duration); })
        .method("StartHeart", [](NetWork& n) { n.StartHeart(); })
        .method("StopHeart", [](NetWork& n) { n.StopHeart(); })
        .method("SetCheckHeartDuration", [](NetWork& n, float duration) { n.SetCheckHeartDuration(duration); })
        .readonly("IsConnected", [](const NetWork& n) { return n.IsConnected(); })
        .readonly("IsConnecting", [](const NetWork& n) { return n.IsConnecting(); })
        .property(
            "OnConnected", [](const NetWork& n) { return scriptFunctionOf<ScriptConnected>(n.OnConnected()); },
            [](NetWork& n, lua::Function fn) {
                // An empty script function clears the slot instead of being wrapped, since a
                // wrapper around nothing would make the slot look occupied. The test is evaluated
                // before the move, so fn is still intact when checked.
                n.setOnConnected(fn ? NetWork::ConnectedHandler(ScriptConnected{std::move(fn)}) : nullptr);
            })
        .property(
            "OnMsgRec", [](const NetWork& n) { return scriptFunctionOf<ScriptMsgRec>(n.OnMsgRec()); },
            [](NetWork& n, lua::Function fn) {
                n.setOnMsgRec(fn ? NetWork::MsgHandler(ScriptMsgRec{std::move(fn)}) : nullptr);
            })
        .property(
            "OnDisconnected", [](const NetWork& n) { return scriptFunctionOf<ScriptDisconnected>(n.OnDisconnected()); },
            [](NetWork& n, lua::Function fn) {
                n.setOnDisconnected(fn ? NetWork::DisconnectedHandler(ScriptDisconnected{std::move(fn)}) : nullptr);
            });

    // Host memory is reported from the content string's capacity, which counts the space it has
    // reserved, not just the bytes in use.
    lua::Class<DataPackage>(state, "NetWork.DataPackage")
        .constructor<int32_t, int64_t, std::string>()
        .hostMemory([](const DataPackage& p) { return p.Content().capacity(); })
        .property("Id", &DataPackage::Id, &DataPackage::setId)
        .property("Time", &DataPackage::Time, &DataPackage::setTime)
        .property(
            "Content", [](const DataPackage& p) { return p.Content(); },
            [](DataPackage& p, std::string content) { p.setContent(std::move(content)); });
}

}  // namespace rh::net
