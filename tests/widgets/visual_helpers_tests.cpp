// The visual helpers: gray and ungray round trips (and loads that finish late), dimming colours, particle
// sorting, renderer collection, sprite-text order, the four-corner mesh, the touch-effect pool, the width
// copier, child activation.
#include <cmath>
#include <string>
#include <vector>

#include "platform/content/assets.h"
#include "platform/content/object_template.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine_templates.h"
#include "widgets/widgets_templates.h"
#include "platform/engine/mesh.h"
#include "platform/engine/particles.h"
#include "platform/engine/renderer.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "widgets/visual_helpers.h"
#include "widgets_fixture.h"

namespace rh::widgets::testing {
namespace {

using engine::Color;
using engine::Vector3;
using ObjectOp = engine::Op<std::shared_ptr<engine::Object>>;

class VisualTest : public WidgetsTest {
protected:
    void SetUp() override {
        WidgetsTest::SetUp();
        VisualUtil::_gray() = nullptr;
        VisualUtil::AllGrayObjectMaterial().clear();
        gray = std::make_shared<engine::Material>("gray");
        // The returned operation and the one kept in pending must stand for the same load, because
        // completeLoads finishes it through pending. A new operation is made per call, so the
        // length of keys tells how many loads were asked for.
        loader = [this](const std::string& key) {
            keys.push_back(key);
            pending.push_back(ObjectOp::Make());
            return pending.back();
        };
    }
    void TearDown() override {
        // Entries left here would make the next user of VisualUtil find a gray material already
        // loaded and skip its own load.
        VisualUtil::_gray() = nullptr;
        VisualUtil::AllGrayObjectMaterial().clear();
        WidgetsTest::TearDown();
    }
    // The callbacks run inside Succeed, before this returns, so tests can check the result without
    // a step. A callback must not ask the loader for another load, as that would grow pending
    // while the loop walks it.
    void completeLoads() {
        for (auto& op : pending) op.Succeed(gray);
        pending.clear();
    }
    // A panel with an image, a text label below it and a sprite renderer below that, each with its own
    // material.
    void buildTree() {
        // The three graphics sit at three depths, one below the other, so a helper that looked at
        // direct children alone would miss the sprite.
        root = rect("Panel", 100, 100);
        img = root->AddComponent<engine::ui::Image>();
        img->material = m1;
        auto textGo = rect("Label", 10, 10, &root->transform());
        text = textGo->AddComponent<engine::ui::Text>();
        text->material = m2;
        auto spriteGo = engine::GameObject::Create("Sprite");
        spriteGo->transform().SetParent(&textGo->transform(), false);
        spriteGo->SetActive(false);  // inactive ones are included
        sprite = spriteGo->AddComponent<engine::SpriteRenderer>();
        sprite->material = m3;
    }

