// Instantiate copies every component type the host declares, field by field, and points references inside
// the copied tree at the copies.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "app/templates.h"
#include "components/reference_component.h"
#include "components/similar_scroll_rect_y.h"
#include "platform/content/assets.h"
#include "platform/content/object_template.h"
#include "platform/engine/animator.h"
#include "platform/engine/clone.h"
#include "platform/engine/font.h"
#include "platform/render/font.h"
#include "platform/engine/log.h"
#include "platform/engine/material.h"
#include "platform/engine/mesh.h"
#include "platform/engine/player.h"
#include "platform/engine/sprite.h"
#include "platform/engine/texture.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/scroll_rect.h"
#include "platform/engine/ui/scrollbar.h"
#include "platform/skeletal/skeletal.h"

namespace rh {
namespace {

using engine::CloneMap;
using engine::Component;
using engine::GameObject;

// Copies the characters as they are, with no terminating zero, so the parser sees exactly the JSON
// text.
content::Bytes bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Pairs every object, transform and component of two trees of the same shape.
void pairTrees(const GameObject& original, const GameObject& copy, CloneMap& map) {
    // The map is keyed by the original's address and holds the copy as a shared Object. The
    // const_cast is needed because shared_from_this() on a const object gives only a pointer to
    // const.
    map.add(&original, std::static_pointer_cast<engine::Object>(const_cast<GameObject&>(copy).shared_from_this()));
    const auto& oc = original.components();
    const auto& cc = copy.components();
    // Guards the indexing of cc below. ASSERT_EQ leaves this one call only: the callers up the
    // recursion carry on, so whoever calls pairTrees has to check HasFatalFailure() before using
    // the map.
    ASSERT_EQ(oc.size(), cc.size()) << original.name();
    for (std::size_t i = 0; i < oc.size(); ++i) {
        // As std::string the names are compared by their text; two char pointers would be compared
        // by address.
        EXPECT_EQ(std::string(oc[i]->typeName()), std::string(cc[i]->typeName())) << original.name();
        // Components are paired by position, so a copy that held the same components in another
        // order would fail the type check above.
        map.add(oc[i].get(), cc[i]);
    }
    auto ok = original.transform().childObjects();
    auto ck = copy.transform().childObjects();
    ASSERT_EQ(ok.size(), ck.size()) << original.name();
    // Children are paired by index, depth first. The size check just before keeps ck[i] in range.
    for (std::size_t i = 0; i < ok.size(); ++i) pairTrees(*ok[i], *ck[i], map);
}

// Compares the exact dynamic type, so a component of a derived class is not taken for its base.
// Gives the first match in component order, or null when the object has none.
std::shared_ptr<Component> componentOfType(const GameObject& go, std::type_index type) {
    for (const auto& c : go.components())
        if (std::type_index(typeid(*c)) == type) return c;
    return nullptr;
}

// The targets the fields below refer to, by id: objects 3..13 and one component on each.
const char* kTargets = R"(
  {"id": 2, "name": "Targets", "rect": true, "children": [
    {"id": 3, "name": "Img", "rect": true, "components": [{"type": "Image", "id": 30}]},
    {"id": 4, "name": "Txt", "rect": true, "components": [{"type": "Text", "id": 40}]},
    {"id": 5, "name": "Bar", "rect": true, "components": [{"type": "Scrollbar", "id": 50}]},
    {"id": 6, "name": "Refs", "components": [{"type": "ReferenceComponent", "id": 60}]},
    {"id": 7, "name": "Group", "rect": true, "components": [{"type": "ToggleGroup", "id": 70}]},
    {"id": 8, "name": "Cam", "components": [{"type": "Camera", "id": 80}]},
    {"id": 9, "name": "Btn", "rect": true, "components": [{"type": "Button", "id": 90}]},
    {"id": 10, "name": "Sld", "rect": true, "components": [{"type": "Slider", "id": 100}]},
    {"id": 11, "name": "Page", "rect": true, "components": [{"type": "PageScrollRect", "id": 110}]},
    {"id": 12, "name": "Spr", "components": [{"type": "SpriteRenderer", "id": 120}]},
    {"id": 13, "name": "Log", "rect": true, "components": [{"type": "TestLog", "id": 130}]},
    {"id": 14, "name": "Skel", "components": [{"type": "SkeletonAnimation", "id": 140}]}]})";

// The "asset" names in these fragments are keys of the table the CloneTest constructor fills; a
// new name here needs an entry there.
const char* kGraphic = R"("color": [1, 0, 0, 0.5], "raycastTarget": false, "material": {"asset": "mat"})";
// In the targets a component's id is ten times its object's: 3 is the object "Img" and 30 the
// Image on it. A field that wants a component can so be given 30 and one that wants an object 3.
const char* kSelectable = R"("interactable": false, "targetGraphic": {"ref": 30}, "navigation": 0)";
// Shared by the rows of the renderer types, so a field added to all of them needs its value only
// here.
const char* kRenderer = R"("sortingOrder": 3, "material": {"asset": "mat"}, "sortingLayerName": "Front")";
// Labels default to no raycasts and rich text on.
const char* kLabelGraphic = R"("color": [1, 0, 0, 0.5], "raycastTarget": true, "material": {"asset": "mat"})";
// The font is the one asset read from disk; the constructor loads a real TrueType file for it.
const char* kTextFields = R"("text": "<b>hi</b>", "fontSize": 31, "font": {"asset": "font"}, "alignment": 4,
  "richText": false, "horizontalOverflow": 1, "verticalOverflow": 0, "lineSpacing": 1.5)";
