-- The kingdom map: a diamond grid of grass tiles and a few buildings (KingdomEntity, placed on the grid by
-- their cell and footprint) in the world, seen through the map camera under the interface. Dragging the
-- view scrolls a MapSlider (the clouds move with it, the camera follows its value); a tap selects the
-- building under the pointer by the opaque pixels of its sprite (Map.Select).
local Game = require("Assets/Games/SuperRes/Lua/Game.lua")

local MapScreen = {}
MapScreen.__index = MapScreen

local RADIUS = 4          -- tiles from -RADIUS to RADIUS on both grid axes
local PAN = 6             -- world units the camera travels over the slider's range
local BUILDINGS = {
    { name = "Castle", sprite = "castle", cell = { 0, 0 }, size = 3 },
    { name = "House", sprite = "house", cell = { 3, -1 }, size = 2 },
    { name = "Farm", sprite = "farm", cell = { -2, 2 }, size = 2 },
    { name = "Tower", sprite = "tower", cell = { 2, 3 }, size = 1 },
    { name = "Cottage", sprite = "house", cell = { -3, -2 }, size = 2 },
}

local function spriteObject(name, parent, sprite, order)
    local go = CS.Engine.GameObject(name)
    go.transform:SetParent(parent, false)
    local r = go:AddComponent(CS.Engine.SpriteRenderer)
    r.sprite, r.sortingOrder = sprite, order
    return go, r
end

function MapScreen.new(atlas, root, background)
    local self = setmetatable({ root = root, background = background, entities = {} }, MapScreen)
    -- One tile is one grid cell: 128 x 64 pixels at 100 pixels per world unit.
    CS.Util.MapCellSize = CS.Engine.Vector2(1.28, 0.64)
    self.world = CS.Engine.GameObject("Kingdom")
    local camera = CS.Engine.GameObject("MapCamera")
    camera.transform:SetParent(self.world.transform, false)
    camera.tag = "MainCamera"
    self.camera = camera:AddComponent(CS.Engine.Camera)
    -- The whole grid (2 * RADIUS + 1 tiles of 1.28 units across its widest row) on the 720-pixel-wide frame
    -- with a margin: 11 units of half height are about 58 screen pixels per world unit.
    self.camera.orthographicSize = 11
    self.camera.backgroundColor = CS.Engine.Color(0.16, 0.3, 0.2, 1)
    self.cameraTr = camera.transform
    self.map = self.world:AddComponent(CS.Map)
    local tile = atlas:GetSprite("tile")
    for gx = -RADIUS, RADIUS do
        for gy = -RADIUS, RADIUS do
            local p = CS.Util.ConvertPoint(CS.Engine.Vector2Int(gx, gy))
            local go = spriteObject("Tile", self.world.transform, tile, 0)
            go.transform.localPosition = CS.Engine.Vector3(p.x, p.y, 0)
        end
    end
    for _, b in ipairs(BUILDINGS) do
        local go = CS.Engine.GameObject(b.name)
        go.transform:SetParent(self.world.transform, false)
        local entity = go:AddComponent(CS.KingdomEntity)
        local sprite = atlas:GetSprite(b.sprite)
        local part, renderer = spriteObject("BuildSprite", go.transform, sprite, 0)
        part.layer = 8  -- the layer Map.Select tests
        local collider = part:AddComponent(CS.Engine.BoxCollider2D)
        local rect, pivot = sprite.rect, sprite.pivot
        collider.size = CS.Engine.Vector2(rect.width / 100, rect.height / 100)
        collider.offset = CS.Engine.Vector2((0.5 - pivot.x) * rect.width / 100, (0.5 - pivot.y) * rect.height / 100)
        entity.BuildSprite = renderer
        entity.Size = b.size
        entity.Position = CS.Engine.Vector2Int(b.cell[1], b.cell[2])
        -- Nearer buildings (lower on screen) are drawn over farther ones.
        renderer.sortingOrder = 200 + math.floor((5 - go.transform.localPosition.y) * 10)
        self.entities[#self.entities + 1] = { entity = entity, renderer = renderer, name = b.name }
    end
    self.world:SetActive(false)

    self.slider = root:Find("View").gameObject:GetComponent(CS.MapSlider)
    self.slider.Value = 0.5
    self.info = Game.text(root, "InfoPanel/Info")
    Game.onClick(root:Find("View"), function() self:select() end)
    return self
end

function MapScreen:select()
    local hit = self.map:Select()
    for _, e in ipairs(self.entities) do
        local on = hit ~= nil and e.entity == hit
        e.renderer.color = on and CS.Engine.Color(1, 0.85, 0.45, 1) or CS.Engine.Color(1, 1, 1, 1)
        if on then
            local p = hit.Position
            self.info.text = string.format("%s at (%d, %d), %d x %d cells", e.name, p.x, p.y, hit.Size, hit.Size)
            print(string.format("map: selected %s at (%d, %d)", e.name, p.x, p.y))
            CS.SDKUtil.AppFlyerEvent("map_select", "building," .. e.name)
        end
    end
    if hit == nil then self.info.text = "Tap a building" end
end

function MapScreen:shown()
    self.world:SetActive(true)
    self.background:SetActive(false)
end

function MapScreen:hidden()
    self.world:SetActive(false)
    self.background:SetActive(true)
end

function MapScreen:update()
    if self.world.activeSelf then
        self.cameraTr.localPosition = CS.Engine.Vector3((self.slider.Value - 0.5) * PAN, 0, -10)
    end
end

return MapScreen
