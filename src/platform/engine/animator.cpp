// Sections: controller JSON - parameters - playing and state info - the animation step.
#include "platform/engine/animator.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/engine/log.h"
#include "platform/engine/player.h"

namespace rh::engine {

// ---------------------------------------------------------------------------------- controller JSON
namespace {

using JsonValue = rapidjson::Value;

// Ends the parse from any depth; being noreturn, it lets the helpers below use a value straight
// after their check.
[[noreturn]] void bad(const std::string& what) { throw std::runtime_error("AnimatorController: " + what); }

// A missing optional member reads as an empty string, so callers treat "" and absent alike. The
// place string gives the error its path, such as "controller.states[2].name".
std::string text(const JsonValue& o, const char* key, const std::string& place, bool required = true) {
    auto it = o.FindMember(key);
    if (it == o.MemberEnd()) {
        if (required) bad(place + ": missing \"" + key + "\"");
        return {};
    }
    if (!it->value.IsString()) bad(place + "." + key + ": expected a string");
    return it->value.GetString();
}

// Booleans count as 1 and 0, so "loop": true and a Bool parameter's "default": true can be read
// with the same helper as numbers.
float number(const JsonValue& o, const char* key, float fallback, const std::string& place) {
    auto it = o.FindMember(key);
    if (it == o.MemberEnd()) return fallback;
    if (it->value.IsBool()) return it->value.GetBool() ? 1.0f : 0.0f;
    if (!it->value.IsNumber()) bad(place + "." + key + ": expected a number");
    return it->value.GetFloat();
}

// Null means the member is absent, which callers take as an empty list; a member of the wrong type
// is an error.
const JsonValue* array(const JsonValue& o, const char* key, const std::string& place) {
    auto it = o.FindMember(key);
    if (it == o.MemberEnd()) return nullptr;
    if (!it->value.IsArray()) bad(place + "." + key + ": expected an array");
    return &it->value;
}

// Must come before any member lookup, as RapidJSON requires an object for FindMember.
const JsonValue& object(const JsonValue& v, const std::string& place) {
    if (!v.IsObject()) bad(place + ": expected an object");
    return v;
}

// Fills one layer from its JSON object. The controller's clips and parameters must already be
// loaded, since names are turned into indices into them here. Within the layer, states come first
// because the default and the transitions refer to them, which lets a transition name any state of
// its layer regardless of order.
void readLayer(AnimatorController& c, AnimatorController::Layer& layer, const JsonValue& o, const std::string& place) {
    if (const JsonValue* states = array(o, "states", place)) {
        for (rapidjson::SizeType i = 0; i < states->Size(); ++i) {
            const std::string at = place + ".states[" + std::to_string(i) + "]";
            const JsonValue& s = object((*states)[i], at);
            AnimatorController::State st;
            st.name = text(s, "name", at);
            st.speed = number(s, "speed", 1, at);
            std::string motion = text(s, "motion", at, false);
            if (!motion.empty()) {
                // The state keeps the clip's position, so the clip list must not be reordered
                // afterwards. A state without a motion keeps the clip index it was created with.
                auto clip = std::find_if(c.clips.begin(), c.clips.end(), [&](const AnimationClip& k) { return k.name == motion; });
                if (clip == c.clips.end()) bad(at + ": unknown clip '" + motion + "'");
                st.clip = static_cast<int>(clip - c.clips.begin());
            }
            layer.states.push_back(std::move(st));
        }
    }
    // If two states share a name, the first one is found. An unknown name throws, so a stored
    // index always points into this layer's states.
    auto stateIndex = [&](const std::string& name, const std::string& at) {
        for (std::size_t i = 0; i < layer.states.size(); ++i)
            if (layer.states[i].name == name) return static_cast<int>(i);
        bad(at + ": unknown state '" + name + "'");
    };
    std::string def = text(o, "default", place, false);
    if (!def.empty()) layer.defaultState = stateIndex(def, place + ".default");
    if (const JsonValue* ts = array(o, "transitions", place)) {
        // The position in this list is cast to Mode below, so both must keep the same order:
        // "Less" is found at 3 and becomes the Mode with value 3.
        static const char* const kModes[] = {"If", "IfNot", "Greater", "Less", "Equals", "NotEqual"};
        for (rapidjson::SizeType i = 0; i < ts->Size(); ++i) {
            const std::string at = place + ".transitions[" + std::to_string(i) + "]";
            const JsonValue& t = object((*ts)[i], at);
            AnimatorController::Transition tr;
            std::string from = text(t, "from", at);
            // "Any" is tested before the state names, so a state called "Any" cannot be named as a
            // source. The index -1 matches whichever state is current.
            tr.from = from == "Any" ? -1 : stateIndex(from, at + ".from");
            tr.to = stateIndex(text(t, "to", at), at + ".to");
            if (t.HasMember("exitTime")) {
                tr.hasExitTime = true;
                tr.exitTime = number(t, "exitTime", 1, at);
            }
            tr.duration = number(t, "duration", 0, at);
            // Written as a negated comparison so that NaN fails too.
            if (!(tr.duration >= 0) || !std::isfinite(tr.duration)) bad(at + ": the duration must be 0 or more");
            if (const JsonValue* conds = array(t, "conditions", at)) {
                for (rapidjson::SizeType k = 0; k < conds->Size(); ++k) {
                    const std::string cat = at + ".conditions[" + std::to_string(k) + "]";
                    const JsonValue& cv = object((*conds)[k], cat);
                    AnimatorController::Condition cond;
                    std::string p = text(cv, "parameter", cat);
                    cond.parameter = c.parameterIndex(p);
                    if (cond.parameter < 0) bad(cat + ": unknown parameter '" + p + "'");
                    std::string mode = text(cv, "mode", cat, false);
                    if (mode.empty()) mode = "If";
                    auto m = std::find(std::begin(kModes), std::end(kModes), mode);
                    if (m == std::end(kModes)) bad(cat + ": unknown mode '" + mode + "'");
                    cond.mode = static_cast<AnimatorController::Mode>(m - std::begin(kModes));
                    cond.threshold = number(cv, "threshold", 0, cat);
                    tr.conditions.push_back(cond);
                }
            }
            // Without conditions nothing else would hold the transition back, so it waits for its
            // exit time; if the JSON gave none, the Transition's initial exitTime applies.
            if (tr.conditions.empty()) tr.hasExitTime = true;
            layer.transitions.push_back(std::move(tr));
        }
    }
}

}  // namespace

// The first parameter with the name wins; -1 means there is none.
int AnimatorController::parameterIndex(const std::string& name) const {
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name) return static_cast<int>(i);
    return -1;
}

