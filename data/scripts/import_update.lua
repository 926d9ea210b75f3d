-- Single-table import transposition. Globals: mainWorkSpace (this script's folder), jsonGuide (the
-- import guide, JSON) and SortMaxRow. Reads the prepared import file (UTF-8 text, one line per report
-- or per floating row of a report), the list file of stored reports and the check file of reported
-- ones, sorts every report into the stored ones of each partition (LIST/DATA files), the new ones
-- (NEWLIST/NEWDATA, negative VIDs) and the refused ones (ERROR rows), and returns the answer naming the
-- files. The layout is in data/scripts/README.md.

local json = require("dkjson")
local files = dofile(mainWorkSpace .. "files.lua")

local guide = assert(json.decode(jsonGuide), "the import guide is no JSON")
local setting = guide.setting or {}
local target = setting.target or {}
local outPath = guide.outPath or ""
local taskId = tostring(guide.task_id or "")
assert(taskId:match("^%d+$"), "the import guide names no task")

-- The first text of a value the page sends as a text, a row, rows or {"code": ...}.
local function firstText(value)
    while type(value) == "table" do
        if value.code ~= nil then value = value.code else value = value[1] end
    end
    if value == nil or value == json.null then return "" end
    return tostring(value)
end

local fullBlank = "\227\128\128"

-- The text without the blanks at either end: ASCII white space and the full-width space.
local function trim(text)
    local first, last = 1, #text
    -- Most fields have no blank at either end: a byte above the blanks' (a full-width space begins with
    -- 227 and ends with 128) at both.
    local head, tail = text:byte(1), text:byte(last)
    if head and head > 32 and head ~= 227 and tail > 32 and tail ~= 128 then return text end
    while true do
        if text:find("^%s", first) then
            first = first + 1
        elseif text:sub(first, first + 2) == fullBlank then
            first = first + 3
        else
            break
        end
    end
    while last >= first do
        if text:sub(last, last):find("^%s") then
            last = last - 1
        elseif last - 2 >= first and text:sub(last - 2, last) == fullBlank then
            last = last - 3
        else
            break
        end
    end
    return text:sub(first, last)
end