// "content" and "viewport" are given object ids, and the loaded fields hold those objects'
// transforms. Ref 2 is the "Targets" container itself. Both scrollbars name the same bar, since
// the comparison needs only a target inside the tree.
const char* kScroll = R"("content": {"ref": 3}, "viewport": {"ref": 2}, "horizontal": false, "vertical": false,
  "movementType": 2, "elasticity": 0.5, "inertia": false, "decelerationRate": 0.5, "scrollSensitivity": 2,
  "horizontalScrollbar": {"ref": 50}, "verticalScrollbar": {"ref": 50})";
// One entry for each of the values 0, 1 and 2 of "_type", each with the field that goes with it.
// The array mixes an object, an asset and a component: the copy must swap the first and last for
// their copies and keep the asset, which is not part of the tree.
const char* kEntries = R"([{"_fieldName": "A", "_type": 0, "_unityObject": {"ref": 30}},
  {"_fieldName": "B", "_type": 1, "_unityArrayObject": [{"ref": 3}, {"asset": "tex"}, {"ref": 40}]},
  {"_fieldName": "C", "_type": 2, "_referenceComponent": {"ref": 60}, "_param": "p"}])";
const char* kSkeleton = R"("skeletonDataAsset": {"asset": "skel"}, "timeScale": 2)";
// The four padding values differ from each other, so a copy that mixed up two sides would not
// compare equal.
const char* kLayout = R"("padding": [1, 2, 3, 4], "spacing": 5, "childControlWidth": true, "childControlHeight": true)";

// Puts ", " between fragments to make the inside of one JSON object: "a" and "b" give "a, b". A
// separator is left out only while the result is still empty, so an empty part after a filled one
// would leave a trailing comma; pass only filled fragments.
std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

