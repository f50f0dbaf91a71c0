-- The game-server session: the login frame (echoed by the server), the heartbeat, and the slot game's
-- requests, all encoded with "pb" against the schemas under ProtoRes. The server decides every spin and
-- reward; a request's callback gets the decoded answer, or nil when the connection was lost first. A
-- refused or lost connection is retried by this script after a pause; the host never retries on its own.
local pb = require("pb")

local Session = {}
local cfg
local retryIn
local schemaLoaded = false
local connected = false
local onLogin
local pending = {}  -- answer id -> queue of callbacks, answered in the order the requests were sent
local answers = 0   -- answers received so far: an answer's `seq`, so that later ones can be told apart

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

-- `id` and `answerId` name the config's message ids.
local function request(id, message, value, answerId, callback)
    if not connected then
        callback(nil)
        return
    end
    id, answerId = cfg.server[id], cfg.server[answerId]
    local queue = pending[answerId] or {}
    pending[answerId] = queue
    queue[#queue + 1] = { message = message, callback = callback }
    Net:Send(id, pb.encode(message, value))
end

local function answer(id, content)
    local queue = pending[id]
    local waiting = queue and table.remove(queue, 1)
    if not waiting then
        print(string.format("frame %d: %d bytes, not asked for", id, #content))
        return
    end
    local message = waiting.message == "demo.SpinRequest" and "demo.SpinResult" or "demo.RewardResult"
    -- pb.decode raises on malformed bytes
    local ok, decoded = pcall(pb.decode, message, content)
    if not ok then
        print("server answer unreadable: " .. tostring(decoded))
        decoded = nil
    else
        answers = answers + 1
        decoded.seq = answers
    end
    waiting.callback(decoded)
end

-- Fails every request still waiting: their answers will not come on a new connection.
local function dropPending()
    local all = pending
    pending = {}
    for _, queue in pairs(all) do
        for _, w in ipairs(queue) do w.callback(nil) end
    end
end

-- `loggedIn()` runs after each login echo (so again after a reconnection).
function Session.start(config, loggedIn)
    cfg = config
    onLogin = loggedIn
    Net.OnConnected = function()
        print("connected")
        connected = true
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
            local ok, echo = pcall(pb.decode, "demo.Login", package.Content)
            if ok then
                print(string.format("login echoed: player %s, %d games", echo.player, #echo.games))
                if onLogin then onLogin() end
            else
                print("login echo unreadable: " .. tostring(echo))
            end
        elseif package.Id == cfg.server.spinResultId or package.Id == cfg.server.rewardResultId then
            answer(package.Id, package.Content)
        else
            print(string.format("frame %d: %d bytes", package.Id, #package.Content))
        end
    end
    Net.OnDisconnected = function(code)
        connected = false
        dropPending()
        print(string.format("disconnected (%d); retrying in %g s", code, cfg.server.retrySeconds))
        retryIn = cfg.server.retrySeconds
    end
    connect()
end

function Session.connected() return connected end

-- callback(result): result.stops (symbol numbers), win, balance, bet, spin, error, seq; nil when lost.
function Session.spin(bet, callback)
    request("spinRequestId", "demo.SpinRequest", { bet = bet }, "spinResultId", callback)
end

-- callback(result): result.kind, amount, balance, seq; nil when lost. Kind "balance" only reports the
-- balance.
function Session.reward(kind, callback)
    request("rewardRequestId", "demo.RewardRequest", { kind = kind }, "rewardResultId", callback)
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
