-- Paytable rules such as "cherry x3 = 3" (three cherries pay three bets), parsed with an LPeg grammar. The
-- game server holds the paytable that pays; these lines are what the paytable screen shows.
local lpeg = require("lpeg")
local P, R, S, C, Ct, Cg = lpeg.P, lpeg.R, lpeg.S, lpeg.C, lpeg.Ct, lpeg.Cg

local space = S(" \t") ^ 0
local name = C(R("az", "AZ") ^ 1)
local number = (R("09") ^ 1) / tonumber
local rule = Ct(Cg(name, "symbol") * space * P("x") * Cg(number, "count") * space * P("=") * space *
    Cg(number, "payout")) * -1

local Paytable = {}

function Paytable.parse(lines)
    local rules = {}
    for i, line in ipairs(lines) do
        local r = rule:match(line)
        if not r then error("paytable line " .. i .. " is not a rule: " .. line) end
        rules[#rules + 1] = r
    end
    return rules
end

return Paytable
