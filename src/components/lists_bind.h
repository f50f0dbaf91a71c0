// Publishes the list views: SimilarScrollRectY, PageScrollRect, ChildScrollRect with its event type
// ChildScrollRect.ChildScrollRectEvent, and IDtoText. Needs the UI bindings (ScrollRect, Text) first.
#pragma once

namespace rh::lua {
class State;
}

namespace rh::components {
void bindLists(lua::State& s);
}  // namespace rh::components