local function split(line, separator)
    local fields, start = {}, 1
    while true do
        local at = line:find(separator, start, true)
        if not at then
            fields[#fields + 1] = line:sub(start)
            return fields
        end
        fields[#fields + 1] = line:sub(start, at - 1)
        start = at + #separator
    end
end

-- The fields of a line of the import file. A field in double quotes (blanks around them allowed, a
-- doubled quote inside standing for one) is its text inside them as it stands, marked in
-- `fields.quoted`: so
-- the export writes a value with blanks at its ends, and a spreadsheet a value holding the separator.
-- A field that opens a quote it does not close before a separator is taken as it stands.
local function splitFields(line, separator)
    local fields, quoted, start = {}, {}, 1
    local function blanks(at)
        if separator ~= " " then
            while line:byte(at) == 32 do at = at + 1 end
        end
        return at
    end
    while true do
        local text, after, last
        local open = blanks(start)
        if line:byte(open) == 34 then
            local parts, at = {}, open + 1
            while true do
                local close = line:find('"', at, true)
                if not close then break end
                parts[#parts + 1] = line:sub(at, close - 1)
                if line:sub(close + 1, close + 1) == '"' then
                    parts[#parts + 1] = '"'
                    at = close + 2
                else
                    local rest = blanks(close + 1)
                    if rest > #line then
                        text, last = table.concat(parts), true
                    elseif line:sub(rest, rest + #separator - 1) == separator then
                        text, after = table.concat(parts), rest + #separator
                    end
                    break
                end
            end
        end
        if text then
            fields[#fields + 1] = text
            quoted[#fields] = true
            if last then break end
            start = after
        else
            local at = line:find(separator, start, true)
            if not at then
                fields[#fields + 1] = line:sub(start)
                break
            end
            fields[#fields + 1] = line:sub(start, at - 1)
            start = at + #separator
        end
    end
    fields.quoted = quoted
    return fields
end

-- The text of field `index`: a quoted one as it stands, any other without its blanks.
local function fieldText(fields, index)
    local text = fields[index] or ""
    return fields.quoted[index] and text or trim(text)
end

-- The lines of a text file read whole; a file that need not be there and is missing has none, and one
-- holding a zero byte raises.
local function readLines(path, mustExist)
    if not mustExist and not files.exists(path) then return {} end
    local text = files.text(path)
    if text:sub(1, 3) == "\239\187\191" then text = text:sub(4) end
    local lines = {}
    for line in (text .. "\n"):gmatch("(.-)\r?\n") do lines[#lines + 1] = line end
    if lines[#lines] == "" then lines[#lines] = nil end
    return lines
end

local period = firstText(target.period)
local unitLevel = trim(firstText(target.mgt_Level))
-- The level of the unit's own reports: its code as it stands, so the top level's blank code stays " ".
local unitCode = unitLevel ~= "" and unitLevel or firstText(target.mgt_Level)
local tabTypeId = firstText(target.tab_type_id)
local rule = tonumber(firstText(setting.deal_way)) or 0
local option = type(setting.option) == "table" and setting.option or {}
local repeatOption = type(option["repeat"]) == "table" and option["repeat"] or {}
local likeLevels = firstText(repeatOption.like_mgt_is_recode) == "1"
local hasTitle = firstText(setting.has_title) == "1"
local separator = firstText(setting.separator)
if separator == "" or separator:upper() == "TAB" or separator == "\\t" then separator = "\t" end

-- The columns of the file: member name = column number; [source, YID, XID or "*", value type, row
-- indicator, storage, row code, declared places (-1 for none)], source a sub-table number or RPT_CODE /
-- MGT_LEVEL.
local columns = {}
local floatingSid
for name, item in pairs(setting.relation or {}) do
    local number = tonumber(name)
    if number and type(item) == "table" then
        local column = {
            number = number,
            source = firstText(item[1]),
            yid = tonumber(firstText(item[2])),
            xid = firstText(item[3]),
            vtype = firstText(item[4]):upper(),
            places = tonumber(firstText(item[8])) or -1,
        }
        if column.xid == "" then column.xid = firstText(item[5]) end
        if column.source ~= "RPT_CODE" and column.source ~= "MGT_LEVEL" then
            column.sid = tonumber(column.source)
            if not column.sid or not column.yid then error("导入关系第" .. name .. "列无法读取") end
            if column.vtype ~= "NINT" and column.vtype ~= "NFLOAT" then column.vtype = "CCHAR" end
            if column.xid == "*" then
                floatingSid = floatingSid or column.sid
            elseif not tonumber(column.xid) then
                error("导入关系第" .. name .. "列缺少行")
            end
        end
        columns[#columns + 1] = column
    end
end
table.sort(columns, function(a, b) return a.number < b.number end)

local codeColumn = tonumber(firstText(setting.codeCol)) or 0
local levelColumn
for _, column in ipairs(columns) do
    if column.source == "RPT_CODE" and codeColumn == 0 then codeColumn = column.number end
    if column.source == "MGT_LEVEL" then levelColumn = column.number end
end
assert(codeColumn > 0, "导入关系中没有报表代码列")

local floatingCode = tonumber(firstText(setting.Code)) or 0
if floatingCode == 0 then floatingCode = floatingSid or 0 end
-- Floating rows with a row code (YID 0) are matched against the stored rows by that code.
local hasCidCol = "0"
for _, column in ipairs(columns) do
    if column.sid == floatingCode and column.xid == "*" and column.yid == 0 then hasCidCol = "1" end
end
local isetCode = firstText(setting.iset_code)

-- Stored reports of the type and period: code -> {vid, level, partition}; reported codes.
local stored = {}
for _, line in ipairs(readLines(outPath .. guide.listFile, false)) do
    local f = split(line, "\t")
    if #f >= 4 and stored[f[1]] == nil then stored[f[1]] = { vid = f[2], level = trim(f[3]), part = f[4] } end
end
local reported = {}
for _, line in ipairs(readLines(outPath .. guide.checkFile, false)) do
    reported[split(line, "\t")[1]] = true
end

local function insideUnit(level)
    return level:sub(1, #unitLevel) == unitLevel
end

-- The reports of the file, in order; consecutive lines of one code are one report's floating rows.
local reports, seen, errors = {}, {}, {}
local function addError(kind, info, content)
    content = content:gsub("[\t\r\n]", " ")
    errors[#errors + 1] = kind .. "\t" .. info .. "\t" .. content
end

local lines = readLines(guide.inPath, true)
local previous
for number, line in ipairs(lines) do
    local fields = splitFields(line, separator)
    -- A line of empty fields (a spreadsheet saves them after the data) is blank too.
    local blank = true
    for index in ipairs(fields) do
        if fieldText(fields, index) ~= "" then blank = false end
    end
    if not (hasTitle and number == 1) and not blank then
        local code = fieldText(fields, codeColumn)
        if floatingSid and previous and previous.code == code then
            previous.lines[#previous.lines + 1] = fields
        elseif seen[code] then
            if not seen[code].duplicate then
                seen[code].duplicate = true
                addError("3", "导入文件中报表代码重复", code .. " 第" .. number .. "行")
            end
            previous = nil
        else
            local level = levelColumn and fieldText(fields, levelColumn) or unitCode
            previous = { code = code, level = level, lines = { fields }, line = number }
            seen[code] = previous
            reports[#reports + 1] = previous
        end
    end
end

-- The cells of one report: {type -> list of {sid, xid, yid, value}}; nil and a reason when a value
-- cannot be stored.
local function cellsOf(report, floatingSign)
    local cells = { CCHAR = {}, NINT = {}, NFLOAT = {} }
    for index, fields in ipairs(report.lines) do
        local floatingRow = false
        for _, column in ipairs(columns) do
            if column.sid then
                local value = fields[column.number] or ""
                if value:find("[%z\1-\31\127]") then return nil, "第" .. column.number .. "列含有非法字符" end
                value = fieldText(fields, column.number)
                if column.vtype ~= "CCHAR" then
                    value = value:gsub("%s", "")
                    if value ~= "" and not tonumber(value) then
                        return nil, "第" .. column.number .. "列不是数值"
                    end
                    -- A real is stored with every significant digit it is given, or refused.
                    local beyond = value ~= "" and column.vtype == "NFLOAT" and
                        real_beyond_precision(value, column.places)
                    if beyond then
                        return nil, "第" .. column.number .. "列" .. beyond
                    end
                end
                if value ~= "" then
                    local xid
                    if column.xid == "*" then
                        xid = floatingSign * index
                        floatingRow = true
                    elseif index == 1 then
                        xid = tonumber(column.xid)
                    end
                    if xid then
                        local list = cells[column.vtype]
                        list[#list + 1] = { column.sid, xid, column.yid, value }
                    end
                end
            end
        end
    end
    return cells
end

local outFiles = {}
local fileRows = {}
local function out(name, kind, vtype, part, line)
    local entry = outFiles[name]
    if not entry then
        entry = { lines = {} }
        outFiles[name] = entry
        fileRows[#fileRows + 1] = { name, kind, vtype, part }
    end
    entry.lines[#entry.lines + 1] = line
end

local function writeCells(report, vid, cells, header, listName, dataPrefix, kind, part)
    out(listName, kind == "DATA" and "LIST" or "NEWLIST", "", part, vid .. "\t" .. report.writtenCode .. "\t" .. report.level)
    local function cell(vtype, sid, xid, yid, value)
        out(dataPrefix .. vtype .. ".txt", kind, vtype, part,
            vid .. "\t" .. sid .. "\t" .. xid .. "\t" .. yid .. "\t" .. value)
    end
    if header == "full" then
        cell("CCHAR", 0, 0, 1, report.writtenCode)
        cell("CCHAR", 0, 0, 3, period)
        cell("CCHAR", 0, 0, 4, report.level)
        cell("NINT", 0, 0, 2, tabTypeId)
    elseif header == "level" then
        cell("CCHAR", 0, 0, 4, report.level)
    end
    for _, vtype in ipairs({ "CCHAR", "NINT", "NFLOAT" }) do
        for _, c in ipairs(cells[vtype]) do
            if not (c[1] == 0 and c[2] == 0 and (c[3] == 1 or c[3] == 2 or c[3] == 3 or c[3] == 4)) then
                cell(vtype, c[1], c[2], c[3], c[4])
            end
        end
    end
end

local nextNew = 0
local prefix = "imp_" .. taskId .. "_"
for _, report in ipairs(reports) do
    local code, level = report.code, report.level
    if report.duplicate then
        -- refused above: the whole file stops
    elseif code == "" or code:find("[%s:'\"%z\1-\31\127]") then
        addError("7", "报表代码非法", code .. " 第" .. report.line .. "行")
    elseif level == "" or level:find("[:%z\1-\31\127]") or not insideUnit(level) then
        -- A control character (a TAB with another separator) would spoil the TAB-separated files; a ':'
        -- would make a marked code "code:level" that is no longer cut back at its last ':'.
        addError("4", "管理级别不在导入范围内", code .. " " .. level)
    elseif reported[code] then
        addError("2", "报表已上报", code .. " " .. level)
    else
        local entry = stored[code]
        local existing = entry and (entry.level == "" or entry.level == level or
            (likeLevels and insideUnit(entry.level)))
        local marked = entry and not existing
        -- Negative rows are renumbered by the program, which it does not do with an indicator set.
        local cells, reason = cellsOf(report, (existing and hasCidCol == "1" and isetCode == "") and -1 or 1)
        if not cells then
            addError("5", reason, code .. " 第" .. report.line .. "行")
        elseif existing then
            report.writtenCode = code
            -- Replacing rows, a header cell replaces the whole header row: only a changed level is written.
            -- An imported header cell replaces that row too, so the row is written whole then.
            local headerCell = false
            for _, list in pairs(cells) do
                for _, c in ipairs(list) do
                    if c[1] == 0 and c[2] == 0 then headerCell = true end
                end
            end
            local header = "none"
            if rule == 0 or rule == 1 or (rule == 2 and (entry.level ~= level or headerCell)) then
                header = "full"
            elseif rule == 3 then
                header = "level"
            end
            writeCells(report, entry.vid, cells, header, prefix .. "list_" .. entry.part .. ".txt",
                prefix .. "data_" .. entry.part .. "_", "DATA", entry.part)
        else
            if marked then
                addError("1", "报表代码在系统中已存在", code .. " " .. level .. " " .. entry.level)
                report.writtenCode = code .. ":" .. level
            else
                report.writtenCode = code
            end
            nextNew = nextNew + 1
            writeCells(report, -nextNew, cells, "full", prefix .. "newlist.txt", prefix .. "newdata_", "NEWDATA", "")
        end
    end
end
for _, line in ipairs(errors) do out(prefix .. "error.txt", "ERROR", "", "", line) end

-- Each file is handed over in two pieces, not joined into a third copy, and its lines let go once
-- written; a file not written whole leaves nothing.
files.guard(function()
    for _, row in ipairs(fileRows) do
        local w = files.create(outPath .. row[1])
        w:write(table.concat(outFiles[row[1]].lines, "\n"), "\n")
        w:close()
        outFiles[row[1]] = nil
    end
end)

local answer = {
    Guide = {
        RunArg = {
            Rule = tostring(rule),
            option = setting.option or json.null,
            HasCidCol = hasCidCol,
            Iset_code = isetCode,
            Code = tostring(floatingCode),
        },
        Files = fileRows,
        Count = { reports = tostring(#reports), new = tostring(nextNew), errors = tostring(#errors) },
    },
}
return json.encode(answer)