// Builds a controller from JSON text, or throws std::runtime_error naming the place at fault, so a
// caller never gets a half-read one. Clips and parameters are read before any layer, because
// readLayer looks them up by name.
std::shared_ptr<AnimatorController> AnimatorController::FromJson(const std::string& json, std::string name) {
    rapidjson::Document doc;
    // The iterative parser keeps its state on the heap, so deeply nested input cannot overflow the
    // call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.c_str(), json.size());
    if (doc.HasParseError())
        bad(std::string(rapidjson::GetParseError_En(doc.GetParseError())) + " at offset " +
            std::to_string(doc.GetErrorOffset()));
    object(doc, "the controller");
    auto c = std::make_shared<AnimatorController>(std::move(name));
    if (const JsonValue* clips = array(doc, "clips", "controller")) {
        for (rapidjson::SizeType i = 0; i < clips->Size(); ++i) {
            const std::string at = "clips[" + std::to_string(i) + "]";
            const JsonValue& k = object((*clips)[i], at);
            // Any non-zero number for "loop" counts as looping; left out, the clip does not loop.
            AnimationClip clip{text(k, "name", at), number(k, "length", 0, at), number(k, "loop", 0, at) != 0};
            if (!(clip.length >= 0) || !std::isfinite(clip.length)) bad(at + ": the length must be 0 or more");
            c->clips.push_back(std::move(clip));
        }
    }
    if (const JsonValue* ps = array(doc, "parameters", "controller")) {
        static const std::pair<const char*, AnimatorParameterType> kTypes[] = {{"Float", AnimatorParameterType::Float},
                                                                                {"Int", AnimatorParameterType::Int},
                                                                                {"Bool", AnimatorParameterType::Bool},
                                                                                {"Trigger", AnimatorParameterType::Trigger}};
        for (rapidjson::SizeType i = 0; i < ps->Size(); ++i) {
            const std::string at = "parameters[" + std::to_string(i) + "]";
            const JsonValue& p = object((*ps)[i], at);
            // Float only holds the place until the type name below is recognised. The default is
            // kept as a float for every type, so true is stored as 1.
            Parameter param{text(p, "name", at), AnimatorParameterType::Float, number(p, "default", 0, at)};
            std::string type = text(p, "type", at);
            auto t = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const auto& e) { return type == e.first; });
            if (t == std::end(kTypes)) bad(at + ": unknown type '" + type + "'");
            param.type = t->second;
            c->parameters.push_back(std::move(param));
        }
    }
    // The root object doubles as the first layer: its own "states", "default" and "transitions"
    // make layer 0, which exists even when they are absent. Entries of "layers" follow from index
    // 1.
    Layer base;
    base.name = "Base Layer";
    readLayer(*c, base, doc, "controller");
    c->layers.push_back(std::move(base));
    if (const JsonValue* more = array(doc, "layers", "controller")) {
        for (rapidjson::SizeType i = 0; i < more->Size(); ++i) {
            const std::string at = "layers[" + std::to_string(i) + "]";
            Layer l;
            l.name = text(object((*more)[i], at), "name", at);
            readLayer(*c, l, (*more)[i], at);
            c->layers.push_back(std::move(l));
        }
    }
    return c;
}

