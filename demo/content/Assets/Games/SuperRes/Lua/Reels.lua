-- Three reels that stop on a new line every few seconds of game time.
local Paytable = require("Assets/Games/SuperRes/Lua/Paytable.lua")

local Reels = {}
Reels.__index = Reels

function Reels.new(symbols, rules, spinSeconds)
    return setmetatable({ symbols = symbols, rules = rules, every = spinSeconds * 4, elapsed = 0,
        seed = 12345, spins = 0, credits = 100 }, Reels)
end

-- A small deterministic generator, so that every run of the demo shows the same spins.
function Reels:next()
    self.seed = (self.seed * 1103515245 + 12345) % 2147483648
    return self.seed
end

function Reels:spin()
    local line = {}
    for i = 1, 3 do line[i] = self.symbols[self:next() % #self.symbols + 1] end
    local win = Paytable.payout(self.rules, line)
    self.spins = self.spins + 1
    self.credits = self.credits - 1 + win
    print(string.format("spin %d: %s | win %d | credits %d", self.spins, table.concat(line, " "), win, self.credits))
end

function Reels:update(dt)
    self.elapsed = self.elapsed + dt
    if self.elapsed >= self.every then
        self.elapsed = self.elapsed - self.every
        self:spin()
    end
end

return Reels
