-- The platform services in the demo: analytics events (in analytics.jsonl of the data folder), rewarded
-- ads from the desktop ad SDK that pay free coins (the server credits them), a web image from the
-- content site kept in the disk cache, and a screenshot after the first reward.
local Game = require("Assets/Games/SuperRes/Lua/Game.lua")
local Session = require("Assets/Games/SuperRes/Lua/Session.lua")

local Services = {}

local kVideo = "demo-rewarded"
local handlers = {}
local sdkReady, shotTaken = false, false
local adButtonText

-- EvtMgr.Send passes host events here by name.
function Services.dispatch(name, args)
    local h = handlers[name]
    if h then h(args) end
end

handlers.OnSdkInitializedEvent = function()
    print("ads: SDK ready")
    sdkReady = true
end

handlers.OnRewardedAdReceivedRewardEvent = function(args)
    print(string.format("ads: reward %s x %s", args[0], args[1]))
    CS.SDKUtil.AppFlyerEvent("ad_reward", "label," .. args[0] .. "|amount," .. args[1])
    -- The ad network's reward is the occasion; the coins are the server's to give.
    Session.reward("ad", function(result)
        if not result then return end
        print(string.format("ads: %d free coins, balance %d", result.amount or 0, result.balance or 0))
        Game.setBalance(result)
        Game.coinSound()
        if not shotTaken then
            shotTaken = true
            local ok, path = pcall(function() return Main:CapruerScreen("demo_reward") end)
            print(ok and ("screenshot: " .. path) or ("screenshot failed: " .. tostring(path)))
        end
    end)
end

function Services.start()
    CS.SDKUtil.AppFlyerEvent("demo_start", "screen,slots|build,demo")
    CS.MaxSDKMgr.MaxSdkInit("demo-player", "demo-interstitial", kVideo, "demo-banner", "demo-mrec")
    -- The image lies on the content site; `reelhost run` tells the demo where (scripts/demo).
    local url = os.getenv("REELHOST_WEB_IMAGE")
    if url then
        Main:GetWebTexture(url, function(sprite)
            print(string.format("web image: %dx%d from %s", sprite.texture.width, sprite.texture.height, url))
            CS.SDKUtil.AppFlyerEvent("web_image", "width," .. sprite.texture.width)
        end, true)
    end
end

-- The "FREE COINS" button.
function Services.bindAdButton(tr)
    adButtonText = tr:Find("Label").gameObject:GetComponent(CS.Engine.UI.Text)
    Game.onClick(tr, function() Services.showAd() end)
end

function Services.showAd()
    if sdkReady and CS.AdSdk.IsRewardedAdReady(kVideo) then
        print("ads: showing a rewarded ad")
        CS.SDKUtil.AppFlyerEvent("ad_show", "placement,free_coins")
        CS.AdSdk.ShowRewardedAd(kVideo)
        return true
    end
    print("ads: no ad ready yet")
    return false
end

function Services.update()
    if adButtonText then
        adButtonText.text = (sdkReady and CS.AdSdk.IsRewardedAdReady(kVideo)) and "FREE COINS +50" or "LOADING AD..."
    end
end

return Services
