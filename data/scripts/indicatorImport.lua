-- Indicator import validation. Globals: mainWorkSpace (the work folder, ending with "/") and jsonGuide
-- (the import guide, JSON). Checks every line of guide.inPath (UTF-8), writes the accepted lines to
-- <outPath><taskId>_inImport.txt (the nine fields of guide.inx, TAB-separated, LF line ends) and the
-- rejected ones to <outPath><taskId>_inImError.txt ("<line number>\t<reasons>"), and returns
-- {"Guide":{"errCount":"<rejected lines>"}}. The layout of fieldRelation is in data/scripts/README.md.

local json = require("dkjson")

local guide = assert(json.decode(jsonGuide), "the import guide is no JSON")
local outPath = guide.outPath or mainWorkSpace
local taskId = string.format("%.0f", tonumber(guide.taskId) or 0)

local function trim(text)
    return (text:gsub("^%s+", ""):gsub("%s+$", ""))
end

local function utf8Length(text)
    local _, count = text:gsub("[^\128-\191]", "")
    return count
end

local function isWholeNumber(text)
    return text:match("^%d+$") ~= nil and tonumber(text) > 0
end

local function splitLine(line, separator)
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

local separator = guide.separator or "\t"
if separator == "" or separator:lower() == "tab" or separator == "\\t" then
    separator = "\t"
end

-- Which file column (1-based) feeds which field.
local fixedFields = { INDICATOR_ID = true, CODE = true, LAYER = true, INDICATOR_NAME = true,
                      INDICATOR_GUID = true }
local others = guide.others or {}
local othersTypes = guide.others_type or {}
local extraIndex = {}
for i, name in ipairs(others) do
    extraIndex[tostring(name):upper()] = i
end
local relation = guide.fieldRelation or {}
local relationRows = relation.value or relation.VALUE or {}
local columnOf = {}
for _, row in ipairs(relationRows) do
    local column, field = tonumber(row[1]), row[2] and tostring(row[2]):upper()
    if column and field and (fixedFields[field] or extraIndex[field]) then
        columnOf[field] = column
    end
end

-- The logic type of a line's extra values, chosen from the guide's data types as the editing does.
local dataTypes = guide.data_type or {}
local function resolveLogicType(values)
    local typeIndex, lengthIndex, scaleIndex = extraIndex["DATA_TYPE"], extraIndex["LENGTH"], extraIndex["SCALE"]
    local dataType = typeIndex and trim(values[typeIndex] or "") or ""
    local length = lengthIndex and trim(values[lengthIndex] or "") or ""
    local scale = scaleIndex and trim(values[scaleIndex] or "") or ""
    if dataType == "" then return "" end
    if length == "" then return nil, "若数据类型不为空则长度不允许为空！" end
    if scale ~= "" and dataType == "C" then return nil, "数据类型为C时不允许输入小数位！" end
    if scale == "" then scale = "0" end
    if not length:match("^%d+$") or not scale:match("^%d+$") then return nil, "没有找到对应的数据类型" end
    local wantFloat = scale ~= "0"
    local best
    for _, t in ipairs(dataTypes) do
        local code = t.dt_code or t.DT_CODE
        local isFloat = code == "NFLOAT"
        if (t.dt_cls_code or t.DT_CLS_CODE) == dataType and isFloat == wantFloat
            and (tonumber(t.dt_len or t.DT_LEN) or -1) >= tonumber(length)
            and (tonumber(t.dt_pre or t.DT_PRE) or -1) >= tonumber(scale) then
            local len, pre = tonumber(t.dt_len or t.DT_LEN), tonumber(t.dt_pre or t.DT_PRE)
            if not best or len < best.len or (len == best.len and pre < best.pre) then
                best = { code = code, len = len, pre = pre }
            end
        end
    end
    if not best then return nil, "没有找到对应的数据类型" end
    return best.code
end

