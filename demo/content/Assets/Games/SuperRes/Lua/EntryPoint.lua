-- The demo game's entry point: runs once the "SuperRes" scripts are in the store.
-- Start-up is a chain of tasks on Main's task queue, each starting the next when its work is done:
-- the game config (JSON), the login message schema (protobuf), then the session and the reels (SlotRoll
-- strips under UIRoot).
local Config = require("Assets/Games/SuperRes/Lua/Config.lua")
local Paytable = require("Assets/Games/SuperRes/Lua/Paytable.lua")
local Session = require("Assets/Games/SuperRes/Lua/Session.lua")
local Reels = require("Assets/Games/SuperRes/Lua/Reels.lua")
local Services = require("Assets/Games/SuperRes/Lua/Services.lua")
local Celebration = require("Assets/Games/SuperRes/Lua/Celebration.lua")

-- Host events for the game as a whole.
EvtMgr = {
    Send = function(name, value)
        print("event " .. tostring(name) .. " " .. tostring(value))
        Services.dispatch(name, value)
    end,
}

local reels

Services.start()

Main:AddTask(function()
    Config.load(function(cfg)
        print(string.format("config: %d symbols, %d games", #cfg.reels.symbols, #cfg.games))
        Main:NextTask()
    end)
end, true)

Main:AddTask(function()
    Session.loadSchema(function()
        print("schema: demo.Login loaded")
        Main:NextTask()
    end)
end, false)

Main:AddTask(function()
    local cfg = Config.get()
    local rules = Paytable.parse(cfg.reels.paytable)
    print(string.format("paytable: %d rules", #rules))
    reels = Reels.new(cfg.reels.symbols, rules, cfg.reels.spinSeconds, UIRoot)
    local party = Celebration.new(UIRoot, function() reels:spinNow() end)
    reels.onSettled = function(win)
        reels.driven = true  -- from the first win on, the cheer starts each spin
        party:play(win)
    end
    Session.start(cfg)
end, false)

function SetDeltaTime(dt)
    if reels then reels:update(dt) end
    Session.update(dt)
    Services.update()
end
