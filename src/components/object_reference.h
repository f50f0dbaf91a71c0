// ObjectReference: one entry of a ReferenceComponent's lists, a plain record filled on the object
// template (or made by scripts): a name, what kind of thing it holds and that thing, and a free
// parameter string.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/object.h"

namespace rh::components {

class ReferenceComponent;

enum class ObjectReferenceType : int32_t { UnityType = 0, UnityArrayType = 1, ReferenceType = 2 };

// An engine object as an entry holds it: scene objects and components weakly (the scene owns them),
// assets strongly (an entry that names an asset keeps it loaded). A destroyed object reads as empty, so
// it equals every other empty handle.
class ObjectHandle {
public:
    ObjectHandle() = default;
    ObjectHandle(std::shared_ptr<engine::Object> obj);  // NOLINT: implicit like the refs it stands for
    std::shared_ptr<engine::Object> lock() const;
    engine::Object* get() const { return lock().get(); }
    bool operator==(const ObjectHandle& o) const { return get() == o.get(); }

private:
    std::weak_ptr<engine::Object> m_weak;
    std::shared_ptr<engine::Object> m_strong;
};

struct ObjectReference {
    std::string _fieldName;
    ObjectReferenceType _type = ObjectReferenceType::UnityType;
    ObjectHandle _unityObject;
    std::vector<ObjectHandle> _unityArrayObject;
    engine::Ref<ReferenceComponent> _referenceComponent;
    std::string _param;
};

}  // namespace rh::components
