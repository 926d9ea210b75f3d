-- Stage 2 of a summary compile, first part: writes the word file tmp_<TaskID>_word.txt, one line per
-- row or column item in the twelve columns of SUMMARY_TABLE_XY_DESC, from the stage-1 result.
-- Contract: data/scripts/README.md.

local files = dofile(path .. "files.lua")

-- A fault of the stage-1 result goes into the error file; a file that cannot be read or written whole
-- raises instead.
local function fail(message)
    files.write(path .. GUIDE.errorfile, message)
    return false
end

-- The stage-1 result (TotalDES) when the word file is written, else false.
function Main_GetWord()
    local chunk, message = files.load(path .. GUIDE.TotalName)
    if not chunk then
        return fail("读取第一阶段结果失败：" .. tostring(message))
    end
    local env = {}
    setfenv(chunk, env)
    local ok, err = pcall(chunk)
    if not ok or type(env.TotalDES) ~= "table" or type(env.TotalDES.word) ~= "table" then
        return fail("第一阶段结果格式错误：" .. tostring(err))
    end
    local lines = {}
    for i, line in ipairs(env.TotalDES.word) do
        if #line ~= 12 then
            return fail("第一阶段结果格式错误：项目" .. i)
        end
        lines[i] = table.concat(line, "\t")
    end
    files.write(path .. "tmp_" .. tostring(GUIDE.TaskID) .. "_word.txt", table.concat(lines, "\n") .. "\n")
    return env.TotalDES
end
