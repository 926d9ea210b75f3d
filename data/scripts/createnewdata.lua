-- Converts a data package made under rule package A into a data package for rule package B.
-- Globals (UTF-8 strings): WorkPath, PathA, PathB (unzipped rule packages, "/" at the end), ItemDesc
-- (the conversion items), SourcePath (the unzipped data package with "_files.lst", the names of its
-- files one a line), TargetPath (the folder to write the converted package into), ErrFile.
-- Problems that leave a form or cells out are written to ErrFile (lines ended by CR LF); anything that
-- makes the conversion impossible raises error().
local transfer = dofile(WorkPath .. "transfer.lua")
local json, readAll, writeAll, member, text =
  transfer.json, transfer.readAll, transfer.writeAll, transfer.member, transfer.text

local function decode(path)
  local value, _, why = json.decode(readAll(path), 1, json.null)
  if type(value) ~= "table" then error("文件" .. path .. "不是JSON：" .. tostring(why), 0) end
  return value
end

-- A file name from a package must stay in its folder.
local function safeName(name)
  name = text(name):match("([^/\\]*)$")
  if name == "" or name:find("..", 1, true) then error("数据包中的文件名不合法：" .. text(name), 0) end
  return name
end

local function splitLine(line)
  local fields, start = {}, 1
  while true do
    local at = line:find("\t", start, true)
    if not at then fields[#fields + 1] = line:sub(start); break end
    fields[#fields + 1] = line:sub(start, at - 1)
    start = at + 1
  end
  return fields
end

local function lines(text)
  local list = {}
  for line in text:gmatch("[^\r\n]+") do list[#list + 1] = line end
  return list
end

-- The forms of a rule package by upper-case code: {id, code, name, tabType}.
local function readForms(folder, side)
  local guide = decode(folder .. "reportruleExp_index.txt")
  local indexFile = text(member(member(guide, "rule"), "indexFile"))
  local forms = {}
  if indexFile == "" then return forms end
  local index = decode(folder .. safeName(indexFile))
  local columns = {}
  for name in text(member(index, "inx")):gmatch("[^,]+") do columns[#columns + 1] = name:lower() end
  local data = text(member(index, "dataFile"))
  if data == "" then error("制度包" .. side .. "中缺少表式数据文件", 0) end
  for _, line in ipairs(lines(readAll(folder .. safeName(data)))) do
    local fields, row = splitLine(line), {}
    for i, name in ipairs(columns) do row[name] = fields[i] or "" end
    if row.form_code and row.form_code ~= "" then
      forms[row.form_code:upper()] = {id = row.form_id or "", code = row.form_code,
                                      name = row.form_name or "", tabType = row.tab_type_code or ""}
    end
  end
  return forms
end

local problems = {}
local function problem(message) problems[#problems + 1] = message end

local formsA, formsB = readForms(PathA, "A"), readForms(PathB, "B")

-- The items: per item the forms of A and B and, optionally, cells of A onto cells of B.
local items = {}
for name, item in pairs(decode(ItemDesc)) do
  if type(item) == "table" then
    local codeA = text(member(item, "formA"))
    if codeA == "" then codeA = name end
    local cells
    if type(member(item, "cells")) == "table" then
      cells = {}
      for _, cell in ipairs(member(item, "cells")) do
        cells[text(cell[1]) .. "\t" .. text(cell[2]) .. "\t" .. text(cell[3])] =
          {text(cell[4]), text(cell[5]), text(cell[6])}
      end
    end
    items[codeA:upper()] = {codeA = codeA, codeB = text(member(item, "formB")), cells = cells}
  end
end

-- The data package's guide, found by its name among the listed files.
local guideName
for _, name in ipairs(lines(readAll(SourcePath .. "_files.lst"))) do
  if name:sub(-#"_MuTabExp_index.txt") == "_MuTabExp_index.txt" then
    if guideName then error("数据包中有多个向导文件", 0) end
    guideName = safeName(name)
  end
end
if not guideName then error("数据包中缺少向导文件", 0) end
local guide = decode(SourcePath .. guideName)

-- Renames "<task>_<form id>_<rest>" onto the form id of B.
local function renamed(name, idB)
  local task, rest = name:match("^([^_]*)_[^_]*_(.*)$")
  if not task then error("数据包中的文件名不合法：" .. name, 0) end
  return task .. "_" .. idB .. "_" .. rest
end

local tabs = {}
for _, tab in ipairs(member(guide, "tabList") or {}) do
  local codeA = text(member(tab, "tabNum"))
  local item = items[codeA:upper()]
  local formB = item and formsB[item.codeB:upper()]
  if not item then
    problem("表式" .. codeA .. "没有转换项，未转换")
  elseif not formB then
    problem("目标制度包中缺少表式" .. item.codeB .. "，表式" .. codeA .. "未转换")
  else
    local files, pairsB = member(tab, "files") or {}, {}
    for _, list in pairs(files) do
      for _, pair in ipairs(list) do
        local name, kind = safeName(pair[1]), text(pair[2])
        local target = renamed(name, formB.id)
        local source = readAll(SourcePath .. name)
        if kind == "" or not item.cells then
          writeAll(TargetPath .. target, source)
        else
          local out, dropped = {}, 0
          for _, line in ipairs(lines(source)) do
            local f = splitLine(line)
            local cell = item.cells[(f[2] or "") .. "\t" .. (f[3] or "") .. "\t" .. (f[4] or "")]
            if cell then
              out[#out + 1] = table.concat({f[1], cell[1], cell[2], cell[3], f[5] or ""}, "\t") .. "\n"
            else
              dropped = dropped + 1
            end
          end
          if dropped > 0 then
            problem("表式" .. codeA .. "有" .. dropped .. "个" .. kind .. "单元格没有对应的目标单元格，未转换")
          end
          writeAll(TargetPath .. target, table.concat(out))
        end
        pairsB[#pairsB + 1] = {target, kind}
      end
    end
    tabs[#tabs + 1] = {
      tabNum = formB.code, period = text(member(tab, "period")), files = {[formB.id] = pairsB},
      tabName = formB.name, periodName = text(member(tab, "periodName")), tabCode = formB.tabType,
      tabID = text(member(tab, "tabID")), rptCount = text(member(tab, "rptCount")),
      mgtLevel = text(member(tab, "mgtLevel")),
    }
  end
end
if #tabs == 0 then error("没有可转换的表式", 0) end

writeAll(TargetPath .. "zipVerDesc.txt", readAll(SourcePath .. "zipVerDesc.txt"))
local converted = {
  submituser = text(member(guide, "submituser")), tabList = tabs, outFile = text(member(guide, "outFile")),
  readme = text(member(guide, "readme")), submittime = text(member(guide, "submittime")),
}
writeAll(TargetPath .. guideName, json.encode(converted, {keyorder = {
  "submituser", "tabList", "outFile", "readme", "submittime", "tabNum", "period", "files", "tabName",
  "periodName", "tabCode", "tabID", "rptCount", "mgtLevel"}}))
writeAll(ErrFile, #problems > 0 and table.concat(problems, "\r\n") or "")
