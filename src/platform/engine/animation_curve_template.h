// How object templates store a keyframed curve: a list of keys, each with its time and value and
// optional tangents (0 when left out):
//   "Startcurve": [{"time": 0, "value": 0}, {"time": 0.5, "value": 1, "inTangent": 2, "outTangent": 0}]
// Include this where a component type declares a curve field.
#pragma once

#include <memory>
#include <string>

#include "platform/content/object_template.h"
#include "platform/engine/animation_curve.h"

namespace rh::content::detail {

template <>
struct Codec<engine::Keyframe, void> {
    static std::string kind() { return "{\"time\": T, \"value\": V, \"inTangent\": A, \"outTangent\": B}"; }
    static std::string check(const rapidjson::Value& v, TemplateCheck&) {
        if (!v.IsObject()) return "expected a key {\"time\": T, \"value\": V}";
        for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
            std::string name(it->name.GetString(), it->name.GetStringLength());
            if (name != "time" && name != "value" && name != "inTangent" && name != "outTangent")
                return name + ": unknown member";
            if (!it->value.IsNumber()) return name + ": expected a number";
        }
        if (!v.HasMember("time") || !v.HasMember("value")) return "a key needs \"time\" and \"value\"";
        return {};
    }
    static engine::Keyframe read(const rapidjson::Value& v, const TemplateScope&) {
        auto num = [&v](const char* name) { return v.HasMember(name) ? v[name].GetFloat() : 0.0f; };
        return {num("time"), num("value"), num("inTangent"), num("outTangent")};
    }
};

template <>
struct Codec<std::shared_ptr<engine::AnimationCurve>, void> {
    static std::string kind() { return "list of keys " + Codec<engine::Keyframe>::kind(); }
    static std::string check(const rapidjson::Value& v, TemplateCheck& c) {
        return Codec<std::vector<engine::Keyframe>>::check(v, c);
    }
    static std::shared_ptr<engine::AnimationCurve> read(const rapidjson::Value& v, const TemplateScope& s) {
        return std::make_shared<engine::AnimationCurve>(Codec<std::vector<engine::Keyframe>>::read(v, s));
    }
};

}  // namespace rh::content::detail
