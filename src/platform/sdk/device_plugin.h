// The native device plugin, reached as the platform reaches native code: a class looked up by its full
// name, whose static "GetInstance" gives the plugin object, whose methods take one text argument. The
// plugin answers later with text messages, which it hands to the receiver the host installed.
//
// On the desktop the class "com.velmora.myplugin.MyPluginClass" is the stand-in of this file: "TestCall"
// answers "TestCall@<argument>", "GetBangsInfo" answers "GetBangsInfo@<argument>@0@0@0@0" (the screen's
// cut-out insets top, bottom, left, right in pixels: none on a desktop), each on the next frame.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace rh::sdk {

class NativeObject {
public:
    virtual ~NativeObject() = default;
    // Calls an instance method with one text argument; throws std::runtime_error when there is no such method.
    virtual void Call(const std::string& method, const std::string& arg) = 0;
};

class NativeClass {
public:
    virtual ~NativeClass() = default;
    // Calls a static method without arguments that returns an object; throws when there is no such method.
    virtual std::shared_ptr<NativeObject> CallStaticObject(const std::string& method) = 0;
};

// The native class of that name; throws std::runtime_error when the platform has none.
std::shared_ptr<NativeClass> findNativeClass(const std::string& name);
// Adds or replaces a class (tests, other platforms).
void registerNativeClass(const std::string& name, std::shared_ptr<NativeClass> cls);

// Where plugin messages go (on the main thread). Without a receiver they are dropped.
void setPluginReceiver(std::function<void(const std::string& message)> receiver);
// Hands a message to the receiver on the main thread at the start of the next frame (any thread).
void postPluginMessage(std::string message);

}  // namespace rh::sdk
