// Objects, components and their lifecycle: order of callbacks across frames, activation, destruction,
// weak handles, identity, search and cloning.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "platform/engine/game_object.h"
#include "platform/engine/player.h"
#include "recorder.h"

namespace rh::engine {
namespace {

using test::Journal;
using test::LogCapture;
using test::Recorder;

// Each test gets its own journal, log capture and player. Members are destroyed in reverse order,
// so the player goes first and the callbacks from its teardown still find the journal and the log
// capture alive.
class Lifecycle : public ::testing::Test {
protected:
    std::shared_ptr<Journal> j = std::make_shared<Journal>();
    LogCapture logs;
    Player player;

    // Hands every recorder the same journal, so calls on different objects end up in one list, in
    // the order they happened.
    std::shared_ptr<Recorder> add(GameObject& go, const std::string& tag) { return go.AddComponent<Recorder>(j, tag); }
    // Empties the journal in place: the recorders keep writing to the same object, and each check
    // sees only the calls made since the previous take().
    Journal take() { return std::exchange(*j, {}); }
};

TEST_F(Lifecycle, CallbacksAcrossFramesInOrder) {
    auto go = GameObject::Create("a");
    add(*go, "a");
    EXPECT_EQ(take(), (Journal{"a.Awake", "a.OnEnable"}));  // at once when added
    player.Step(0.01f);                                     // below one fixed step
    EXPECT_EQ(take(), (Journal{"a.Start", "a.Update", "a.LateUpdate"}));
    // The two frames of 0.01 add up to 0.02, one fixed step, so FixedUpdate now runs ahead of
    // Update. Start is not repeated.
    player.Step(0.01f);
    EXPECT_EQ(take(), (Journal{"a.FixedUpdate", "a.Update", "a.LateUpdate"}));
    Object::Destroy(go);
    EXPECT_TRUE(take().empty());  // deferred
    // A frame of no time has no fixed step, but the object marked for destruction still gets its
    // Update and LateUpdate before it is taken down at the end.
    player.Step(0.0f);
    EXPECT_EQ(take(), (Journal{"a.Update", "a.LateUpdate", "a.OnDisable", "a.OnDestroy"}));
    // Long enough for a fixed step, so silence here also rules out a stray FixedUpdate.
    player.Step(0.02f);
    EXPECT_TRUE(take().empty());
}

TEST_F(Lifecycle, UpdatesRunInCreationOrderAcrossObjects) {
    auto a = GameObject::Create("a");
    auto b = GameObject::Create("b");
    // Attaching in the order b, a, b tells the possible orders apart: calls follow the order in
    // which components were added, not the order of the objects and not object by object.
    add(*b, "b1");
    add(*a, "a1");
    add(*b, "b2");
    player.Step(0.0f);
    // Throws away Awake, OnEnable and the first frame, which contains the Start calls, so the next
    // frame shows the plain update order.
    take();
    player.Step(0.0f);
    EXPECT_EQ(take(),
              (Journal{"b1.Update", "a1.Update", "b2.Update", "b1.LateUpdate", "a1.LateUpdate", "b2.LateUpdate"}));
}

TEST_F(Lifecycle, DisabledComponentGetsNoFrameCallsAndStartsWhenEnabled) {
    auto go = GameObject::Create("a");
    auto r = add(*go, "a");
    // Awake and OnEnable already ran inside add(), so disabling now adds OnDisable while Start is
    // still owed.
    r->setEnabled(false);
    EXPECT_EQ(take(), (Journal{"a.Awake", "a.OnEnable", "a.OnDisable"}));
    // Both frames are longer than a fixed step, so the empty journal covers FixedUpdate as well as
    // Update and LateUpdate.
    player.Step(0.05f);
    player.Step(0.05f);
    EXPECT_TRUE(take().empty());
    // The owed Start comes in the first frame after enabling, and Awake is not called again.
    r->setEnabled(true);
    player.Step(0.0f);
    EXPECT_EQ(take(), (Journal{"a.OnEnable", "a.Start", "a.Update", "a.LateUpdate"}));
    r->setEnabled(true);  // no change, no call
    EXPECT_TRUE(take().empty());
}

TEST_F(Lifecycle, ComponentAddedDuringUpdateStartsNextFrame) {
    struct Spawner : Component {
        std::shared_ptr<Journal> j;
        bool done = false;
        void Update() override {
            // Adds a component while the Update calls of the frame are in progress; the done flag
            // keeps this to one recorder.
            if (!done) gameObject().AddComponent<Recorder>(j, "late");
            done = true;
        }
    };
    auto go = GameObject::Create("a");
    auto s = go->AddComponent<Spawner>();
    // The spawner is made without arguments, so the journal has to be set before the first Step,
    // whose Update uses it.
    s->j = j;
    player.Step(0.0f);
    // Awake and OnEnable run inside AddComponent. The rest of the frame passes the newcomer by,
    // including the LateUpdate that was still to come.
    EXPECT_EQ(take(), (Journal{"late.Awake", "late.OnEnable"}));
    player.Step(0.0f);
    EXPECT_EQ(take(), (Journal{"late.Start", "late.Update", "late.LateUpdate"}));
}

TEST_F(Lifecycle, SetActiveOnParentReachesTheSubtree) {
    auto parent = GameObject::Create("p");
    auto child = GameObject::Create("c");
    child->transform().SetParent(&parent->transform());
    add(*parent, "p");
    add(*child, "c");
    take();

    parent->SetActive(false);
    // Deactivation works down the tree, parent before child.
    EXPECT_EQ(take(), (Journal{"p.OnDisable", "c.OnDisable"}));
    // activeSelf is the object's own switch, which the parent leaves alone; activeInHierarchy also
    // takes the ancestors into account.
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->activeInHierarchy());
    player.Step(0.05f);
    EXPECT_TRUE(take().empty());