// --------------------------------------------------------------------------------------- parameters
namespace {
// Every animator that has woken, held weakly so that this list does not keep any of them alive.
std::vector<std::weak_ptr<Animator>>& animators() {
    static std::vector<std::weak_ptr<Animator>> all;
    return all;
}

// Runs once per animation step: drops animators that are gone or destroyed, then advances the
// active ones.
void stepAnimators(float dt) {
    auto& all = animators();
    std::erase_if(all, [](const std::weak_ptr<Animator>& w) { return w.expired() || w.lock()->destroyed(); });
    const std::size_t n = all.size();  // animators made during the step start with the next one
    // Goes by index because an Awake during the step may grow the vector and invalidate iterators.
    // The locked pointer keeps each animator alive while it advances.
    for (std::size_t i = 0; i < n; ++i)
        if (auto a = all[i].lock(); a && !a->destroyed() && a->isActiveAndEnabled()) a->advance(dt);
}
}  // namespace

// Needs the animator to be owned by a shared_ptr already, as shared_from_this requires.
void Animator::Awake() {
    animators().push_back(std::static_pointer_cast<Animator>(shared_from_this()));
    static bool installed = false;
    // One shared step serves all animators, so it is installed by the first to wake and stays for
    // the life of the process.
    if (!installed) {
        installed = true;
        Player::setAnimationStep(Player::AnimationStep::Animators, &stepAnimators);
    }
}

// Starts everything afresh, even when the same controller is set again. m_layers and m_params run
// parallel to the controller's layers and parameters and are indexed together, so they must be
// rebuilt with it. Playback state and values live in the animator, so several can share a
// controller. Triggers start unset whatever their default says.
void Animator::setRuntimeAnimatorController(std::shared_ptr<AnimatorController> c) {
    m_controller = std::move(c);
    m_layers.clear();
    m_params.clear();
    if (!m_controller) return;
    for (const auto& l : m_controller->layers) m_layers.push_back({l.defaultState, 0});
    for (const auto& p : m_controller->parameters)
        m_params.push_back(p.type == AnimatorParameterType::Trigger ? 0.0f : p.defaultValue);
}

// Gives the setters a place to write. With an unknown name or a different type it logs an error
// and returns a static dummy, so the write is dropped and no caller needs a check.
float& Animator::param(const std::string& name, AnimatorParameterType type, const char* op) {
    static float sink;
    int i = m_controller ? m_controller->parameterIndex(name) : -1;
    if (i < 0 || m_controller->parameters[static_cast<std::size_t>(i)].type != type) {
        Log::Error(std::string("Animator.") + op + ": no parameter '" + name + "' of that type");
        sink = 0;
        return sink;
    }
    return m_params[static_cast<std::size_t>(i)];
}

// The reading twin of param: the same lookup, but a miss gives 0 without logging.
float Animator::paramValue(const std::string& name, AnimatorParameterType type) const {
    int i = m_controller ? m_controller->parameterIndex(name) : -1;
    if (i < 0 || m_controller->parameters[static_cast<std::size_t>(i)].type != type) return 0;
    return m_params[static_cast<std::size_t>(i)];
}

void Animator::SetTrigger(const std::string& n) { param(n, AnimatorParameterType::Trigger, "SetTrigger") = 1; }
void Animator::ResetTrigger(const std::string& n) { param(n, AnimatorParameterType::Trigger, "ResetTrigger") = 0; }
void Animator::SetBool(const std::string& n, bool v) { param(n, AnimatorParameterType::Bool, "SetBool") = v ? 1.0f : 0.0f; }
void Animator::SetFloat(const std::string& n, float v) { param(n, AnimatorParameterType::Float, "SetFloat") = v; }
// Values are stored as float, which is exact for whole numbers up to 16777216; beyond that,
// neighbouring integers may become equal.
void Animator::SetInteger(const std::string& n, int v) {
    param(n, AnimatorParameterType::Int, "SetInteger") = static_cast<float>(v);
}
bool Animator::GetBool(const std::string& n) const { return paramValue(n, AnimatorParameterType::Bool) != 0; }
float Animator::GetFloat(const std::string& n) const { return paramValue(n, AnimatorParameterType::Float); }
int Animator::GetInteger(const std::string& n) const {
    return static_cast<int>(paramValue(n, AnimatorParameterType::Int));
}

