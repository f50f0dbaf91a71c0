-- The demo game's entry point: runs once the "SuperRes" scripts are in the store.
-- Start-up is a chain of tasks on Main's task queue, each starting the next when its work is done:
-- the game config (JSON), the message schemas (protobuf), the sprite atlases, then the screens under
-- UIRoot and the session with the game server, which plays every spin.
local Config = require("Assets/Games/SuperRes/Lua/Config.lua")
local Paytable = require("Assets/Games/SuperRes/Lua/Paytable.lua")
local Session = require("Assets/Games/SuperRes/Lua/Session.lua")
local Services = require("Assets/Games/SuperRes/Lua/Services.lua")
local Game = require("Assets/Games/SuperRes/Lua/Game.lua")
local Screens = require("Assets/Games/SuperRes/Lua/Screens.lua")
local Slots = require("Assets/Games/SuperRes/Lua/Slots.lua")
local PaytableScreen = require("Assets/Games/SuperRes/Lua/PaytableScreen.lua")
local HistoryScreen = require("Assets/Games/SuperRes/Lua/HistoryScreen.lua")
local ScratchScreen = require("Assets/Games/SuperRes/Lua/ScratchScreen.lua")
local MapScreen = require("Assets/Games/SuperRes/Lua/MapScreen.lua")

-- What an event carries, as text that is the same on every run: a list by its items, other host
-- objects by their type (tostring of a userdata would show its address).
local function describe(value)
    if type(value) ~= "userdata" then return tostring(value) end
    local ok, n = pcall(function() return value.Count end)
    if not ok or type(n) ~= "number" then return (tostring(value):match("^[^:]+")) end
    local items = {}
    for i = 0, n - 1 do items[#items + 1] = tostring(value[i]) end
    return "[" .. table.concat(items, ", ") .. "]"
end

-- Host events for the game as a whole.
EvtMgr = {
    Send = function(name, value)
        print("event " .. tostring(name) .. " " .. describe(value))
        Services.dispatch(name, value)
    end,
}

local SYMBOLS = "Assets/Games/CommonRes/Art/symbols.spriteatlas"
local UI = "Assets/Games/CommonRes/Art/ui.spriteatlas"
local MAP = "Assets/Games/CommonRes/Art/map.spriteatlas"
local slots, kingdom
local atlas, ui, mapAtlas

Services.start()

Main:AddTask(function()
    Config.load(function(cfg)
        print(string.format("config: %d symbols, %d games", #cfg.reels.symbols, #cfg.games))
        Main:NextTask()
    end)
end, true)

Main:AddTask(function()
    Session.loadSchema(function()
        print("schema: demo.Login and the slot messages loaded")
        Main:NextTask()
    end)
end, false)

Main:AddTask(function()
    Main:LoadAtlas(SYMBOLS, function(a)
        if a == nil then error("art: " .. SYMBOLS .. " did not load") end
        atlas = a
        Main:LoadAtlas(UI, function(b)
            if b == nil then error("art: " .. UI .. " did not load") end
            ui = b
            Main:LoadAtlas(MAP, function(c)
                if c == nil then error("art: " .. MAP .. " did not load") end
                mapAtlas = c
                print("art: atlases loaded")
                Main:NextTask()
            end)
        end)
    end)
end, false)

Main:AddTask(function()
    local cfg = Config.get()
    local rules = Paytable.parse(cfg.reels.paytable)
    print(string.format("paytable: %d rules", #rules))
    local screen = UIRoot.transform:Find("Screen")
    -- The start-up screen lies under the game's; the map shows the world through both, so it goes.
    Main.Canvas.transform:Find("Splash").gameObject:SetActive(false)
    Main.ResourcesUpdate.DownloadPage:SetActive(false)
    Game.init(UIRoot, screen)
    slots = Slots.new(cfg, atlas, screen:Find("Slots"))
    local nav = screen:Find("Nav")
    Screens.add("slots", screen:Find("Slots"), nav:Find("NavSlots"), slots)
    Screens.add("paytable", screen:Find("Paytable"), nav:Find("NavPaytable"),
        PaytableScreen.new(rules, atlas, screen:Find("Paytable")))
    Screens.add("history", screen:Find("History"), nav:Find("NavHistory"), HistoryScreen.new(atlas, ui:GetSprite("panel"), screen:Find("History")))
    Screens.add("scratch", screen:Find("Scratch"), nav:Find("NavScratch"), ScratchScreen.new(screen:Find("Scratch")))
    kingdom = MapScreen.new(mapAtlas, screen:Find("Map"), screen:Find("Background").gameObject)
    Screens.add("map", screen:Find("Map"), nav:Find("NavMap"), kingdom)
    Services.bindAdButton(screen:Find("Slots/AdButton"))
    -- The log console of the start-up template has its own "Log" tab (top right), over whichever screen is open.
    Screens.show("slots")
    -- A run may move to another screen after its third spin (the README's screenshots do), e.g.
    -- REELHOST_DEMO_SCREEN=history.
    local later = os.getenv("REELHOST_DEMO_SCREEN")
    if later then Game.onSpin(function() if Game.spins == 3 then Screens.show(later) end end) end
    -- In autoplay one rewarded ad is watched after a few spins, as a player would.
    Game.onSpin(function()
        if slots.autoplay and Game.spins == cfg.ads.autoAfterSpins then Services.showAd() end
    end)
    Session.start(cfg, function()
        Session.reward("balance", function(r)
            if r then Game.setBalance(r) end
            slots:loggedIn()
        end)
    end)
end, false)

function SetDeltaTime(dt)
    if slots then slots:update(dt) end
    if kingdom then kingdom:update() end
    Session.update(dt)
    Services.update()
end