-- The file's lines (without their "\n"), read whole through the file library: a read that fails or
-- ends short raises instead of passing for the end; any byte, NUL included, stays in its line (and a
-- line holding a zero byte is rejected whole).
local function eachLine(text)
    local position = 1
    return function()
        if position > #text then return nil end
        local at = text:find("\n", position, true)
        local line = text:sub(position, (at or #text + 1) - 1)
        position = (at or #text) + 1
        return line
    end
end

local files = dofile(mainWorkSpace .. "files.lua")

local function validate()
    -- Each line's outcome written as it is judged; the files take their names only once whole.
    local acceptedFile = files.create(outPath .. taskId .. "_inImport.txt")
    local rejectedFile = files.create(outPath .. taskId .. "_inImError.txt")

    local rejectedCount = 0
    local seenCodes, seenIds = {}, {}
    local lineNumber, sequence = 0, 0
    for line in eachLine(files.read(guide.inPath)) do
        lineNumber = lineNumber + 1
        line = line:gsub("\r$", "")
        if lineNumber == 1 then line = line:gsub("^\239\187\191", "") end
        if trim(line) ~= "" then
            local fields = splitLine(line, separator)
            local function field(name)
                local column = columnOf[name]
                return column and fields[column] or ""
            end
            local reasons = {}
            local code, name = field("CODE"), field("INDICATOR_NAME")
            if trim(code) == "" then reasons[#reasons + 1] = "指标编码为空" end
            if trim(name) == "" then reasons[#reasons + 1] = "指标名称为空" end
            if trim(code) ~= "" then
                if seenCodes[code] then
                    reasons[#reasons + 1] = "指标编码与第" .. seenCodes[code] .. "行重复"
                else
                    seenCodes[code] = lineNumber
                end
            end
            local layer = columnOf.LAYER and trim(field("LAYER")) or "1"
            if not isWholeNumber(layer) then reasons[#reasons + 1] = "层次号必须是大于0的整数" end
            local id = columnOf.INDICATOR_ID and trim(field("INDICATOR_ID")) or tostring(lineNumber)
            if not isWholeNumber(id) then
                reasons[#reasons + 1] = "内部编码必须是大于0的整数"
            elseif seenIds[id] then
                reasons[#reasons + 1] = "内部编码与第" .. seenIds[id] .. "行重复"
            else
                seenIds[id] = lineNumber
            end
            local values = {}
            for i, columnName in ipairs(others) do
                local value = field(tostring(columnName):upper())
                values[i] = value
                local kind = othersTypes[i] or {}
                local typeName, width, dot = kind[1], tonumber(kind[2]), tonumber(kind[3])
                if value ~= "" then
                    if width and utf8Length(value) > width then
                        reasons[#reasons + 1] = columnName .. "的长度超过" .. kind[2]
                    end
                    if typeName == "N" then
                        local decimals = value:match("^%-?%d+%.(%d*)$")
                        if not value:match("^%-?%d+$") and not decimals then
                            reasons[#reasons + 1] = columnName .. "不是数字"
                        elseif decimals and dot and #decimals > dot then
                            reasons[#reasons + 1] = columnName .. "的小数位超过" .. kind[3]
                        end
                    end
                end
            end
            -- A zero byte anywhere in the line, in a column read or not, rejects it: none is ever stored.
            if line:find("\0", 1, true) then
                reasons[#reasons + 1] = "内容含有控制字符"
            else
                for _, value in ipairs({ code, name, field("INDICATOR_GUID"), unpack(values) }) do
                    if value:find("[%c]") then
                        reasons[#reasons + 1] = "内容含有控制字符"
                        break
                    end
                end
            end
            local logicType, typeMessage = resolveLogicType(values)
            if typeMessage then reasons[#reasons + 1] = typeMessage end
            if #reasons > 0 then
                rejectedCount = rejectedCount + 1
                rejectedFile:write(lineNumber, "\t", table.concat(reasons, "；"), "\n")
            else
                sequence = sequence + 1
                local quoted = {}
                for i, value in ipairs(values) do quoted[i] = json.encode(value) end
                acceptedFile:write(table.concat({ guide.iset_code or "", id, tostring(sequence), code, layer,
                    name, field("INDICATOR_GUID"), logicType, table.concat(quoted, ",") }, "\t"), "\n")
            end
        end
    end
    acceptedFile:close()
    rejectedFile:close()
    return rejectedCount
end

local rejectedCount = files.guard(validate)
return json.encode({ Guide = { errCount = tostring(rejectedCount) } })
