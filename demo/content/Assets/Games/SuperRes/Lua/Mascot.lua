-- The mascot beside the reels: a skeleton (Anim/mascot.skeleton, each animation's length and events)
-- played by a SkeletonGraphic on the Mascot object. Its parts are the Image children; every frame they
-- are posed from the skeleton's current animation and track time by the keys below. The complete event
-- of a reaction tells the slot screen when the mascot is done, which is when autoplay spins again.
local Mascot = {}
Mascot.__index = Mascot

local KEY = "Assets/Games/CommonRes/Anim/mascot.skeleton"

-- Pose keys per animation: {time, body y, head angle, left arm angle, right arm angle}.
local POSES = {
    idle = { { 0, 0, 0, 0, 0 }, { 1, -3, 0, -8, 8 }, { 2, 0, 0, 0, 0 } },
    wave = { { 0, 0, 0, 0, 0 }, { 0.25, 0, 0, 0, 150 }, { 0.5, 0, 0, 0, 110 }, { 0.75, 0, 0, 0, 150 }, { 1, 0, 0, 0, 0 } },
    cheer = { { 0, 0, 0, 0, 0 }, { 0.35, 24, 0, -160, 160 }, { 0.7, 0, 0, -160, 160 }, { 1.05, 24, 0, -160, 160 }, { 1.4, 0, 0, 0, 0 } },
    shrug = { { 0, 0, 0, 0, 0 }, { 0.3, 0, 12, -25, 25 }, { 0.45, 0, 0, -50, 50 }, { 0.6, 0, -12, -25, 25 }, { 0.9, 0, 0, 0, 0 } },
}

local function sample(keys, t)
    if t <= keys[1][1] then return keys[1] end
    for i = 2, #keys do
        local a, b = keys[i - 1], keys[i]
        if t <= b[1] then
            local f = (t - a[1]) / (b[1] - a[1])
            local out = {}
            for k = 1, #a do out[k] = a[k] + (b[k] - a[k]) * f end
            return out
        end
    end
    return keys[#keys]
end

-- Until its skeleton has loaded the mascot stands still and reactions end at once.
function Mascot.new(root)
    local self = setmetatable({ root = root, parts = {} }, Mascot)
    for _, name in ipairs({ "Body", "Head", "ArmL", "ArmR" }) do
        local tr = root:Find(name)
        self.parts[name] = { tr = tr, base = tr.localPosition }
    end
    Main:LoadObject(KEY, function(data, id)
        if data == nil then
            print("mascot: " .. KEY .. " did not load")
            return
        end
        self.graphic = root.gameObject:AddComponent(CS.Skeletal.SkeletonGraphic)
        self.graphic.raycastTarget = false
        self.graphic.skeletonDataAsset = data
        self.state = self.graphic.AnimationState
        self.state:SetAnimation(0, "idle", true)
        print(string.format("mascot: skeleton loaded (mix %.2f s)", data.defaultMix))
    end)
    return self
end

-- Plays a reaction once, then idles; andThen() runs at the reaction's complete event.
function Mascot:react(name, andThen)
    if not self.state then
        if andThen then andThen() end
        return
    end
    self.state:SetAnimation(0, name, false)
    self.state:AddAnimation(0, "idle", true, 0)
    CS.Util.AnimationStateComplete(self.state, function()
        if andThen then andThen() end
    end, name)
end

function Mascot:update()
    if not self.state then return end
    local entry = self.state:GetCurrent(0)
    if not entry then return end
    local name = entry.Animation.Name
    local keys = POSES[name]
    if not keys then return end
    local t = entry.TrackTime
    if entry.Loop then t = t % entry.Animation.Duration end
    local p = sample(keys, t)
    local function place(part, dy, angle)
        local base = self.parts[part].base
        self.parts[part].tr.localPosition = CS.Engine.Vector3(base.x, base.y + dy, 0)
        self.parts[part].tr.localEulerAngles = CS.Engine.Vector3(0, 0, angle)
    end
    place("Body", p[2], 0)
    place("Head", p[2], p[3])
    place("ArmL", p[2], p[4])
    place("ArmR", p[2], p[5])
end

return Mascot
