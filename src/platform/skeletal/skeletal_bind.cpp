/*
 * Exposes the skeletal layer to Lua and teaches the content system to load SkeletonData. Scripts
 * get skeleton data, the two components, the animation state and its track entries, with small
 * value types for what they read of animations and events. The event methods, on a state or on an
 * entry, all end in subscribe, which turns a script function into a native handler and keeps a
 * second copy as the key that removal searches by. The content factory reports the sprites a JSON
 * file names, then parses the file with those sprites resolved.
 */
#include "platform/skeletal/skeletal_bind.h"

#include <lua.hpp>

#include "platform/content/content_system.h"
#include "platform/lua/bind.h"
#include "platform/skeletal/skeletal.h"

namespace rh::skeletal {

namespace {
// What scripts read of an entry's animation.
struct AnimationInfo {
    // Copied out of the entry, so the value stays readable after the entry is disposed.
    std::string Name;
    float Duration = 0;
};

using Kind = AnimationState::Kind;

// Whether the script function a subscription was made with is `f` (the same Lua value).
bool sameFunction(lua_State* L, const void* key, const lua::Function& f) {
    // A subscription made without a key never matches, so scripts cannot remove it this way. Any
    // other key must point at a lua::Function, since the void pointer is cast back unchecked.
    if (!key) return false;
    const auto& held = *static_cast<const lua::Function*>(key);
    // Raw equality ignores metamethods and compares identity: two closures made from the same
    // source text differ, so a script must keep the function it subscribed in order to remove it.
    held.push(L);
    f.push(L);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

// `target:Start("+", f)` subscribes f, `target:Start("-", f)` unsubscribes its latest subscription; the
// same for Interrupt, End, Dispose, Complete and Event, on a state or on one track entry (`entry` set).
void subscribe(lua_State* L, AnimationState& state, const TrackEntry* entry, Kind kind, const std::string& op,
               lua::Function f) {
    if (op != "+" && op != "-") throw std::invalid_argument("expected \"+\" or \"-\", got \"" + op + "\"");
    if (!f.valid()) throw std::invalid_argument("expected a function");
    if (op == "-") {
        // With no match the search gives 0, which no subscription has because ids start at 1, so
        // removing an unknown function does nothing.
        state.Unsubscribe(state.findSubscription(kind, entry, [&](const void* key) { return sameFunction(L, key, f); }));
        return;
    }
    // The handler below hides its function inside a std::function, which cannot be compared, so
    // the key carries its own copy for sameFunction to find.
    auto key = std::make_shared<const lua::Function>(f);
    if (kind == Kind::Event) {
        auto call = [f](TrackEntry e, const Event& ev) { f.call(e, ev); };
        entry ? state.SubscribeEvent(*entry, call, key) : state.SubscribeEvent(call, key);
    } else {
        auto call = [f](TrackEntry e) { f.call(e); };
        entry ? state.Subscribe(*entry, kind, call, key) : state.Subscribe(kind, call, key);
    }
}

// The trailing lua::Args serves only to supply the lua_State that comparing functions needs.
template <Kind K>
void stateEvent(AnimationState& a, const std::string& op, lua::Function f, lua::Args rest) {
    subscribe(rest.L, a, nullptr, K, op, std::move(f));
}
template <Kind K>
void entryEvent(const TrackEntry& e, const std::string& op, lua::Function f, lua::Args rest) {
    // The local shared_ptr keeps the state alive through the call. The check covers "-" as well as
    // "+", so both fail alike on a disposed entry.
    auto state = e.state();
    if (!state || !e.valid()) throw std::logic_error("the track entry was disposed");
    subscribe(rest.L, *state, &e, K, op, std::move(f));
}

// Registers the six event names once for both classes. Fn has to be a class template because C++
// takes no function template as a template argument; StateEvent and EntryEvent wrap the functions
// for that reason.
template <class C, template <Kind> class Fn>
void events(C& c) {
    c.method("Start", Fn<Kind::Start>::value)
        .method("Interrupt", Fn<Kind::Interrupt>::value)
        .method("End", Fn<Kind::End>::value)
        .method("Dispose", Fn<Kind::Dispose>::value)
        .method("Complete", Fn<Kind::Complete>::value)
        .method("Event", Fn<Kind::Event>::value);
}
template <Kind K>
struct StateEvent {
    static constexpr auto value = &stateEvent<K>;
};
template <Kind K>
struct EntryEvent {
    static constexpr auto value = &entryEvent<K>;
};
}  // namespace

void bindSkeletal(lua::State& s) {
    lua::Class<SkeletonData>(s, "Skeletal.SkeletonData")
        .base<engine::Object>()
        .staticMethod("FromJson",
                      [](const std::string& json) {
                          // No resolver is passed, so data a script builds from JSON has no region
                          // images and its regions draw solid.
                          return SkeletonData::FromJson(json);
                      })
        .readonly("defaultMix", [](const SkeletonData& d) { return d.defaultMix; });
    lua::Class<AnimationInfo>(s, "Skeletal.Animation")
        .valueType()
        .readonly("Name", &AnimationInfo::Name)
        .readonly("Duration", &AnimationInfo::Duration);
    lua::Class<EventData>(s, "Skeletal.EventData")
        .valueType()
        .readonly("Name", &EventData::name)
        .readonly("Int", &EventData::intValue)
        .readonly("Float", &EventData::floatValue)
        .readonly("String", &EventData::stringValue)
        .readonly("Volume", &EventData::volume)
        .readonly("Balance", &EventData::balance);
    lua::Class<Event>(s, "Skeletal.Event")
        .valueType()
        .readonly("Data", &Event::data)
        .readonly("Int", &Event::intValue)
        .readonly("Float", &Event::floatValue)
        .readonly("String", &Event::stringValue)
        .readonly("Volume", &Event::volume)
        .readonly("Balance", &Event::balance)
        .readonly("Time", &Event::time);
    {
        lua::Class<TrackEntry> c(s, "Skeletal.TrackEntry");
        c.valueType()
            .readonly("Animation", [](const TrackEntry& e) { return AnimationInfo{e.animation().Name, e.animation().Duration}; })
            .readonly("TrackIndex", &TrackEntry::TrackIndex)
            .readonly("Loop", &TrackEntry::Loop)
            .readonly("TrackTime", &TrackEntry::TrackTime)
            .readonly("Delay", &TrackEntry::Delay)
            .readonly("IsValid", &TrackEntry::valid);
        // Passed by reference, which is why the class builder is a named variable here.
        events<lua::Class<TrackEntry>, EntryEvent>(c);
    }
    lua::Class<AnimationState> state(s, "Skeletal.AnimationState");
    state.base<engine::Object>();
    events<lua::Class<AnimationState>, StateEvent>(state);
    // AddAnimation's delay may be left out; the default 0 queues the entry relative to the
    // previous one's end.
    state.field("TimeScale", &AnimationState::timeScale)
        .method("SetAnimation", &AnimationState::SetAnimation)
        .method("AddAnimation", &AnimationState::AddAnimation, lua::defaults(0.0f))
        .method("GetCurrent", [](const AnimationState& a, int t) -> std::optional<TrackEntry> {
            TrackEntry e = a.GetCurrent(t);
            // An empty optional replaces a dead handle, whose Animation would throw when read.
            if (!e.valid()) return std::nullopt;
            return e;
        })
        .method("SetMix", &AnimationState::SetMix)
        .method("ClearTrack", &AnimationState::ClearTrack)
        .method("ClearTracks", &AnimationState::ClearTracks);
    {
        // Assigning skeletonDataAsset makes a new state, so handlers and entries from the old one
        // do not carry over: scripts must read AnimationState again afterwards. It is null while
        // there is no data.
        lua::Class<SkeletonAnimation> c(s, "Skeletal.SkeletonAnimation");
        c.base<engine::Renderer>()
            .property("skeletonDataAsset", [](const SkeletonAnimation& p) { return p.skeletonDataAsset(); },
                      [](SkeletonAnimation& p, std::shared_ptr<SkeletonData> d) { p.setSkeletonDataAsset(std::move(d)); })
            .readonly("AnimationState", [](const SkeletonAnimation& p) { return p.state(); })
            .field("timeScale", &SkeletonAnimation::timeScale);
    }
    {
        lua::Class<SkeletonGraphic> c(s, "Skeletal.SkeletonGraphic");
        c.base<engine::ui::Graphic>()
            .property("skeletonDataAsset", [](const SkeletonGraphic& p) { return p.skeletonDataAsset(); },
                      [](SkeletonGraphic& p, std::shared_ptr<SkeletonData> d) { p.setSkeletonDataAsset(std::move(d)); })
            .readonly("AnimationState", [](const SkeletonGraphic& p) { return p.state(); })
            .field("timeScale", &SkeletonGraphic::timeScale);
    }
}

void registerContentTypes(content::ContentSystem& cs) { registerContentTypes(cs.factories()); }

void registerContentTypes(content::AssetFactories& factories) {
    // Uses the explicit size, so the bytes need no terminating zero.
    auto text = [](const content::Bytes& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); };
    // Region attachments name textures or sprites by content key; they load first.
    factories.set(content::ResourceType::SkeletonData,
                       {[text](const content::Bytes& b, const content::Location&) { return SkeletonData::spriteKeys(text(b)); },
                        [text](const content::Bytes& b, const content::Location& l, const content::AssetDependencies& deps) {
                            // Captures deps by reference, so it may only be used during the
                            // FromJson call below.
                            auto resolve = [&deps](const std::string& key) -> std::shared_ptr<engine::Sprite> {
                                auto obj = deps.get(key);
                                // A sprite is used as it is and a texture is wrapped in one. A
                                // null or other object fails both casts and leaves the region
                                // without an image.
                                if (auto sprite = std::dynamic_pointer_cast<engine::Sprite>(obj)) return sprite;
                                if (auto tex = std::dynamic_pointer_cast<engine::Texture2D>(obj)) return engine::Sprite::ofTexture(tex);
                                return nullptr;
                            };
                            // The cast gives the lambda the base pointer type; a parse error from
                            // FromJson passes through to the caller.
                            return std::static_pointer_cast<engine::Object>(
                                SkeletonData::FromJson(text(b), content::assetNameOf(l), resolve));
                        }});
}

}  // namespace rh::skeletal
