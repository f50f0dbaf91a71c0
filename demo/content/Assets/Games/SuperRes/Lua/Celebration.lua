-- What a settled spin sets off: the banner's win animation on an animator, a coin sound, a counter tween
-- of the win, and the character's cheer, whose complete event starts the next spin.
local Celebration = {}
Celebration.__index = Celebration

local CONTROLLER = [[{
  "clips": [{"name": "Idle", "length": 1, "loop": true}, {"name": "Win", "length": 0.6}],
  "parameters": [{"name": "win", "type": "Trigger"}],
  "states": [{"name": "Idle", "motion": "Idle"}, {"name": "Win", "motion": "Win"}],
  "default": "Idle",
  "transitions": [{"from": "Win", "to": "Idle", "exitTime": 1.5}]}]]

-- A body with a waving arm: solid regions, no sprites needed.
local CHARACTER = [[{
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 30, "y": 40}],
  "slots": [{"name": "body", "bone": "root", "attachment": "body", "color": [0.95, 0.75, 0.2, 1]},
            {"name": "arm", "bone": "arm", "attachment": "arm", "color": [0.9, 0.4, 0.2, 1]}],
  "attachments": {"body": {"body": {"width": 60, "height": 100}},
                  "arm": {"arm": {"x": 20, "width": 40, "height": 12}}},
  "animations": {"cheer": {"duration": 1.2, "bones": {"arm": {"rotate": [{"time": 0, "angle": 0},
                   {"time": 0.6, "angle": 70}, {"time": 1.2, "angle": 0}]}}}}}]]

function Celebration.new(uiRoot, onCheered)
    local self = setmetatable({}, Celebration)
    local root = uiRoot.transform
    local banner = CS.Engine.GameObject("WinBanner", CS.Engine.RectTransform)
    banner.transform:SetParent(root, false)
    self.animator = banner:AddComponent(CS.Engine.Animator)
    self.animator.runtimeAnimatorController = CS.Engine.AnimatorController.FromJson(CONTROLLER)
    self.coin = banner:AddComponent(CS.Engine.AudioSource)
    self.coin.clip = CS.Engine.AudioClip.Create("coin", 11025, 1, 22050, false)  -- half a second
    local hero = CS.Engine.GameObject("Hero", CS.Engine.RectTransform)
    hero.transform:SetParent(root, false)
    hero.transform.anchoredPosition = CS.Engine.Vector2(-300, 0)
    self.hero = hero:AddComponent(CS.Skeletal.SkeletonGraphic)
    self.hero.skeletonDataAsset = CS.Skeletal.SkeletonData.FromJson(CHARACTER)
    self.onCheered = onCheered
    return self
end

function Celebration:play(win)
    if win > 0 then
        Main:PlayAni(self.animator, "Win", function() print("win animation done") end)
        self.coin:Play()
        Main:CkeckAudioEnd(self.coin, "coin", 0, function() print("coin sound done") end)
    end
    CS.Util.To(0, win, 0.8, nil, function() print(string.format("counted %d", win)) end)
    local state = self.hero.AnimationState
    CS.Util.AnimationStateComplete(state, function(entry)
        print("cheer complete: " .. entry.Animation.Name)
        self.onCheered()
    end, "cheer")
    state:SetAnimation(0, "cheer", false)
end

return Celebration
