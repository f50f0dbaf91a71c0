/*
 * Recolours, sorts, lays out and moves scene objects for scripts, and runs four small components
 * beside them. Graying goes through two process-wide stores, the gray material and the map of
 * replaced materials: graying fills the map, ungraying takes entries out, and a missing gray
 * material is loaded first with the work resumed in a completion callback. Sorting keeps a third
 * store of base orders, so that it can be repeated on the same canvas. The touch effect cycles its
 * instances through a pool by way of a timed routine. The mesh component derives its four vertices
 * afresh from a stored origin on every update, which keeps offsets from piling up.
 */
#include "widgets/visual_helpers.h"

#include <unordered_map>
#include <utility>

#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "platform/engine/routine.h"
#include "platform/engine/ui/layout.h"

namespace rh::widgets {

using engine::Color;
using engine::GameObject;
using engine::Transform;
using engine::Vector3;

// ------------------------------------------------------------------------------------------ VisualUtil

std::shared_ptr<engine::Material>& VisualUtil::_gray() {
    static std::shared_ptr<engine::Material> gray;  // kept for the life of the process
    return gray;
}

std::map<int32_t, std::shared_ptr<engine::Material>>& VisualUtil::AllGrayObjectMaterial() {
    static std::map<int32_t, std::shared_ptr<engine::Material>> saved;
    return saved;
}

namespace {

// Starts one load of the gray material; `then` runs when it completes, after the result is stored.
void loadGray(const VisualUtil::Loader& load, std::function<void()> then) {
    // With no loader a failed operation stands in, so a missing content system takes the same
    // route as a load that fails.
    engine::Op<std::shared_ptr<engine::Object>> op =
        load ? load(VisualUtil::kGrayKey) : engine::Op<std::shared_ptr<engine::Object>>::Failed("no content system");
    // The continuation runs after a failed load too, with the gray material null, so it cannot
    // take success for granted.
    op.Completed([then = std::move(then)](engine::Op<std::shared_ptr<engine::Object>>& done) {
        // A loaded object that is not a Material casts to null and counts as a failure. While the
        // stored pointer is null, the next request starts a new load.
        VisualUtil::_gray() = done.status() == engine::OpStatus::Succeeded
                                  ? std::dynamic_pointer_cast<engine::Material>(done.result())
                                  : nullptr;
        if (!VisualUtil::_gray()) engine::Log::Error(std::string("gray material not loaded: ") + VisualUtil::kGrayKey);
        then();
    });
}

// Saves the graphic's material under its object's id (unless one is saved already) and sets the gray one.
void grayOne(std::shared_ptr<engine::Material>& material, int32_t key) {
    auto& saved = VisualUtil::AllGrayObjectMaterial();
    // The first save under a key wins. Graying an object twice therefore does not record the gray
    // material as its original.
    if (!saved.count(key)) saved.emplace(key, material);
    material = VisualUtil::_gray();
}

// Restores the saved material and forgets it; true when there was one.
bool restoreOne(std::shared_ptr<engine::Material>& material, int32_t key) {
    auto& saved = VisualUtil::AllGrayObjectMaterial();
    auto it = saved.find(key);
    if (it == saved.end()) return false;
    material = it->second;
    // Dropping the entry lets a later graying save whatever material is current then. It also
    // means only the first graphic restored under this key finds it.
    saved.erase(it);
    return true;
}

// Replaces the whole colour, alpha included, and saves nothing of what was there before.
void setColors(Transform* tr, Color c) {
    if (!tr) return;
    GameObject& go = tr->gameObject();
    for (auto& img : go.GetComponentsInChildren<engine::ui::Image>(true)) img->color = c;
    for (auto& text : go.GetComponentsInChildren<engine::ui::Text>(true)) text->color = c;
}

// SetParticle's base orders, one per renderer; entries of renderers that are gone are dropped as it runs.
struct RememberedOrder {
    // Weak, so that remembering an order does not keep the renderer alive, and an expired pointer
    // marks an entry to drop.
    std::weak_ptr<engine::Object> renderer;
    int order;
};
std::unordered_map<int32_t, RememberedOrder>& rememberedOrders() {
    static std::unordered_map<int32_t, RememberedOrder> orders;
    return orders;
}

}  // namespace

void VisualUtil::applyGray(GameObject& obj) {
    for (auto& img : obj.GetComponentsInChildren<engine::ui::Image>(true))
        grayOne(img->material, img->gameObject().GetInstanceID());
    for (auto& text : obj.GetComponentsInChildren<engine::ui::Text>(true))
        grayOne(text->material, text->gameObject().GetInstanceID());
    for (auto& r : obj.GetComponentsInChildren<engine::SpriteRenderer>(true))
        grayOne(r->material, r->gameObject().GetInstanceID());
}

void VisualUtil::GrayObject(GameObject* obj, const Loader& load) {
    if (!obj) return;
    // With the material at hand the object is gray before this returns; otherwise it changes only
    // when the load completes.
    if (_gray()) {
        applyGray(*obj);
        return;
    }
    // The object may be destroyed before the load completes; then there is nothing left to gray.
    engine::Ref<GameObject> target = std::static_pointer_cast<GameObject>(obj->shared_from_this());
    loadGray(load, [target] {
        if (auto* o = target.get()) applyGray(*o);
    });
}

// Images and texts with no saved entry are set to a null material, while sprite renderers with
// none keep what they have. Calling this on a tree that was never grayed therefore still changes
// its images and texts.
void VisualUtil::UnGrayObject(GameObject* obj) {
    if (!obj) return;
    for (auto& img : obj->GetComponentsInChildren<engine::ui::Image>(true))
        if (!restoreOne(img->material, img->gameObject().GetInstanceID())) img->material = nullptr;
    for (auto& text : obj->GetComponentsInChildren<engine::ui::Text>(true))
        if (!restoreOne(text->material, text->gameObject().GetInstanceID())) text->material = nullptr;
    for (auto& r : obj->GetComponentsInChildren<engine::SpriteRenderer>(true))
        restoreOne(r->material, r->gameObject().GetInstanceID());
}

void VisualUtil::LoadGrayData(lua::Function lf, const Loader& load) {
    auto finish = [lf]() mutable {
        lua::Function f = lf;
        lf = lua::Function();
        if (!f.valid()) return;
        // The destructor releases the function on normal return and also when the call throws and
        // the stack unwinds.
        struct Release {
            lua::Function& f;
            ~Release() { f.Release(); }
        } release{f};
        f.call();
    };
    // The callback runs inside this call when the material is already there, so callers must be
    // ready for it before they ask.
    if (_gray()) {
        finish();
        return;
    }
    loadGray(load, std::move(finish));
}

void VisualUtil::CutDownColorObject(Transform* tr) { setColors(tr, Color(140.0f / 255, 140.0f / 255, 140.0f / 255, 1)); }

// Sets plain white rather than the colour from before the dimming, which was not kept.
void VisualUtil::UnCutDownColorObject(Transform* tr) { setColors(tr, Color::white()); }

void VisualUtil::SetImageColor(engine::ui::Image* img, float r, float g, float b, float a) {
    if (img) img->color = Color(r, g, b, a);
}

// Appends to the list without clearing it, and takes at most one renderer from each object. The
// pointers are raw and do not keep the renderers alive, so use them before anything can be
// destroyed.
void VisualUtil::GetAllRender(Transform* trans, std::vector<engine::Renderer*>& ps) {
    if (!trans) return;
    for (int i = 0; i < trans->childCount(); ++i) GetAllRender(trans->GetChild(i), ps);
    if (auto r = trans->gameObject().GetComponent<engine::Renderer>()) ps.push_back(r.get());
}

int VisualUtil::rememberedOrder(const engine::Renderer& r) {
    auto& orders = rememberedOrders();
    auto it = orders.find(r.GetInstanceID());
    return it == orders.end() ? 0 : it->second.order;
}

void VisualUtil::SetParticle(engine::ui::Canvas* mainCanvas) {
    if (!mainCanvas) return;
    auto& orders = rememberedOrders();
    std::erase_if(orders, [](const auto& e) { return e.second.renderer.expired(); });
    std::vector<engine::Renderer*> renderers;
    GetAllRender(&mainCanvas->transform(), renderers);
    for (engine::Renderer* r : renderers) {
        r->setSortingLayerName(mainCanvas->sortingLayerName);
        // An order of 100 or less is taken as a base order, a higher one as already shifted. With
        // the canvas at 200, a renderer at 5 is remembered as 5 and moves to 205; if the canvas
        // then goes to 300, 205 is above 100, so the remembered 5 gives 305 instead of 505.
        if (r->sortingOrder <= 100) {
            orders[r->GetInstanceID()] = {r->weak_from_this(), r->sortingOrder};
            r->sortingOrder = mainCanvas->sortingOrder + r->sortingOrder;
        } else {
            r->sortingOrder = mainCanvas->sortingOrder + rememberedOrder(*r);
        }
    }
}

// Children are rebuilt before their parent, so the parent is laid out from their new sizes. The
// descent passes only through children that have a ContentSizeFitter; one lying beneath a child
// without it is not reached. The starting transform needs no fitter itself.
void VisualUtil::RefreshContentSizeFitter(Transform* Tra) {
    if (!Tra) return;
    for (int i = 0; i < Tra->childCount(); ++i) {
        Transform* child = Tra->GetChild(i);
        if (child->gameObject().GetComponent<engine::ui::ContentSizeFitter>()) RefreshContentSizeFitter(child);
    }
    if (auto* rt = dynamic_cast<engine::RectTransform*>(Tra)) engine::ui::LayoutRebuilder::ForceRebuildLayoutImmediate(*rt);
}

void VisualUtil::DestroyAllChildNodes(Transform* parent) {
    if (!parent) return;
    // Destruction waits for the end of the frame, so the list stays whole while it is walked; a copy all
    // the same, since destroying without a Player takes effect at once.
    const auto children = parent->childObjects();
    for (const auto& child : children) engine::Object::Destroy(child);
}

// The flag is the active state the children receive: true shows them, false hides them. Only
// direct children are set, and those already in that state are skipped.
void VisualUtil::ShowHideObjchild(Transform* tra, bool IsHide) {
    if (!tra) return;
    const auto children = tra->childObjects();
    for (const auto& child : children)
        if (child->activeSelf() != IsHide) child->SetActive(IsHide);
}

void VisualUtil::SetPosition(Transform* Tra, float x, float y, float z) {
    if (Tra) Tra->setPosition({x, y, z});
}
void VisualUtil::SetlocalPosition(Transform* Tra, float x, float y, float z) {
    if (Tra) Tra->setLocalPosition({x, y, z});
}
void VisualUtil::SetlocalScale(Transform* Tra, float x, float y, float z) {
    if (Tra) Tra->setLocalScale({x, y, z});
}
void VisualUtil::SetlocalRotation(Transform* Tra, float x, float y, float z) {
    if (Tra) Tra->setLocalRotation(engine::Quaternion::Euler(x, y, z));
}
void VisualUtil::Setrotation(Transform* Tra, float x, float y, float z) {
    if (Tra) Tra->setRotation(engine::Quaternion::Euler(x, y, z));
}
// Turns the object further from its present rotation instead of replacing it. The order of the
// product picks the axes, and every Type other than 1 takes the world-axis branch.
void VisualUtil::SetRotate(Transform* Tra, float x, float y, float z, int Type) {
    if (!Tra) return;
    const engine::Quaternion q = engine::Quaternion::Euler(x, y, z);
    Tra->setRotation(Type == 1 ? Tra->rotation() * q : q * Tra->rotation());
}
void VisualUtil::SetsizeDelta(engine::RectTransform* RectTra, float x, float y) {
    if (RectTra) RectTra->setSizeDelta({x, y});
}
void VisualUtil::SetanchoredPosition(engine::RectTransform* RectTra, float x, float y) {
    if (RectTra) RectTra->setAnchoredPosition({x, y});
}

// ----------------------------------------------------------------------------------------- ClickEffect

void ClickEffect::Update() {
    if (!engine::Input::GetMouseButtonDown(0)) return;
    engine::Camera* cam = _camera ? _camera.get() : engine::Camera::main();
    if (!cam) return;
    const Vector3 w = cam->ScreenToWorldPoint(engine::Input::mousePosition());
    // Only x and y come from the screen point; the depth is the configured one, whatever depth the
    // camera conversion gives.
    PlayEffect({w.x, w.y, _z});
}

void ClickEffect::PlayEffect(Vector3 pos) {
    engine::Ref<GameObject> fx;
    // The pool grows only when no idle effect is left. With a duration of 0.5 s, touches at 0 and
    // 0.2 s create two instances, as the first is still playing, and a touch at 0.6 s reuses the
    // first.
    while (!fx && !_cache.empty()) {  // an idle effect a script destroyed is dropped, not reused
        fx = _cache.front();
        _cache.pop_front();
    }
    if (!fx) {
        GameObject* mould = _effect.get();
        if (!mould) {
            engine::Log::Error("ClickEffect: no effect template");
            return;
        }
        fx = GameObject::Instantiate(*mould, _parent.get());
    }
    // Moved before it is activated, so a reused effect does not start at its previous place.
    fx->transform().setPosition(pos);
    fx->SetActive(true);
    StartRoutine(play(fx));
}

// The handle is taken by value because the coroutine outlives the caller's local variable; a
// reference would dangle after the wait.
engine::Routine ClickEffect::play(engine::Ref<GameObject> fx) {
    co_await engine::WaitSeconds{_effectDuration};
    if (auto* o = fx.get()) {
        o->SetActive(false);
        // Pooled only once it is inactive, so the pool never receives an effect that is still
        // playing. One destroyed during the wait is not returned.
        _cache.push_back(fx);
    }
}

// ------------------------------------------------------------------------------------------- AutoWidth

void AutoWidth::Awake() {
    auto* own = dynamic_cast<engine::RectTransform*>(&transform());
    auto* parent = _parent.get();
    if (!own || !parent) return;
    // Copies the width once and keeps the object's own height; later changes of the other
    // rectangle are not followed.
    own->setSizeDelta({parent->rect().width, own->sizeDelta().y});
}

// ------------------------------------------------------------------------------------------ SpriteText

void SpriteText::Start() {
    auto own = gameObject().GetComponent<engine::Renderer>();
    Transform* parent = transform().parent();
    if (!own || !parent) return;
    auto theirs = parent->gameObject().GetComponent<engine::Renderer>();
    if (!theirs) return;
    // The layer is copied along with the order, since orders compare only within one sorting
    // layer. A parent at 7 puts this renderer at 8.
    own->setSortingLayerName(theirs->sortingLayerName());
    own->sortingOrder = theirs->sortingOrder + 1;
}

// ---------------------------------------------------------------------------------------------- UIMesh

engine::MeshFilter* UIMesh::MeshFilter() {
    if (!m_meshFilter) {
        auto mf = gameObject().GetComponent<engine::MeshFilter>();
        if (!mf) return nullptr;
        m_meshFilter = mf;
    }
    engine::MeshFilter* mf = m_meshFilter.get();
    // A mesh the holder got since (from a script, or first given after the first use) is taken up the
    // same way: its lists become the origin, and the component works on a copy of it.
    if (mf && mf->mesh && mf->mesh != m_ownMesh.lock()) {
        // The lists are read before the copy is installed, because rebuild clears and rewrites the
        // installed mesh.
        _originVertices = mf->mesh->vertices;
        _originUvs = mf->mesh->uv;
        _originTriangles = mf->mesh->triangles;
        mf->mesh = mf->mesh->copy();  // this component's own copy, not the shared mesh
        // Remembering the copy is what stops the next call from taking it for a new mesh. Without
        // this, each rebuild would use already shifted vertices as its origin and the offsets
        // would add up every frame.
        m_ownMesh = mf->mesh;
    }
    return mf;
}

std::shared_ptr<engine::Mesh> UIMesh::Mesh() {
    engine::MeshFilter* mf = MeshFilter();
    return mf ? mf->mesh : nullptr;
}

// Indices 0 to 3 name the corners; any other gives null, which makes the setters do nothing and
// the getter return zero.
const Vector3* UIMesh::corner(int index) const {
    switch (index) {
        case 0: return &_p1;
        case 1: return &_p2;
        case 2: return &_p3;
        case 3: return &_p4;
        default: return nullptr;
    }
}

// Casting const away is sound here because this overload runs only on a non-const object.
Vector3* UIMesh::corner(int index) { return const_cast<Vector3*>(std::as_const(*this).corner(index)); }

void UIMesh::SetPosition(int index, Vector3 pos) {
    if (Vector3* p = corner(index)) *p = pos;
}

void UIMesh::AddPosition(int index, Vector3 pos) {
    if (Vector3* p = corner(index)) *p += pos;
}

// Returns the offset set for the corner, not the vertex stored in the origin list.
Vector3 UIMesh::GetPositionOrigin(int index) const {
    const Vector3* p = corner(index);
    return p ? *p : Vector3{};
}

Vector3 UIMesh::GetPosition(int index) {
    auto mesh = Mesh();
    if (!mesh || index < 0 || static_cast<std::size_t>(index) >= mesh->vertices.size()) return {};
    const Vector3 v = mesh->vertices[static_cast<std::size_t>(index)];
    const Vector3 s = transform().localScale(), w = transform().position(), o = GetPositionOrigin(index);
    return {v.x * s.x + w.x + o.x, v.y * s.y + w.y + o.y, v.z + w.z + o.z};
}

void UIMesh::rebuild() {
    // Fetched before the size check, because this call is what fills the origin lists on first
    // use.
    auto mesh = Mesh();
    if (!mesh || _originVertices.size() < 4) return;
    const Vector3 s = transform().localScale();
    mesh->Clear();
    mesh->vertices.resize(4);
    for (int i = 0; i < 4; ++i) {
        const Vector3 o = *corner(i);
        Vector3 v = _originVertices[static_cast<std::size_t>(i)];
        // The offset is divided by the scale so that it keeps its size once the transform scales
        // the mesh: an offset of 10 at scale 2 moves the vertex by 5, which shows as 10. The z
        // part of the offset is not applied.
        if (s.x != 0) v.x += o.x / s.x;
        if (s.y != 0) v.y += o.y / s.y;
        mesh->vertices[static_cast<std::size_t>(i)] = v;
    }
    mesh->uv = _originUvs;
    // Only triangles over the four corners survive: the rebuilt mesh has no other vertices.
    mesh->triangles.clear();
    // Indices go in threes, and an incomplete group at the end is ignored. From 0, 1, 2, 2, 3, 4
    // the first triangle stays and the second is dropped, as vertex 4 no longer exists.
    for (std::size_t t = 0; t + 2 < _originTriangles.size(); t += 3) {
        const int a = _originTriangles[t], b = _originTriangles[t + 1], c = _originTriangles[t + 2];
        if (a < 0 || a > 3 || b < 0 || b > 3 || c < 0 || c > 3) continue;
        mesh->triangles.insert(mesh->triangles.end(), {a, b, c});
    }
}

}  // namespace rh::widgets
