// Small scenes for the renderer's tests: textures made in code, a canvas, and helpers to place interface
// objects on it.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/game_object.h"
#include "platform/engine/material.h"
#include "platform/engine/sprite.h"
#include "platform/engine/texture.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"

namespace rh::render::testing {

using namespace rh::engine;

// A w x h checkerboard of `cell`-pixel squares.
inline std::shared_ptr<Texture2D> checker(int w, int h, int cell, Color a, Color b) {
    auto t = std::make_shared<Texture2D>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t->SetPixel(x, y, ((x / cell + y / cell) % 2) ? b : a);
    return t;
}

// A square with an `edge`-pixel frame of one colour around a centre of another.
inline std::shared_ptr<Texture2D> framed(int size, int edge, Color frame, Color centre) {
    auto t = std::make_shared<Texture2D>(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool border = x < edge || y < edge || x >= size - edge || y >= size - edge;
            t->SetPixel(x, y, border ? frame : centre);
        }
    return t;
}

// A disc of `c` on transparent pixels, with a soft one-pixel rim.
inline std::shared_ptr<Texture2D> disc(int size, Color c) {
    auto t = std::make_shared<Texture2D>(size, size);
    const float r = size / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float d = std::hypot(x + 0.5f - r, y + 0.5f - r);
            Color p = c;
            p.a = Mathf::Clamp01(r - d);
            t->SetPixel(x, y, p);
        }
    return t;
}

inline std::shared_ptr<GameObject> canvasRoot() {
    auto go = GameObject::Create("Canvas", true);
    go->AddComponent<ui::Canvas>();
    return go;
}

// A child layout rectangle of `size` whose centre sits at `pos` from the parent's centre.
inline std::shared_ptr<GameObject> rectChild(const std::shared_ptr<GameObject>& parent, const std::string& name,
                                             Vector2 pos, Vector2 size) {
    auto go = GameObject::Create(name, true);
    go->transform().SetParent(&parent->transform(), false);
    auto& rt = static_cast<RectTransform&>(go->transform());
    rt.setSizeDelta(size);
    rt.setAnchoredPosition(pos);
    return go;
}

inline std::shared_ptr<ui::Image> image(const std::shared_ptr<GameObject>& go, std::shared_ptr<Sprite> sprite,
                                        Color c = Color::white()) {
    auto img = go->AddComponent<ui::Image>();
    img->sprite = std::move(sprite);
    img->color = c;
    return img;
}

}  // namespace rh::render::testing
