// Template declarations of the script-bound components.
//
// A reference-list entry is a JSON object with the record's own field names, every member optional:
//   {"_fieldName": "Title", "_type": 0, "_unityObject": {"ref": ID} | {"asset": KEY} | null,
//    "_unityArrayObject": [OBJECT, ...], "_referenceComponent": {"ref": ID} | null, "_param": "..."}
// An object ref to a component id gives that component, to an object id the scene object itself.
#include "components/component_templates.h"

#include "components/lua_behaviour.h"
#include "components/lua_fixed_update.h"
#include "components/lua_update.h"
#include "components/page_scroll_rect.h"
#include "components/reference_component.h"
#include "components/similar_scroll_rect_y.h"
#include "components/timer_manager.h"
#include "platform/content/object_template.h"
#include "platform/engine/ui/ui_templates.h"

namespace rh::content::detail {

// Reads one object slot of a template entry. When a value carries both "asset" and "ref", check
// and read both go by "asset", so the branch that was checked is the one that is read. Keep the
// two in step when adding a form.
template <>
struct Codec<components::ObjectHandle, void> {
    static std::string kind() { return "{\"ref\": ID} or {\"asset\": KEY}"; }
    // IsObject comes first because rapidjson allows HasMember on objects only. Whatever is not an
    // object with "asset", null included, is left to checkRef to judge.
    static std::string check(const rapidjson::Value& v, TemplateCheck& c) {
        if (v.IsObject() && v.HasMember("asset")) return Codec<std::shared_ptr<engine::Object>>::check(v, c);
        return checkRef(v, c);
    }
    // Relies on check having accepted the value: "ref" is taken without testing that it is there
    // or is an integer. Null must be handled before HasMember, which needs an object, and gives an
    // empty handle.
    static components::ObjectHandle read(const rapidjson::Value& v, const TemplateScope& s) {
        if (v.IsNull()) return {};
        if (v.HasMember("asset")) return Codec<std::shared_ptr<engine::Object>>::read(v, s);
        int id = v["ref"].GetInt();
        // Component ids are tried first, then object ids. For {"ref": 7}, a component 7 gives that
        // component; without one, 7 is looked up among the scene objects. There is no empty-handle
        // fallback for an id found in neither.
        if (auto it = s.components.find(id); it != s.components.end())
            return std::shared_ptr<engine::Object>(it->second);
        return std::shared_ptr<engine::Object>(s.objects.at(id));
    }
};

template <>
struct Codec<std::shared_ptr<components::ObjectReference>, void> {
    static std::string kind() {
        return "{\"_fieldName\": NAME, \"_type\": N, \"_unityObject\": REF, \"_unityArrayObject\": [REF, ...], "
               "\"_referenceComponent\": {\"ref\": ID}, \"_param\": TEXT}";
    }
    // Walks the members that are present instead of looking up the known names, so a misspelt name
    // is reported and an absent one is fine. An empty string means the entry is accepted;
    // otherwise the first error ends the walk.
    static std::string check(const rapidjson::Value& v, TemplateCheck& c) {
        if (!v.IsObject()) return "expected an ObjectReference object";
        for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
            std::string name(it->name.GetString(), it->name.GetStringLength());
            std::string err;
            if (name == "_fieldName" || name == "_param")
                err = Codec<std::string>::check(it->value, c);
            else if (name == "_type")
                err = Codec<int32_t>::check(it->value, c);
            else if (name == "_unityObject")
                err = Codec<components::ObjectHandle>::check(it->value, c);
            else if (name == "_unityArrayObject")
                err = Codec<std::vector<components::ObjectHandle>>::check(it->value, c);
            else if (name == "_referenceComponent")
                err = checkRef(it->value, c);
            else
                err = "unknown member";
            // The member name goes in front of the nested message, so an unexpected "_foo" gives
            // "_foo: unknown member".
            if (!err.empty()) return name + ": " + err;
        }
        return {};
    }
    // Makes a new record on each call. Each lookup is guarded by HasMember because rapidjson's
    // operator[] must not be used for a missing name; a member left out keeps the value the record
    // was constructed with.
    static std::shared_ptr<components::ObjectReference> read(const rapidjson::Value& v, const TemplateScope& s) {
        auto r = std::make_shared<components::ObjectReference>();
        if (v.HasMember("_fieldName")) r->_fieldName = Codec<std::string>::read(v["_fieldName"], s);
        if (v.HasMember("_param")) r->_param = Codec<std::string>::read(v["_param"], s);
        if (v.HasMember("_type")) r->_type = static_cast<components::ObjectReferenceType>(v["_type"].GetInt());
        if (v.HasMember("_unityObject")) r->_unityObject = Codec<components::ObjectHandle>::read(v["_unityObject"], s);
        if (v.HasMember("_unityArrayObject"))
            r->_unityArrayObject = Codec<std::vector<components::ObjectHandle>>::read(v["_unityArrayObject"], s);
        if (v.HasMember("_referenceComponent"))
            r->_referenceComponent =
                Codec<engine::Ref<components::ReferenceComponent>>::read(v["_referenceComponent"], s);
        return r;
    }
};

}  // namespace rh::content::detail