// --------------------------------------------------------------------------- playing and state info
float Animator::lengthOf(int layer, int state) const {
    // Seconds the state takes at the current speeds; both indices must be valid. Speed acts here,
    // by changing the length, while layer time runs in unscaled seconds.
    const auto& st = m_controller->layers[static_cast<std::size_t>(layer)].states[static_cast<std::size_t>(state)];
    // A state without a clip counts as 1 second long. A 1.5 second clip at state speed 1.5 and
    // animator speed 2 has a combined speed of 3 and lasts 0.5 seconds.
    float len = st.clip >= 0 ? m_controller->clips[static_cast<std::size_t>(st.clip)].length : 1.0f;
    float sp = std::fabs(st.speed * speed);
    // At a combined speed of 0 the unscaled length is used, which avoids dividing by zero.
    return sp > 0 ? len / sp : len;
}

// Switches at once, without a transition. A negative layer means layer 0. If the layer or state is
// unknown, an error is logged and the layer carries on as before.
void Animator::Play(const std::string& state, int layer, float normalizedTime) {
    if (layer < 0) layer = 0;
    if (!m_controller || layer >= layerCount()) {
        Log::Error("Animator.Play: no layer " + std::to_string(layer) + " for state '" + state + "'");
        return;
    }
    const auto& states = m_controller->layers[static_cast<std::size_t>(layer)].states;
    const std::string& layerName = m_controller->layers[static_cast<std::size_t>(layer)].name;
    for (std::size_t i = 0; i < states.size(); ++i) {
        // Accepts the bare name or the one with its layer, such as "Idle" or "Base Layer.Idle".
        if (states[i].name == state || layerName + "." + states[i].name == state) {
            auto& ls = m_layers[static_cast<std::size_t>(layer)];
            ls.state = static_cast<int>(i);
            // Drops a transition under way; otherwise advance would later move the layer on to its
            // target.
            ls.pending = -1;
            // Layer time is kept in seconds, so 0.5 of a 2 second state starts at 1. Zero or a
            // negative value starts from the beginning.
            ls.time = normalizedTime > 0 ? normalizedTime * lengthOf(layer, ls.state) : 0.0f;
            return;
        }
    }
    Log::Error("Animator.Play: state '" + state + "' could not be found");
}

// During a transition this describes the source state, since advance changes the current state
// only once the transition has ended. Without a controller, a valid layer or states, the result is
// a default AnimatorStateInfo.
AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
    AnimatorStateInfo info;
    if (!m_controller || layer < 0 || layer >= layerCount()) return info;
    const auto& ls = m_layers[static_cast<std::size_t>(layer)];
    const auto& l = m_controller->layers[static_cast<std::size_t>(layer)];
    if (l.states.empty()) return info;
    const auto& st = l.states[static_cast<std::size_t>(ls.state)];
    info.name = st.name;
    info.layer = l.name;
    info.length = lengthOf(layer, ls.state);
    info.normalizedTime = currentNormalizedTime(layer);
    info.loop = st.clip >= 0 && m_controller->clips[static_cast<std::size_t>(st.clip)].loop;
    return info;
}

// Same naming rules as Play, but compares in place without building a joined string.
bool Animator::isCurrentState(int layer, const std::string& name) const {
    if (!m_controller || layer < 0 || layer >= layerCount()) return false;
    const auto& l = m_controller->layers[static_cast<std::size_t>(layer)];
    if (l.states.empty() || name.empty()) return false;
    const std::string& st = l.states[static_cast<std::size_t>(m_layers[static_cast<std::size_t>(layer)].state)].name;
    if (name == st) return true;
    // The size test comes first so that the indexing after it stays in range: "Base Layer.Idle"
    // must have 10 + 1 + 4 = 15 characters.
    return name.size() == l.name.size() + 1 + st.size() && name.compare(0, l.name.size(), l.name) == 0 &&
           name[l.name.size()] == '.' && name.compare(l.name.size() + 1, std::string::npos, st) == 0;
}

