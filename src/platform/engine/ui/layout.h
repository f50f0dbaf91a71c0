// Layout: groups that place their children in a row or a column, a fitter that sizes a rectangle to what
// its content prefers, and the immediate rebuild that applies both to a subtree.
//
// A layout element is anything that prefers a size: a layout group (its padding, children and spacing),
// or a component that implements ILayoutElement (a text label that measures its text). The rebuild walks
// the subtree children first, so that every group sees its children's final sizes:
//   1. each object's ContentSizeFitter sets the fitted axes of its rectangle to the preferred size;
//   2. each object's layout group places its active children from its top-left padding corner, one after
//      another with `spacing` between them, and takes their anchors to the top-left corner; a group that
//      controls its children's size along an axis first sizes them to their preferred size there.
// Groups and fitters also rebuild by themselves (LateUpdate, from the topmost one of a subtree) in a frame
// where something under them changed (Transform::markLayoutDirty), so a template's rows lay out without
// help and an unchanged layout costs nothing; PageScrollRect and the helpers that measure their
// content call ForceRebuildLayoutImmediate to read the result at once.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace rh::engine {
class RectTransform;
}

namespace rh::engine::ui {

struct ILayoutElement {
    virtual ~ILayoutElement() = default;
    virtual float preferredWidth() const = 0;
    virtual float preferredHeight() const = 0;
};

struct RectOffset {
    int left = 0, right = 0, top = 0, bottom = 0;
};

class LayoutGroup : public Component, public ILayoutElement {
public:
    RectOffset padding;
    float spacing = 0;
    // Whether the group sets its children's size along an axis to their preferred size (a label's text,
    // a nested group's content); otherwise each child keeps its own size.
    bool childControlWidth = false;
    bool childControlHeight = false;

    float preferredWidth() const override { return preferred(0); }
    float preferredHeight() const override { return preferred(1); }
    // Places the active children (see the file comment).
    void SetLayout();
    void LateUpdate() override;

protected:
    explicit LayoutGroup(int axis) : m_axis(axis) {}

private:
    float preferred(int axis) const;
    float childSize(RectTransform& child, int axis) const;
    int m_axis;  // 0: a row (horizontal), 1: a column (vertical)
};

class HorizontalLayoutGroup : public LayoutGroup {
public:
    HorizontalLayoutGroup() : LayoutGroup(0) {}
    const char* typeName() const override { return "HorizontalLayoutGroup"; }
};

class VerticalLayoutGroup : public LayoutGroup {
public:
    VerticalLayoutGroup() : LayoutGroup(1) {}
    const char* typeName() const override { return "VerticalLayoutGroup"; }
};

class ContentSizeFitter : public Component {
public:
    enum class FitMode : int { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };
    const char* typeName() const override { return "ContentSizeFitter"; }

    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;

    // Sets the fitted axes from the object's layout element (none: nothing changes). MinSize fits to the
    // preferred size too: elements here have no separate minimum.
    void SetLayout();
    void LateUpdate() override;
};

class LayoutRebuilder {
public:
    // Fitters and groups of `root` and everything below it, children first.
    static void ForceRebuildLayoutImmediate(RectTransform& root);
    // The preferred size along an axis of the object's layout element; its rectangle's size when it has none.
    static float GetPreferredSize(RectTransform& rect, int axis);
};

}  // namespace rh::engine::ui
