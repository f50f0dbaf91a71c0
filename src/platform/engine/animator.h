// Animator: a state machine over named states that play clips of a given length, driven by parameters.
//
// The controller (AnimatorController) is content, JSON:
//   {"clips":       [{"name": "Idle", "length": 1.0, "loop": true}, ...],
//    "parameters":  [{"name": "win", "type": "Trigger" | "Bool" | "Float" | "Int", "default": 0}, ...],
//    "states":      [{"name": "Idle", "motion": "Idle", "speed": 1}, ...],   // motion: a clip name, optional
//    "default":     "Idle",                                                  // else the first state
//    "transitions": [{"from": "Idle" | "Any", "to": "Win", "exitTime": 0.9,  // exitTime optional
//                     "duration": 0.1,                                         // seconds, default 0
//                     "conditions": [{"parameter": "win", "mode": "If" | "IfNot" | "Greater" | "Less" |
//                                     "Equals" | "NotEqual", "threshold": 0}]}],
//    "layers":      [{"name": "Face", "states": [...], "default": ..., "transitions": [...]}]}
// The top-level states, default and transitions form layer 0 ("Base Layer"); "layers" adds more.
//
// Time: a state's normalized time is the time spent in it divided by its length (its clip's length over
// its speed; a state without a clip counts one second as its length): 0 when it starts, 1 at the end of
// its first pass, above 1 after that, looping clip or not.
//
// Each animation step (after the routines, see Player) advances every enabled animator by the scaled frame
// time, then takes at most one transition per layer: the first, in file order, whose conditions all hold
// and whose exit time (if it has one) the state has reached. A transition without conditions always waits
// for its exit time (1 when not given). A transition lasts its duration (seconds, 0 when not given): the
// source state stays current, its time still running, through the step in which the duration has passed,
// and the new state becomes current at the next step, having run since the transition began. So a query
// after a step sees the source at or past its exit time (plus the duration), whatever the frame rate. A
// transition on conditions alone with no duration switches at once, the new state starting at time 0.
// While a transition runs, no other transition of its layer is taken. A trigger stays set until a
// transition that tests it is taken (or ResetTrigger).
//
// Play(state, layer, normalizedTime) switches at once, so a query right after it sees the new state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace rh::engine {

struct AnimationClip {
    std::string name;
    float length = 0;
    bool loop = false;
};

enum class AnimatorParameterType : int { Float = 1, Int = 3, Bool = 4, Trigger = 9 };

class AnimatorController : public Object {
public:
    struct Parameter {
        std::string name;
        AnimatorParameterType type = AnimatorParameterType::Float;
        float defaultValue = 0;
    };
    enum class Mode : int { If, IfNot, Greater, Less, Equals, NotEqual };
    struct Condition {
        int parameter = -1;
        Mode mode = Mode::If;
        float threshold = 0;
    };
    struct State {
        std::string name;
        int clip = -1;  // index into clips, -1: none
        float speed = 1;
    };
    struct Transition {
        int from = -1;  // -1: any state
        int to = 0;
        bool hasExitTime = false;
        float exitTime = 1;
        float duration = 0;  // seconds the source stays current once the transition is taken
        std::vector<Condition> conditions;
    };
    struct Layer {
        std::string name;
        std::vector<State> states;
        int defaultState = 0;
        std::vector<Transition> transitions;
    };

    explicit AnimatorController(std::string name = {}) : Object(std::move(name)) {}
    const char* typeName() const override { return "AnimatorController"; }

    // Throws std::runtime_error naming what is wrong (unknown clip, state, parameter, mode or type).
    static std::shared_ptr<AnimatorController> FromJson(const std::string& json, std::string name = {});

    std::vector<AnimationClip> clips;
    std::vector<Parameter> parameters;
    std::vector<Layer> layers;

    int parameterIndex(const std::string& name) const;  // -1 when absent
};

struct AnimatorStateInfo {
    std::string name;      // the state's name ("" without a controller)
    std::string layer;     // its layer's name
    float normalizedTime = 0;
    float length = 0;      // seconds of one pass
    bool loop = false;
    // The state's name, or "<layer>.<name>".
    bool IsName(const std::string& n) const { return !name.empty() && (n == name || n == layer + "." + name); }
};

class Animator : public Component {
public:
    const char* typeName() const override { return "Animator"; }

    const std::shared_ptr<AnimatorController>& runtimeAnimatorController() const { return m_controller; }
    // Takes the controller and puts every layer in its default state with the parameters at their defaults.
    void setRuntimeAnimatorController(std::shared_ptr<AnimatorController> c);
    float speed = 1;

    // layer -1 means 0; a normalizedTime below 0 (the default) starts the state from its beginning. An
    // unknown state or layer logs an error and changes nothing.
    void Play(const std::string& state, int layer = -1, float normalizedTime = -1);
    void SetTrigger(const std::string& name);
    void ResetTrigger(const std::string& name);
    void SetBool(const std::string& name, bool v);
    void SetFloat(const std::string& name, float v);
    void SetInteger(const std::string& name, int v);
    bool GetBool(const std::string& name) const;
    float GetFloat(const std::string& name) const;
    int GetInteger(const std::string& name) const;
    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
    // The same answers without building a state info (for waits that poll every frame).
    bool isCurrentState(int layer, const std::string& name) const;
    float currentNormalizedTime(int layer) const;
    // The controller's clips (empty without one).
    std::vector<AnimationClip> clips() const;
    int layerCount() const { return static_cast<int>(m_layers.size()); }

    // One animation step of this animator (the Player's step calls it for every enabled animator).
    void advance(float dt);

    void Awake() override;

private:
    struct LayerState {
        int state = 0;
        float time = 0;    // seconds in the state
        int pending = -1;    // the state a running transition goes to, -1: none
        float next = 0;      // seconds the pending state has run
        float left = 0;      // seconds of the transition still to run; at or below 0 it ends at the next step
    };
    float lengthOf(int layer, int state) const;
    float& param(const std::string& name, AnimatorParameterType type, const char* op);
    float paramValue(const std::string& name, AnimatorParameterType type) const;

    std::shared_ptr<AnimatorController> m_controller;
    std::vector<LayerState> m_layers;
    std::vector<float> m_params;  // bools and triggers as 0/1, ints as whole floats
};

}  // namespace rh::engine
