/*
 * Keeps native classes by name and one message receiver in a registry guarded by one mutex, and
 * registers a desktop class there from the start. A caller finds the class, asks it for its object
 * and calls methods on that; the replies go through postPluginMessage() and so arrive later, not
 * inside the call.
 */
#include "platform/sdk/device_plugin.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/engine/dispatch.h"

namespace rh::sdk {

namespace {

constexpr const char* kPluginClass = "com.velmora.myplugin.MyPluginClass";

class DesktopPlugin : public NativeObject {
public:
    void Call(const std::string& method, const std::string& arg) override {
        if (method == "TestCall") {
            postPluginMessage("TestCall@" + arg);
        } else if (method == "GetBangsInfo") {
            postPluginMessage("GetBangsInfo@" + arg + "@0@0@0@0");
        } else {
            throw std::runtime_error("no method '" + method + "' on " + kPluginClass);
        }
    }
};

class DesktopPluginClass : public NativeClass {
public:
    std::shared_ptr<NativeObject> CallStaticObject(const std::string& method) override {
        if (method != "GetInstance") throw std::runtime_error("no static method '" + method + "' on " + kPluginClass);
        // Made on the first request and kept, so later calls return the same object.
        if (!m_instance) m_instance = std::make_shared<DesktopPlugin>();
        return m_instance;
    }

private:
    std::shared_ptr<NativeObject> m_instance;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<NativeClass>> classes{{kPluginClass, std::make_shared<DesktopPluginClass>()}};
    std::function<void(const std::string&)> receiver;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

std::shared_ptr<NativeClass> findNativeClass(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    if (it == r.classes.end()) throw std::runtime_error("no native class '" + name + "'");
    return it->second;
}

void registerNativeClass(const std::string& name, std::shared_ptr<NativeClass> cls) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Callers that already hold the replaced class keep it alive through their own pointer.
    r.classes[name] = std::move(cls);
}

void setPluginReceiver(std::function<void(const std::string&)> receiver) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.receiver = std::move(receiver);
}

void postPluginMessage(std::string message) {
    engine::detail::postToMain([message = std::move(message)] {
        std::function<void(const std::string&)> receiver;
        {
            Registry& r = registry();
            std::lock_guard lock(r.mutex);
            // The receiver is looked up at delivery, not when the message is posted. It is copied
            // under the lock and called after its release, so a receiver may itself call
            // setPluginReceiver() without a deadlock.
            receiver = r.receiver;
        }
        if (receiver) receiver(message);
    });
}

}  // namespace rh::sdk
