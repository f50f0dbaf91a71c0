-- The game-server session: a login frame encoded with "pb", its echo, and the heartbeat. A refused or
-- lost connection is retried by this script after a pause; the host never retries on its own.
local pb = require("pb")

local Session = {}
local cfg
local retryIn
local schemaLoaded = false

function Session.loadSchema(done)
    Main:LoadProtoFromLabel("ProtoRes", function(items)
        for i = 0, items.Length - 1 do
            local ok, err = pb.loadproto(items[i].text, items[i].name .. ".proto")
            if not ok then error("schema: " .. tostring(err)) end
        end
        schemaLoaded = true
        done()
    end)
end

local function connect()
    print(string.format("connecting to %s:%d", cfg.server.host, cfg.server.port))
    Net:Connect(cfg.server.host, cfg.server.port)
end

function Session.start(config)
    cfg = config
    Net.OnConnected = function()
        print("connected")
        local login = pb.encode("demo.Login", {
            player = "demo", session = CS.Util.GenerateId(), version = CS.Engine.Application.version,
            games = cfg.games,
        })
        Net:Send(cfg.server.loginId, login)
        Net:SetHeartDuration(cfg.heartbeat.interval)
        Net:SetCheckHeartDuration(cfg.heartbeat.timeout)
        Net:StartHeart()
    end
    Net.OnMsgRec = function(package)
        if package.Id == cfg.server.loginId and schemaLoaded then
            -- pb.decode raises on malformed bytes
            local ok, echo = pcall(pb.decode, "demo.Login", package.Content)
            if ok then
                print(string.format("login echoed: player %s, %d games", echo.player, #echo.games))
            else
                print("login echo unreadable: " .. tostring(echo))
            end
        else
            print(string.format("frame %d: %d bytes", package.Id, #package.Content))
        end
    end
    Net.OnDisconnected = function(code)
        print(string.format("disconnected (%d); retrying in %g s", code, cfg.server.retrySeconds))
        retryIn = cfg.server.retrySeconds
    end
    connect()
end

function Session.update(dt)
    if retryIn then
        retryIn = retryIn - dt
        if retryIn <= 0 then
            retryIn = nil
            connect()
        end
    end
end

return Session
