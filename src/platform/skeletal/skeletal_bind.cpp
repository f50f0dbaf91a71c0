/*
 * Publishes the skeletal animation types to Lua and teaches the content system to load skeleton
 * data. bindSkeletal registers each class with the accessors that scripts use: a component hands
 * out its AnimationState, whose GetCurrent yields track entries, and an entry yields the name and
 * duration of its animation. registerContentTypes installs a pair of functions for one resource
 * type: the first lists the keys that the JSON refers to, the second builds the object once those
 * assets are at hand.
 */
#include "platform/skeletal/skeletal_bind.h"

#include "platform/content/content_system.h"
#include "platform/lua/bind.h"
#include "platform/skeletal/skeletal.h"

namespace rh::skeletal {

namespace {
// What scripts read of an entry's animation.
struct AnimationInfo {
    // A copy of the animation's name, so the value that a script holds does not point back into
    // the skeleton data.
    std::string Name;
    float Duration = 0;
};
}  // namespace

void bindSkeletal(lua::State& s) {
    lua::Class<SkeletonData>(s, "Skeletal.SkeletonData")
        .base<engine::Object>()
        .staticMethod("FromJson",
                      [](const std::string& json) {
                          // A script passes only the text, so FromJson gets no asset name and no
                          // sprite resolver here, unlike the content factory below.
                          return lua::detail::Owned<std::shared_ptr<SkeletonData>>{SkeletonData::FromJson(json)};
                      })
        .readonly("defaultMix", [](const SkeletonData& d) { return d.defaultMix; });
    lua::Class<AnimationInfo>(s, "Skeletal.Animation")
        .valueType()
        .readonly("Name", &AnimationInfo::Name)
        .readonly("Duration", &AnimationInfo::Duration);
    lua::Class<TrackEntry>(s, "Skeletal.TrackEntry")
        .valueType()
        .readonly("Animation", [](const TrackEntry& e) { return AnimationInfo{e.animation().Name, e.animation().Duration}; })
        .readonly("TrackIndex", &TrackEntry::TrackIndex)
        .readonly("Loop", &TrackEntry::Loop)
        .readonly("TrackTime", &TrackEntry::TrackTime)
        .readonly("Delay", &TrackEntry::Delay)
        .readonly("IsValid", &TrackEntry::valid);
    lua::Class<AnimationState>(s, "Skeletal.AnimationState")
        .base<engine::Object>()
        .field("TimeScale", &AnimationState::timeScale)
        .method("SetAnimation", &AnimationState::SetAnimation)
        .method("AddAnimation", &AnimationState::AddAnimation, lua::defaults(0.0f))
        .method("GetCurrent", [](const AnimationState& a, int t) -> std::optional<TrackEntry> {
            // An invalid entry becomes an empty optional, so a script can test the result itself
            // and need not ask for IsValid first.
            TrackEntry e = a.GetCurrent(t);
            if (!e.valid()) return std::nullopt;
            return e;
        })
        .method("SetMix", &AnimationState::SetMix)
        .method("ClearTrack", &AnimationState::ClearTrack)
        .method("ClearTracks", &AnimationState::ClearTracks);
    {
        // Offers the same three members as SkeletonGraphic below, so one script can drive either
        // component; a change to one belongs in both.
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

void registerContentTypes(content::ContentSystem& cs) {
    // The size is passed explicitly because the bytes need not end in a zero.
    auto text = [](const content::Bytes& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); };
    // Region attachments name textures or sprites by content key; they load first.
    cs.factories().set(content::ResourceType::SkeletonData,
                       {[text](const content::Bytes& b, const content::Location&) { return SkeletonData::spriteKeys(text(b)); },
                        [text](const content::Bytes& b, const content::Location& l, const content::AssetDependencies& deps) {
                            // Borrows deps by reference, so it may be called only while this
                            // factory call runs.
                            auto resolve = [&deps](const std::string& key) -> std::shared_ptr<engine::Sprite> {
                                auto obj = deps.get(key);
                                if (auto sprite = std::dynamic_pointer_cast<engine::Sprite>(obj)) return sprite;
                                // A bare texture is wrapped in a sprite. A missing key or an
                                // object of another type ends in null.
                                if (auto tex = std::dynamic_pointer_cast<engine::Texture2D>(obj)) return engine::Sprite::ofTexture(tex);
                                return nullptr;
                            };
                            // The cast sets the lambda's return type, which is the base pointer
                            // rather than SkeletonData's.
                            return std::static_pointer_cast<engine::Object>(
                                SkeletonData::FromJson(text(b), content::assetNameOf(l), resolve));
                        }});
}

}  // namespace rh::skeletal
