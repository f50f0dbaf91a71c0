// Errors that cross the script bridge.
//
// ScriptError: a script raised an error while the host called it (host -> script). It carries the message with
// the script's traceback. Engine callback boundaries catch it, log it and go on.
// ArgError / BindError: misuse of the bridge from a script (script -> host). The trampoline turns every C++
// exception escaping a bound function into a Lua error; these two only give it a precise message.
#pragma once

#include <stdexcept>
#include <string>

namespace rh::lua {

class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "bad argument #N to 'name' (what)"; the function name is filled in by the trampoline.
class ArgError : public std::runtime_error {
public:
    ArgError(int arg, std::string what) : std::runtime_error(std::move(what)), m_arg(arg) {}
    int arg() const { return m_arg; }

private:
    int m_arg;
};

}  // namespace rh::lua
