-- Five SlotRoll reels with three visible rows, showing symbol sprites. A spin starts every reel at once;
-- when the server's answer is in, the reels stop one after another on the server's five stops.
--
-- Filling: a reel's cells are filled with random symbols while it spins (fill number 0 or, at start,
-- the cell's number); during the stop the recycled cells are numbered -1, -2, ... and -2 is the one that
-- comes to rest on the middle row (-1 below it, -3 above), so the server's symbol goes there.
local Reels = {}
Reels.__index = Reels

local REELS = 5
local CELL = 120
local PAYLINE = -2

local function image(tr) return tr.gameObject:GetComponent(CS.Engine.UI.Image) end

-- `atlas` holds one sprite per symbol name.
function Reels.new(symbols, atlas, reelsRoot, spinSeconds, stagger)
    local self = setmetatable({ symbols = symbols, atlas = atlas, spinSeconds = spinSeconds, stagger = stagger,
        seed = 12345, reels = {}, cells = {}, line = nil, spinning = false, elapsed = 0, stopped = 0 }, Reels)
    for i = 1, REELS do
        local go = reelsRoot:Find("Reel" .. i).gameObject
        local roll = go:GetComponent(CS.SlotRoll)
        self.cells[i] = {}
        -- Five cells fill a view of three with one to spare at each end.
        for c = 0, 4 do
            local cell = CS.Engine.GameObject("cell" .. c, CS.Engine.RectTransform, CS.Engine.UI.Image)
            cell.transform:SetParent(go.transform, false)
            cell.transform.sizeDelta = CS.Engine.Vector2(CELL, CELL)
            image(cell.transform).raycastTarget = false
            roll.ScrollItem:Add(cell.transform)
        end
        roll:Init(function(tr, n) self:fill(i, tr, n) end)
        self.reels[i] = { roll = roll, go = go }
    end
    return self
end

-- The look of the reels between spins: a small deterministic generator, so every run looks the same.
function Reels:next()
    self.seed = (self.seed * 1103515245 + 12345) % 2147483648
    return self.seed
end

function Reels:show(reel, tr, symbol)
    self.cells[reel][tr.gameObject.name] = symbol
    image(tr).sprite = self.atlas:GetSprite(symbol)
end

function Reels:fill(reel, tr, n)
    if n == PAYLINE and self.line then
        self:show(reel, tr, self.line[reel])
    else
        self:show(reel, tr, self.symbols[self:next() % #self.symbols + 1])
    end
end

-- The symbol at rest on the middle row of a reel.
function Reels:shown(reel)
    local items = self.reels[reel].roll.ScrollItem
    for c = 0, items.Count - 1 do
        local tr = items[c]
        if math.abs(tr.localPosition.y) < 1 then return self.cells[reel][tr.gameObject.name] end
    end
    return "?"
end

function Reels:shownLine()
    local shown = {}
    for i = 1, REELS do shown[i] = self:shown(i) end
    return shown
end

function Reels:start()
    self.spinning, self.line, self.elapsed, self.stopped, self.stopAt, self.issued = true, nil, 0, 0, nil, {}
    for i = 1, REELS do self.reels[i].roll:StartRoll(nil) end
end

-- Stops on `line` (five symbol names) once the reels have spun their minimum time; done() when all rest.
function Reels:stopOn(line, done)
    self.line, self.done = line, done
    self.stopAt = math.max(self.elapsed, self.spinSeconds)
end

function Reels:update(dt)
    if not self.spinning then return end
    self.elapsed = self.elapsed + dt
    if not self.stopAt then return end
    for i = 1, REELS do
        if not self.issued[i] and self.elapsed >= self.stopAt + self.stagger * (i - 1) then
            self.issued[i] = true
            self.reels[i].roll:EndRoll(function()
                self.stopped = self.stopped + 1
                if self.stopped == REELS then
                    self.spinning = false
                    self.done()
                end
            end)
        end
    end
end

return Reels