namespace rh::components {

void registerTemplateTypes(content::ComponentRegistry& registry) {
    using List = std::vector<std::shared_ptr<ObjectReference>>;
    // These four names and the ones below are what ties a template's component to its C++ class.
    // The first four declare no fields here, unlike the classes that follow.
    registry.add<LuaBehaviour>("LuaBehaviour");
    registry.add<LuaUpdate>("LuaUpdate");
    registry.add<LuaFixedUpdate>("LuaFixedUpdate");
    registry.add<TimerManager>("TimerManager");
    // The three lists sit behind pointers. Each setter replaces the contents of the list the
    // component already holds, not the pointer, so other holders of that list see the new entries;
    // the pointer must therefore be set by then. The getters return a copy of the list whose
    // entries are still the same shared records.
    registry.add<ReferenceComponent>("ReferenceComponent")
        .setter<List>(
            "_objectReference", [](const ReferenceComponent& c) { return *c._objectReference; },
            [](ReferenceComponent& c, List l) { *c._objectReference = std::move(l); })
        .setter<List>(
            "_autoReference", [](const ReferenceComponent& c) { return *c._autoReference; },
            [](ReferenceComponent& c, List l) { *c._autoReference = std::move(l); })
        .setter<List>(
            "_autoLanguageReference", [](const ReferenceComponent& c) { return *c._autoLanguageReference; },
            [](ReferenceComponent& c, List l) { *c._autoLanguageReference = std::move(l); });

    // The scrollbar goes through its accessor pair rather than the field list, so assigning it
    // from a template runs setScrollbar.
    registry.add<SimilarScrollRectY>("SimilarScrollRectY")
        .fields(SimilarScrollRectY::fields())
        .setter<engine::Ref<engine::ui::Scrollbar>>(
            "Scrollbar", [](const SimilarScrollRectY& l) { return l.scrollbar(); },
            [](SimilarScrollRectY& l, engine::Ref<engine::ui::Scrollbar> b) { l.setScrollbar(b); });
    {
        // The inherited scroll fields are added first and the class's own after them, on the same
        // builder, so one template entry can set both.
        auto b = registry.add<PageScrollRect>("PageScrollRect");
        engine::ui::scrollRectFields(b).fields(PageScrollRect::fields());
    }
    {
        auto b = registry.add<ChildScrollRect>("ChildScrollRect");
        engine::ui::scrollRectFields(b).fields(ChildScrollRect::fields());
    }
    {
        // Same pattern with the text fields as the inherited part.
        auto b = registry.add<IDtoText>("IDtoText");
        engine::ui::textFields(b).fields(IDtoText::fields());
    }
}

}  // namespace rh::components
