-- The game config: a JSON data item, loaded through a load handle and decoded with "rapidjson".
local rapidjson = require("rapidjson")

local Config = {}
local current

local KEY = "Assets/Games/SuperRes/Data/GameConfig.json"

function Config.load(done)
    Main:LoadObject(KEY, function(asset, id)
        if asset == nil then
            print("config: " .. KEY .. " did not load")
            return
        end
        local cfg, err = rapidjson.decode(asset.text)
        Main:ReleaseLoadHandle(id)
        if not cfg then
            print("config: " .. err)
            return
        end
        -- The game server's address may be given by the environment (the demo starts its own server).
        local server = os.getenv("REELHOST_GAME_SERVER")
        if server then
            local host, port = server:match("^(.+):(%d+)$")
            if host then cfg.server.host, cfg.server.port = host, math.tointeger(tonumber(port)) end
        end
        current = cfg
        done(cfg)
    end)
end

function Config.get() return current end

return Config