// Not wrapped for looping clips: 3 seconds into a 2 second state gives 1.5. A state of zero length
// counts as finished, at 1.
float Animator::currentNormalizedTime(int layer) const {
    if (!m_controller || layer < 0 || layer >= layerCount()) return 0;
    if (m_controller->layers[static_cast<std::size_t>(layer)].states.empty()) return 0;
    const auto& ls = m_layers[static_cast<std::size_t>(layer)];
    const float len = lengthOf(layer, ls.state);
    return len > 0 ? ls.time / len : 1.0f;
}

std::vector<AnimationClip> Animator::clips() const { return m_controller ? m_controller->clips : std::vector<AnimationClip>{}; }

// ---------------------------------------------------------------------------------- animation step
namespace {
// Frame times summed in float miss a duration by rounding; a transition this close to its end has ended.
constexpr float kTransitionEnded = 1e-6f;
}  // namespace

// Moves each layer on by dt seconds and starts at most one transition per layer. Layers run in
// order and share the parameters, so a trigger used up by one layer is already unset for the next.
void Animator::advance(float dt) {
    if (!m_controller) return;
    for (std::size_t li = 0; li < m_layers.size(); ++li) {
        const auto& layer = m_controller->layers[li];
        if (layer.states.empty()) continue;
        auto& ls = m_layers[li];
        // Transitions are not examined while one is under way, so a trigger set in the meantime
        // stays set until the layer looks again.
        if (ls.pending >= 0) {
            if (ls.left > kTransitionEnded) {  // under way: both states run, the source stays current
                ls.time += dt;
                ls.next += dt;
                ls.left -= dt;
                continue;
            }
            // With a duration of 0.2 and steps of 0.1, the start step sets left to 0.2, two steps
            // bring it to about 0, and the third switches here. The target has then already run
            // 0.2 seconds and gets this step's 0.1 below, making 0.3. Its own transitions are
            // examined in this same step.
            ls.state = ls.pending;  // it ended in the previous step
            ls.pending = -1;
            ls.time = ls.next;
        }
        ls.time += dt;
        const float len = lengthOf(static_cast<int>(li), ls.state);
        // Same rule as currentNormalizedTime: not wrapped, and 1 for zero length, so exit times up
        // to 1 are met at once.
        const float t = len > 0 ? ls.time / len : 1.0f;
        // The first transition that passes every test wins, so their order in the JSON is their
        // priority.
        for (const auto& tr : layer.transitions) {
            if (tr.from != -1 && tr.from != ls.state) continue;
            // Without this, an unconditional transition from any state would keep restarting its
            // own target. One with conditions may re-enter the current state.
            if (tr.from == -1 && tr.to == ls.state && tr.conditions.empty()) continue;
            // As time is not wrapped, a looping state that has passed its exit time stays past it,
            // and the transition can still fire in a later loop once its conditions hold.
            if (tr.hasExitTime && t < tr.exitTime) continue;
            bool ok = true;
            // All conditions must hold; an empty list passes. If and IfNot ignore the threshold.
            for (const auto& c : tr.conditions) {
                float v = m_params[static_cast<std::size_t>(c.parameter)];
                switch (c.mode) {
                    case AnimatorController::Mode::If: ok = v != 0; break;
                    case AnimatorController::Mode::IfNot: ok = v == 0; break;
                    case AnimatorController::Mode::Greater: ok = v > c.threshold; break;
                    case AnimatorController::Mode::Less: ok = v < c.threshold; break;
                    case AnimatorController::Mode::Equals: ok = v == c.threshold; break;
                    case AnimatorController::Mode::NotEqual: ok = v != c.threshold; break;
                }
                if (!ok) break;
            }
            if (!ok) continue;
            // Triggers are used up only by the transition taken; those tested by a rejected one
            // stay set. Other parameter types keep their values.
            for (const auto& c : tr.conditions)
                if (m_controller->parameters[static_cast<std::size_t>(c.parameter)].type == AnimatorParameterType::Trigger)
                    m_params[static_cast<std::size_t>(c.parameter)] = 0;
            // An exit-time transition takes this path even with a duration of 0: the source is
            // still reported as current after this step, and the next step switches. A
            // condition-only transition without a duration switches immediately.
            if (tr.hasExitTime || tr.duration > 0) {
                ls.pending = tr.to;  // the source stays current through this step and the duration
                ls.next = 0;
                ls.left = tr.duration;
            } else {
                ls.state = tr.to;
                ls.time = 0;
            }
            break;
        }
    }
}

}  // namespace rh::engine
