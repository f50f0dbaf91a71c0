-- A screen built by a script: a button bound through a ReferenceComponent, a draggable LuaBehaviour
-- panel, and a timer. The pointer is driven by injected input, so the real event system delivers the
-- click and the drag. Run with: reelhost exec demo/ui_example.lua --frames 40
local E = CS.Engine

local screen = E.GameObject("Screen", E.RectTransform)
screen.transform:SetParent(Main.Canvas.transform, false)
local refs = screen:AddComponent(CS.ReferenceComponent)

local function rect(name, parent, x, y, w, h)
    local go = E.GameObject(name, E.RectTransform)
    go.transform:SetParent(parent, false)
    go.transform.sizeDelta = E.Vector2(w, h)
    go.transform.anchoredPosition = E.Vector2(x, y)
    return go
end

-- A button at the canvas centre.
local buttonGo = rect("Spin", screen.transform, 0, 0, 200, 80)
buttonGo:AddComponent(E.UI.Image)
local button = buttonGo:AddComponent(E.UI.Button)
local clicks = 0
refs:AddEvent(button, function() clicks = clicks + 1 print("button clicked " .. clicks) end)

-- A panel to drag, 300 px to the right.
local panelGo = rect("Panel", screen.transform, 300, 0, 160, 160)
panelGo:AddComponent(E.UI.Image)
local panel = panelGo:AddComponent(CS.LuaBehaviour)
panel:AddOnBeginDrag(function(data, localPoint, inside)
    print(string.format("drag begins at (%.0f, %.0f), inside %s", localPoint.x, localPoint.y, tostring(inside)))
end)
panel:AddOnEndDrag(function(data, localPoint, inside)
    print(string.format("drag ends at (%.0f, %.0f), inside %s", localPoint.x, localPoint.y, tostring(inside)))
end)

-- A timer firing three times, every 0.1 s of game time.
Timer:AddTimerEvent(0.1, function(id) print("tick") end, function(id) print("timer done") end, 3)

-- The pointer script, one step per frame, in screen pixels (the canvas spans the screen).
local w, h = E.Screen.width, E.Screen.height
local cx, cy = w / 2, h / 2
local steps = {
    { cx, cy, true }, { cx, cy, false },                          -- click the button
    { cx + 300, cy, true }, { cx + 330, cy, true }, { cx + 380, cy, true },
    { cx + 600, cy, true }, { cx + 600, cy, false },              -- drag the panel out of itself
}
local frame = 0
Main:AddUpdate(function()
    frame = frame + 1
    local s = steps[frame]
    if s then E.Input.InjectPointer(s[1], s[2], s[3]) end
    if frame == 30 then
        refs:ClearAllLuaFunction()
        print("screen released; clicks " .. clicks)
    end
end)
