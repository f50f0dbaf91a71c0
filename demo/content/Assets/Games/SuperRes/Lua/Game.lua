-- What the screens share: the balance the server last reported (shown with grouped digits in the header), the
-- coin sound, the listeners of finished spins, and small helpers for buttons and labels.
local Game = { balance = 0, balanceSeq = 0, spins = 0, listeners = {} }

function Game.init(uiRoot, screen)
    Game.balanceText = screen:Find("Header/BalancePanel/Balance").gameObject:GetComponent(CS.Engine.UI.Text)
    Game.audio = uiRoot.gameObject:GetComponent(CS.Engine.AudioSource)
    Game.coin = screen:Find("Header/BalancePanel/Coin")
end

-- 1005 -> "1,005": every coin stays visible (an abbreviation like "1K" would hide the coins just won).
function Game.grouped(n)
    local sign, digits = tostring(math.floor(n)):match("^(-?)(%d+)$")
    if not digits then return tostring(n) end
    digits = digits:reverse():gsub("(%d%d%d)", "%1,"):reverse():gsub("^,", "")
    return sign .. digits
end

-- `result` is a server answer; an answer older than the one shown (a spin result whose reels stopped
-- after a later reward came in) does not replace it.
function Game.setBalance(result)
    if result.seq < Game.balanceSeq then return end
    Game.balanceSeq = result.seq
    local balance = result.balance or 0
    Game.balance = balance
    Game.balanceText.text = Game.grouped(balance)
end

-- The coin in the header stays enlarged while the sound plays.
function Game.coinSound()
    Game.audio:Play()
    Game.coin.localScale = CS.Engine.Vector3(1.35, 1.35, 1)
    Main:CkeckAudioEnd(Game.audio, "coin", 0, function() Game.coin.localScale = CS.Engine.Vector3(1, 1, 1) end)
end

-- listener(result, shown) after every spin that the server played.
function Game.onSpin(listener) Game.listeners[#Game.listeners + 1] = listener end

function Game.spun(result, shown)
    Game.spins = Game.spins + 1
    for _, l in ipairs(Game.listeners) do l(result, shown) end
end

-- A button's click; the handler gets no arguments.
function Game.onClick(tr, handler)
    tr.gameObject:GetComponent(CS.Engine.UI.Button).onClick:AddListener(handler)
end

function Game.text(tr, path) return tr:Find(path).gameObject:GetComponent(CS.Engine.UI.Text) end

return Game
