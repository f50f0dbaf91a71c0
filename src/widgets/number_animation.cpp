/*
 * Counts a text label from one integer to another over a set duration. SetTargetNumber starts a
 * run, Update passes the frame time to step, and step shows a blend of both ends until the run is
 * nearly over, then the exact target. Awake has to find the label first, since SetTargetNumber
 * does nothing without one.
 */
#include "widgets/number_animation.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/engine/game_object.h"
#include "platform/engine/time.h"

namespace rh::widgets {

namespace {

int64_t saturate(double v) {
    constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, exact in double
    if (std::isnan(v)) return 0;
    if (v >= kTwo63) return std::numeric_limits<int64_t>::max();
    if (v < -kTwo63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);  // truncates towards zero
}

}  // namespace

int64_t NumberAnimation::blend(float t, int64_t target, int64_t from) {
    int64_t a = saturate(std::trunc(static_cast<double>(t) * static_cast<double>(target)));
    int64_t b = saturate(std::trunc(static_cast<double>(1.0f - t) * static_cast<double>(from)));
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return a > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

void NumberAnimation::Awake() {
    if (auto label = gameObject().GetComponent<engine::ui::Text>()) {
        _text = label;
        label->setText({});
    }
}

// The plain-label conversion with no option leaves an integer's decimal text as it is.
void NumberAnimation::show(int64_t number) const {
    engine::ui::Text* label = _text.get();
    if (!label) return;
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, number).ptr;
    label->setText(std::string(buf, end));
}

void NumberAnimation::SetCurrentNumber(int64_t number) {
    _targetNumber = _curNumber = number;
    show(number);
}

void NumberAnimation::SetTargetNumber(int64_t number) {
    engine::ui::Text* label = _text.get();
    if (!label) return;
    // Awake empties the label, so the first number appears at once without counting.
    if (label->text().empty()) {
        _targetNumber = _curNumber = number;
        show(number);
        return;
    }
    if (number == _targetNumber) return;
    // A new run starts from the previous target, even if the label had not reached it yet.
    _curNumber = _targetNumber;
    _targetNumber = number;
    _curDuration = 0;
    _play = true;
}

void NumberAnimation::Update() { step(engine::Time::deltaTime()); }

void NumberAnimation::step(float dt) {
    if (!_play || !(_curDuration < _duration)) return;  // a duration <= 0 never advances
    _curDuration += dt;
    float t = _curDuration / _duration;
    if (t >= 0.98f) {
        _play = false;
        _curNumber = _targetNumber;
        show(_targetNumber);
        return;
    }
    show(blend(t, _targetNumber, _curNumber));
}

}  // namespace rh::widgets
