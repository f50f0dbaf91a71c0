// The visual helpers as scripts see them: Util's statics of this family, ClickEffect, AutoWidth, SpriteText
// and UIMesh. The gray material loads through the content system of the environment's Main.
#include <lua.hpp>

#include "platform/content/content_system.h"
#include "platform/lua/bind.h"
#include "script/main.h"
#include "script/util.h"
#include "widgets/visual_helpers.h"
#include "widgets/widgets_bind.h"

namespace rh::widgets {

namespace {

using ObjectOp = engine::Op<std::shared_ptr<engine::Object>>;

// Loads through the content system of the script environment's Main, as it is when the load starts.
VisualUtil::Loader contentLoader(lua_State* L) {
    // A counted-on reference instead of a raw pointer, because the returned loader keeps it and
    // may run after this function has returned. It stays empty when the global Main is nil or
    // holds something else.
    engine::Ref<script::Main> main;
    lua_getglobal(L, "Main");
    // The type check comes first, so a nil or foreign global leaves the reference empty instead of
    // reaching the conversion.
    if (lua::Conv<script::Main*>::accepts(L, -1))
        if (script::Main* m = lua::Conv<script::Main*>::get(L, -1, 0)) main = m->ref();
    // lua_getglobal pushes one value even when the global is unset (nil), so this single pop
    // balances the stack on both paths.
    lua_pop(L, 1);
    return [main](const std::string& key) {
        script::Main* m = main.get();
        // An empty reference or a Main without a content system gives a failed operation, not an
        // exception, so callers handle it like any other load that fails.
        if (!m || !m->content) return ObjectOp::Failed("no content system");
        return m->content->loadAsset(key, content::ResourceType::Material);
    };
}

// GetAllRender(trans, ps): appends to the script's table.
void getAllRender(engine::Transform* trans, lua::Table ps, lua::Args a) {
    lua_State* L = a.L;
    // Checked before anything is pushed, so the throw leaves the stack as it was; 2 is the table's
    // position in the script call.
    if (!ps.valid()) throw lua::ArgError(2, "table expected");
    std::vector<engine::Renderer*> found;
    VisualUtil::GetAllRender(trans, found);
    lua::Conv<lua::Table>::push(L, ps);
    // Appending starts after the raw length, ignoring any __len: with 3 entries present, two found
    // renderers go to indices 4 and 5, and an empty table starts at 1. The table should have no
    // gaps, since Lua's length is not unique for one with holes.
    auto n = static_cast<lua_Integer>(lua_rawlen(L, -1));
    for (engine::Renderer* r : found) {
        lua::Conv<engine::Renderer*>::push(L, r);
        // The renderer just pushed is on top, so the table sits at -2. The call pops the renderer,
        // which puts the table back on top for the next round.
        lua_rawseti(L, -2, ++n);
    }
    lua_pop(L, 1);
}

}  // namespace

void bindVisualHelpers(lua::State& s) {
    // GrayObject and LoadGrayData go through lambdas that build a loader on each call, so Main is
    // looked up anew every time. LoadGrayData is registered twice, and the form without a callback
    // passes an empty function. SetRotate's default of 1 is repeated here because a function
    // pointer does not carry C++ default arguments; keep it equal to the header's.
    lua::Class<script::Util>(s, "Util")
        .staticMethod("GrayObject",
                      [](engine::GameObject* obj, lua::Args a) { VisualUtil::GrayObject(obj, contentLoader(a.L)); })
        .staticMethod("UnGrayObject", &VisualUtil::UnGrayObject)
        .staticMethod("LoadGrayData",
                      [](lua::Function lf, lua::Args a) { VisualUtil::LoadGrayData(std::move(lf), contentLoader(a.L)); })
        .staticMethod("LoadGrayData", [](lua::Args a) { VisualUtil::LoadGrayData({}, contentLoader(a.L)); })
        .staticMethod("CutDownColorObject", &VisualUtil::CutDownColorObject)
        .staticMethod("UnCutDownColorObject", &VisualUtil::UnCutDownColorObject)
        .staticMethod("SetImageColor", &VisualUtil::SetImageColor)
        .staticMethod("SetParticle", &VisualUtil::SetParticle)
        .staticMethod("GetAllRender", getAllRender)
        .staticMethod("RefreshContentSizeFitter", &VisualUtil::RefreshContentSizeFitter)
        .staticMethod("DestroyAllChildNodes", &VisualUtil::DestroyAllChildNodes)
        .staticMethod("ShowHideObjchild", &VisualUtil::ShowHideObjchild)
        .staticMethod("SetPosition", &VisualUtil::SetPosition)
        .staticMethod("SetlocalPosition", &VisualUtil::SetlocalPosition)
        .staticMethod("SetlocalScale", &VisualUtil::SetlocalScale)
        .staticMethod("SetlocalRotation", &VisualUtil::SetlocalRotation)
        .staticMethod("Setrotation", &VisualUtil::Setrotation)
        .staticMethod("SetRotate", &VisualUtil::SetRotate, lua::defaults(1))
        .staticMethod("SetsizeDelta", &VisualUtil::SetsizeDelta)
        .staticMethod("SetanchoredPosition", &VisualUtil::SetanchoredPosition);
    lua::Class<ClickEffect>(s, "ClickEffect")
        .base<engine::Component>()
        .constructor<>()
        .method("PlayEffect", &ClickEffect::PlayEffect);
    lua::Class<AutoWidth>(s, "AutoWidth").base<engine::Component>().constructor<>();
    lua::Class<SpriteText>(s, "SpriteText").base<engine::Component>().constructor<>();
    // MeshFilter and Mesh are bound as properties but run methods, so a script's first read can
    // trigger the mesh copy.
    lua::Class<UIMesh>(s, "UIMesh")
        .base<engine::Component>()
        .constructor<>()
        .method("SetPosition", &UIMesh::SetPosition)
        .method("AddPosition", &UIMesh::AddPosition)
        .method("GetPositionOrigin", &UIMesh::GetPositionOrigin)
        .method("GetPosition", &UIMesh::GetPosition)
        .readonly("MeshFilter", &UIMesh::MeshFilter)
        .readonly("Mesh", &UIMesh::Mesh);
}

}  // namespace rh::widgets
