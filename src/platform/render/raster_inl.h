// drawList: the template half of raster.h.
#pragma once

namespace rh::render {

void drawListMapped(Raster& r, const Clip& clip, const engine::DrawList& list, std::vector<engine::DrawVertex>& mapped,
                    Tint tint);

template <class ToScreen>
void drawList(Raster& r, const Clip& clip, const engine::DrawList& list, Tint tint, ToScreen&& toScreen) {
    // The buffer keeps its capacity between calls on the same thread, so repeated draws seldom
    // allocate. Positions are mapped in this copy because the list is const and stays as it was.
    thread_local std::vector<engine::DrawVertex> mapped;
    mapped.assign(list.vertices().begin(), list.vertices().end());
    for (auto& v : mapped) v.position = toScreen(v.position);
    drawListMapped(r, clip, list, mapped, tint);
}

}  // namespace rh::render
