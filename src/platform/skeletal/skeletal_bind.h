// The skeletal layer as scripts see it (CS.Skeletal): SkeletonData.FromJson, SkeletonAnimation,
// SkeletonGraphic, AnimationState, TrackEntry (entry.Animation.Name, TrackIndex, Loop, TrackTime); and the
// SkeletonData content type for the content system.
#pragma once

namespace rh::lua {
class State;
}
namespace rh::content {
class ContentSystem;
}

namespace rh::skeletal {
void bindSkeletal(lua::State& s);
void registerContentTypes(content::ContentSystem& content);
}  // namespace rh::skeletal
