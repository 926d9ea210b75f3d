-- Compares the structure and look of a form of rule package A with a form of rule package B.
-- Globals (UTF-8 strings): WorkPath, OutFile, DesFileA, DesFileB, HtmlFileA, HtmlFileB.
-- Writes one JSON object to OutFile: {"<form A>-><form B>": {...}}; raises error() when it cannot.
local transfer = dofile(WorkPath .. "transfer.lua")
local json, readAll, member, text = transfer.json, transfer.readAll, transfer.member, transfer.text

local function readStructure(path)
  local text = readAll(path)
  if text:match("^%s*$") then return {} end
  local value, _, why = json.decode(text, 1, json.null)
  if type(value) ~= "table" then error("结构描述文件" .. path .. "不是JSON：" .. tostring(why), 0) end
  return value
end

local function sortedKeys(a, b)
  local keys, seen = {}, {}
  for _, side in ipairs({a, b}) do
    if type(side) == "table" then
      for key in pairs(side) do
        if not seen[key] then seen[key] = true; keys[#keys + 1] = key end
      end
    end
  end
  table.sort(keys, function(x, y) return tostring(x) < tostring(y) end)
  return keys
end

-- The form code the package writer puts into a long-text file's name.
local function formCode(path)
  local name = path:match("([^/\\]*)$")
  return name:match("^Clob_form_(.*)_strudesc%.txt$") or name
end

local structureA, structureB = readStructure(DesFileA), readStructure(DesFileB)
local differences = {}
local function add(kind, key, detail)
  differences[#differences + 1] = {kind = kind, key = key, detail = detail}
end

-- Sub-tables: type and the indicator sets of both axes.
local subA, subB = member(structureA, "sub") or {}, member(structureB, "sub") or {}
for _, sid in ipairs(sortedKeys(subA, subB)) do
  local a, b = subA[sid], subB[sid]
  if a == nil then
    add("sub", sid, "目标表式多出子表" .. sid)
  elseif b == nil then
    add("sub", sid, "目标表式缺少子表" .. sid)
  else
    local names = {"子表类型", "列指标集", "行指标集"}
    for i = 1, 3 do
      if text(a[i]) ~= text(b[i]) then
        add("sub", sid, "子表" .. sid .. "的" .. names[i] .. "由" .. text(a[i]) .. "变为" .. text(b[i]))
      end
    end
  end
end

-- Indicators per set: present on one side only, or another data type.
local normA, normB = member(structureA, "Norm") or {}, member(structureB, "Norm") or {}
for _, set in ipairs(sortedKeys(normA, normB)) do
  local a, b = normA[set] or {}, normB[set] or {}
  for _, code in ipairs(sortedKeys(a, b)) do
    local key = set .. "." .. code
    if a[code] == nil then
      add("indicator", key, "目标表式多出指标" .. key)
    elseif b[code] == nil then
      add("indicator", key, "目标表式缺少指标" .. key)
    elseif text(a[code][5]) ~= text(b[code][5]) then
      add("indicator", key, "指标" .. key .. "的数据类型由" .. text(a[code][5]) .. "变为" .. text(b[code][5]))
    end
  end
end

local sameLook = readAll(HtmlFileA) == readAll(HtmlFileB)
local result = {
  [formCode(DesFileA) .. "->" .. formCode(DesFileB)] = {
    formA = formCode(DesFileA),
    formB = formCode(DesFileB),
    sameLook = sameLook,
    same = sameLook and #differences == 0,
    differences = differences,
  },
}
transfer.writeAll(OutFile, json.encode(result,
  {keyorder = {"formA", "formB", "same", "sameLook", "differences", "kind", "key", "detail"}}))
