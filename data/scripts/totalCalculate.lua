-- Stage 2 of a summary compile, second part: writes the compiled formula (GUIDE.newTotalName), a Lua
-- chunk that, after the line "local curReport={...}", returns the summary table's program.
-- Contract: data/scripts/README.md.

local files = dofile(path .. "files.lua")

function talCalculate()
    -- A fault of the formula goes into the error file; a file that cannot be written whole raises.
    local function fail(message)
        files.write(path .. GUIDE.errorfile, message)
        return message
    end
    if type(TotalDES) ~= "table" or type(TotalDES.formula) ~= "string" then
        return fail("第一阶段结果中没有汇总公式")
    end
    local chunk, message = loadstring("local curReport={}\n" .. TotalDES.formula, "=formula")
    if not chunk then
        return fail("汇总公式生成错误：" .. tostring(message))
    end
    files.write(path .. GUIDE.newTotalName, TotalDES.formula)
    return ""
end
