/*
 * Gives scripts a userdata over a host vector whose element type is hidden behind a ListOps table.
 * pushListBox creates the box and adoptList may then tie it to an engine object. Script access
 * arrives through the metatable that installLists stores in the registry, so installLists has to
 * run before the first push. The handlers go through checkList, which throws BindError once the
 * owning object is gone, and then call the ops.
 */
#include "platform/lua/list.h"

#include <lua.hpp>

#include "platform/lua/class.h"
#include "platform/lua/trampoline.h"

namespace rh::lua::detail {

namespace {
// Only the address matters: it is the registry key of the shared metatable.
char kListMeta;

ListBox* checkList(lua_State* L) {
    ListBox* lb = toListBox(L, 1);
    if (!lb) throw BindError("List expected");
    // ownerObj is a raw pointer, so the two ownership tests come first: destroyed() is called only
    // while the strong or the scene reference still holds the object. A list without an owner
    // skips all this.
    if (lb->ownerObj && ((!lb->owner && lb->sceneOwner.expired()) || lb->ownerObj->destroyed()))
        throw BindError("attempt to use a list of a destroyed " + lb->ownerClass->name);
    return lb;
}

size_t indexArg(lua_State* L, ListBox* lb, int i) {
    // A float with an integral value (2.0, or i / 2 in a loop) indexes like the integer it equals.
    int isInt = 0;
    // The type test keeps lua_tointegerx from converting numeric strings, so list["1"] = v throws.
    lua_Integer k = lua_type(L, i) == LUA_TNUMBER ? lua_tointegerx(L, i, &isInt) : 0;
    if (!isInt) throw BindError("list index must be an integer");
    size_t n = lb->ops->size(lb->vec.get());
    // With Count 3, indices 0 to 2 pass while 3 and -1 throw. Writing at Count therefore does not
    // append; an empty list rejects every index.
    if (k < 0 || static_cast<size_t>(k) >= n) {
        throw BindError("list index " + std::to_string(k) + " out of range (Count " + std::to_string(n) + ")");
    }
    return static_cast<size_t>(k);
}

int listAdd(lua_State* L) {
    ListBox* lb = checkList(L);
    if (!lb->ops->accepts(L, 2)) throw BindError("List.Add: element of the wrong type");
    lb->ops->add(L, lb->vec.get(), 2);
    return 0;
}

int listClear(lua_State* L) {
    ListBox* lb = checkList(L);
    lb->ops->clear(lb->vec.get());
    return 0;
}

int listIndex(lua_State* L) {
    ListBox* lb = checkList(L);
    if (lua_type(L, 2) == LUA_TSTRING) {
        std::string_view k = lua_tostring(L, 2);
        if (k == "Count" || k == "Length") {
            lua_pushinteger(L, static_cast<lua_Integer>(lb->ops->size(lb->vec.get())));
        } else if (k == "Add") {
            lua_pushcfunction(L, trampoline<listAdd>);  // they throw: never without the trampoline
        } else if (k == "Clear") {
            lua_pushcfunction(L, trampoline<listClear>);
        } else {
            lua_pushnil(L);
        }
        return 1;
    }
    lb->ops->get(L, lb->vec.get(), indexArg(L, lb, 2));
    return 1;
}

int listNewindex(lua_State* L) {
    ListBox* lb = checkList(L);
    size_t i = indexArg(L, lb, 2);
    if (!lb->ops->accepts(L, 3)) throw BindError("list element of the wrong type");
    lb->ops->set(L, lb->vec.get(), i, 3);
    return 0;
}

int listLen(lua_State* L) {
    ListBox* lb = checkList(L);
    lua_pushinteger(L, static_cast<lua_Integer>(lb->ops->size(lb->vec.get())));
    return 1;
}

// Idempotent, like the boxes' __gc: a hand-called __gc leaves a dead list, not a double free.
int listGc(lua_State* L) {
    if (ListBox* lb = toListBox(L, 1)) {
        lb->~ListBox();
        // With the magic cleared, toListBox returns null for this userdata from here on.
        lb->magic = 0;
    }
    return 0;
}

}  // namespace

ListBox* toListBox(lua_State* L, int index) {
    // The size is compared before the magic is read, because another userdata may be too small to
    // hold one.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != sizeof(ListBox)) return nullptr;
    ListBox* lb = static_cast<ListBox*>(lua_touserdata(L, index));
    return lb->magic == kListMagic ? lb : nullptr;
}

void pushListBox(lua_State* L, const ListOps* ops, std::shared_ptr<void> vec) {
    void* mem = lua_newuserdatauv(L, sizeof(ListBox), 0);
    new (mem) ListBox{kListMagic, ops, std::move(vec), nullptr, {}, nullptr, nullptr};
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kListMeta);
    lua_setmetatable(L, -2);
}

void adoptList(lua_State* L, const Box* owner) {
    if (!owner->obj) return;
    ListBox* lb = toListBox(L, -1);
    // The first owner stays; a later call changes nothing.
    if (!lb || lb->ownerObj) return;
    lb->owner = owner->strong;
    lb->sceneOwner = owner->scene;
    lb->ownerObj = owner->obj;
    lb->ownerClass = owner->cls;
}

void installLists(lua_State* L) {
    lua_newtable(L);
    lua_pushcfunction(L, trampoline<listIndex>);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, trampoline<listNewindex>);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, trampoline<listLen>);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, listGc);
    lua_setfield(L, -2, "__gc");
    lua_pushstring(L, "List");
    lua_setfield(L, -2, "__name");
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kListMeta);
}

}  // namespace rh::lua::detail
