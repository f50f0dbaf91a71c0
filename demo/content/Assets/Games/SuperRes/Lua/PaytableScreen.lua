-- The paytable on three pages of a PageScrollRect: the rules of the config, grouped by symbol, two
-- symbols a page and the rules on the last. Swipe, or the < and > buttons.
local Game = require("Assets/Games/SuperRes/Lua/Game.lua")

local PaytableScreen = {}

local LAYOUT = { { "Page1/Row1", "cherry" }, { "Page1/Row2", "lemon" }, { "Page2/Row1", "bell" },
    { "Page2/Row2", "bar" }, { "Page3/Row1", "seven" } }

function PaytableScreen.new(rules, atlas, root)
    local self = { root = root }
    local pays = {}
    for _, r in ipairs(rules) do
        pays[r.symbol] = pays[r.symbol] or {}
        table.insert(pays[r.symbol], 1, r)  -- highest count first
    end
    local content = root:Find("Pager/Content")
    for _, row in ipairs(LAYOUT) do
        local tr = content:Find(row[1])
        tr:Find("Icon").gameObject:GetComponent(CS.Engine.UI.Image).sprite = atlas:GetSprite(row[2])
        local lines = {}
        for _, r in ipairs(pays[row[2]] or {}) do
            lines[#lines + 1] = string.format("<color=#ffd040>%d</color> in a row   x%d", r.count, r.payout)
        end
        Game.text(tr, "Pays").text = table.concat(lines, "\n")
    end
    Game.text(content, "Page3/Note").text =
        "Wins pay for equal symbols\nfrom the left reel\nalong the middle line,\nin multiples of the bet."
    self.pager = root:Find("Pager").gameObject:GetComponent(CS.PageScrollRect)
    self.pageText = Game.text(root, "PageText")
    self.dots = {}
    for i = 1, 3 do self.dots[i] = root:Find("Dots/Dot" .. i).gameObject:GetComponent(CS.Engine.UI.Image) end
    local function showPage(p)
        self.pageText.text = string.format("%d / %d", p + 1, self.pager.MaxPageX + 1)
        for i, d in ipairs(self.dots) do
            d.color = (i == p + 1) and CS.Engine.Color(1, 0.82, 0.25, 1) or CS.Engine.Color(1, 1, 1, 0.35)
        end
    end
    self.pager:Init(function(p)
        print("paytable: page " .. (p + 1))
        CS.SDKUtil.AppFlyerEvent("paytable_page", "page," .. (p + 1))
        showPage(p)
    end)
    showPage(0)
    Game.onClick(root:Find("Prev"), function() self.pager:SubPageX() end)
    Game.onClick(root:Find("Next"), function() self.pager:AddPageX() end)
    -- The pager measures its pages again when shown: its layout is built while the screen is active.
    function self.shown() self.pager:InitSize() end
    return self
end

return PaytableScreen
