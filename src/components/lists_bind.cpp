// The list views as scripts see them. The pagers inherit the scroll view's own members (content,
// horizontal, vertical, inertia, ...) from CS.Engine.UI.ScrollRect, IDtoText the text label's.
#include "components/lists_bind.h"

#include "components/page_scroll_rect.h"
#include "components/similar_scroll_rect_y.h"
#include "platform/engine/ui/ui_bind.h"
#include "platform/lua/bind.h"

namespace rh::components {

// Registers the views one after another, each on top of an engine base class. bindComponents calls
// this before it binds ReferenceComponent's members.
void bindLists(lua::State& s) {
    using lua::Class;
    using engine::ui::PointerEventData;
    using List = SimilarScrollRectY;

    // GetItemNum is overloaded in C++, so each static_cast picks one overload: by item object or
    // by string. Both are registered under the same script name. Scrollbar is a property so that
    // an assignment runs setScrollbar, the same setter the object template uses.
    Class<List>(s, "SimilarScrollRectY")
        .base<engine::Component>()
        .constructor<>()
        .fields(List::fields())
        .property("Scrollbar", &List::scrollbar, &List::setScrollbar)
        .method("Init", &List::Init, lua::defaults(std::shared_ptr<engine::GameObject>()))  // Mould optional
        .method("Add", &List::Add)
        .method("LastPointGotoNum", &List::LastPointGotoNum)
        .method("GetItemNum", static_cast<int32_t (List::*)(const engine::GameObject*) const>(&List::GetItemNum))
        .method("GetItemNum", static_cast<int32_t (List::*)(const std::string&) const>(&List::GetItemNum))
        .method("GetNumItemIndex", &List::GetNumItemIndex)
        .method("GetNumItem", &List::GetNumItem)
        .method("OnBeginDrag", &List::OnBeginDrag)
        .method("OnDrag", &List::OnDrag)
        .method("OnEndDrag", &List::OnEndDrag)
        .method("OnPointerDown", &List::OnPointerDown)
        .method("OnPointerClick", &List::OnPointerClick)
        .method("OnPointerUp", &List::OnPointerUp)
        .method("OnValueChangedScrollbar", &List::OnValueChangedScrollbar)
        .method("ClearAllLuaFunction", &List::ClearAllLuaFunction);

    // PageX and PageY go through getter and setter functions, so a script's assignment runs
    // setPageX or setPageY and does not write a member directly. The remaining data members come
    // from PageScrollRect::fields(), which the object template shares.
    Class<PageScrollRect>(s, "PageScrollRect")
        .base<engine::ui::ScrollRect>()
        .constructor<>()
        .property("PageX", &PageScrollRect::PageX, &PageScrollRect::setPageX)
        .property("PageY", &PageScrollRect::PageY, &PageScrollRect::setPageY)
        .fields(PageScrollRect::fields())
        .method("Init", &PageScrollRect::Init)
        .method("InitSize", &PageScrollRect::InitSize)
        .method("AddPageX", &PageScrollRect::AddPageX)
        .method("SubPageX", &PageScrollRect::SubPageX)
        .method("GoPageX", &PageScrollRect::GoPageX)
        .method("AddPageY", &PageScrollRect::AddPageY)
        .method("SubPageY", &PageScrollRect::SubPageY)
        .method("GoPageY", &PageScrollRect::GoPageY)
        .method("OnBeginDrag", &PageScrollRect::OnBeginDrag)
        .method("OnEndDrag", &PageScrollRect::OnEndDrag)
        .method("ClearAllLuaFunction", &PageScrollRect::ClearAllLuaFunction);

    // The event is bound in two steps under one name: bindEvent supplies the operations for an
    // event carrying PointerEventData, and the Class line below adds a constructor so that scripts
    // can create one. Both strings must stay identical, or the constructor would end up on a
    // different class.
    lua::bindEvent<std::shared_ptr<PointerEventData>>(s, "ChildScrollRect.ChildScrollRectEvent");
    Class<ChildScrollRectEvent>(s, "ChildScrollRect.ChildScrollRectEvent").constructor<>();
    Class<ChildScrollRect>(s, "ChildScrollRect")
        .base<engine::ui::ScrollRect>()
        .constructor<>()
        .fields(ChildScrollRect::fields())
        .method("OnBeginDrag", &ChildScrollRect::OnBeginDrag)
        .method("OnDrag", &ChildScrollRect::OnDrag)
        .method("OnEndDrag", &ChildScrollRect::OnEndDrag)
        .method("ClearAllLuaFunction", &ChildScrollRect::ClearAllLuaFunction);

    // Adds only its own fields and a constructor to the text label.
    Class<IDtoText>(s, "IDtoText")
        .base<engine::ui::Text>()
        .constructor<>()
        .fields(IDtoText::fields());
}

}  // namespace rh::components
