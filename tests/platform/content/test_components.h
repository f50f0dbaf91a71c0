#pragma once
// Component types used by the template tests, registered into a registry of the test's own.

#include "platform/content/object_template.h"
#include "platform/engine/component.h"

namespace rh::content::test {

class Spinner : public engine::Component {
public:
    const char* typeName() const override { return "Spinner"; }
    void Awake() override {
        awakeSpeed = speed;
        awakeTargetSet = static_cast<bool>(target);
    }

    bool on = false;
    int count = 0;
    float speed = 0;
    std::string label;
    engine::Vector2 offset;
    engine::Vector3 axis;
    engine::Color tint;
    engine::Ref<engine::GameObject> target;
    engine::Ref<Spinner> buddy;
    engine::Ref<engine::RectTransform> panel;
    std::shared_ptr<Texture2D> icon;
    std::shared_ptr<Sprite> sprite;
    std::vector<int> values;
    std::vector<engine::Ref<engine::GameObject>> targets;
    std::string viaSetter;

    // Starts at -1 rather than speed's default of 0, so an Awake that never ran (-1) differs from
    // one that ran before speed was set (0).
    float awakeSpeed = -1;
    bool awakeTargetSet = false;
};

class Marker : public engine::Component {
public:
    const char* typeName() const override { return "Marker"; }
};

inline void registerTestComponents(ComponentRegistry& r) {
    r.add<Spinner>("Spinner")
        .field("on", &Spinner::on)
        .field("count", &Spinner::count)
        .field("speed", &Spinner::speed)
        .field("label", &Spinner::label)
        .field("offset", &Spinner::offset)
        .field("axis", &Spinner::axis)
        .field("tint", &Spinner::tint)
        .field("target", &Spinner::target)
        .field("buddy", &Spinner::buddy)
        .field("panel", &Spinner::panel)
        .field("icon", &Spinner::icon)
        .field("sprite", &Spinner::sprite)
        .field("values", &Spinner::values)
        .field("targets", &Spinner::targets)
        .setter<std::string>(
            "shout", [](const Spinner& s) { return s.viaSetter.empty() ? s.viaSetter : s.viaSetter.substr(0, s.viaSetter.size() - 1); },
            [](Spinner& s, std::string v) { s.viaSetter = v + "!"; });
    r.add<Marker>("Marker");
}

}  // namespace rh::content::test
