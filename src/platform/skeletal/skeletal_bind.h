// The skeletal layer as scripts see it (CS.Skeletal): SkeletonData.FromJson, SkeletonAnimation,
// SkeletonGraphic, AnimationState, TrackEntry (entry.Animation.Name, TrackIndex, Loop, TrackTime); and the
// SkeletonData content type for the content system.
#pragma once

namespace rh::lua {
class State;
}
namespace rh::content {
class ContentSystem;
class AssetFactories;
}

namespace rh::skeletal {
void bindSkeletal(lua::State& s);
void registerContentTypes(content::ContentSystem& content);
void registerContentTypes(content::AssetFactories& factories);
}  // namespace rh::skeletal
