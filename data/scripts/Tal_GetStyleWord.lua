-- Stage 2 of a summary compile, first part: writes the word file tmp_<TaskID>_word.txt, one line per
-- row or column item in the twelve columns of SUMMARY_TABLE_XY_DESC, from the stage-1 result.
-- Contract: data/scripts/README.md.

local function fail(message)
    local handle = io.open(path .. GUIDE.errorfile, "wb")
    if handle then
        handle:write(message)
        handle:close()
    end
    return false
end

function Main_GetWord()
    local chunk, message = loadfile(path .. GUIDE.TotalName)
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
    local file = path .. "tmp_" .. tostring(GUIDE.TaskID) .. "_word.txt"
    local handle, openerr = io.open(file, "wb")
    if not handle then
        return fail("写主栏宾栏文件失败：" .. tostring(openerr))
    end
    local written = handle:write(table.concat(lines, "\n") .. "\n")
    if not handle:close() or not written then
        os.remove(file)
        return fail("写主栏宾栏文件失败")
    end
    return true
end
