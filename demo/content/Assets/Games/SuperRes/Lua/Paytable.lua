-- Paytable rules such as "cherry x3 = 50", parsed with an LPeg grammar.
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

-- The payout of one spin: the best rule whose symbol appears at least `count` times.
function Paytable.payout(rules, symbols)
    local counts = {}
    for _, s in ipairs(symbols) do counts[s] = (counts[s] or 0) + 1 end
    local best = 0
    for _, r in ipairs(rules) do
        if (counts[r.symbol] or 0) >= r.count and r.payout > best then best = r.payout end
    end
    return best
end

return Paytable
