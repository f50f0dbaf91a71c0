// Visual helpers scripts use on interface and map objects: graying and dimming object trees, tinting,
// sorting renderers into a canvas's slot, layout refreshes, child and transform setters (VisualUtil, the
// Util statics), and four small components: a pooled touch effect (ClickEffect), a width copier
// (AutoWidth), a child renderer sorted one above its parent's (SpriteText) and an editable four-corner mesh
// (UIMesh).
//
// Graying saves each graphic's material under the instance id of its scene object (one entry per object,
// shared by the graphics on it) and restores it on UnGrayObject. The gray material is loaded once from
// content; calls made before it has loaded each start their own load and gray their object when it
// completes, unless the object was destroyed meanwhile.
//
// Beyond the plain rules: SetParticle remembers each renderer's own base order (a renderer above 100 that
// it never saw counts a base order of 0) and leaves the canvas where it is; a touch effect object that was
// destroyed is dropped from the pool instead of being reused; UIMesh leaves a mesh with fewer than four
// vertices alone and does not divide by a zero scale (that axis takes no offset).
//
// Sections: VisualUtil - ClickEffect - AutoWidth - SpriteText - UIMesh.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/camera.h"
#include "platform/engine/component.h"
#include "platform/engine/fields.h"
#include "platform/engine/game_object.h"
#include "platform/engine/material.h"
#include "platform/engine/math.h"
#include "platform/engine/mesh.h"
#include "platform/engine/op.h"
#include "platform/engine/renderer.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/lua/ref.h"

namespace rh::widgets {

// ------------------------------------------------------------------------------------------ VisualUtil
struct VisualUtil {
    static constexpr const char* kGrayKey = "Assets/Games/CommonRes/Shader/Gray.mat";
    // Starts a load of the content item under a key (the content system's load).
    using Loader = std::function<engine::Op<std::shared_ptr<engine::Object>>(const std::string& key)>;

    // The gray material (nullptr until loaded, or when the last load failed) and the saved materials.
    static std::shared_ptr<engine::Material>& _gray();
    static std::map<int32_t, std::shared_ptr<engine::Material>>& AllGrayObjectMaterial();

    static void GrayObject(engine::GameObject* obj, const Loader& load);
    static void UnGrayObject(engine::GameObject* obj);
    // Calls `lf` (if given) once the gray material is loaded, then releases it.
    static void LoadGrayData(lua::Function lf, const Loader& load);

    static void CutDownColorObject(engine::Transform* tr);
    static void UnCutDownColorObject(engine::Transform* tr);
    static void SetImageColor(engine::ui::Image* img, float r, float g, float b, float a);

    static void SetParticle(engine::ui::Canvas* mainCanvas);
    // The renderers under `trans`, children before their parent.
    static void GetAllRender(engine::Transform* trans, std::vector<engine::Renderer*>& ps);
    // The base order SetParticle remembered for a renderer (0 when none).
    static int rememberedOrder(const engine::Renderer& r);

    static void RefreshContentSizeFitter(engine::Transform* Tra);
    static void DestroyAllChildNodes(engine::Transform* parent);
    static void ShowHideObjchild(engine::Transform* tra, bool IsHide);

    static void SetPosition(engine::Transform* Tra, float x, float y, float z);
    static void SetlocalPosition(engine::Transform* Tra, float x, float y, float z);
    static void SetlocalScale(engine::Transform* Tra, float x, float y, float z);
    static void SetlocalRotation(engine::Transform* Tra, float x, float y, float z);
    static void Setrotation(engine::Transform* Tra, float x, float y, float z);
    // Type 1: about the object's own axes; 0: about the world axes.
    static void SetRotate(engine::Transform* Tra, float x, float y, float z, int Type = 1);
    static void SetsizeDelta(engine::RectTransform* RectTra, float x, float y);
    static void SetanchoredPosition(engine::RectTransform* RectTra, float x, float y);

private:
    static void applyGray(engine::GameObject& obj);
};

// ----------------------------------------------------------------------------------------- ClickEffect
class ClickEffect : public engine::Component {
public:
    const char* typeName() const override { return "ClickEffect"; }
    static constexpr auto fields() {
        using engine::kTemplate;
        return engine::fields(RH_FIELD(ClickEffect, _effect, kTemplate),
                              RH_FIELD(ClickEffect, _effectDuration, kTemplate),
                              RH_FIELD(ClickEffect, _parent, kTemplate), RH_FIELD(ClickEffect, _camera, kTemplate),
                              RH_FIELD(ClickEffect, _z, kTemplate));
    }

    engine::Ref<engine::GameObject> _effect;
    float _effectDuration = 0.5f;
    engine::Ref<engine::Transform> _parent;
    engine::Ref<engine::Camera> _camera;  // unset: the main camera
    float _z = 0;
    std::deque<engine::Ref<engine::GameObject>> _cache;  // idle effects, oldest first

    void PlayEffect(engine::Vector3 pos);
    void Update() override;

private:
    engine::Routine play(engine::Ref<engine::GameObject> fx);
};

// ------------------------------------------------------------------------------------------- AutoWidth
class AutoWidth : public engine::Component {
public:
    const char* typeName() const override { return "AutoWidth"; }
    static constexpr auto fields() { return engine::fields(RH_FIELD(AutoWidth, _parent, engine::kTemplate)); }
    engine::Ref<engine::RectTransform> _parent;
    void Awake() override;
};

// ------------------------------------------------------------------------------------------ SpriteText
class SpriteText : public engine::Component {
public:
    const char* typeName() const override { return "SpriteText"; }
    void Start() override;
};

// ---------------------------------------------------------------------------------------------- UIMesh
class UIMesh : public engine::Component {
public:
    const char* typeName() const override { return "UIMesh"; }
    static constexpr auto fields() {
        using engine::kTemplate;
        return engine::fields(RH_FIELD(UIMesh, _p1, kTemplate), RH_FIELD(UIMesh, _p2, kTemplate),
                              RH_FIELD(UIMesh, _p3, kTemplate), RH_FIELD(UIMesh, _p4, kTemplate));
    }

    engine::Vector3 _p1, _p2, _p3, _p4;
    std::vector<engine::Vector3> _originVertices;
    std::vector<engine::Vector2> _originUvs;
    std::vector<int> _originTriangles;

    // The mesh holder on this object, found on first use (which copies the mesh), and its mesh.
    engine::MeshFilter* MeshFilter();
    std::shared_ptr<engine::Mesh> Mesh();

    void SetPosition(int index, engine::Vector3 pos);
    void AddPosition(int index, engine::Vector3 pos);
    engine::Vector3 GetPositionOrigin(int index) const;
    engine::Vector3 GetPosition(int index);

    // Rebuilds the mesh from the origin and the corner offsets; Update does it every frame.
    void rebuild();
    void Update() override { rebuild(); }

private:
    const engine::Vector3* corner(int index) const;
    engine::Vector3* corner(int index);
    engine::Ref<engine::MeshFilter> m_meshFilter;
    std::weak_ptr<engine::Mesh> m_ownMesh;  // the copy this component edits
};

}  // namespace rh::widgets
