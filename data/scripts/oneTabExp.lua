-- Single-table export transposition. Globals: mainWorkSpace (this script's folder) and jsonGuide (the
-- export guide, JSON). Reads the index and cell staging files named by the guide from file.inPath and
-- writes <file.outPath><task_id>.txt: one line per report (one per floating row of a report when a
-- column takes its row from the data), the columns of relation.cols in key order "1", "2", ..., joined
-- by file.separator (a value with blanks at its ends quoted, below), LF line ends, UTF-8. The layout of
-- cols is in data/scripts/README.md.

local json = require("dkjson")
local files = dofile(mainWorkSpace .. "files.lua")

local guide = assert(json.decode(jsonGuide), "the export guide is no JSON")
local file, relation = guide.file or {}, guide.relation or {}
local separator = file.separator or "\t"
local skipHeader = tostring(file.has_title) == "2"

local function first(rows, index)
    local row = rows[index + 1]
    if type(row) == "table" then row = row[1] end
    if row == nil or row == json.null then return "" end
    return tostring(row)
end

-- The columns: source (index field or sub-table), YID, value type, XID ("*" floating).
local columns = {}
local cols = relation.cols
assert(type(cols) == "table", "relation.cols is missing")
local k = 1
while cols[tostring(k)] ~= nil do
    local rows = cols[tostring(k)]
    assert(type(rows) == "table", "column " .. k .. " has no description")
    columns[k] = { source = first(rows, 0), yid = first(rows, 1), xid = first(rows, 3) }
    k = k + 1
end
assert(#columns > 0, "relation.cols holds no column")

local function lines(path)
    local text = files.read(path)
    local result, number = {}, 0
    for line in (text .. "\n"):gmatch("(.-)\r?\n") do
        number = number + 1
        if line ~= "" and not (skipHeader and number == 1) then result[#result + 1] = line end
    end
    return result
end

local function split(line)
    local fields, start = {}, 1
    while true do
        local at = line:find("\t", start, true)
        if not at then
            fields[#fields + 1] = line:sub(start)
            return fields
        end
        fields[#fields + 1] = line:sub(start, at - 1)
        start = at + 1
    end
end

-- A value that begins or ends with a blank (the full-width one too) or begins with a double quote is
-- written in double quotes, its own doubled, as spreadsheets write such a field: the import takes a
-- quoted field as it stands and trims the blanks of any other. Every other value goes as it stands.
-- The DBF conversion cuts the lines itself and keeps its fields' text: its lines are left plain.
local quoteFields = tostring(file.type) ~= "2"
local fullBlank = "\227\128\128"
local function fieldOf(value)
    if quoteFields and (value:find("^[ \"]") or value:find(" $") or value:sub(1, 3) == fullBlank or
            (#value >= 3 and value:sub(-3) == fullBlank)) then
        return '"' .. value:gsub('"', '""') .. '"'
    end
    return value
end

local indexFields = { VID = 1, TAB_TYPE_ID = 2, RPT_CODE = 3, PERIOD = 4, MGT_LEVEL = 5 }

local out = {}
local periods = file.periods or {}
for _, period in ipairs(periods) do
    for tabType, indexName in pairs(file.indexFile[period] or {}) do
        local reports, order = {}, {}
        for _, line in ipairs(lines(file.inPath .. indexName)) do
            local fields = split(line)
            if #fields ~= 5 then error("报表索引行无法读取：" .. line) end
            reports[fields[1]] = { fields = fields, cells = {}, rows = {}, rowList = {} }
            order[#order + 1] = fields[1]
        end
        for _, dataName in pairs((file.dataFile[period] or {})[tabType] or {}) do
            for _, line in ipairs(lines(file.inPath .. dataName)) do
                local f = split(line)
                local report = reports[f[1]]
                -- A TAB or line break inside a value splits its staging line: it cannot be exported.
                if #f ~= 5 or not report and not tonumber(f[1]) then
                    local code = report and report.fields[3] or "?"
                    error("报表" .. code .. "的单元格含有制表符或换行，无法导出")
                end
                if report then
                    report.cells[f[2] .. ":" .. f[3] .. ":" .. f[4]] = f[5]
                    local key = f[2] .. ":" .. f[3]
                    if not report.rows[key] then
                        report.rows[key] = true
                        report.rowList[#report.rowList + 1] = { sid = f[2], xid = tonumber(f[3]) }
                    end
                end
            end
        end
        for _, vid in ipairs(order) do
            local report = reports[vid]
            -- The floating rows of the report: the XIDs of the sub-table a "*" column reads.
            local floatingSid
            for _, column in ipairs(columns) do
                if column.xid == "*" then floatingSid = column.source end
            end
            local xids = {}
            if floatingSid then
                for _, row in ipairs(report.rowList) do
                    if row.sid == floatingSid then xids[#xids + 1] = row.xid end
                end
                table.sort(xids)
            end
            if #xids == 0 then xids = { false } end
            for _, xid in ipairs(xids) do
                local values = {}
                for index, column in ipairs(columns) do
                    local value
                    if indexFields[column.source] then
                        value = report.fields[indexFields[column.source]]
                    else
                        local rowXid = column.xid == "*" and (xid and string.format("%d", xid) or nil) or column.xid
                        value = rowXid and report.cells[column.source .. ":" .. rowXid .. ":" .. column.yid] or ""
                    end
                    value = value or ""
                    if value:find(separator, 1, true) or value:find("[\r\n]") then
                        error("报表" .. report.fields[3] .. "的第" .. index .. "列含有分隔符或换行，无法导出")
                    end
                    values[index] = fieldOf(value)
                end
                out[#out + 1] = table.concat(values, separator)
            end
        end
    end
end

-- The output takes its name only once written whole: a failed write leaves no output to read back.
files.guard(function()
    local w = files.create(file.outPath .. guide.task_id .. ".txt")
    if #out > 0 then w:write(table.concat(out, "\n"), "\n") end
    w:close()
end)
return "ok"
