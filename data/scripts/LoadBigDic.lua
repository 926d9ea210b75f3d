-- LoadBigDic(file, code): the rows of an indicator dictionary's side file (".luatxt"), in the layout
-- of a dictionary's norm table: {code, seq_num, indicator_id, layer, indicator_name, measure,
-- indicator_guid, logic_type} per line, seq_num, indicator_id and layer as numbers when they are.
-- Lines end with LF or CR LF; values are TAB-separated with \\, \t, \n and \r escaped.

-- The file library beside this script: a side file that cannot be read whole raises, never loads short.
local here = debug.getinfo(1, "S").source:match("^@(.*[/\\])") or ""
local files = dofile(here .. "files.lua")

local escapes = { ["\\"] = "\\", t = "\t", n = "\n", r = "\r" }

local function unescape(value)
    return (value:gsub("\\(.)", function(c) return escapes[c] or ("\\" .. c) end))
end

function LoadBigDic(file, code)
    local rows = {}
    local text = files.read(file)
    for line in text:gmatch("([^\n]*)\n?") do
        line = line:gsub("\r$", "")
        if line ~= "" then
            local row = {}
            for value in (line .. "\t"):gmatch("([^\t]*)\t") do
                row[#row + 1] = unescape(value)
            end
            for _, i in ipairs({2, 3, 4}) do
                row[i] = tonumber(row[i]) or row[i]
            end
            rows[#rows + 1] = row
        end
    end
    return rows
end