    // A component added under an inactive parent waits for activation to wake.
    add(*child, "c2");
    EXPECT_TRUE(take().empty());
    // The child is already inactive through its parent, so this only changes its own switch and
    // calls nothing. It then keeps the child out when the parent comes back.
    child->SetActive(false);
    parent->SetActive(true);
    EXPECT_EQ(take(), (Journal{"p.OnEnable"}));
    child->SetActive(true);
    // The first recorder woke long ago and gets OnEnable alone. The one added while inactive gets
    // its postponed Awake first, directly followed by its own OnEnable.
    EXPECT_EQ(take(), (Journal{"c.OnEnable", "c2.Awake", "c2.OnEnable"}));
}

TEST_F(Lifecycle, ReparentingUnderInactiveObjectDeactivates) {
    auto off = GameObject::Create("off");
    off->SetActive(false);
    auto go = GameObject::Create("go");
    add(*go, "g");
    take();
    // Nobody calls SetActive on go: moving it below an inactive object is enough to disable its
    // components at once.
    go->transform().SetParent(&off->transform());
    EXPECT_EQ(take(), (Journal{"g.OnDisable"}));
    // A null parent makes go a root again. Its own active switch was never turned off, so it
    // becomes active.
    go->transform().SetParent(nullptr);
    EXPECT_EQ(take(), (Journal{"g.OnEnable"}));
}

TEST_F(Lifecycle, DestroyOfParentDestroysChildrenAndEmptiesRefs) {
    auto parent = GameObject::Create("p");
    auto child = GameObject::Create("c");
    child->transform().SetParent(&parent->transform());
    auto rc = add(*child, "c");
    // Refs do not keep their targets alive, which is what the checks at the end depend on.
    Ref<GameObject> refParent = parent, refChild = child;
    Ref<Recorder> refComp = rc;
    // The test gives up its own shared pointers to the component and the child. If it kept them,
    // the weak pointer checked at the end could not expire.
    rc.reset();
    child.reset();
    take();

    Object::Destroy(parent);
    EXPECT_TRUE(refChild);  // still there until the end of the frame
    EXPECT_FALSE(parent->destroyed());
    // Dropping the last pointer held here does not cancel the pending destruction, because the
    // scene still owns the parent.
    parent.reset();
    player.Step(0.0f);
    // The child has not had a frame yet, so it gets its whole first frame, Start included, before
    // it is torn down with its parent.
    EXPECT_EQ(take(), (Journal{"c.Start", "c.Update", "c.LateUpdate", "c.OnDisable", "c.OnDestroy"}));
    EXPECT_FALSE(refParent);
    EXPECT_TRUE(refChild == nullptr);
    EXPECT_EQ(refComp.get(), nullptr);
    EXPECT_TRUE(refComp.weak().expired());  // memory released too: the scene was the only owner
    EXPECT_TRUE(player.roots().empty());
}

TEST_F(Lifecycle, DestroyedButLockedObjectReadsAsEmpty) {
    auto go = GameObject::Create("a");
    Ref<GameObject> ref = go;
    // Takes effect inside the call, with no Step in between.
    Object::DestroyImmediate(go);
    EXPECT_TRUE(go->destroyed());   // alive in memory: the test holds it
    EXPECT_EQ(ref.get(), nullptr);  // yet every handle reads empty
    EXPECT_FALSE(ref.lock());
    EXPECT_TRUE(ref == Ref<GameObject>());
    EXPECT_TRUE(ref == nullptr);
}

TEST_F(Lifecycle, RefEqualityIsByTarget) {
    auto a = GameObject::Create("a");
    auto b = GameObject::Create("b");
    Ref<GameObject> ra1 = a, ra2 = a, rb = b;
    // A handle to a derived type converts to one of its base, and the two still compare equal
    // because they name the same object.
    Ref<Object> raBase = ra1;
    EXPECT_TRUE(ra1 == ra2);
    EXPECT_FALSE(ra1 == rb);
    EXPECT_TRUE(raBase == ra1);
    EXPECT_EQ(ra1.get(), a.get());
    EXPECT_EQ(ra1->name(), "a");
}

TEST_F(Lifecycle, DestroyingAComponentAloneKeepsTheObject) {
    auto go = GameObject::Create("a");
    auto r = add(*go, "a");
    take();
    Object::DestroyImmediate(r);
    // A component destroyed on its own gets the same pair of calls as one that goes down with its
    // object, OnDisable first.
    EXPECT_EQ(take(), (Journal{"a.OnDisable", "a.OnDestroy"}));
    EXPECT_EQ(go->GetComponent<Recorder>(), nullptr);
    EXPECT_EQ(go->components().size(), 1u);  // the transform
    // The test still holds the component, so it can be asked; it no longer belongs to any object.
    EXPECT_FALSE(r->attached());
}

TEST_F(Lifecycle, TransformCannotBeDestroyedAlone) {
    auto go = GameObject::Create("a");
    Object::DestroyImmediate(go->transformPtr());
    EXPECT_FALSE(go->transformPtr()->destroyed());
    // The refusal is reported as one logged error and not as an exception.
    EXPECT_EQ(logs.errors(), 1);
}

TEST_F(Lifecycle, DestroyInOnDestroyOfAnotherObjectIsHandledInTheSameStep) {
    struct Chain : Component {
        std::shared_ptr<GameObject> next;
        // Runs while the player is already destroying objects at the end of the frame, so this
        // request arrives in the middle of that work.
        void OnDestroy() override { Object::Destroy(next); }
    };
    auto a = GameObject::Create("a");
    auto b = GameObject::Create("b");
    a->AddComponent<Chain>()->next = b;
    Ref<GameObject> rb = b;
    // From here on the test itself holds b only through a weak handle and through the Chain
    // component's next.
    b.reset();
    Object::Destroy(a);
    player.Step(0.0f);
    // One Step was enough. If only the requests known when destruction began were handled, b would
    // live on into the next frame and this would fail.
    EXPECT_FALSE(rb);
}

TEST_F(Lifecycle, ExceptionInCallbackIsLoggedAndFrameGoesOn) {
    struct Thrower : Component {
        void Update() override { throw std::runtime_error("boom in update"); }
    };
    auto go = GameObject::Create("a");
    // Added ahead of the recorder, so the throwing Update comes first and the recorder's Update
    // proves that the loop went on after it.
    go->AddComponent<Thrower>();
    add(*go, "after");
    player.Step(0.0f);
    EXPECT_TRUE(logs.contains("boom in update"));
    EXPECT_EQ(take(), (Journal{"after.Awake", "after.OnEnable", "after.Start", "after.Update", "after.LateUpdate"}));
}

TEST_F(Lifecycle, InstanceIdsAreUniqueAndHashesStable) {
    std::set<int32_t> ids, hashes;
    // Starting from 0 also requires the first id to be positive.
    int32_t last = 0;
    for (int i = 0; i < 200; ++i) {
        auto go = GameObject::Create("x");
        EXPECT_GT(go->GetInstanceID(), last);  // never reused, even after the previous one died
        last = go->GetInstanceID();
        ids.insert(go->GetInstanceID());
        hashes.insert(go->GetHashCode());
        // The hash is computed from the id alone, so it can be worked out without the object.
        EXPECT_EQ(go->GetHashCode(), Object::hashOfId(go->GetInstanceID()));
        // Each object is gone before the next is created, which is when a recycled id would show
        // up.
        Object::DestroyImmediate(go);
    }
    // Sets drop duplicates, so a size of 200 means that no two objects shared an id, and below
    // that none shared a hash.
    EXPECT_EQ(ids.size(), 200u);
    EXPECT_EQ(hashes.size(), 200u);
    auto go = GameObject::Create("y");
    int32_t h = go->GetHashCode();
    // Neither the name nor the active state takes part in the hash.
    go->setName("renamed");
    go->SetActive(false);
    EXPECT_EQ(go->GetHashCode(), h);
}

TEST_F(Lifecycle, GetComponentsAndInChildrenOrder) {
    auto root = GameObject::Create("root");
    auto a = GameObject::Create("a");
    auto a1 = GameObject::Create("a1");
    auto b = GameObject::Create("b");
    // Builds root with the children a and b, and a1 below a.
    a->transform().SetParent(&root->transform());
    a1->transform().SetParent(&a->transform());
    b->transform().SetParent(&root->transform());
    // Recorders are added in an order unlike that of the tree, so results in order of attachment
    // would not match the lists expected below.
    add(*root, "r");
    add(*b, "b");
    add(*a1, "a1");
    add(*a, "a");
    add(*root, "r2");
    b->SetActive(false);

    auto tags = [](const std::vector<std::shared_ptr<Recorder>>& v) {
        std::vector<std::string> out;
        for (auto& r : v) out.push_back(r->tag());
        return out;
    };
    EXPECT_EQ(tags(root->GetComponents<Recorder>()), (std::vector<std::string>{"r", "r2"}));
    // Depth first, each object ahead of its children: root gives r and r2, then a, then a1. The
    // inactive b is left out unless the argument is true.
    EXPECT_EQ(tags(root->GetComponentsInChildren<Recorder>(false)), (std::vector<std::string>{"r", "r2", "a", "a1"}));
    EXPECT_EQ(tags(root->GetComponentsInChildren<Recorder>(true)),
              (std::vector<std::string>{"r", "r2", "a", "a1", "b"}));
    EXPECT_EQ(root->GetComponent<Recorder>()->tag(), "r");
    EXPECT_NE(root->GetComponent<Transform>(), nullptr);
    // A type that is attached nowhere, so the lookup has to come back null.
    struct Other : Component {};
    EXPECT_EQ(root->GetComponent<Other>(), nullptr);
}

TEST_F(Lifecycle, AddComponentMisuseThrows) {
    auto go = GameObject::Create("a");
    auto other = GameObject::Create("b");
    auto r = add(*go, "a");
    // r already belongs to go, and a component can have only one object.
    EXPECT_THROW(other->AddComponent(r), std::logic_error);
    EXPECT_THROW(go->AddComponent(std::shared_ptr<Component>()), std::logic_error);
    // Every object already comes with its transform, so a second one is refused.
    EXPECT_THROW(go->AddComponent(std::make_shared<Transform>()), std::logic_error);
    // Known here only as a Component, so this takes the overload for ready-made components, which
    // returns the same pointer it was given.
    std::shared_ptr<Component> generic = std::make_shared<Recorder>(j, "g");
    EXPECT_EQ(go->AddComponent(generic), generic);
    EXPECT_EQ(&generic->gameObject(), go.get());
    // A component has no name of its own here: it reports that of its object.
    EXPECT_EQ(generic->name(), "a");
}

TEST_F(Lifecycle, FindSeesOnlyActiveObjects) {
    auto root = GameObject::Create("root");
    auto hidden = GameObject::Create("target");
    hidden->transform().SetParent(&root->transform());
    // The first target is hidden only through its parent; its own switch stays on.
    root->SetActive(false);
    auto shown = GameObject::Create("target");
    EXPECT_EQ(GameObject::Find("target"), shown);
    Object::DestroyImmediate(shown);
    EXPECT_EQ(GameObject::Find("target"), nullptr);
    root->SetActive(true);
    // The same object can be found again as soon as its parent is active.
    EXPECT_EQ(GameObject::Find("target"), hidden);
}

TEST_F(Lifecycle, UnloadSceneKeepsDontDestroyOnLoad) {
    auto keep = GameObject::Create("keep");
    auto child = GameObject::Create("child");
    child->transform().SetParent(&keep->transform());
    // Called on the child, yet it is keep, the root above it, that has to survive for the child to
    // survive.
    child->DontDestroyOnLoad();  // applies to its root
    auto gone = GameObject::Create("gone");
    player.UnloadScene();
    EXPECT_FALSE(keep->destroyed());
    EXPECT_FALSE(child->destroyed());
    EXPECT_TRUE(gone->destroyed());
    // Only keep counts as a root; the child hangs below it.
    EXPECT_EQ(player.roots().size(), 1u);
}

TEST_F(Lifecycle, InstantiateClonesTreeAndWakesAfterBuilding) {
    auto orig = GameObject::Create("orig");
    auto kid = GameObject::Create("kid");
    auto off = GameObject::Create("off");
    kid->transform().SetParent(&orig->transform());
    off->transform().SetParent(&orig->transform());
    off->SetActive(false);
    orig->layer = 5;
    add(*orig, "o");
    // The disabled state is copied too, so the copy k' gets Awake but no OnEnable in the journal
    // at the end.
    add(*kid, "k")->setEnabled(false);
    struct NoClone : Component {};
    // Gives the original a component that cannot be copied. Cloning leaves it out and logs this,
    // and the rest of the tree is still copied.
    orig->AddComponent<NoClone>();
    kid->transform().setLocalPosition({1, 2, 3});
    // Drops the calls of the originals, so the last check sees the copies alone.
    take();

    auto copy = GameObject::Instantiate(*orig, nullptr, false);
    EXPECT_EQ(copy->name(), "orig(Clone)");
    EXPECT_EQ(copy->layer, 5);
    ASSERT_EQ(copy->transform().childCount(), 2);
    auto& ck = copy->transform().GetChild(0)->gameObject();
    // Only the top of the copy gets the (Clone) suffix; the objects below keep their names.
    EXPECT_EQ(ck.name(), "kid");
    EXPECT_EQ(ck.transform().localPosition(), Vector3(1, 2, 3));
    EXPECT_FALSE(copy->transform().GetChild(1)->gameObject().activeSelf());
    EXPECT_FALSE(ck.GetComponent<Recorder>()->enabled());
    EXPECT_EQ(copy->GetComponent<NoClone>(), nullptr);
    EXPECT_TRUE(logs.contains("cannot be cloned"));
    // Awake comes only after the whole copy exists: both components wake in one go, in tree order.
    EXPECT_EQ(take(), (Journal{"o'.Awake", "o'.OnEnable", "k'.Awake"}));
}

TEST_F(Lifecycle, InstantiatePlacement) {
    auto parent = GameObject::Create("parent");
    parent->transform().setLocalPosition({10, 0, 0});
    parent->transform().setLocalScale({2, 2, 2});
    auto orig = GameObject::Create("orig");
    orig->transform().setLocalPosition({1, 1, 0});

    auto local = GameObject::Instantiate(*orig, &parent->transform(), false);
    EXPECT_EQ(local->transform().parent(), &parent->transform());
    EXPECT_EQ(local->transform().localPosition(), Vector3(1, 1, 0));
    // With false the local values are kept and the parent acts on them: x is 10 + 2 * 1 = 12 and y
    // is 0 + 2 * 1 = 2.
    EXPECT_EQ(local->transform().position(), Vector3(12, 2, 0));

    // With true the place in the world is kept, so the local values must make up for the parent: x
    // becomes (1 - 10) / 2 = -4.5 and the scale 0.5.
    auto world = GameObject::Instantiate(*orig, &parent->transform(), true);
    EXPECT_EQ(world->transform().position(), Vector3(1, 1, 0));
    EXPECT_EQ(world->transform().lossyScale(), Vector3(1, 1, 1));
}

// A copy placed inside its own original (under the root or under a descendant) is a copy of the tree as it
// was before the copy began.
TEST_F(Lifecycle, InstantiateUnderItsOwnSubtreeCopiesTheTreeAsItWas) {
    auto a = GameObject::Create("a");
    auto b = GameObject::Create("b");
    b->transform().SetParent(&a->transform());

    auto underRoot = GameObject::Instantiate(*a, &a->transform(), false);
    EXPECT_EQ(a->transform().childCount(), 2);
    // The copy holds b alone. Had it been attached before the children were read, it would have
    // found itself among them.
    ASSERT_EQ(underRoot->transform().childCount(), 1);
    EXPECT_EQ(underRoot->transform().GetChild(0)->gameObject().name(), "b");
    EXPECT_EQ(underRoot->transform().GetChild(0)->childCount(), 0);

    // a now holds b and a(Clone) (which holds b): the copy under b has exactly that shape.
    auto underChild = GameObject::Instantiate(*a, &b->transform(), false);
    EXPECT_EQ(underChild->transform().parent(), &b->transform());
    ASSERT_EQ(underChild->transform().childCount(), 2);
    // The copied b is empty although the original b is the one that receives the new object.
    EXPECT_EQ(underChild->transform().GetChild(0)->childCount(), 0);
    EXPECT_EQ(underChild->transform().GetChild(1)->gameObject().name(), "a(Clone)");
    EXPECT_EQ(underChild->transform().GetChild(1)->childCount(), 1);
    // The original b gained exactly one child, the copy itself.
    EXPECT_EQ(b->transform().childCount(), 1);
}

TEST_F(Lifecycle, PauseReachesActiveEnabledComponents) {
    auto go = GameObject::Create("a");
    add(*go, "on");
    add(*go, "off")->setEnabled(false);
    take();
    // Pause and resume reach the component inside these calls; no frame runs between them.
    player.pause(true);
    player.pause(false);
    EXPECT_EQ(take(), (Journal{"on.Pause", "on.Resume"}));
}

TEST(LifecycleNoPlayer, CreateWithoutPlayerThrows) { EXPECT_THROW(GameObject::Create("x"), std::logic_error); }

TEST(LifecyclePlayerEnd, DestroyingThePlayerDestroysTheScene) {
    auto j = std::make_shared<Journal>();
    Ref<GameObject> ref;
    {
        // Declared before go, so go is released first and the scene is the last owner when the
        // player ends.
        Player p;
        auto go = GameObject::Create("a");
        go->AddComponent<Recorder>(j, "a");
        ref = go;
    }
    EXPECT_FALSE(ref);
    // No frame was ever run, so there is no Start, but the closing calls still come.
    EXPECT_EQ(*j, (Journal{"a.Awake", "a.OnEnable", "a.OnDisable", "a.OnDestroy"}));
    EXPECT_EQ(Player::current(), nullptr);
}

TEST(LifecyclePlayerEnd, ObjectsHeldPastThePlayerStaySafeToTouch) {
    test::LogCapture logs;
    // Declared outside the block so that they outlive the player and its scene.
    std::shared_ptr<GameObject> root, child;
    {
        Player p;
        root = GameObject::Create("root");
        child = GameObject::Create("child");
        child->transform().SetParent(&root->transform());
    }
    EXPECT_TRUE(root->destroyed());
    EXPECT_TRUE(child->destroyed());
    EXPECT_EQ(root->transform().GetSiblingIndex(), 0);  // no scene to look into any more
    root->transform().SetAsLastSibling();
    child->transform().SetParent(nullptr);  // refused with an error, not a dangling scene
    // Asking again for a destroyed object does nothing and logs nothing.
    Object::Destroy(child);
    root->SetActive(false);
    // Only the refused SetParent counts; the calls around it stay quiet.
    EXPECT_EQ(logs.errors(), 1);
}

}  // namespace
}  // namespace rh::engine
