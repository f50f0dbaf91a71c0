// Transforms: parenting with and without keeping world placement, sibling order, rectangle maths.
#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "recorder.h"

namespace rh::engine {
namespace {

// Compares component by component, since rotations leave small rounding errors. Angles are passed
// a wider tolerance by the caller.
void expectNear(Vector3 a, Vector3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Local placement, with the angles in degrees.
struct Pose {
    Vector3 pos, euler, scale;
};

// The poses are set while both objects are still roots. The expected values describe the child
// after SetParent with the given flag.
struct ParentCase {
    const char* name;
    Pose parent, child;
    bool worldPositionStays;
    Vector3 expectLocalPos, expectWorldPos;
    Vector3 expectLocalEuler, expectLocalScale;
};

class TransformTest : public ::testing::Test {
protected:
    test::LogCapture logs;
    Player player;
    // The new object has no parent yet, so the local values set here are its world placement too.
    std::shared_ptr<GameObject> make(const char* name, const Pose& p) {
        auto go = GameObject::Create(name);
        go->transform().setLocalPosition(p.pos);
        go->transform().setLocalEulerAngles(p.euler);
        go->transform().setLocalScale(p.scale);
        return go;
    }
};

// When the world placement stays, the child's local values are its world values with the parent's
// undone. Under a parent turned 90 about z, the point (1, 0, 0) becomes (0, -1, 0), and the angle
// 30 - 90 = -60 reads as 300. Under a scale of (2, 4, 1), the point (2, 2, 0) becomes (1, 0.5, 0).
// When the local values stay, the world position follows: 1 + 2 * 2 = 5.
TEST_F(TransformTest, ParentingTable) {
    const Vector3 one{1, 1, 1};
    const ParentCase cases[] = {
        {"identity parent keeps everything", {{}, {}, one}, {{3, 4, 0}, {}, one}, true, {3, 4, 0}, {3, 4, 0}, {}, one},
        {"translated parent, world stays",
         {{10, 0, 0}, {}, one},
         {{3, 4, 0}, {}, one},
         true,
         {-7, 4, 0},
         {3, 4, 0},
         {},
         one},
        {"translated parent, local stays",
         {{10, 0, 0}, {}, one},
         {{3, 4, 0}, {}, one},
         false,
         {3, 4, 0},
         {13, 4, 0},
         {},
         one},
        {"rotated parent, world stays",
         {{0, 0, 0}, {0, 0, 90}, one},
         {{1, 0, 0}, {0, 0, 30}, one},
         true,
         {0, -1, 0},
         {1, 0, 0},
         {0, 0, 300},
         one},
        {"rotated parent, local stays",
         {{0, 0, 0}, {0, 0, 90}, one},
         {{1, 0, 0}, {0, 0, 30}, one},
         false,
         {1, 0, 0},
         {0, 1, 0},
         {0, 0, 30},
         one},
        {"scaled parent, world stays",
         {{0, 0, 0}, {}, {2, 4, 1}},
         {{2, 2, 0}, {}, one},
         true,
         {1, 0.5f, 0},
         {2, 2, 0},
         {},
         {0.5f, 0.25f, 1}},
        {"scaled and moved parent, local stays",
         {{1, 1, 0}, {}, {2, 2, 2}},
         {{2, 2, 0}, {}, one},
         false,
         {2, 2, 0},
         {5, 5, 0},
         {},
         one},
        {"3D rotation about y, world stays",
         {{0, 0, 0}, {0, 90, 0}, one},
         {{0, 0, 1}, {}, one},
         true,
         {-1, 0, 0},
         {0, 0, 1},
         {0, 270, 0},
         one},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = make("parent", c.parent);
        auto child = make("child", c.child);
        child->transform().SetParent(&parent->transform(), c.worldPositionStays);
        EXPECT_EQ(child->transform().parent(), &parent->transform());
        expectNear(child->transform().localPosition(), c.expectLocalPos);
        expectNear(child->transform().position(), c.expectWorldPos);
        expectNear(child->transform().localEulerAngles(), c.expectLocalEuler, 1e-2f);
        expectNear(child->transform().localScale(), c.expectLocalScale);
        // The inverse maps back, and unparenting with world placement restores the original pose.
        expectNear(parent->transform().InverseTransformPoint(child->transform().position()),
                   child->transform().localPosition());
        Vector3 world = child->transform().position();
        // Without a parent, local and world position are the same, so the local one must equal the
        // world position noted before.
        child->transform().SetParent(nullptr, true);
        expectNear(child->transform().localPosition(), world);
        Object::DestroyImmediate(parent);
        Object::DestroyImmediate(child);
    }
}

TEST_F(TransformTest, EulerAnglesComposeIn3D) {
    // Z, then X, then Y: a point on +x rotated 90 about z lands on +y, then 90 about x lands on +z.
    auto go = GameObject::Create("g");
    go->transform().setLocalEulerAngles({90, 0, 90});
    expectNear(go->transform().TransformPoint({1, 0, 0}), {0, 0, 1});
    // Setting the angles replaces the previous rotation. A turn of 90 about y alone takes +z to
    // +x.
    go->transform().setLocalEulerAngles({0, 90, 0});
    expectNear(go->transform().TransformDirection({0, 0, 1}), {1, 0, 0});
}

// The second call would put a below its own child, the third below itself. Each is refused with
// one logged error, and a stays a root.
TEST_F(TransformTest, SetParentRefusesCycles) {
    auto a = GameObject::Create("a");
    auto b = GameObject::Create("b");
    b->transform().SetParent(&a->transform());
    a->transform().SetParent(&b->transform());
    EXPECT_EQ(a->transform().parent(), nullptr);
    a->transform().SetParent(&a->transform());
    EXPECT_EQ(a->transform().parent(), nullptr);
    EXPECT_EQ(logs.errors(), 2);
}

TEST_F(TransformTest, SiblingOrderAndFind) {
    auto root = GameObject::Create("root");
    std::shared_ptr<GameObject> kids[3];
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        kids[i] = GameObject::Create(names[i]);
        kids[i]->transform().SetParent(&root->transform());
    }
    auto grand = GameObject::Create("g");
    grand->transform().SetParent(&kids[1]->transform());
    EXPECT_EQ(root->transform().childCount(), 3);
    EXPECT_EQ(kids[2]->transform().GetSiblingIndex(), 2);
    // The order goes from a, b, c to c, a, b. SetAsLastSibling brings back a, b, c, and moving a
    // to the clamped index gives b, c, a.
    kids[2]->transform().SetSiblingIndex(0);
    EXPECT_EQ(root->transform().GetChild(0)->gameObject().name(), "c");
    EXPECT_EQ(root->transform().GetChild(1)->gameObject().name(), "a");
    kids[2]->transform().SetAsLastSibling();
    EXPECT_EQ(root->transform().GetChild(2)->gameObject().name(), "c");
    kids[0]->transform().SetSiblingIndex(99);  // clamped
    EXPECT_EQ(kids[0]->transform().GetSiblingIndex(), 2);
    // An index outside the children, on either side, gives null instead of failing.
    EXPECT_EQ(root->transform().GetChild(3), nullptr);
    EXPECT_EQ(root->transform().GetChild(-1), nullptr);
    // A slash steps down one level: b is looked up among the root's children, then g among those
    // of b. A missing name and an empty path both give null.
    EXPECT_EQ(root->transform().Find("b/g"), &grand->transform());
    EXPECT_EQ(root->transform().Find("b/x"), nullptr);
    EXPECT_EQ(root->transform().Find(""), nullptr);
    // Roots have a sibling order too.
    auto other = GameObject::Create("other");
    // A newly created object goes to the end of the player's list of roots.
    EXPECT_EQ(other->transform().GetSiblingIndex(), static_cast<int>(player.roots().size()) - 1);
    other->transform().SetAsFirstSibling();
    EXPECT_EQ(player.roots().front(), other);
}

// ---- RectTransform

class RectTest : public TransformTest {
protected:
    // The second argument gives the object a RectTransform, which the static_cast below relies on.
    std::shared_ptr<GameObject> parentGo = GameObject::Create("canvas", true);
    RectTransform& parent = static_cast<RectTransform&>(parentGo->transform());
    std::shared_ptr<GameObject> childGo = GameObject::Create("child", true);
    RectTransform& child = static_cast<RectTransform&>(childGo->transform());
    void SetUp() override {
        parent.setSizeDelta({200, 100});  // rect (-100, -50, 200, 100)
        // With false the child keeps its local values, so the tests start from its default anchors
        // and pivot, both in the centre.
        child.SetParent(&parent, false);
    }
};

// The size is the anchor span times the parent's size, plus the size delta: a full stretch with a
// delta of (-20, -10) gives 180 by 90. The rect starts at minus pivot times size, here (-90, -45).
// The local position is the anchor point in the parent's rect plus the anchored position: a
// top-right anchor lies at (100, 50), and adding (-20, -10) gives (80, 40).
TEST_F(RectTest, AnchorsPivotAndSizeGiveRectAndPosition) {
    struct Case {
        const char* name;
        Vector2 amin, amax, pivot, size, anchored;
        Rect rect;
        Vector3 local;
    };
    const Case cases[] = {
        {"centred", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {40, 20}, {0, 0}, {-20, -10, 40, 20}, {0, 0, 0}},
        {"bottom-left anchor and pivot", {0, 0}, {0, 0}, {0, 0}, {40, 20}, {5, 5}, {0, 0, 40, 20}, {-95, -45, 0}},
        {"top-right anchor, centred pivot",
         {1, 1},
         {1, 1},
         {.5f, .5f},
         {40, 20},
         {-20, -10},
         {-20, -10, 40, 20},
         {80, 40, 0}},
        {"full stretch", {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}, {-100, -50, 200, 100}, {0, 0, 0}},
        {"stretch with margins", {0, 0}, {1, 1}, {.5f, .5f}, {-20, -10}, {0, 0}, {-90, -45, 180, 90}, {0, 0, 0}},
        {"horizontal stretch, top", {0, 1}, {1, 1}, {.5f, 1}, {0, 30}, {0, 0}, {-100, -30, 200, 30}, {0, 50, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same child serves all cases, so each one sets all five inputs and nothing carries
        // over.
        child.setAnchorMin(c.amin);
        child.setAnchorMax(c.amax);
        child.setPivot(c.pivot);
        child.setSizeDelta(c.size);
        child.setAnchoredPosition(c.anchored);
        EXPECT_EQ(child.rect(), c.rect);
        expectNear(child.localPosition(), c.local);
    }
}

// The anchor is the parent's bottom-right corner, at first (100, -50), which puts the child at
// (90, -40). Widening the parent to 400 moves that corner to (200, -50), and the child follows to
// (190, -40) with its anchored position unchanged.
TEST_F(RectTest, ParentResizeKeepsAnchoredPosition) {
    child.setAnchorMin({1, 0});
    child.setAnchorMax({1, 0});
    child.setAnchoredPosition({-10, 10});
    expectNear(child.localPosition(), {90, -40, 0});
    parent.setSizeDelta({400, 100});
    EXPECT_EQ(child.anchoredPosition(), Vector2(-10, 10));
    expectNear(child.localPosition(), {190, -40, 0});
}

TEST_F(RectTest, LocalPositionRoundTripsThroughAnchoredPosition) {
    child.setAnchorMin({0, 0});
    child.setAnchorMax({0, 0});
    // The bottom-left anchor lies at (-100, -50), so (-50, 0) is stored as an anchored position of
    // (50, 50). The z value has no part in that and must be kept separately.
    child.setLocalPosition({-50, 0, 7});
    EXPECT_EQ(child.anchoredPosition(), Vector2(50, 50));
    expectNear(child.localPosition(), {-50, 0, 7});
}

// Setting one offset has to change both the size and the anchored position, or the opposite corner
// would move. An offsetMin of (10, 20) shrinks 200 by 100 to 190 by 80. An offsetMax of (-30, -10)
// then leaves 200 - 10 - 30 = 160 by 100 - 20 - 10 = 70.
TEST_F(RectTest, OffsetsMoveOneCornerOnly) {
    child.setAnchorMin({0, 0});
    child.setAnchorMax({1, 1});
    child.setSizeDelta({0, 0});
    child.setOffsetMin({10, 20});
    EXPECT_EQ(child.rect(), Rect(-95, -40, 190, 80));
    EXPECT_EQ(child.offsetMin(), Vector2(10, 20));
    EXPECT_EQ(child.offsetMax(), Vector2(0, 0));
    child.setOffsetMax({-30, -10});
    EXPECT_EQ(child.offsetMin(), Vector2(10, 20));
    EXPECT_EQ(child.offsetMax(), Vector2(-30, -10));
    EXPECT_EQ(child.rect().width, 160);
    EXPECT_EQ(child.rect().height, 70);
    // Axis 0 is the horizontal one. The width becomes exactly 50 although the anchors stretch, so
    // the call has to allow for the 200 that the anchor span contributes.
    child.SetSizeWithCurrentAnchors(0, 50);
    EXPECT_EQ(child.rect().width, 50);
}

// The corners run from bottom left to top left, top right and bottom right. With its pivot at (0,
// 0) the child starts at the parent's centre, (100, 100), and the parent's scale doubles its 10 by
// 20 to 20 by 40.
TEST_F(RectTest, WorldCornersFollowParentPlacement) {
    parent.setLocalPosition({100, 100, 0});
    parent.setLocalScale({2, 2, 1});
    child.setSizeDelta({10, 20});
    child.setPivot({0, 0});
    Vector3 c[4];
    child.GetWorldCorners(c);
    expectNear(c[0], {100, 100, 0});
    expectNear(c[1], {100, 140, 0});
    expectNear(c[2], {120, 140, 0});
    expectNear(c[3], {120, 100, 0});
}

TEST_F(RectTest, ReparentKeepingWorldPlacementRecomputesAnchoredPosition) {
    auto other = GameObject::Create("other", true);
    auto& o = static_cast<RectTransform&>(other->transform());
    o.setLocalPosition({50, 0, 0});
    o.setSizeDelta({100, 100});
    child.setAnchoredPosition({10, 0});
    // The child's world x is 10 here. Under a parent centred at x = 50 it needs an anchored x of
    // 10 - 50 = -40 to stay in place.
    Vector3 world = child.position();
    child.SetParent(&o, true);
    expectNear(child.position(), world);
    EXPECT_EQ(child.anchoredPosition(), Vector2(-40, 0));
    child.SetParent(&parent, false);  // local values kept
    EXPECT_EQ(child.anchoredPosition(), Vector2(-40, 0));
}

}  // namespace
}  // namespace rh::engine