// Per declared type, a value for every template field that differs from a fresh component's.
const std::map<std::string, std::string>& rows() {
    // Built on the first call and kept, so the returned reference stays good for the whole run.
    // Each value is the inside of a "fields" object, without its braces. An empty string fits only
    // a type with no template fields: with one, the search for its name in the row would fail the
    // test.
    static const std::map<std::string, std::string> r = {
        {"Animator", R"("controller": {"asset": "ctrl"}, "speed": 2)"},
        {"AudioSource",
         R"("clip": {"asset": "clip"}, "loop": true, "mute": true, "playOnAwake": true, "volume": 0.25)"},
        {"AutoWidth", R"("_parent": {"ref": 2})"},
        {"BoxCollider2D", R"("size": [3, 4], "offset": [1, 2])"},
        {"Button", kSelectable},
        {"Camera", R"("orthographic": false, "orthographicSize": 7, "fieldOfView": 30, "depth": 3, "cullingMask": 5,
          "backgroundColor": [0.1, 0.2, 0.3, 1])"},
        {"Canvas", R"("renderMode": 1, "sortingOrder": 4, "sortingLayerName": "Top", "overrideSorting": true,
          "worldCamera": {"ref": 80}, "planeDistance": 7)"},
        {"CanvasGroup", R"("alpha": 0.5, "interactable": false, "blocksRaycasts": false, "ignoreParentGroups": true)"},
        {"CanvasScaler",
         R"("uiScaleMode": 1, "scaleFactor": 2, "referenceResolution": [720, 1280], "matchWidthOrHeight": 0.25)"},
        {"ChildScrollRect", join({kScroll, R"("page": {"ref": 110})"})},
        {"ClickEffect",
         R"("_effect": {"ref": 3}, "_effectDuration": 2, "_parent": {"ref": 2}, "_camera": {"ref": 80}, "_z": 5)"},
        {"ContentSizeFitter", R"("horizontalFit": 1, "verticalFit": 2)"},
        {"DownGameButtons", R"("ConfirmButton": {"ref": 90}, "CancelButton": {"ref": 90})"},
        {"Dropdown", join({kSelectable, R"("options": ["a", "b"], "value": 1, "captionText": {"ref": 40})"})},
        {"EventSystem",
         R"("pixelDragThreshold": 12, "sendNavigationEvents": false, "firstSelectedGameObject": {"ref": 9})"},
        {"Grid", R"("cellSize": [2, 3, 1])"},
        {"HorizontalLayoutGroup", kLayout},
        {"IDtoText", join({kLabelGraphic, kTextFields, R"("Languageid": 7)"})},
        {"Image", join({kGraphic, R"("sprite": {"asset": "tex"}, "type": 3, "fillAmount": 0.5, "preserveAspect": true)"})},
        {"InputField", join({kSelectable, R"("characterLimit": 5, "text": "abc", "readOnly": true,
          "textComponent": {"ref": 40}, "placeholder": {"ref": 30})"})},
        {"KingdomEntity", R"("BuildSprite": {"ref": 120}, "BuildAnimation": {"ref": 140}, "_position": [2, 3],
          "Size": 2, "SelectType": "farm", "BuildRange": {"ref": 3}, "AllBuildRangeSprite": [{"ref": 120}])"},
        {"LuaBehaviour", ""},
        {"LuaFixedUpdate", ""},
        {"LuaUpdate", ""},
        {"MainSettings", R"("DownGame": {"ref": 3}, "canvasscaler": {"ref": 30}, "ResourcesUpdate": {"ref": 40},
          "UILog": {"ref": 130}, "UIAudio": {"ref": 50}, "UIEffectAudio": {"ref": 60}, "UICamera": {"ref": 80},
          "Canvas": {"ref": 90}, "Timer": {"ref": 100}, "LogText": {"ref": 40}, "devKey": "k", "appID": "a",
          "isDebug": true)"},
        {"Map", R"("_camera": {"ref": 80})"},
        {"MapSlider", R"("_layer": [{"ref": 3}, {"ref": 4}], "_view": {"ref": 3}, "_value": 0.5, "_decayRate": 2,
          "_easeSpeed": 3, "_minSpeed": 1, "_initEaseSpeedFactor": 2, "_initDragFactor": 2, "_interval": 0.5,
          "_limitMax": 2, "_limitMin": -1)"},
        {"Mask", R"("showMaskGraphic": false)"},
        {"MaxSDKMgr", ""},
        {"MeshFilter", R"("mesh": {"asset": "mesh"})"},
        {"MeshRenderer", kRenderer},
        {"NumberAnimation", R"("_duration": 2)"},
        {"PageScrollRect", join({kScroll, R"("MinDrag": 50)"})},
        {"ParticleSystem", R"("duration": 2, "loop": false, "playOnAwake": false, "startLifetime": 2,
          "startSpeed": 2, "startSize": 2, "startColor": [1, 0, 0, 1], "rateOverTime": 3, "burstCount": 2,
          "maxParticles": 50, "coneAngle": 10, "gravityModifier": 1)"},
        {"ParticleSystemRenderer", kRenderer},
        {"PositionTools", R"("_position": [1, 2], "_size": 3, "_pivot": {"ref": 3}, "_range": {"ref": 4})"},
        {"RectMask2D", ""},
        {"ReferenceComponent", std::string(R"("_objectReference": )") + kEntries + R"(, "_autoReference": )" +
                                   kEntries + R"(, "_autoLanguageReference": )" + kEntries},
        {"RichText", join({kLabelGraphic, kTextFields, R"("spriteAsset": {"asset": "sprites"})"})},
        {"ScratchCard", R"("brushRadius": 10, "threshold": 0.3, "interactable": false, "cover": {"ref": 30})"},
        {"ScrollRect", kScroll},
        {"Scrollbar", join({kSelectable, R"("value": 0.5, "size": 0.5, "numberOfSteps": 3, "direction": 2,
          "handleRect": {"ref": 3})"})},
        {"SimilarScrollRectY", R"("InertiaSpeed": 3, "InertiaDis": 100, "itemSpacing": 4, "ScrollItem": [{"ref": 3}],
          "ItemMould": {"ref": 3}, "Scrollbar": {"ref": 50})"},
        {"SkeletonAnimation", join({kRenderer, kSkeleton})},
        {"SkeletonGraphic", join({kGraphic, kSkeleton})},
        {"Slider", join({kSelectable, R"("minValue": 1, "maxValue": 5, "wholeNumbers": true, "value": 3,
          "direction": 1, "fillRect": {"ref": 3}, "handleRect": {"ref": 4})"})},
        {"SlotRoll", R"("ScrollItem": [{"ref": 3}, {"ref": 4}], "ItemMould": {"ref": 3},
          "Startcurve": [{"time": 0, "value": 1}, {"time": 1, "value": 2}], "Speed": 100, "SpringbackDis": 5,
          "itemSpacing": 2, "LastTime": 1)"},
        {"SpriteRenderer", join({kRenderer, R"("sprite": {"asset": "tex"}, "color": [0, 1, 0, 1], "flipX": true,
          "flipY": true)"})},
        {"SpriteText", ""},
        {"TestLog", R"("Log": true, "TestText": {"ref": 40}, "scrollbar": {"ref": 50}, "Obj": {"ref": 3},
          "Fps": {"ref": 40}, "LuaMemory": {"ref": 40}, "OldTextLimit": 3)"},
        {"TestLogButtons", R"("Console": {"ref": 130}, "ShowHideButton": {"ref": 90}, "OldTextButton": {"ref": 90},
          "LeakCheckButton": {"ref": 90})"},
        {"Text", join({kLabelGraphic, kTextFields})},
        {"TimerManager", ""},
        {"Toggle", join({kSelectable, R"("isOn": true, "graphic": {"ref": 30}, "group": {"ref": 70})"})},
        {"ToggleGroup", R"("allowSwitchOff": true)"},
        {"UIMesh", R"("_p1": [1, 2, 3], "_p2": [4, 5, 6], "_p3": [7, 8, 9], "_p4": [1, 1, 1])"},
        {"UpdateGame", R"("DownloadPage": {"ref": 3}, "Progress": {"ref": 100}, "ProgressText": {"ref": 40},
          "VersionText": {"ref": 40})"},
        {"VerticalLayoutGroup", kLayout},
    };
    return r;
}

// GoogleTest makes a new fixture for every test, so the player and the assets are fresh each time.
// The component registry is global, though, and is registered into again by each test run in the
// same process.
class CloneTest : public ::testing::Test {
protected:
    CloneTest() {
        engine::Log::setStdout(false);
        // Comes before any build(), which hands this registry to the parser to look up the "type"
        // names.
        app::registerTemplateTypes(content::ComponentRegistry::global());
        // 4 x 4 texels at four bytes each make the 64 bytes.
        auto tex = std::make_shared<engine::Texture2D>("tex", 4, 4, std::vector<std::uint8_t>(64, 255));
        assets.add("tex", tex);
        assets.add("mat", std::make_shared<engine::Material>("mat", "UI/Default", engine::Color(1, 1, 1, 1)));
        assets.add("ctrl", std::make_shared<engine::AnimatorController>("ctrl"));
        assets.add("mesh", std::make_shared<engine::Mesh>());
        // Holds a single sprite, cut from the same texture object that is stored as "tex".
        assets.add("sprites", std::make_shared<engine::SpriteAsset>(
                                  "sprites", std::vector<std::shared_ptr<engine::Sprite>>{engine::Sprite::ofTexture(tex)}));
        assets.add("skel", std::make_shared<skeletal::SkeletonData>("skel"));
        // Binary mode and istreambuf_iterator pass every byte through; a formatted
        // istream_iterator would skip those that look like white space and spoil the font.
        std::ifstream font(render::Font::directory() + "/DejaVuSans.ttf", std::ios::binary);
        assets.add("font", std::make_shared<engine::Font>("font", engine::Font::Bytes(std::istreambuf_iterator<char>(font), {})));
        // The numbers have to agree: one channel of 16 bits makes a block of 2 bytes, so the 800
        // zero bytes below are 400 samples, or 0.05 seconds at 8000 Hz.
        content::AudioClip::Format f;
        f.channels = 1;
        f.frequency = 8000;
        f.bitsPerSample = 16;
        f.blockAlign = 2;
        assets.add("clip", std::make_shared<content::AudioClip>("clip", f, std::vector<std::uint8_t>(800, 0)));
    }
    // Parses, hands over the assets, then builds the tree. The assets go in before instantiate
    // because parse is given only the bytes, a path and the registry, while the built components
    // hold the assets themselves. Errors come out as exceptions, which the field-by-field test
    // catches to name the type at fault.
    std::shared_ptr<GameObject> build(const std::string& json) {
        auto tpl = content::ObjectTemplate::parse(bytesOf(json), "Assets/Clone.prefab",
                                                  content::ComponentRegistry::global());
        tpl->setAssets(assets);
        return tpl->instantiate(nullptr, false);
    }
    // Declared before the assets, so it is constructed before them and destroyed after them, and
    // it already exists when the constructor body makes its engine objects.
    engine::Player player;
    content::AssetDependencies assets;
};

// Every declared component type, each with every template field set: the copy has a component of the same
// type and state, each field as the original's with references into the tree pointing at the copies.
TEST_F(CloneTest, EveryDeclaredTypeIsCopiedFieldByField) {
    // Collects what the registry holds, so the last loop can check the other direction: rows left
    // over for a type no longer declared.
    std::set<std::string> declared;
    for (const content::ComponentType* type : content::ComponentRegistry::global().types()) {
        const std::string& name = type->name();
        declared.insert(name);
        auto row = rows().find(name);
        // Reports and goes on, so a single run lists every type that lacks a row.
        if (row == rows().end()) {
            ADD_FAILURE() << name << " is declared but has no row here: give each of its fields a value";
            continue;
        }
        const engine::CloneRecipe* recipe = engine::CloneTypes::global().find(type->type());
        // Has to be fatal, as the recipe is dereferenced right below.
        ASSERT_NE(recipe, nullptr) << name;
        // Every template field is copied, and the row sets every one.
        std::set<std::string> copied;
        for (const auto& f : recipe->fields) copied.insert(f.name);
        // Compares three lists: what the template declares, what the recipe copies and what the
        // row sets. A field added to a type without the other two is reported by name here, before
        // any tree is built.
        for (const auto& f : type->fields()) {
            EXPECT_TRUE(copied.count(f.name)) << name << "." << f.name << " is not copied";
            // The quotes and the colon are part of the search, so "size" is not found inside
            // "_size" or "fontSize". A row must therefore have no space between a name and its
            // colon.
            EXPECT_NE(row->second.find("\"" + f.name + "\":"), std::string::npos)
                << name << "." << f.name << " has no value in the row";
        }

        // Both states are needed: with true alone, a copy that ignored the flag and came out
        // enabled would still pass.
        for (bool enabled : {true, false}) {
            // Root gets two children, the targets first and "Subject" last; the lookups below rely
            // on that order by taking back(). The closing run ends, from the inside out, the
            // fields, the component, its list, Subject, Root's children, Root and the document.
            const std::string json = std::string(R"({"root": {"id": 1, "name": "Root", "rect": true, "children": [)") +
                                     kTargets + R"(, {"id": 20, "name": "Subject", "rect": true, "components": [)" +
                                     R"({"type": ")" + name + R"(", "enabled": )" + (enabled ? "true" : "false") +
                                     R"(, "fields": {)" + row->second + "}}]}]}}";
            std::shared_ptr<GameObject> original;
            try {
                original = build(json);
            } catch (const std::exception& e) {
                // A value the loader rejects fails only this round; the other enabled state and
                // the remaining types still run.
                ADD_FAILURE() << name << ": " << e.what();
                continue;
            }
            auto copy = GameObject::Instantiate(*original, nullptr, false);
            CloneMap map;
            // Pairs the finished trees by shape, apart from whatever Instantiate keeps for itself,
            // so the comparison below does not rest on the cloner's own bookkeeping.
            pairTrees(*original, *copy, map);
            // A failed ASSERT in pairTrees returns only from pairTrees. Without this check the
            // fields would be compared through a half-filled map.
            if (::testing::Test::HasFatalFailure()) return;
            auto subject = original->transform().childObjects().back();
            auto o = componentOfType(*subject, type->type());
            auto c = componentOfType(*copy->transform().childObjects().back(), type->type());
            ASSERT_TRUE(o) << name;
            ASSERT_TRUE(c) << name << " was not copied";
            EXPECT_EQ(c->enabled(), enabled) << name;
            // Expected in both rounds: a disabled component has to be woken in the copy as well.
            EXPECT_TRUE(c->awoken()) << name;
            // A component straight from the factory, in no tree and with no values loaded, stands
            // for the defaults.
            auto fresh = type->create();
            // The first check takes the map, so a reference counts as the same when the copy holds
            // the counterpart of the original's target. The second keeps the first honest: if the
            // row's value were the default, a field that is never copied would match too. The loop
            // runs over the recipe, so a copied field left at its default fails even if the
            // template does not declare it.
            for (const auto& f : recipe->fields) {
                EXPECT_TRUE(f.same(*c, *o, map)) << name << "." << f.name << " differs in the copy";
                EXPECT_FALSE(f.same(*fresh, *o, map)) << name << "." << f.name << ": the row's value is the default";
            }
            // Both trees go at the end of each round, so no objects of one type are still live in
            // the scene when the next is tested.
            engine::Object::DestroyImmediate(copy);
            engine::Object::DestroyImmediate(original);
        }
    }
    // Catches a row whose type was renamed or removed, which the loop over the registry would
    // never look at.
    for (const auto& [name, json] : rows()) EXPECT_TRUE(declared.count(name)) << name << " is not declared";
}

// A tree built from a template, with references among its parts and to things outside it.
TEST_F(CloneTest, ReferencesInsideTheTreePointAtTheCopiesAndOthersAreKept) {
    // Made apart from the template, so neither this object nor its scrollbar has a counterpart in
    // the copied tree.
    auto outside = GameObject::Create("Outside", true);
    auto outsideBar = outside->AddComponent<engine::ui::Scrollbar>();
    // The root's components name ids 2, 3 and 30, which come further down in the JSON, so the test
    // also leans on references being resolved across the whole tree. The "Self" entry names the
    // component it sits in.
    auto view = build(R"({"root": {"id": 1, "name": "View", "rect": true, "components": [
        {"type": "ScrollRect", "id": 10, "fields": {"content": {"ref": 3}, "viewport": {"ref": 2}}},
        {"type": "ReferenceComponent", "id": 11, "fields": {"_objectReference": [
            {"_fieldName": "Icon", "_type": 0, "_unityObject": {"ref": 30}},
            {"_fieldName": "All", "_type": 1, "_unityArrayObject": [{"ref": 3}, {"asset": "tex"}]},
            {"_fieldName": "Self", "_type": 2, "_referenceComponent": {"ref": 11}}]}}],
      "children": [{"id": 2, "name": "Viewport", "rect": true, "children": [
        {"id": 3, "name": "Content", "rect": true, "components": [{"type": "Image", "id": 30,
           "fields": {"sprite": {"asset": "tex"}}}]}]}]}})");
    auto scroll = view->GetComponent<engine::ui::ScrollRect>();
    scroll->verticalScrollbar = outsideBar;  // outside the copied tree
    auto refs = view->GetComponent<components::ReferenceComponent>();
    // Adds a fourth entry by hand, as its target lies outside the template. It has to be in place
    // before Instantiate for the copy to carry it.
    refs->_objectReference->push_back(std::make_shared<components::ObjectReference>());
    refs->_objectReference->back()->_fieldName = "Elsewhere";
    refs->_objectReference->back()->_unityObject = std::shared_ptr<engine::Object>(outside);

    auto copy = GameObject::Instantiate(*view, nullptr, false);
    // Follows the copy down through Viewport to Content. The raw pointer is good for as long as
    // the copy lives.
    auto* copiedContent = &copy->transform().GetChild(0)->GetChild(0)->gameObject();
    auto copiedScroll = copy->GetComponent<engine::ui::ScrollRect>();
    auto copiedRefs = copy->GetComponent<components::ReferenceComponent>();
    ASSERT_TRUE(copiedScroll && copiedRefs);
    // The template gave object id 3, while the field holds that object's transform. Comparing
    // addresses shows it is this very transform and not just an equal one.
    EXPECT_EQ(copiedScroll->content.get(), &copiedContent->transform());
    EXPECT_EQ(copiedScroll->viewport.get(), copy->transform().GetChild(0));
    EXPECT_EQ(copiedScroll->verticalScrollbar.get(), outsideBar.get());
    // Pointing references at the copies must not write into the tree being copied.
    EXPECT_EQ(scroll->content.get(), view->transform().GetChild(0)->GetChild(0));  // the original is untouched

    const auto& entries = *copiedRefs->_objectReference;
    ASSERT_EQ(entries.size(), 4u);
    // Compares the pointers, not the contents: with a shared list, a change made through the copy
    // would show up in the original.
    EXPECT_NE(copiedRefs->_objectReference, refs->_objectReference);  // a list of its own
    EXPECT_NE(entries[0], (*refs->_objectReference)[0]);               // and entries of its own
    EXPECT_EQ(entries[0]->_fieldName, "Icon");
    EXPECT_EQ(entries[0]->_unityObject.get(), copiedContent->GetComponent<engine::ui::Image>().get());
    ASSERT_EQ(entries[1]->_unityArrayObject.size(), 2u);
    // The array is handled element by element: the object is swapped for its copy, while the
    // texture stays the one in the asset table.
    EXPECT_EQ(entries[1]->_unityArrayObject[0].get(), copiedContent);
    EXPECT_EQ(entries[1]->_unityArrayObject[1].get(), assets.get("tex").get());
    // The component that held itself must now hold its copy; the original's address here would tie
    // the two trees together.
    EXPECT_EQ(entries[2]->_referenceComponent.get(), copiedRefs.get());
    // With no counterpart in the tree, the target is kept as it was.
    EXPECT_EQ(entries[3]->_unityObject.get(), outside.get());
    EXPECT_EQ(copiedContent->GetComponent<engine::ui::Image>()->sprite,
              view->transform().GetChild(0)->GetChild(0)->gameObject().GetComponent<engine::ui::Image>()->sprite);
    EXPECT_TRUE(copy->activeSelf());
}

// A copy wires its own host listeners when it wakes; the original's stay as they were.
TEST_F(CloneTest, ACopiedListCouplesWithItsOwnScrollbar) {
    // Bar is listed before Mould, which makes it child 0; the check on the copied bar's object
    // below depends on that.
    auto list = build(R"({"root": {"id": 1, "name": "List", "rect": true, "transform": {"sizeDelta": [100, 300]},
      "components": [{"type": "SimilarScrollRectY", "id": 10, "fields": {"ItemMould": {"ref": 3}, "Scrollbar": {"ref": 50}}}],
      "children": [{"id": 5, "name": "Bar", "rect": true, "components": [{"type": "Scrollbar", "id": 50}]},
                   {"id": 3, "name": "Mould", "rect": true, "transform": {"sizeDelta": [100, 100]}}]}})");
    auto bar = list->GetComponent<components::SimilarScrollRectY>()->scrollbar();
    ASSERT_TRUE(bar);
    // One listener is there without any call to Init, so the coupling is already made when the
    // tree is built.
    EXPECT_EQ(bar->onValueChanged()->listenerCount(), 1);

    auto copy = GameObject::Instantiate(*list, nullptr, false);
    auto copied = copy->GetComponent<components::SimilarScrollRectY>();
    auto* copiedBar = copied->scrollbar().get();
    ASSERT_NE(copiedBar, nullptr);
    // Shows that the copied list holds the bar of its own tree, not merely some bar.
    EXPECT_EQ(&copiedBar->gameObject(), &copy->transform().GetChild(0)->gameObject());
    // Exactly one: 2 would mean the original's listener was carried over on top of the copy's own,
    // and 0 that the copy never wired itself.
    EXPECT_EQ(copiedBar->onValueChanged()->listenerCount(), 1);
    // Would be 2 if the copy had subscribed to the original's bar.
    EXPECT_EQ(bar->onValueChanged()->listenerCount(), 1);
    EXPECT_FALSE(copied->IsInit);  // no pool until its Init
    EXPECT_TRUE(copied->ItemPointPos.empty());
}

// Rows copied from a mould show everything the mould has: its background image, its label.
TEST_F(CloneTest, AListBuiltOnAMouldShowsItsImageInEveryRow) {
    // The button's target is given as object 3, not as a component id, and is expected to end up
    // as the Image on that object. The Image itself needs no id, since nothing names it.
    auto list = build(R"({"root": {"id": 1, "name": "List", "rect": true, "transform": {"sizeDelta": [100, 300]},
      "components": [{"type": "SimilarScrollRectY", "id": 10}],
      "children": [{"id": 3, "name": "Mould", "rect": true, "transform": {"sizeDelta": [100, 100]},
        "components": [{"type": "Image", "fields": {"sprite": {"asset": "tex"}, "color": [0, 0, 1, 1]}},
                       {"type": "Button", "fields": {"targetGraphic": {"ref": 3}}}],
        "children": [{"name": "Label", "rect": true, "components": [{"type": "RichText",
          "fields": {"text": "<b>row</b>"}}]}]}]}})");
    // This local hides the rows() table for the rest of the test.
    auto rows = list->GetComponent<components::SimilarScrollRectY>();
    // Init is given a shared pointer, but the transform hands out only a reference.
    // shared_from_this() joins the existing ownership; a new shared_ptr around the address would
    // delete the object a second time.
    auto mould = std::static_pointer_cast<GameObject>(list->transform().GetChild(0)->gameObject().shared_from_this());
    rows->Init(lua::Function{}, 10, mould);
    // A list 300 high shows three rows of 100, and the test wants at least one more than that. It
    // also keeps the loop below from passing on an empty list.
    ASSERT_GE(rows->ScrollItem->size(), 4u);
    for (const auto& item : *rows->ScrollItem) {
        // The list keeps weak pointers to its rows, so each has to be locked, and an empty result
        // would mean the row is already gone.
        auto go = item.lock();
        ASSERT_TRUE(go);
        auto image = go->GetComponent<engine::ui::Image>();
        ASSERT_TRUE(image) << go->name();
        EXPECT_EQ(image->sprite, mould->GetComponent<engine::ui::Image>()->sprite);
        EXPECT_EQ(image->color, engine::Color(0, 0, 1, 1));
        auto button = go->GetComponent<engine::ui::Button>();
        ASSERT_TRUE(button) << go->name();
        EXPECT_EQ(button->targetGraphic.get(), image.get());  // its own image, not the mould's
        // Has to be fatal, as child 0 is read next. A count above 1 would mean the label was
        // copied twice or something was added to the row.
        ASSERT_EQ(go->transform().childCount(), 1);
        auto label = go->transform().GetChild(0)->gameObject().GetComponent<engine::ui::RichText>();
        ASSERT_TRUE(label) << go->name();
        // The text is kept as written, with its tags.
        EXPECT_EQ(label->text(), "<b>row</b>");
    }
}

}  // namespace
}  // namespace rh
