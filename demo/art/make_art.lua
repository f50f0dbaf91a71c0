-- Draws the demo's images and its coin sound, and writes them into the demo content:
--   build/bin/reelhost exec demo/art/make_art.lua --frames 1      (from the repository root)
-- Every image is drawn here from shapes (signed distances, anti-aliased by coverage), so the art is ours
-- and small. The atlases' sprite rectangles are written beside the textures.
local OUT = "demo/content/Assets/Games/CommonRes/Art/"
local SOUND = "demo/content/Assets/Games/CommonRes/Audio/coin.wav"

local sqrt, abs, min, max, floor = math.sqrt, math.abs, math.min, math.max, math.floor
local function clamp(v, a, b) return v < a and a or (v > b and b or v) end
local function mix(a, b, t) return a + (b - a) * t end

-- ---- a canvas: RGBA floats, y down while drawing ----
local Canvas = {}
Canvas.__index = Canvas
local function canvas(w, h)
    local px = {}
    for i = 1, w * h * 4 do px[i] = 0 end
    return setmetatable({ w = w, h = h, px = px }, Canvas)
end

-- Paints `color(x, y)` (or a fixed {r, g, b, a}) where the distance `sdf(x, y)` is below zero, inside
-- the box x0..x1, y0..y1; the edge pixel is covered by 0.5 - distance.
function Canvas:fill(sdf, color, x0, y0, x1, y1)
    x0, y0 = max(0, floor(x0 or 0)), max(0, floor(y0 or 0))
    x1, y1 = min(self.w - 1, floor(x1 or self.w - 1)), min(self.h - 1, floor(y1 or self.h - 1))
    local px, w = self.px, self.w
    local fixed = type(color) == "table" and color
    for y = y0, y1 do
        for x = x0, x1 do
            local cx, cy = x + 0.5, y + 0.5
            local cover = clamp(0.5 - sdf(cx, cy), 0, 1)
            if cover > 0 then
                local c = fixed or color(cx, cy)
                local a = (c[4] or 1) * cover
                local i = (y * w + x) * 4
                local da = px[i + 4]
                local oa = a + da * (1 - a)
                if oa > 0 then
                    for k = 1, 3 do px[i + k] = (c[k] * a + px[i + k] * da * (1 - a)) / oa end
                end
                px[i + 4] = oa
            end
        end
    end
end

-- Writes the canvas into a texture at (ox, oy) from its top-left corner; textures count y from the bottom.
function Canvas:blit(tex, ox, oy)
    local th = tex.height
    for y = 0, self.h - 1 do
        for x = 0, self.w - 1 do
            local i = (y * self.w + x) * 4
            local a = self.px[i + 4]
            tex:SetPixel(ox + x, th - 1 - (oy + y), CS.Engine.Color(self.px[i + 1], self.px[i + 2], self.px[i + 3], a))
        end
    end
end

-- ---- distances ----
local function circle(cx, cy, r) return function(x, y) return sqrt((x - cx) ^ 2 + (y - cy) ^ 2) - r end end
local function ellipse(cx, cy, rx, ry)
    local k = min(rx, ry)
    return function(x, y) return (sqrt(((x - cx) / rx) ^ 2 + ((y - cy) / ry) ^ 2) - 1) * k end
end
local function box(cx, cy, hw, hh, r)
    r = r or 0
    return function(x, y)
        local qx, qy = abs(x - cx) - hw + r, abs(y - cy) - hh + r
        return sqrt(max(qx, 0) ^ 2 + max(qy, 0) ^ 2) + min(max(qx, qy), 0) - r
    end
end
local function capsule(ax, ay, bx, by, r)
    return function(x, y)
        local pax, pay, bax, bay = x - ax, y - ay, bx - ax, by - ay
        local h = clamp((pax * bax + pay * bay) / (bax * bax + bay * bay), 0, 1)
        return sqrt((pax - bax * h) ^ 2 + (pay - bay * h) ^ 2) - r
    end
