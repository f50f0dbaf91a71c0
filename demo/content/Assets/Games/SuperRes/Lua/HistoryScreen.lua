-- The spin history on a SimilarScrollRectY: one row per spin, appended as spins are played, newest at
-- the bottom (the list scrolls to it when it was showing the end). The list copies its row mould, an
-- empty rectangle; a row's panel, labels and symbol images are made the first time it is filled.
local Game = require("Assets/Games/SuperRes/Lua/Game.lua")

local HistoryScreen = {}

local function child(parent, name, x, width, height, component)
    local go = CS.Engine.GameObject(name, CS.Engine.RectTransform, component)
    go.transform:SetParent(parent, false)
    go.transform.anchoredPosition = CS.Engine.Vector2(x, 0)
    go.transform.sizeDelta = CS.Engine.Vector2(width, height)
    local c = go:GetComponent(component)
    c.raycastTarget = false
    return c
end

local function label(parent, name, x, width, alignment, color)
    local t = child(parent, name, x, width, 60, CS.Engine.UI.Text)
    t.fontSize, t.alignment, t.color = 26, alignment, color
    return t
end

-- The parts of one row, made once per pooled item.
local function buildRow(tr, panel)
    local bg = child(tr, "Panel", 0, 620, 84, CS.Engine.UI.Image)
    bg.sprite, bg.type, bg.color = panel, CS.Engine.UI.Image.Type.Sliced, CS.Engine.Color(0.2, 0.08, 0.3, 0.95)
    local row = { num = label(tr, "Num", -255, 90, 4, CS.Engine.Color(0.85, 0.75, 1, 1)), symbols = {},
        win = label(tr, "Win", 210, 180, 5, CS.Engine.Color(1, 0.82, 0.25, 1)) }
    for i = 1, 5 do row.symbols[i] = child(tr, "S" .. i, -170 + 62 * i - 62, 56, 56, CS.Engine.UI.Image) end
    return row
end

function HistoryScreen.new(atlas, panel, root)
    local self = { entries = {}, root = root, rows = {} }
    self.list = root:Find("List").gameObject:GetComponent(CS.SimilarScrollRectY)
    self.empty = root:Find("Empty").gameObject
    local function fill(item, index)
        local e = self.entries[index + 1]
        if not e then return end
        local row = self.rows[item.name]
        if not row then
            row = buildRow(item.transform, panel)
            self.rows[item.name] = row
        end
        row.num.text = "#" .. e.spin
        for i = 1, 5 do row.symbols[i].sprite = atlas:GetSprite(e.line[i]) end
        row.win.text = e.win > 0 and ("+" .. e.win) or ("-" .. e.bet)
    end
    self.list:Init(fill, 0)
    self.pool = self.list.ScrollItem.Count
    Game.onSpin(function(result, line)
        self.entries[#self.entries + 1] = { spin = result.spin, line = line, win = result.win or 0, bet = result.bet }
        self.empty:SetActive(false)
        -- Until the pool is full the list is rebuilt with the new count; after that entries are appended.
        if #self.entries <= self.pool then
            self.list:Init(fill, #self.entries)
        else
            self.list:Add(1)
        end
    end)
    return self
end

return HistoryScreen
