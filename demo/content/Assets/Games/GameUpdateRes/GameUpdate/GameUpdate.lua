-- The scripted update screen. It takes the labels of the update-label file, measures what is still to
-- fetch, downloads it while reporting the progress, and hands over to the game with Main:UpdateEnd().
-- A failed download re-checks the catalogs (Main:UpdateFailEnd) and then tries again.
-- Runs before the module loader exists: nothing here uses require.

local running = nil  -- the download handle while a download runs
local shown = -1     -- last progress step reported, in percent

-- Progress, a line per quarter (GameUpdateObj is this screen's object, published by the host).
Main:AddUpdate(function()
  if running == nil or running.IsDone then return end
  local status = running:GetDownloadStatus()
  local percent = math.floor(status.Percent * 100)
  if percent >= shown + 25 then
    shown = percent
    print(string.format("GameUpdate: %d%% (%d of %d bytes)", percent, status.DownloadedBytes, status.TotalBytes))
  end
end)

local function update()
  Main:ClearAllUpdateLabel()
  for label in string.gmatch(Main.PreDownloadLabel, "[^*]+") do
    Main:AddUpdateLabel(label)
  end
  Main:GetDownloadSize(function(size)
    if size < 1 then
      print("GameUpdate: the content is current")
      Main:UpdateEnd()
      return
    end
    print("GameUpdate: " .. size .. " bytes to fetch")
    shown = -1
    Main:DownloadPackage(function(handle) running = handle end, function(handle)
      running = nil
      if handle.Status == 1 then
        print("GameUpdate: download finished")
        Main:UpdateEnd()
      else
        print("GameUpdate: download failed (" .. tostring(handle.Error) .. "), checking the catalogs again")
        Main:UpdateFailEnd(update)
      end
    end)
  end)
end

update()