end
local function polygon(pts)
    return function(x, y)
        local d, inside = math.huge, false
        local n = #pts
        for i = 1, n do
            local a, b = pts[i], pts[i % n + 1]
            local ex, ey, wx, wy = b[1] - a[1], b[2] - a[2], x - a[1], y - a[2]
            local h = clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0, 1)
            d = min(d, sqrt((wx - ex * h) ^ 2 + (wy - ey * h) ^ 2))
            if (a[2] > y) ~= (b[2] > y) and x < (b[1] - a[1]) * (y - a[2]) / (b[2] - a[2]) + a[1] then
                inside = not inside
            end
        end
        return inside and -d or d
    end
end
local function ring(sdf, width) return function(x, y) return abs(sdf(x, y)) - width end end
local function union(a, b) return function(x, y) return min(a(x, y), b(x, y)) end end
local function cut(a, b) return function(x, y) return max(a(x, y), -b(x, y)) end end

-- Vertical gradient from `top` to `bottom` between y0 and y1.
local function vgrad(top, bottom, y0, y1)
    return function(_, y)
        local t = clamp((y - y0) / (y1 - y0), 0, 1)
        return { mix(top[1], bottom[1], t), mix(top[2], bottom[2], t), mix(top[3], bottom[3], t),
            mix(top[4] or 1, bottom[4] or 1, t) }
    end
end
-- Radial highlight: `inner` at (hx, hy) fading to `outer` at distance r.
local function radial(inner, outer, hx, hy, r)
    return function(x, y)
        local t = clamp(sqrt((x - hx) ^ 2 + (y - hy) ^ 2) / r, 0, 1)
        return { mix(inner[1], outer[1], t), mix(inner[2], outer[2], t), mix(inner[3], outer[3], t), 1 }
    end
end

local function writeFile(path, bytes)
    local f = assert(io.open(path, "wb"))
    f:write(bytes)
    f:close()
end

