-- The slot screen: five reels, the bet selector, the spin button, autoplay, the win counter, the win
-- banner on an Animator and the mascot. A spin asks the server (Session.spin); the reels stop on the
-- stops it sent, and the win and balance shown are the server's.
local Game = require("Assets/Games/SuperRes/Lua/Game.lua")
local Reels = require("Assets/Games/SuperRes/Lua/Reels.lua")
local Session = require("Assets/Games/SuperRes/Lua/Session.lua")
local Mascot = require("Assets/Games/SuperRes/Lua/Mascot.lua")

local Slots = {}
Slots.__index = Slots

local function lineText(symbols) return table.concat(symbols, " ") end

function Slots.new(cfg, atlas, root)
    local self = setmetatable({ cfg = cfg, root = root, symbols = cfg.reels.symbols, bets = cfg.reels.bets,
        autoplay = os.getenv("REELHOST_AUTOPLAY") == "1", spinning = false }, Slots)
    self.betIndex = 1
    for i, b in ipairs(self.bets) do if b == cfg.reels.bet then self.betIndex = i end end
    self.reels = Reels.new(self.symbols, atlas, root:Find("ReelFrame"), cfg.reels.spinSeconds, cfg.reels.stopStagger)
    self.win = root:Find("WinPanel/Win").gameObject:GetComponent(CS.NumberAnimation)
    self.win:SetCurrentNumber(0)
    self.betText = Game.text(root, "BetPanel/Bet")
    self.bubble = Game.text(root, "Bubble/Text")
    self.autoText = Game.text(root, "AutoButton/Label")
    self.banner = root:Find("WinBanner")
    self.bannerText = Game.text(root, "WinBanner/Text")
    self.animator = self.banner.gameObject:GetComponent(CS.Engine.Animator)

    Game.onClick(root:Find("SpinButton"), function() self:spin() end)
    Game.onClick(root:Find("BetPanel/Minus"), function() self:changeBet(-1) end)
    Game.onClick(root:Find("BetPanel/Plus"), function() self:changeBet(1) end)
    Game.onClick(root:Find("AutoButton"), function() self:setAutoplay(not self.autoplay) end)
    self:changeBet(0)
    self:setAutoplay(self.autoplay)
    self.mascot = Mascot.new(root:Find("Mascot"))
    return self
end

function Slots:say(text) self.bubble.text = text end

function Slots:changeBet(step)
    if self.spinning then return end
    self.betIndex = math.max(1, math.min(#self.bets, self.betIndex + step))
    self.betText.text = tostring(self.bets[self.betIndex])
end

function Slots:setAutoplay(on)
    self.autoplay = on
    self.autoText.text = on and "AUTO: ON" or "AUTO: OFF"
    if on and not self.spinning and Session.connected() then self:spin() end
end

-- Called after each login: autoplay starts with a wave of the mascot.
function Slots:loggedIn()
    self:say("Welcome! Press SPIN")
    if self.autoplay and not self.spinning then
        self.mascot:react("wave", function() if self.autoplay then self:spin() end end)
    end
end

function Slots:spin()
    if self.spinning then return end
    local bet = self.bets[self.betIndex]
    if bet > Game.balance and Game.balance > 0 then
        self:say("Not enough coins: lower the bet or watch an ad")
        return
    end
    self.spinning = true
    self.win:SetCurrentNumber(0)
    self:say("Good luck!")
    self.reels:start()
    Session.spin(bet, function(result) self:answered(result) end)
end

function Slots:answered(result)
    if result == nil or (result.error or "") ~= "" then
        local why = result and result.error or "no connection"
        print(string.format("spin refused: %s", why))
        self:say("Spin refused: " .. why)
        -- the reels come to rest on what they show; nothing was played
        self.reels:stopOn(nil, function() self.spinning = false end)
        if result then Game.setBalance(result) end
        return
    end
    local line = {}
    for i, s in ipairs(result.stops) do line[i] = self.symbols[s + 1] or "?" end
    self.reels:stopOn(line, function() self:settled(result, line) end)
end

function Slots:settled(result, line)
    self.spinning = false
    local win = result.win or 0
    local shown = self.reels:shownLine()
    Game.setBalance(result)
    print(string.format("spin %d: server %s | shown %s | bet %d | win %d | balance %d", result.spin, lineText(line),
        lineText(shown), result.bet, win, result.balance or 0))
    if lineText(shown) ~= lineText(line) then print("spin " .. result.spin .. ": the reels do not show the server's stops") end
    CS.SDKUtil.AppFlyerEvent("spin", string.format("bet,%d|win,%d|balance,%d", result.bet, win, result.balance or 0))
    Game.spun(result, line)
    local andThen = function() if self.autoplay then self:spin() end end
    if win > 0 then
        self.win:SetTargetNumber(win)
        self.bannerText.text = win >= 10 * result.bet and "BIG WIN" or "WIN"
        self.animator:SetTrigger("win")
        Main:SetAniTrigger(self.animator, "win", function() print("win animation done") end)
        Game.coinSound()
        self:say(string.format("You won %d coins!", win))
        self.mascot:react("cheer", andThen)
    else
        self:say("So close! Try again")
        self.mascot:react("shrug", andThen)
    end
end

-- The banner pops in, pulses while its animator is in the Show state, and shrinks away at the end.
function Slots:updateBanner()
    local info = self.animator:GetCurrentAnimatorStateInfo(0)
    local s = 0
    if info:IsName("Show") then
        local t = info.normalizedTime
        if t < 0.15 then
            s = t / 0.15 * 1.15
        elseif t < 0.85 then
            s = 1 + 0.08 * math.sin((t - 0.15) * 30)
        else
            s = math.max(0, (1 - t) / 0.15)
        end
    end
    self.banner.localScale = CS.Engine.Vector3(s, s, 1)
end

function Slots:update(dt)
    self.reels:update(dt)
    self.mascot:update()
    self:updateBanner()
end

return Slots
