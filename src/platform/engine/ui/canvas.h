// The screen, canvases and what decides where interface objects are and whether they take pointers:
// Screen (the frame buffer size), Canvas (a root of interface objects, laid out on the screen),
// CanvasScaler (the canvas's scale factor), CanvasGroup (alpha, interactable and raycast blocking for a
// subtree), Mask (clips pointer hits to its rectangle) and RectTransformUtility (screen <-> rectangle).
//
// A root screen-space canvas (overlay, or camera, which is laid out the same) is placed so that its world
// space is the screen's pixel space (origin bottom-left), so a layout rectangle's world corners are screen
// pixels. A world-space canvas keeps its own placement in the world (pointer hits on it are not found).
#pragma once

#include <string>

#include "platform/engine/camera.h"
#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/screen.h"
#include "platform/engine/transform.h"

namespace rh::engine::ui {

using engine::IScreenProjector;
using engine::Screen;

enum class RenderMode : int { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Component {
public:
    const char* typeName() const override { return "Canvas"; }

    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    // Canvases with a higher order are in front; among equal orders the later canvas in scene order.
    int sortingOrder = 0;
    std::string sortingLayerName = "Default";
    // A nested canvas with overrideSorting sorts by its own order instead of drawing with its parent.
    bool overrideSorting = false;
    // ScreenSpaceCamera: the camera it draws with (none: drawn as an overlay); the plane's distance.
    Ref<Camera> worldCamera;
    float planeDistance = 100.0f;

    float scaleFactor() const { return m_scaleFactor; }
    void setScaleFactor(float f) { m_scaleFactor = f > 0 ? f : 1.0f; }
    // No Canvas above it.
    bool isRootCanvas() const;
    Canvas* rootCanvas();
    // The canvas that an object belongs to: the nearest Canvas on it or above it.
    static Canvas* of(const GameObject& go);

    // Places a root screen-space canvas (overlay or camera) over the screen at its scale factor (taken
    // from a CanvasScaler on the same object when there is one); a world-space canvas stays where it is. The event system calls it before each raycast, so hits always
    // use the current screen size.
    void refresh();

    void Awake() override { refresh(); }
    void OnEnable() override { refresh(); }
    void Update() override { refresh(); }

private:
    float m_scaleFactor = 1.0f;
};

class CanvasScaler : public Component {
public:
    enum class ScaleMode : int { ConstantPixelSize = 0, ScaleWithScreenSize = 1 };
    const char* typeName() const override { return "CanvasScaler"; }

    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    float scaleFactor = 1.0f;               // ConstantPixelSize
    Vector2 referenceResolution{800, 600};  // ScaleWithScreenSize
    float matchWidthOrHeight = 0.0f;        // 0 = match width, 1 = match height, log-blended between

    // The factor this scaler gives for the current screen.
    float computeScaleFactor() const;
};

class CanvasGroup : public Component {
public:
    const char* typeName() const override { return "CanvasGroup"; }
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    // Whether the groups on `go` and above it (up to one that ignores its parents) allow interaction /
    // pointer hits.
    static bool allowsInteraction(const GameObject& go);
    static bool allowsRaycasts(const GameObject& go);
};

// Pointer hits on objects below a Mask count only inside the mask's rectangle.
// Mask: clips what is drawn below it to its graphic's shape (its rectangle, turned with it, and where its
// sprite is not transparent, whatever the graphic's colour; without a graphic, the rectangle).
// showMaskGraphic false hides the graphic itself.
class Mask : public Component {
public:
    const char* typeName() const override { return "Mask"; }
    bool showMaskGraphic = true;
    // Does every enabled Mask and RectMask2D on `go` and above it contain the screen point?
    static bool passes(const GameObject& go, Vector2 screenPoint);
};

// RectMask2D: clips what is drawn below it to its rectangle, with no graphic of its own.
class RectMask2D : public Component {
public:
    const char* typeName() const override { return "RectMask2D"; }
};

struct RectTransformUtility {
    // The point where the screen ray meets the rectangle's plane; false when the ray runs parallel to it.
    static bool ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vector2 screen, const Component* camera,
                                                   Vector3& world);
    // The same point in the rectangle's local space (x, y); on failure `local` is left unchanged.
    static bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screen, const Component* camera,
                                                   Vector2& local);
    static bool RectangleContainsScreenPoint(const RectTransform& rect, Vector2 screen,
                                             const Component* camera = nullptr);
    // World point to screen point (overlay: the x and y of the world point).
    static Vector2 WorldToScreenPoint(const Component* camera, Vector3 world);
};

}  // namespace rh::engine::ui
