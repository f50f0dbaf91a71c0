-- Three SlotRoll reels that spin every few seconds of game time and stop on a line the script chooses;
-- the win counts up on the Hud's counter and the balance is shown abbreviated.
--
-- Filling: a reel's cells are filled with random symbols while it spins (fill number 0 or, at start,
-- the cell's number); during the stop the recycled cells are numbered -1, -2, ... and -2 is the one that
-- comes to rest on the middle row (-1 below it, -3 above), so the chosen symbol goes there.
local Paytable = require("Assets/Games/SuperRes/Lua/Paytable.lua")

local Reels = {}
Reels.__index = Reels

local PAYLINE = -2

local function cellLabel(tr) return tr.gameObject:GetComponent(CS.Engine.UI.Text) end

function Reels.new(symbols, rules, spinSeconds, uiRoot)
    local self = setmetatable({ symbols = symbols, rules = rules, every = spinSeconds * 4, elapsed = 0,
        seed = 12345, spins = 0, credits = 100, reels = {}, line = {}, stopped = 0 }, Reels)
    local root = uiRoot.transform
    self.win = root:Find("Hud/Win").gameObject:GetComponent(CS.NumberAnimation)
    self.balance = root:Find("Hud/Balance").gameObject:GetComponent(CS.Engine.UI.Text)
    for i = 1, 3 do
        local go = root:Find("Reels/Reel" .. i).gameObject
        local roll = go:GetComponent(CS.SlotRoll)
        -- Five cells of 200 fill a view of 600 with one to spare at each end.
        for c = 0, 4 do
            local cell = CS.Engine.GameObject("cell" .. c, CS.Engine.RectTransform, CS.Engine.UI.Text)
            cell.transform:SetParent(go.transform, false)
            cell.transform.sizeDelta = CS.Engine.Vector2(200, 200)
            local label = cellLabel(cell.transform)
            label.fontSize, label.alignment, label.color = 44, 4, CS.Engine.Color(0.25, 0.1, 0.35, 1)
            roll.ScrollItem:Add(cell.transform)
        end
        roll:Init(function(tr, n) self:fill(i, tr, n) end)
        self.reels[i] = { roll = roll, go = go }
    end
    self.win:SetCurrentNumber(0)
    CS.Util.TextConvertNum(self.balance, tostring(self.credits), true)
    return self
end

-- A small deterministic generator, so that every run of the demo shows the same spins.
function Reels:next()
    self.seed = (self.seed * 1103515245 + 12345) % 2147483648
    return self.seed
end

function Reels:randomSymbol() return self.symbols[self:next() % #self.symbols + 1] end

function Reels:fill(reel, tr, n)
    local label = cellLabel(tr)
    if not label then return end
    if n == PAYLINE then
        label.text = self.line[reel]
    else
        label.text = self:randomSymbol()
    end
end

-- The symbol shown on the middle row of a reel at rest.
function Reels:shown(reel)
    local items = self.reels[reel].roll.ScrollItem
    for c = 0, items.Count - 1 do
        local tr = items[c]
        if math.abs(tr.localPosition.y) < 1 then return cellLabel(tr).text end
    end
    return "?"
end

function Reels:spin()
    for i = 1, 3 do self.line[i] = self:randomSymbol() end
    self.stopped = 0
    self.spins = self.spins + 1
    self.credits = self.credits - 1
    CS.Util.TextConvertNum(self.balance, tostring(self.credits), true)
    for i = 1, 3 do self.reels[i].roll:StartRoll(nil) end
end

function Reels:stop(i)
    self.reels[i].roll:EndRoll(function()
        self.stopped = self.stopped + 1
        if self.stopped == 3 then self:settled() end
    end)
end

function Reels:settled()
    local shown = { self:shown(1), self:shown(2), self:shown(3) }
    local win = Paytable.payout(self.rules, shown)
    self.credits = self.credits + win
    self.win:SetTargetNumber(win)
    CS.Util.TextConvertNum(self.balance, tostring(self.credits), true)
    print(string.format("spin %d: %s | win %d | credits %d", self.spins, table.concat(shown, " "), win, self.credits))
    if self.onSettled then self.onSettled(win) end
end

-- Starts the next spin in the next update; from the first call on, spins wait for it instead of the interval.
function Reels:spinNow()
    self.driven, self.requested = true, true
end

-- Every `every` seconds a spin starts; the reels stop one after another from half a second on.
function Reels:update(dt)
    local before = self.elapsed
    self.elapsed = self.elapsed + dt
    local due
    if self.driven then due = self.requested else due = self.elapsed >= self.every end
    if due then
        self.elapsed = self.driven and dt or self.elapsed - self.every
        self.requested = false
        before = 0
        self:spin()
    end
    for i = 1, 3 do
        local at = 0.5 + 0.2 * (i - 1)
        if self.spins > 0 and before < at and self.elapsed >= at then self:stop(i) end
    end
end

return Reels
