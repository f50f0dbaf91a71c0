// Publishes the stream sockets to scripts: CS.Engine.Net.StreamClient, CS.Engine.Net.StreamServer and the
// enumeration CS.Engine.Net.Framing. Needs bindEngine first.
#pragma once

namespace rh::lua {
class State;
void bindStreams(State& s);
}  // namespace rh::lua
