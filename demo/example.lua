-- A small tour of the script host: the store and require, per-frame functions, the task queue,
-- the frame function and the engine basics.
local frames = 0

Main:LoadLua("return { greet = function(who) return 'hello, ' .. who end }", "Demo/Greeter.lua")
local greeter = require("Demo/Greeter.lua")
print(greeter.greet("reelhost"))

local go = CS.Engine.GameObject("Reel")
go.transform.localPosition = CS.Engine.Vector3(10, 20, 0)
print(string.format("%s at (%g, %g), id %d", go.name, go.transform.localPosition.x,
    go.transform.localPosition.y, CS.Util.GenerateId()))

Main:AddUpdate(function() frames = frames + 1 end)

Main:AddTask(function() print("task 1 in frame " .. CS.Engine.Time.frameCount) Main:NextTask() end, true)
Main:AddTask(function() print("task 2 in frame " .. CS.Engine.Time.frameCount) end, false)

local elapsed = 0
function SetDeltaTime(dt)
    elapsed = elapsed + dt
    if frames == 59 then
        print(string.format("after %d frames: %.2f s of game time", frames + 1, elapsed))
    end
end