-- An atlas: a texture of w x h with sprites {name, canvas, x, y (top-left), border?, pivot?}.
local function atlas(name, w, h, sprites)
    local tex = CS.Engine.Texture2D(w, h)
    for y = 0, h - 1 do
        for x = 0, w - 1 do tex:SetPixel(x, y, CS.Engine.Color(0, 0, 0, 0)) end
    end
    local entries = {}
    for _, s in ipairs(sprites) do
        s.canvas:blit(tex, s.x, s.y)
        local border = s.border and string.format(', "border": [%d, %d, %d, %d]', s.border, s.border, s.border, s.border) or ""
        if s.pivot then border = border .. string.format(', "pivot": [%g, %g]', s.pivot[1], s.pivot[2]) end
        entries[#entries + 1] = string.format('    {"name": "%s", "rect": [%d, %d, %d, %d]%s}', s.name, s.x,
            h - s.y - s.canvas.h, s.canvas.w, s.canvas.h, border)
    end
    tex:Apply()
    writeFile(OUT .. name .. ".png", tex:EncodeToPNG())
    writeFile(OUT .. name .. ".spriteatlas", string.format('{\n  "texture": "%s",\n  "sprites": [\n%s\n  ]\n}\n',
        "Assets/Games/CommonRes/Art/" .. name .. ".png", table.concat(entries, ",\n")))
    print(string.format("art: %s.png %dx%d, %d sprites", name, w, h, #sprites))
end

local function picture(name, c)
    local tex = CS.Engine.Texture2D(c.w, c.h)
    c:blit(tex, 0, 0)
    tex:Apply()
    writeFile(OUT .. name .. ".png", tex:EncodeToPNG())
    print(string.format("art: %s.png %dx%d", name, c.w, c.h))
end

-- ---- the reel symbols, 112 x 112 each ----
local S = 112
local symbols = {}

local function cherry()
    local c = canvas(S, S)
    local stem = { 0.2, 0.55, 0.15, 1 }
    c:fill(capsule(56, 20, 34, 66, 4), stem)
    c:fill(capsule(56, 20, 78, 72, 4), stem)
    c:fill(ellipse(70, 22, 18, 8), vgrad({ 0.45, 0.85, 0.3 }, { 0.15, 0.5, 0.1 }, 14, 30))
    for _, p in ipairs({ { 34, 76 }, { 78, 80 } }) do
        c:fill(circle(p[1], p[2], 22), { 0.45, 0.02, 0.06, 1 })
        c:fill(circle(p[1], p[2], 20), radial({ 1, 0.45, 0.45 }, { 0.78, 0.05, 0.12 }, p[1] - 8, p[2] - 8, 26))
        c:fill(ellipse(p[1] - 8, p[2] - 9, 6, 4), { 1, 1, 1, 0.7 })
    end
    return c
end

local function lemon()
    local c = canvas(S, S)
    local shape = union(ellipse(56, 58, 40, 32), union(ellipse(16, 58, 8, 6), ellipse(96, 58, 8, 6)))
    c:fill(function(x, y) return shape(x, y) - 2 end, { 0.6, 0.45, 0.0, 1 })
    c:fill(shape, radial({ 1, 1, 0.6 }, { 0.98, 0.78, 0.05 }, 42, 44, 50))
    c:fill(ellipse(42, 44, 12, 6), { 1, 1, 1, 0.55 })
    c:fill(ellipse(66, 26, 12, 5), vgrad({ 0.45, 0.85, 0.3 }, { 0.15, 0.5, 0.1 }, 20, 32))
    return c
end

local function bell()
    local c = canvas(S, S)
    local body = union(circle(56, 46, 28), polygon({ { 28, 46 }, { 84, 46 }, { 96, 86 }, { 16, 86 } }))
    local rim = box(56, 88, 44, 8, 7)
    local gold = radial({ 1, 0.95, 0.55 }, { 0.85, 0.55, 0.05 }, 44, 40, 60)
    c:fill(circle(56, 98, 10), { 0.55, 0.35, 0.05, 1 })
    c:fill(function(x, y) return body(x, y) - 2 end, { 0.5, 0.3, 0.02, 1 })
    c:fill(body, gold)
    c:fill(function(x, y) return rim(x, y) - 2 end, { 0.5, 0.3, 0.02, 1 })
    c:fill(rim, vgrad({ 1, 0.85, 0.3 }, { 0.8, 0.5, 0.05 }, 80, 96))
    c:fill(circle(56, 16, 7), gold)
    c:fill(capsule(40, 36, 36, 70, 4), { 1, 1, 0.85, 0.6 })
    return c
end

local function bar()
    local c = canvas(S, S)
    for i, y in ipairs({ 30, 56, 82 }) do
        c:fill(box(56, y, 46, 11, 5), { 0.05, 0.05, 0.08, 1 })
        c:fill(box(56, y, 43, 8, 4), vgrad({ 0.95, 0.95, 1 }, { 0.55, 0.6, 0.75 }, y - 8, y + 8))
        c:fill(box(56, y, 30, 3, 2), { 0.1, 0.15, 0.45, 0.85 })
    end
    return c
end

local function seven()
    local c = canvas(S, S)
    local shape = polygon({ { 22, 16 }, { 92, 16 }, { 92, 30 }, { 58, 98 }, { 38, 98 }, { 72, 32 }, { 22, 32 } })
    c:fill(function(x, y) return shape(x, y) - 4 end, { 0.35, 0.0, 0.05, 1 })
    c:fill(shape, vgrad({ 1, 0.35, 0.3 }, { 0.75, 0.0, 0.08 }, 16, 98))
    c:fill(capsule(28, 22, 84, 22, 2), { 1, 0.85, 0.8, 0.7 })
    return c
end

local symbolList = { { "cherry", cherry }, { "lemon", lemon }, { "bell", bell }, { "bar", bar }, { "seven", seven } }
for i, s in ipairs(symbolList) do symbols[i] = { name = s[1], canvas = s[2](), x = (i - 1) * S, y = 0 } end
atlas("symbols", S * #symbolList, S, symbols)

-- ---- interface pieces ----
local function button()
    local c = canvas(64, 64)
    c:fill(box(32, 33, 31, 30, 20), { 0, 0, 0, 0.35 })
    c:fill(box(32, 31, 30, 29, 19), vgrad({ 1, 1, 1 }, { 0.72, 0.72, 0.72 }, 2, 60))
    c:fill(box(32, 18, 24, 12, 10), { 1, 1, 1, 0.35 })
    return c
end
local function panel()
    local c = canvas(64, 64)
    c:fill(box(32, 32, 31, 31, 18), { 1, 1, 1, 1 })
    c:fill(ring(box(32, 32, 29, 29, 16), 1.2), { 0.75, 0.75, 0.8, 1 })
    return c
end
local function frame()
    local c = canvas(64, 64)
    c:fill(box(32, 32, 31, 31, 22), vgrad({ 1, 0.88, 0.45 }, { 0.7, 0.42, 0.05 }, 0, 64))
    c:fill(box(32, 32, 24, 24, 14), { 0.35, 0.18, 0.02, 1 })
    return c
end
local function coin()
    local c = canvas(64, 64)
    c:fill(circle(32, 32, 30), { 0.55, 0.33, 0.0, 1 })
    c:fill(circle(32, 32, 28), radial({ 1, 0.95, 0.55 }, { 0.9, 0.6, 0.05 }, 24, 22, 40))
    c:fill(ring(circle(32, 32, 20), 2), { 0.7, 0.45, 0.02, 1 })
    c:fill(box(32, 32, 4, 11, 2), { 0.7, 0.45, 0.02, 1 })
    return c
end
local function spin()
    local c = canvas(128, 128)
    c:fill(circle(64, 66, 62), { 0, 0, 0, 0.4 })
    c:fill(circle(64, 64, 60), vgrad({ 1, 0.85, 0.35 }, { 0.75, 0.45, 0.02 }, 4, 124))
    c:fill(circle(64, 64, 50), radial({ 0.5, 1, 0.45 }, { 0.05, 0.55, 0.15 }, 50, 40, 70))
    c:fill(ellipse(64, 36, 34, 16), { 1, 1, 1, 0.3 })
    return c
end
local function dot()
    local c = canvas(16, 16)
    c:fill(circle(8, 8, 7), { 1, 1, 1, 1 })
    return c
end
local function glow()
    local c = canvas(64, 64)
    c:fill(circle(32, 32, 32), function(x, y)
        local t = clamp(sqrt((x - 32) ^ 2 + (y - 32) ^ 2) / 32, 0, 1)
        return { 1, 1, 1, (1 - t) ^ 2 }
    end)
    return c
end
atlas("ui", 256, 256, {
    { name = "button", canvas = button(), x = 0, y = 0, border = 22 },
    { name = "panel", canvas = panel(), x = 64, y = 0, border = 22 },
    { name = "frame", canvas = frame(), x = 128, y = 0, border = 26 },
    { name = "coin", canvas = coin(), x = 192, y = 0 },
    { name = "spin", canvas = spin(), x = 0, y = 64 },
    { name = "dot", canvas = dot(), x = 128, y = 64 },
    { name = "glow", canvas = glow(), x = 128, y = 128 },
})

-- ---- the background: a night-purple gradient with a few stars ----
do
    local c = canvas(360, 640)
    c:fill(function() return -1 end, vgrad({ 0.1, 0.03, 0.2 }, { 0.3, 0.08, 0.35 }, 0, 640))
    local seed = 7
    local function rnd()
        seed = (seed * 1103515245 + 12345) % 2147483648
        return seed / 2147483648
    end
    for _ = 1, 70 do
        local x, y, r = rnd() * 360, rnd() * 640, 0.6 + rnd() * 1.4
        c:fill(circle(x, y, r), { 1, 0.95, 0.8, 0.35 + rnd() * 0.5 }, x - 3, y - 3, x + 3, y + 3)
    end
    picture("background", c)
end

-- ---- the scratch card's cover: silver foil with diagonal sheen and coin marks ----
do
    local c = canvas(320, 160)
    c:fill(box(160, 80, 159, 79, 18), function(x, y)
        local s = 0.72 + 0.12 * math.sin((x + y) * 0.09) + 0.06 * math.sin((x - y) * 0.23)
        return { s, s, s * 1.04, 1 }
    end)
    for i = 0, 2 do
        local cx = 70 + i * 90
        c:fill(ring(circle(cx, 80, 30), 3), { 0.55, 0.55, 0.6, 1 })
        c:fill(box(cx, 80, 4, 14, 2), { 0.55, 0.55, 0.6, 1 })
    end
    picture("scratch_cover", c)
end

-- ---- the kingdom map: a grass tile of the diamond grid and four buildings ----
local function tile()
    local c = canvas(128, 64)
    local d = polygon({ { 64, 1 }, { 127, 32 }, { 64, 63 }, { 1, 32 } })
    c:fill(d, vgrad({ 0.45, 0.75, 0.3 }, { 0.3, 0.58, 0.2 }, 0, 64))
    c:fill(ring(d, 0.8), { 0.22, 0.45, 0.15, 1 })
    return c
end
local function house(roof, wall)
    local c = canvas(96, 96)
    c:fill(ellipse(48, 84, 40, 10), { 0, 0, 0, 0.25 })
    c:fill(box(48, 62, 30, 22, 2), vgrad(wall, { wall[1] * 0.8, wall[2] * 0.8, wall[3] * 0.8 }, 40, 84))
    c:fill(polygon({ { 12, 44 }, { 48, 12 }, { 84, 44 } }), vgrad(roof, { roof[1] * 0.7, roof[2] * 0.7, roof[3] * 0.7 }, 12, 44))
    c:fill(box(48, 72, 8, 12, 2), { 0.35, 0.2, 0.1, 1 })
    c:fill(box(30, 58, 6, 6, 1), { 0.55, 0.8, 1, 1 })
    c:fill(box(66, 58, 6, 6, 1), { 0.55, 0.8, 1, 1 })
    return c
end
local function castle()
    local c = canvas(128, 128)
    local stone = vgrad({ 0.82, 0.8, 0.78 }, { 0.55, 0.53, 0.52 }, 30, 118)
    c:fill(ellipse(64, 114, 56, 12), { 0, 0, 0, 0.25 })
    c:fill(box(64, 86, 40, 28, 2), stone)
    for _, x in ipairs({ 24, 104 }) do
        c:fill(box(x, 72, 14, 42, 2), stone)
        c:fill(polygon({ { x - 17, 32 }, { x, 6 }, { x + 17, 32 } }), { 0.7, 0.15, 0.2, 1 })
    end
    for i = 0, 4 do c:fill(box(36 + i * 14, 56, 4, 5, 1), stone) end
    c:fill(union(box(64, 100, 12, 14, 0), circle(64, 86, 12)), { 0.3, 0.18, 0.1, 1 })
    c:fill(capsule(64, 30, 64, 56, 1.5), { 0.4, 0.3, 0.2, 1 })
    c:fill(polygon({ { 65, 30 }, { 86, 36 }, { 65, 42 } }), { 1, 0.8, 0.2, 1 })
    return c
end
local function tower()
    local c = canvas(64, 128)
    c:fill(ellipse(32, 118, 26, 7), { 0, 0, 0, 0.25 })
    c:fill(box(32, 80, 16, 38, 2), vgrad({ 0.75, 0.6, 0.45 }, { 0.5, 0.38, 0.28 }, 40, 118))
    c:fill(polygon({ { 10, 44 }, { 32, 6 }, { 54, 44 } }), { 0.2, 0.35, 0.75, 1 })
    c:fill(box(32, 64, 5, 8, 2), { 0.2, 0.12, 0.06, 1 })
    return c
end
atlas("map", 512, 128, {
    { name = "tile", canvas = tile(), x = 0, y = 0 },
    -- buildings stand on their cell: the pivot is where the base meets the ground
    { name = "house", canvas = house({ 0.8, 0.25, 0.15 }, { 0.95, 0.88, 0.7 }), x = 128, y = 0, pivot = { 0.5, 0.15 } },
    { name = "farm", canvas = house({ 0.85, 0.65, 0.2 }, { 0.7, 0.45, 0.3 }), x = 416, y = 0, pivot = { 0.5, 0.15 } },
    { name = "castle", canvas = castle(), x = 224, y = 0, pivot = { 0.5, 0.12 } },
    { name = "tower", canvas = tower(), x = 352, y = 0, pivot = { 0.5, 0.1 } },
})

-- ---- the mascot's parts (the skeletal character) ----
local function part(w, h, draw)
    local c = canvas(w, h)
    draw(c)
    return c
end
atlas("mascot", 224, 112, {
    { name = "body", x = 0, y = 0, canvas = part(96, 112, function(c)
        c:fill(ellipse(48, 64, 40, 46), { 0.35, 0.1, 0.05, 1 })
        c:fill(ellipse(48, 64, 37, 43), radial({ 1, 0.85, 0.4 }, { 0.9, 0.5, 0.1 }, 36, 44, 60))
        c:fill(ellipse(48, 78, 22, 24), { 1, 0.95, 0.8, 1 })
    end) },
    { name = "head", x = 96, y = 0, canvas = part(96, 96, function(c)
        c:fill(circle(48, 52, 40), { 0.35, 0.1, 0.05, 1 })
        c:fill(circle(48, 52, 37), radial({ 1, 0.88, 0.5 }, { 0.92, 0.55, 0.12 }, 36, 40, 50))
        c:fill(polygon({ { 14, 30 }, { 20, 2 }, { 38, 20 } }), { 0.9, 0.5, 0.1, 1 })
        c:fill(polygon({ { 82, 30 }, { 76, 2 }, { 58, 20 } }), { 0.9, 0.5, 0.1, 1 })
        for _, x in ipairs({ 34, 62 }) do
            c:fill(circle(x, 48, 8), { 1, 1, 1, 1 })
            c:fill(circle(x + 1, 49, 4.5), { 0.1, 0.05, 0.1, 1 })
        end
        c:fill(ellipse(48, 62, 5, 3.5), { 0.45, 0.15, 0.15, 1 })
        c:fill(cut(ring(ellipse(48, 68, 14, 9), 1.8), box(48, 62, 16, 7, 0)), { 0.45, 0.15, 0.15, 1 })
    end) },
    { name = "arm", x = 192, y = 0, canvas = part(32, 72, function(c)
        c:fill(capsule(16, 10, 16, 60, 11), { 0.35, 0.1, 0.05, 1 })
        c:fill(capsule(16, 10, 16, 60, 9), { 0.95, 0.6, 0.15, 1 })
        c:fill(circle(16, 60, 9), { 1, 0.92, 0.75, 1 })
    end) },
})

-- ---- the coin sound: two bright pings, 16-bit mono PCM at 22050 Hz ----
do
    local rate, seconds = 22050, 0.45
    local n = floor(rate * seconds)
    local samples = {}
    for i = 0, n - 1 do
        local t = i / rate
        local v = 0
        for _, ping in ipairs({ { 0, 1318.5 }, { 0.08, 1975.5 } }) do
            local dt = t - ping[1]
            if dt >= 0 then
                local env = math.exp(-dt * 9) * min(1, dt * 400)
                v = v + env * (math.sin(2 * math.pi * ping[2] * dt) + 0.3 * math.sin(4 * math.pi * ping[2] * dt))
            end
        end
        samples[#samples + 1] = string.pack("<i2", floor(clamp(v * 0.4, -1, 1) * 32767))
    end
    local data = table.concat(samples)
    local wav = "RIFF" .. string.pack("<I4", 36 + #data) .. "WAVE" ..
        "fmt " .. string.pack("<I4I2I2I4I4I2I2", 16, 1, 1, rate, rate * 2, 2, 16) ..
        "data" .. string.pack("<I4", #data) .. data
    writeFile(SOUND, wav)
    print(string.format("sound: coin.wav %.2f s", seconds))
end