    // Three different materials, so that a material restored to the wrong graphic shows up.
    std::shared_ptr<engine::Material> gray, m1 = std::make_shared<engine::Material>("a"),
                                            m2 = std::make_shared<engine::Material>("b"),
                                            m3 = std::make_shared<engine::Material>("c");
    VisualUtil::Loader loader;
    // Keys in the order they were asked for, kept after the loads complete.
    std::vector<std::string> keys;
    std::vector<ObjectOp> pending;
    std::shared_ptr<engine::GameObject> root;
    std::shared_ptr<engine::ui::Image> img;
    std::shared_ptr<engine::ui::Text> text;
    std::shared_ptr<engine::SpriteRenderer> sprite;
};

TEST_F(VisualTest, GrayWaitsForTheLoadThenUngrayRestoresEachMaterial) {
    buildTree();
    VisualUtil::GrayObject(root.get(), loader);
    VisualUtil::GrayObject(root.get(), loader);  // before the load completes: a load of its own
    ASSERT_EQ(keys, (std::vector<std::string>{VisualUtil::kGrayKey, VisualUtil::kGrayKey}));
    EXPECT_EQ(img->material, m1);
    // Both loads finish here, so the tree is grayed twice. The second pass finds the gray material
    // on the graphics; saving it over m1, m2 and m3 would make ungraying restore gray.
    completeLoads();
    EXPECT_EQ(VisualUtil::_gray(), gray);
    EXPECT_EQ(img->material, gray);
    EXPECT_EQ(text->material, gray);
    EXPECT_EQ(sprite->material, gray);
    EXPECT_EQ(VisualUtil::AllGrayObjectMaterial().size(), 3u);  // graying twice keeps the first saved
    VisualUtil::GrayObject(root.get(), loader);  // loaded: at once, no new load
    EXPECT_EQ(keys.size(), 2u);
    VisualUtil::UnGrayObject(root.get());
    EXPECT_EQ(img->material, m1);
    EXPECT_EQ(text->material, m2);
    EXPECT_EQ(sprite->material, m3);
    // Ungraying uses up the saved entries, which is why the next UnGrayObject treats the same tree
    // as never grayed.
    EXPECT_TRUE(VisualUtil::AllGrayObjectMaterial().empty());
    // Never grayed: images and labels lose their material, sprite renderers keep theirs.
    VisualUtil::UnGrayObject(root.get());
    EXPECT_EQ(img->material, nullptr);
    EXPECT_EQ(text->material, nullptr);
    EXPECT_EQ(sprite->material, m3);
}

TEST_F(VisualTest, GraphicsOfOneObjectShareOneSavedEntry) {
    root = rect("Both", 10, 10);
    img = root->AddComponent<engine::ui::Image>();
    img->material = m1;
    text = root->AddComponent<engine::ui::Text>();
    text->material = m2;
    // Setting the gray material directly makes GrayObject act at once, so this test needs no load.
    VisualUtil::_gray() = gray;
    VisualUtil::GrayObject(root.get(), loader);
    // Entries are kept by object and not by graphic, so two graphics on one object leave one
    // entry. The image is restored first and removes it; the text then finds nothing and ends
    // without a material.
    EXPECT_EQ(VisualUtil::AllGrayObjectMaterial().size(), 1u);
    VisualUtil::UnGrayObject(root.get());
    EXPECT_EQ(img->material, m1);
    EXPECT_EQ(text->material, nullptr);  // the image took the entry
}

TEST_F(VisualTest, AGrayLoadFinishingAfterItsObjectWasDestroyedSkipsIt) {
    buildTree();
    auto other = rect("Other", 10, 10);
    auto otherImg = other->AddComponent<engine::ui::Image>();
    VisualUtil::GrayObject(root.get(), loader);
    VisualUtil::GrayObject(other.get(), loader);
    // Destruction takes effect in the following step, so the order is destroy, step, then
    // complete: the first load has to finish when its object is already gone. The second load
    // shows that the dead object does not hold up the others.
    engine::Object::Destroy(root);
    step();
    completeLoads();
    EXPECT_EQ(otherImg->material, gray);
    EXPECT_EQ(VisualUtil::AllGrayObjectMaterial().size(), 1u);  // only the living object's entry
    // Saved materials are looked up by the instance ID of the object.
    EXPECT_TRUE(VisualUtil::AllGrayObjectMaterial().count(other->GetInstanceID()));
}

TEST_F(VisualTest, LoadGrayDataCallsOnceLoadedAndReleases) {
    // Counted before the first function is fetched, so a callback still held after it ran would
    // show as a higher number.
    const int before = lua.liveRefs();
    run("function loaded() rec('loaded') end");
    VisualUtil::LoadGrayData(eval<lua::Function>("loaded"), loader);
    EXPECT_EQ(takeLog(), "");
    completeLoads();
    EXPECT_EQ(takeLog(), "loaded");
    VisualUtil::LoadGrayData(eval<lua::Function>("loaded"), loader);  // loaded: at once
    EXPECT_EQ(takeLog(), "loaded");
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(lua.liveRefs(), before);
    // From scripts without a content system the load fails: the function still runs, nothing is gray.
    VisualUtil::_gray() = nullptr;
    // Calls from script do not go through this test's loader. The second call has no function and
    // must pass quietly, so a single "loaded" is expected in the log.
    run("CS.Util.LoadGrayData(loaded); CS.Util.LoadGrayData()");
    step();
    EXPECT_EQ(takeLog(), "loaded");
    EXPECT_EQ(VisualUtil::_gray(), nullptr);
}

TEST_F(VisualTest, DimmingColours) {
    buildTree();
    lua.setGlobal("tr", &root->transform());
    run("CS.Util.CutDownColorObject(tr)");
    // Dimming sets a fixed gray of 140 out of 255, about 0.55 per channel, with full alpha.
    const Color dim(140.0f / 255, 140.0f / 255, 140.0f / 255, 1);
    EXPECT_EQ(img->color, dim);
    EXPECT_EQ(text->color, dim);
    EXPECT_EQ(sprite->color, Color::white());  // sprite renderers are not dimmed
    lua.setGlobal("img", img);
    run("CS.Util.SetImageColor(img, 0.5, 0.25, 1, 0.5)");
    EXPECT_EQ(img->color, Color(0.5f, 0.25f, 1, 0.5f));
    // Undimming does not bring back an earlier colour: the image goes from (0.5, 0.25, 1, 0.5) to
    // opaque white, so its alpha changes too.
    run("CS.Util.UnCutDownColorObject(tr)");
    EXPECT_EQ(img->color, Color::white());
    EXPECT_EQ(text->color, Color::white());
}

TEST_F(VisualTest, SetParticleSortsIntoTheCanvasSlotRepeatably) {
    auto canvasGo = rect("Main", 100, 100);
    auto c = canvasGo->AddComponent<engine::ui::Canvas>();
    c->sortingOrder = 200;
    c->sortingLayerName = "UI";
    auto a = engine::GameObject::Create("A");
    a->transform().SetParent(&canvasGo->transform(), false);
    auto ra = a->AddComponent<engine::ParticleSystemRenderer>();
    ra->sortingOrder = 5;
    auto b = engine::GameObject::Create("B");
    b->transform().SetParent(&a->transform(), false);
    auto rb = b->AddComponent<engine::SpriteRenderer>();
    rb->sortingOrder = 30;
    lua.setGlobal("main", c);
    // Read before the passes so that the exact value can be compared afterwards.
    const float z = canvasGo->transform().localPosition().z;
    // Repeating the call must not add the canvas order again: 5 becomes 205 in the first pass and
    // stays 205, where plain adding would reach 405 in the second.
    for (int pass = 0; pass < 3; ++pass) {
        run("CS.Util.SetParticle(main)");
        EXPECT_EQ(ra->sortingOrder, 205) << pass;
        EXPECT_EQ(rb->sortingOrder, 230) << pass;
        EXPECT_EQ(ra->sortingLayerName(), "UI");
        EXPECT_EQ(rb->sortingLayerName(), "UI");
    }
    EXPECT_EQ(canvasGo->transform().localPosition().z, z);  // the canvas stays where it is
    // A canvas moving to another order takes the renderers along.
    c->sortingOrder = 300;
    // The offsets 5 and 30 survive the move, so 205 becomes 305 and not 505.
    run("CS.Util.SetParticle(main)");
    EXPECT_EQ(ra->sortingOrder, 305);
    EXPECT_EQ(rb->sortingOrder, 330);
}

TEST_F(VisualTest, GetAllRenderListsChildrenBeforeTheirParent) {
    auto top = engine::GameObject::Create("Top");
    top->AddComponent<engine::SpriteRenderer>();
    for (const char* n : {"First", "Second"}) {
        auto go = engine::GameObject::Create(n);
        go->transform().SetParent(&top->transform(), false);
        go->AddComponent<engine::SpriteRenderer>();
    }
    // GetChild(0) is First, so Leaf is two levels down and has to be listed ahead of First.
    auto leaf = engine::GameObject::Create("Leaf");
    leaf->transform().SetParent(top->transform().GetChild(0), false);
    leaf->AddComponent<engine::MeshRenderer>();
    lua.setGlobal("top", &top->transform());
    // The table starts with a string to show that renderers are appended and earlier entries stay.
    // That entry has no gameObject, so the loop records it as it is.
    run("local ps = {'kept'}; CS.Util.GetAllRender(top, ps); for i = 1, #ps do rec(i == 1 and ps[i] or ps[i].gameObject.name) end");
    EXPECT_EQ(takeLog(), "kept Leaf First Second Top");
}

TEST_F(VisualTest, SpriteTextSortsOneAboveItsParent) {
    auto parent = engine::GameObject::Create("Sign");
    auto pr = parent->AddComponent<engine::SpriteRenderer>();
    pr->setSortingLayerName("Front");
    pr->sortingOrder = 7;
    auto child = engine::GameObject::Create("Text");
    child->transform().SetParent(&parent->transform(), false);
    // The two renderers are of different kinds, a mesh on the child and a sprite on the parent;
    // the sorting is passed on all the same.
    auto cr = child->AddComponent<engine::MeshRenderer>();
    child->AddComponent<SpriteText>();
    // The sorting is applied during a frame, so it is read after one has run: layer Front, order 7
    // + 1 = 8.
    step();
    EXPECT_EQ(cr->sortingLayerName(), "Front");
    EXPECT_EQ(cr->sortingOrder, 8);
    // A renderer without a parent renderer is left alone.
    auto lone = engine::GameObject::Create("Lone");
    auto lr = lone->AddComponent<engine::SpriteRenderer>();
    lr->sortingOrder = 3;
    lone->AddComponent<SpriteText>();
    step();
    EXPECT_EQ(lr->sortingOrder, 3);
}

// Adds a four-vertex quad with a UIMesh that moves its corners by offsets. Position and scale
// differ from axis to axis, so a swapped axis or a forgotten division by the scale changes the
// expected numbers.
class UIMeshTest : public VisualTest {
protected:
    void SetUp() override {
        VisualTest::SetUp();
        shared = std::make_shared<engine::Mesh>();
        // The place of a vertex in this list is the corner number that SetPosition, AddPosition
        // and GetPosition take, 0 to 3.
        shared->vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        shared->uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        shared->triangles = {0, 1, 2, 0, 2, 3};
        go = engine::GameObject::Create("Quad");
        go->transform().setPosition({10, 20, 5});
        go->transform().setLocalScale({2, 4, 1});
        // The filter still points at the shared mesh, and tests compare against shared to prove
        // that edits go to a copy.
        go->AddComponent<engine::MeshFilter>()->mesh = shared;
        go->AddComponent<engine::MeshRenderer>();
        mesh = go->AddComponent<UIMesh>();
        lua.setGlobal("m", mesh);
    }
    std::shared_ptr<engine::Mesh> shared;
    std::shared_ptr<engine::GameObject> go;
    std::shared_ptr<UIMesh> mesh;
};

TEST_F(UIMeshTest, CornerOffsetsMoveTheVerticesOfItsOwnCopy) {
    // Set replaces the offset and Add adds to it: (2, 4, 9) plus (2, 0, 0) leaves (4, 4, 9) on
    // corner 1.
    run("m:SetPosition(1, CS.Engine.Vector3(2, 4, 9)); m:AddPosition(1, CS.Engine.Vector3(2, 0, 0))");
    run("m:SetPosition(4, CS.Engine.Vector3(1, 1, 1)); m:AddPosition(-1, CS.Engine.Vector3(1, 1, 1))");  // ignored
    EXPECT_FLOAT_EQ(eval<float>("m:GetPositionOrigin(1).x"), 4);
    EXPECT_FLOAT_EQ(eval<float>("m:GetPositionOrigin(1).z"), 9);
    // Reading a corner outside 0 to 3 gives zero and raises no error.
    EXPECT_FLOAT_EQ(eval<float>("m:GetPositionOrigin(7).x"), 0);
    // Before the first rebuild the offset enters once: 1 * 2 + 10 + 4.
    EXPECT_FLOAT_EQ(eval<float>("m:GetPosition(1).x"), 16);
    // The rebuild happens in this step; until then the offset is stored but not yet in the
    // vertices.
    step();
    auto own = mesh->Mesh();
    ASSERT_NE(own, shared);
    EXPECT_EQ(shared->vertices[1], Vector3(1, 0, 0));  // the shared mesh is untouched
    ASSERT_EQ(own->vertices.size(), 4u);
    // Offsets are divided by the object's scale, so that after scaling the corner moves by the
    // offset itself: 4 / 2 = 2 on x and 4 / 4 = 1 on y, which puts the vertex at (3, 1, 0).
    EXPECT_EQ(own->vertices[1], Vector3(1 + 4.0f / 2, 0 + 4.0f / 4, 0));  // z of the offset unused
    EXPECT_EQ(own->vertices[0], Vector3(0, 0, 0));
    EXPECT_EQ(own->triangles, shared->triangles);
    EXPECT_EQ(own->uv.size(), 4u);
    // After it the vertex already holds offset / scale, so the offset enters twice: 3 * 2 + 10 + 4.
    EXPECT_FLOAT_EQ(eval<float>("m:GetPosition(1).x"), 20);
    // The offset's z is not written into the vertex, so it enters once even after the rebuild: 0 *
    // 1 + 5 + 9 = 14.
    EXPECT_FLOAT_EQ(eval<float>("m:GetPosition(1).z"), 0 + 5 + 9);
    EXPECT_FLOAT_EQ(eval<float>("m:GetPosition(9).x"), 0);
    EXPECT_TRUE(eval<bool>("m.Mesh ~= nil and m.MeshFilter ~= nil"));
    EXPECT_NE(runError("m.Mesh = CS.Engine.Mesh()"), "");  // read-only
}

TEST_F(UIMeshTest, ShortMeshesAndZeroScalesAreLeftSafe) {
    // Dividing an offset of 5 by this zero x scale would give an infinite vertex, so that axis is
    // skipped. On y, 2 / 2 = 1 is still added.
    go->transform().setLocalScale({0, 2, 1});
    mesh->SetPosition(2, {5, 2, 0});
    step();
    auto own = mesh->Mesh();
    EXPECT_EQ(own->vertices[2], Vector3(1, 1 + 1, 0));  // no offset on the zero axis, nothing infinite
    // Fewer than four vertices: the mesh is left as it is.
    auto tri = engine::GameObject::Create("Tri");
    auto small = std::make_shared<engine::Mesh>();
    small->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    small->triangles = {0, 1, 2};
    tri->AddComponent<engine::MeshFilter>()->mesh = small;
    auto m2 = tri->AddComponent<UIMesh>();
    // Vertex 0 exists in the triangle, yet its offset is not applied either: with fewer than four
    // vertices nothing is moved.
    m2->SetPosition(0, {1, 1, 0});
    step(2);
    EXPECT_EQ(m2->Mesh()->vertices.size(), 3u);
    EXPECT_EQ(m2->Mesh()->vertices[0], Vector3(0, 0, 0));
    // Corner 3 is a valid number but this mesh has no such vertex, so the answer is zero.
    EXPECT_EQ(m2->GetPosition(3), Vector3(0, 0, 0));
}

// A mesh given after the first rebuild (by a script, or to a holder that had none) is taken up and edited.
TEST_F(UIMeshTest, AMeshAssignedLaterIsTakenUp) {
    mesh->SetPosition(2, {2, 4, 0});
    // The first rebuild has to be over before the mesh is replaced, otherwise the test would not
    // show that a later mesh is noticed.
    step();
    run("local q = CS.Engine.Mesh() "
        "q.vertices = {CS.Engine.Vector3(0, 0, 0), CS.Engine.Vector3(3, 0, 0), CS.Engine.Vector3(3, 3, 0), "
        "CS.Engine.Vector3(0, 3, 0)} q.triangles = {0, 1, 2} later = q "
        "m.gameObject:GetComponent(CS.Engine.MeshFilter).sharedMesh = q");
    step();
    auto later = eval<std::shared_ptr<engine::Mesh>>("later");
    EXPECT_EQ(later->vertices[2], Vector3(3, 3, 0)) << "the script's mesh itself is not edited";
    auto own = mesh->Mesh();
    ASSERT_NE(own, later);
    ASSERT_EQ(own->vertices.size(), 4u);
    // The offset set for the old mesh carries over to the new one: (2, 4) divided by the scale (2,
    // 4) adds 1 on both axes.
    EXPECT_EQ(own->vertices[2], Vector3(3 + 1, 3 + 1, 0));
    EXPECT_EQ(own->triangles, std::vector<int>({0, 1, 2}));

    // A holder without a mesh at first use.
    auto bare = engine::GameObject::Create("Bare");
    auto filter = bare->AddComponent<engine::MeshFilter>();
    auto m2 = bare->AddComponent<UIMesh>();
    m2->SetPosition(0, {1, 1, 0});
    // This frame runs with no mesh in the filter, and that must not stop UIMesh from taking one up
    // in the next frame.
    step();
    filter->mesh = shared;
    step();
    ASSERT_NE(m2->Mesh(), shared);
    // The object has no scale of its own set, so the offset arrives undivided.
    EXPECT_EQ(m2->Mesh()->vertices[0], Vector3(1, 1, 0));
}

// A template gives the mesh holder its mesh from a mesh asset; the asset's faults are named.
TEST_F(UIMeshTest, TemplatesGiveTheMeshFromAMeshAsset) {
    const std::string asset = R"({"vertices": [[0, 0, 0], [2, 0, 0], [2, 2, 0], [0, 2, 0]],
        "uv": [[0, 0], [1, 0], [1, 1], [0, 1]], "triangles": [0, 1, 2, 0, 2, 3]})";
    auto quad = content::decodeMesh(content::Bytes(asset.begin(), asset.end()), "Quad");
    ASSERT_EQ(quad->vertices.size(), 4u);
    EXPECT_EQ(quad->name(), "Quad");
    content::ComponentRegistry registry;
    // Both registrations are needed: the engine's supplies MeshFilter and MeshRenderer, the
    // widgets' supplies UIMesh.
    engine::registerTemplateTypes(registry);
    registerTemplateTypes(registry);
    const std::string json = R"({"root": {"name": "Corner", "components": [
        {"type": "MeshFilter", "fields": {"mesh": {"asset": "Assets/quad.mesh"}}}, {"type": "MeshRenderer"},
        {"type": "UIMesh", "fields": {"_p4": [0, 6, 0]}}]}})";
    auto tpl = content::ObjectTemplate::parse(content::Bytes(json.begin(), json.end()), "Corner.prefab", registry);
    EXPECT_EQ(tpl->assetKeys(), std::vector<std::string>{"Assets/quad.mesh"});
    content::AssetDependencies deps;
    deps.add("Assets/quad.mesh", quad);
    // The template knows its mesh just by key until now, so the assets must be handed over before
    // instantiate.
    tpl->setAssets(deps);
    auto go = tpl->instantiate(nullptr, false);
    step();
    auto own = go->GetComponent<UIMesh>()->Mesh();
    ASSERT_TRUE(own);
    // The field _p4 is the offset of vertex 3, and 6 is added to its y of 2.
    EXPECT_EQ(own->vertices[3], Vector3(0, 2 + 6, 0));
    // The decoded asset keeps its own vertices, so one object's offsets do not reach others that
    // use the same mesh.
    EXPECT_EQ(quad->vertices[3], Vector3(0, 2, 0));

    // Each message has to name the faulty place. With a single vertex the one valid index is 0, so
    // the 1 in the third position is reported as triangles[2]; a position with two numbers is
    // reported as vertices[0].
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {{"{}", "missing \"vertices\""},
                 {R"({"vertices": [[0, 0]]})", "vertices[0]"},
                 {R"({"vertices": [[0, 0, 0]], "triangles": [0, 0]})", "three indices"},
                 {R"({"vertices": [[0, 0, 0]], "triangles": [0, 0, 1]})", "triangles[2]"},
                 {R"({"vertices": 5})", "expected an array"},
                 {"[", "offset"}};
    for (auto c : cases) {
        try {
            content::decodeMesh(content::Bytes(c.json, c.json + strlen(c.json)), "m");
            // Reached when a faulty mesh decodes without an exception, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << c.json;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.json << ": " << e.what();
        }
    }
}

