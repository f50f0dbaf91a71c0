-- The scratch card: the server deals a prize (Session.reward "scratch"), which is put under a foil
-- cover; scratching (the ScratchCard effect on the cover) past its threshold reveals it. One card is
-- dealt per five spins; "REVEAL ALL" clears the foil at once.
local Game = require("Assets/Games/SuperRes/Lua/Game.lua")
local Session = require("Assets/Games/SuperRes/Lua/Session.lua")

local ScratchScreen = {}
ScratchScreen.__index = ScratchScreen

function ScratchScreen.new(root)
    local self = setmetatable({ root = root, state = "none" }, ScratchScreen)
    self.amount = Game.text(root, "Card/Prize/Amount")
    self.status = Game.text(root, "Status")
    self.card = root:Find("Card/Cover").gameObject:AddComponent(CS.Engine.UI.ScratchCard)
    self.card.brushRadius = 26
    self.card.threshold = 0.55
    self.card.onThreshold:AddListener(function(share) self:revealed(share) end)
    Game.onClick(root:Find("Reveal"), function() if self.state == "dealt" then self.card:Clear() end end)
    return self
end

function ScratchScreen:deal()
    if self.state == "dealing" or self.state == "dealt" then return end
    self.state = "dealing"
    Session.reward("scratch", function(result)
        if not result then
            self.state = "none"
            self.status.text = "No connection"
            return
        end
        local amount = result.amount or 0
        self.card:Reset()
        if amount > 0 then
            self.state, self.prize = "dealt", amount
            self.amount.text = "+" .. amount
            self.card.interactable = true
            self.status.text = "Scratch the foil!"
            print(string.format("scratch: card dealt (%d coins under the foil)", amount))
        else
            self.state = "none"
            self.card.interactable = false
            self.amount.text = ""
            self.status.text = "Play five spins for the next card"
        end
    end)
end

function ScratchScreen:revealed(share)
    if self.state ~= "dealt" then return end
    self.state = "none"
    self.card:Clear()
    self.card.interactable = false
    self.status.text = string.format("You won %d coins!", self.prize)
    Session.reward("balance", function(r) if r then Game.setBalance(r) end end)
    Game.coinSound()
    print(string.format("scratch: %d%% scratched, prize %d", math.floor(share * 100 + 0.5), self.prize))
    CS.SDKUtil.AppFlyerEvent("scratch_prize", "amount," .. self.prize)
end

-- Each time the screen opens a card is asked for, unless one is waiting to be scratched.
function ScratchScreen:shown() self:deal() end

return ScratchScreen
