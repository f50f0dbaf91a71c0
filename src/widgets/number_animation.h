// NumberAnimation: makes the text label on its object count from one value to another in `_duration`
// seconds. Each frame shows trunc(t * target) + trunc((1 - t) * start) for the elapsed fraction t; from
// t >= 0.98 on it shows the target and stops. A new target during a count restarts it from the previous
// target. The arithmetic saturates at the int64 limits instead of overflowing.
#pragma once

#include <cstdint>

#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/graphic.h"

namespace rh::widgets {

class NumberAnimation : public engine::Component {
public:
    const char* typeName() const override { return "NumberAnimation"; }

    static constexpr auto fields() {
        return engine::fields(RH_FIELD(NumberAnimation, _duration, engine::kTemplate | engine::kScript));
    }

    engine::Ref<engine::ui::Text> _text;  // the label on the same object, found when the component wakes
    int64_t _targetNumber = 0;
    int64_t _curNumber = 0;
    bool _play = false;
    float _duration = 1.0f;
    float _curDuration = 0;

    void SetCurrentNumber(int64_t number);
    void SetTargetNumber(int64_t number);

    void Awake() override;
    void Update() override;
    void step(float dt);

    // trunc(t * target) + trunc((1 - t) * from), products in double, each part and the sum saturated.
    static int64_t blend(float t, int64_t target, int64_t from);

private:
    void show(int64_t number) const;
};

}  // namespace rh::widgets
