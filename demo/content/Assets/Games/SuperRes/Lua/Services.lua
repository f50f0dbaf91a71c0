-- The platform services in the demo: analytics events (in analytics.jsonl of the data folder), a rewarded
-- ad from the desktop ad SDK that pays once, a web image from the content site kept in the disk cache, and
-- a screenshot once the reward is in.
local Services = {}

local kVideo = "demo-rewarded"
local handlers = {}
local sdkReady, shown, shotTaken = false, false, false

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
    if not shotTaken then
        shotTaken = true
        local ok, path = pcall(function() return Main:CapruerScreen("demo_reward") end)
        print(ok and ("screenshot: " .. path) or ("screenshot failed: " .. tostring(path)))
    end
end

function Services.start()
    CS.SDKUtil.AppFlyerEvent("demo_start", "screen,reels|build,demo")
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

-- One rewarded ad, shown as soon as one is loaded.
function Services.update()
    if sdkReady and not shown and CS.AdSdk.IsRewardedAdReady(kVideo) then
        shown = true
        print("ads: showing a rewarded ad")
        CS.AdSdk.ShowRewardedAd(kVideo)
    end
end

return Services
