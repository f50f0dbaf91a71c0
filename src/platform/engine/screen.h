// Screen: the size of the frame buffer that everything is drawn into (720 x 1280 headless), and the
// interface of components that map screen points to world rays (cameras).
#pragma once

#include "platform/engine/math.h"

namespace rh::engine {

struct Screen {
    static int width();
    static int height();
    // Sizes below 1 are taken as 1. Canvases and cameras follow at their next use.
    static void SetResolution(int width, int height);
};

// A camera-like component that knows how a screen point maps to a world ray. Without one (or with a
// component that is not one) the overlay mapping applies: the ray starts at (x, y) and looks along +z.
struct IScreenProjector {
    virtual ~IScreenProjector() = default;
    virtual void ScreenPointToRay(Vector2 screen, Vector3& origin, Vector3& direction) const = 0;
    virtual Vector2 projectToScreen(Vector3 world) const = 0;
};

}  // namespace rh::engine
