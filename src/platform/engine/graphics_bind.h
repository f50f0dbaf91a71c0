// Publishes the engine's drawing classes to scripts under CS.Engine: textures, sprites and their sets,
// materials, renderers, meshes, cameras, colliders, grids, particles (each in the _bind.cpp beside its class). Needs bindEngine first.
#pragma once

namespace rh::lua {
class State;
}

namespace rh::engine {
void bindTexture(lua::State& s);
void bindSprite(lua::State& s);  // Sprite, SpriteAtlas, SpriteAsset; needs bindTexture
void bindMaterial(lua::State& s);
void bindFont(lua::State& s);
void bindRenderer(lua::State& s);  // Renderer, SpriteRenderer, SortingLayer; needs bindSprite, bindMaterial
void bindMesh(lua::State& s);      // Mesh, MeshFilter, MeshRenderer; needs bindRenderer
void bindCamera(lua::State& s);
// Vector2Int, colliders and the point query, Grid, particle systems; needs bindRenderer.
void bindPhysics2D(lua::State& s);

// All of the above in order.
void bindGraphics(lua::State& s);
}  // namespace rh::engine
