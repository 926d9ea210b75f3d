-- The formula merge of a summary run: MainGetFunction(Index) reads the per-table merge inputs that
-- Index names (in path), groups the tables whose data sources are the same, writes one description
-- file per group and the merge result tmp_<TaskID>_ind.js. Contract: data/scripts/README.md.

local json = require("dkjson")
local files = dofile(path .. "files.lua")

-- A file's bytes, a leading byte-order mark dropped; one that cannot be read whole raises.
local function readfile(file)
    return (files.read(file):gsub("^\239\187\191", ""))
end

-- Whole under its name, or not there.
local writefile = files.write

function MainGetFunction(list)
    local task = string.format("%.0f", tonumber(TaskID) or 0)
    local groups, bykey = {}, {}
    for _, file in ipairs(list or {}) do
        if type(file) ~= "string" or file:find("[/\\]") then
            error("合并文件名不合规则：" .. tostring(file), 0)
        end
        local chunk, message = loadstring(readfile(path .. file), "=" .. file)
        if not chunk then
            error("汇总公式格式错误：" .. tostring(message), 0)
        end
        setfenv(chunk, {})
        local ok, D = pcall(chunk)
        if not ok or type(D) ~= "table" or type(D.code) ~= "string" then
            error("汇总公式执行错误：" .. file .. "：" .. tostring(D), 0)
        end
        -- the sources: form, period, table type, per alias that has a form
        local sources, keys, seen = {}, {}, {}
        for _, source in ipairs(D.sources or {}) do
            local alias, period = source[2], tostring(source[3])
            local form, tab = D.forms[alias], D.tabs[alias]
            if form and tab and not seen[form .. "\0" .. period] then
                seen[form .. "\0" .. period] = true
                sources[#sources + 1] = { form, period, "", tostring(tab) }
                keys[#keys + 1] = form .. "\0" .. period
            end
        end
        table.sort(keys)
        local key = table.concat(keys, "\1")
        local group = bykey[key]
        if not group then
            group = { totalNames = {}, Source = sources }
            groups[#groups + 1] = group
            bykey[key] = group
            group.desFileName = "tmp_" .. task .. "_des_" .. #groups .. ".lua"
        end
        group.totalNames[#group.totalNames + 1] = D.code
    end
    for number, group in ipairs(groups) do
        writefile(path .. group.desFileName, "GROUP={number=" .. number .. "}\n")
        setmetatable(group.totalNames, { __jsontype = "array" })
        setmetatable(group.Source, { __jsontype = "array" })
    end
    setmetatable(groups, { __jsontype = "array" })
    writefile(path .. "tmp_" .. task .. "_ind.js",
        json.encode(groups, { keyorder = { "totalNames", "Source", "desFileName" } }))
end
