-- Helpers of the conversion scripts, loaded with dofile(WorkPath .. "transfer.lua").
local json = require("dkjson")
local transfer = {json = json}

-- The whole file; a leading byte-order mark is dropped. Raises when it cannot be read.
function transfer.readAll(path)
  local file, why = io.open(path, "rb")
  if not file then error("无法读取文件" .. tostring(path) .. "：" .. tostring(why), 0) end
  local text = file:read("*a")
  file:close()
  if text:sub(1, 3) == "\239\187\191" then text = text:sub(4) end
  return text
end

function transfer.writeAll(path, text)
  local file, why = io.open(path, "wb")
  if not file then error("无法写入文件" .. tostring(path) .. "：" .. tostring(why), 0) end
  file:write(text)
  file:close()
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
