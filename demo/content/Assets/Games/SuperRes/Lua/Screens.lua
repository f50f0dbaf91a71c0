-- The screens under UIRoot/Screen and the navigation bar that switches between them. A screen's
-- controller may have shown() and hidden(), called each time the screen opens and closes.
local Game = require("Assets/Games/SuperRes/Lua/Game.lua")

local Screens = { list = {}, current = nil }

local ACTIVE = { 0.95, 0.6, 0.15 }
local IDLE = { 0.4, 0.22, 0.6 }

function Screens.add(name, root, navButton, controller)
    Screens.list[name] = { root = root, nav = navButton, controller = controller }
    Game.onClick(navButton, function() Screens.show(name) end)
end

function Screens.show(name)
    local target = Screens.list[name]
    if not target or Screens.current == name then return end
    local previous = Screens.list[Screens.current]
    if previous and previous.controller and previous.controller.hidden then previous.controller:hidden() end
    for n, s in pairs(Screens.list) do
        s.root.gameObject:SetActive(n == name)
        local c = n == name and ACTIVE or IDLE
        s.nav.gameObject:GetComponent(CS.Engine.UI.Image).color = CS.Engine.Color(c[1], c[2], c[3], 1)
    end
    Screens.current = name
    print("screen: " .. name)
    CS.SDKUtil.AppFlyerEvent("screen", "name," .. name)
    if target.controller and target.controller.shown then target.controller:shown() end
end

return Screens
