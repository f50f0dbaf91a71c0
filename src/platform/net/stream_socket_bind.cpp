/*
 * Registers the stream client, the stream server and the framing enumeration with a script state.
 * The callback slots become script properties through one getter and one setter template. The
 * setter installs a callable that forwards to the script function and stores the function itself
 * beside it, which is what the getter later hands back. The remaining members are bound directly
 * as fields, methods or read-only values.
 */
#include "platform/net/stream_socket_bind.h"

#include "platform/lua/bind.h"
#include "platform/net/stream_socket.h"

namespace rh::lua {

using namespace rh::stream;

namespace {

// A callback slot as a script property: set to a function (or nil to empty it), read back as set.
template <class T, class... A>
auto slotGetter(Callback<A...> T::*m) {
    // An empty slot reads as a default Function. A filled one must have a Function as its source,
    // because the cast is unchecked; slotSetter keeps this by writing fn and source together.
    return [m](const T& t) { return t.*m ? *std::static_pointer_cast<Function>((t.*m).source) : Function(); };
}
// The pack A comes from the slot's type, so the installed lambda takes exactly the arguments the
// slot is called with.
template <class T, class... A>
auto slotSetter(Callback<A...> T::*m) {
    return [m](T& t, Function f) {
        // Resetting the whole slot drops fn and source together, so the getter cannot return a
        // function that no longer runs.
        if (!f.valid()) {
            t.*m = {};
            return;
        }
        (t.*m).fn = [f](A... a) { f.call(a...); };
        (t.*m).source = std::make_shared<Function>(f);
    };
}

}  // namespace

void bindStreams(State& s) {
    enumeration<Framing>(s, "Engine.Net.Framing", {{"Line", Framing::Line}, {"Length", Framing::Length}});

    Class<StreamClient>(s, "Engine.Net.StreamClient")
        .constructor([] { return std::make_shared<StreamClient>(); })
        .field("framing", &StreamClient::framing)
        .property("onConnect", slotGetter(&StreamClient::onConnect), slotSetter(&StreamClient::onConnect))
        .property("onMessage", slotGetter(&StreamClient::onMessage), slotSetter(&StreamClient::onMessage))
        .property("onClose", slotGetter(&StreamClient::onClose), slotSetter(&StreamClient::onClose))
        .property("onError", slotGetter(&StreamClient::onError), slotSetter(&StreamClient::onError))
        .method("Connect", &StreamClient::Connect)
        .method("Send", &StreamClient::Send)
        .method("Close", &StreamClient::Close)
        .readonly("connected", &StreamClient::connected)
        .readonly("connecting", &StreamClient::connecting)
        .readonly("lastError", &StreamClient::lastError)
        .readonly("remoteAddress", &StreamClient::remoteAddress)
        .readonly("pendingBytes", &StreamClient::pendingBytes);

    Class<StreamServer>(s, "Engine.Net.StreamServer")
        .constructor([] { return std::make_shared<StreamServer>(); })
        .field("framing", &StreamServer::framing)
        .property("onAccept", slotGetter(&StreamServer::onAccept), slotSetter(&StreamServer::onAccept))
        .property("onMessage", slotGetter(&StreamServer::onMessage), slotSetter(&StreamServer::onMessage))
        .property("onClose", slotGetter(&StreamServer::onClose), slotSetter(&StreamServer::onClose))
        .property("onError", slotGetter(&StreamServer::onError), slotSetter(&StreamServer::onError))
        .method("Listen", &StreamServer::Listen, defaults(std::string("127.0.0.1")))
        .method("Broadcast", &StreamServer::Broadcast)
        .method("Close", &StreamServer::Close)
        .readonly("listening", &StreamServer::listening)
        .readonly("port", &StreamServer::port)
        .readonly("clientCount", &StreamServer::clientCount)
        .readonly("clients", &StreamServer::clients)
        .readonly("lastError", &StreamServer::lastError);
}

}  // namespace rh::lua