TEST_F(VisualTest, ClickEffectsComeFromAPoolThatSkipsDestroyedObjects) {
    auto mould = engine::GameObject::Create("Spark");
    mould->SetActive(false);
    auto holder = engine::GameObject::Create("Effects");
    auto fx = holder->AddComponent<ClickEffect>();
    fx->_effect = mould;
    fx->_parent = holder->transformPtr();
    lua.setGlobal("fx", fx);
    // Nothing is idle during these calls, so the pool has to make a new object for each of the
    // five.
    for (int i = 0; i < 5; ++i) run("fx:PlayEffect(CS.Engine.Vector3(1, 2, 3))");
    EXPECT_EQ(holder->transform().childCount(), 5);
    step(1, 0.2f);
    run("fx:PlayEffect(CS.Engine.Vector3(4, 5, 6))");  // five still playing: a sixth object
    EXPECT_EQ(holder->transform().childCount(), 6);
    EXPECT_EQ(holder->transform().GetChild(5)->position(), Vector3(4, 5, 6));
    EXPECT_TRUE(holder->transform().GetChild(5)->gameObject().activeSelf());
    // The first five have now played for 0.2 + 0.35 = 0.55 s and are back in the pool, while the
    // sixth has played for 0.35 s and is still out. The next 0.3 s ends that one as well.
    step(1, 0.35f);  // the first five end
    EXPECT_EQ(fx->_cache.size(), 5u);
    step(1, 0.3f);
    ASSERT_EQ(fx->_cache.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(holder->transform().GetChild(i)->gameObject().activeSelf());
    // The oldest idle object is reused, unless a script destroyed it.
    engine::GameObject* oldest = fx->_cache.front().get();
    engine::Object::Destroy(oldest->shared_from_this());
    step();
    run("fx:PlayEffect(CS.Engine.Vector3(0, 0, 0))");
    // Six were idle: the destroyed one is thrown away and the next one is taken out to play, which
    // leaves four. No new object is made, so the holder has five children.
    EXPECT_EQ(fx->_cache.size(), 4u);
    EXPECT_EQ(holder->transform().childCount(), 5);
    EXPECT_TRUE(errors.empty());
}

TEST_F(VisualTest, ClickEffectPlaysWhereThePointerWentDown) {
    auto camGo = engine::GameObject::Create("Camera");
    camGo->tag = "MainCamera";
    camGo->transform().setPosition({0, 0, -10});
    camGo->AddComponent<engine::Camera>();
    auto mould = engine::GameObject::Create("Spark");
    auto holder = engine::GameObject::Create("Effects");
    auto fx = holder->AddComponent<ClickEffect>();
    fx->_effect = mould;
    fx->_parent = holder->transformPtr();
    fx->_z = 7;
    // A first call with the pointer up makes the second one a change from up to down, and that
    // change starts an effect.
    pointer(360 + 128, 640, false);
    pointer(360 + 128, 640, true);
    ASSERT_EQ(holder->transform().childCount(), 1);
    // 128 pixels right of 360 come out as one world unit and 640 as y 0. The z is _z and has
    // nothing to do with the camera's -10.
    EXPECT_EQ(holder->transform().GetChild(0)->position(), Vector3(1, 0, 7));
    pointer(360 + 128, 640, true);  // held, not a new press
    EXPECT_EQ(holder->transform().childCount(), 1);
}

TEST_F(VisualTest, AutoWidthCopiesTheWidthAndKeepsTheHeight) {
    auto parent = rect("Parent", 333, 50);
    auto go = engine::GameObject::Create("Auto", true);
    // The width is copied when the object wakes, so it stays inactive until _parent is set.
    go->SetActive(false);
    go->transform().SetParent(&canvas->transform(), false);
    auto* rt = dynamic_cast<engine::RectTransform*>(&go->transform());
    rt->setSizeDelta({10, 40});
    auto aw = go->AddComponent<AutoWidth>();
    aw->_parent = std::dynamic_pointer_cast<engine::RectTransform>(parent->transformPtr());
    go->SetActive(true);  // wakes
    // Just the width follows the parent; the height stays 40 although the parent is 50 high.
    EXPECT_EQ(rt->sizeDelta(), engine::Vector2(333, 40));
}

TEST_F(VisualTest, ChildActivationSettersAndDestruction) {
    auto top = rect("Top", 10, 10);
    auto a = rect("A", 1, 1, &top->transform());
    auto b = rect("B", 1, 1, &top->transform());
    auto grand = rect("G", 1, 1, &a->transform());
    b->SetActive(false);
    grand->SetActive(false);
    lua.setGlobal("top", &top->transform());
    run("CS.Util.ShowHideObjchild(top, true)");
    EXPECT_TRUE(a->activeSelf());
    EXPECT_TRUE(b->activeSelf());
    // Activation reaches direct children and stops there, so the grandchild keeps its own inactive
    // state.
    EXPECT_FALSE(grand->activeSelf());
    run("CS.Util.ShowHideObjchild(top, false)");
    EXPECT_FALSE(a->activeSelf());
    run("CS.Util.SetlocalPosition(top, 1, 2, 3); CS.Util.SetsizeDelta(top, 40, 50)");
    EXPECT_EQ(top->transform().localPosition(), Vector3(1, 2, 3));
    EXPECT_EQ(dynamic_cast<engine::RectTransform&>(top->transform()).sizeDelta(), engine::Vector2(40, 50));
    // SetlocalRotation sets the angle and SetRotate turns further from it: 30 + 15 + 15 = 60.
    // Passing 0 as the last argument gives the same turn as leaving it out.
    run("CS.Util.SetlocalRotation(top, 0, 0, 30); CS.Util.SetRotate(top, 0, 0, 15); CS.Util.SetRotate(top, 0, 0, 15, 0)");
    EXPECT_NEAR(top->transform().localEulerAngles().z, 60, 1e-3);
    // A was hidden above and still has to go, so the walk must include inactive children.
    run("CS.Util.DestroyAllChildNodes(top)");
    EXPECT_EQ(top->transform().childCount(), 2);  // at the end of the frame
    step();
    EXPECT_EQ(top->transform().childCount(), 0);
}

}  // namespace
}  // namespace rh::widgets::testing
