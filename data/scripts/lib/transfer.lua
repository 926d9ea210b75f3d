-- Helpers of the conversion scripts, loaded with dofile(WorkPath .. "transfer.lua"). Their files go
-- through files.lua (installed beside them): every failed read or write raises.
local json = require("dkjson")
local files = dofile(WorkPath .. "files.lua")
local transfer = {json = json, files = files}

-- The whole text file (one holding a zero byte raises); a leading byte-order mark is dropped.
function transfer.readAll(path)
  local text = files.text(path)
  if text:sub(1, 3) == "\239\187\191" then text = text:sub(4) end
  return text
end

-- The whole file, replacing what was there; it takes its name only when written whole.
function transfer.writeAll(path, text)
  files.write(path, text)
end

-- The member of a table whose name matches without regard to case.
function transfer.member(object, name)
  if type(object) ~= "table" then return nil end
  if object[name] ~= nil then return object[name] end
  local lower = name:lower()
  for key, value in pairs(object) do
    if type(key) == "string" and key:lower() == lower then return value end
  end
  return nil
end

-- A JSON value as text: whole numbers without a point, null and nil empty.
function transfer.text(value)
  if value == nil or value == json.null then return "" end
  if type(value) == "number" and value == math.floor(value) then return string.format("%d", value) end
  return tostring(value)
end

return transfer
