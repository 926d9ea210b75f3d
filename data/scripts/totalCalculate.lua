-- Stage 2 of a summary compile, second part: writes the compiled formula (GUIDE.newTotalName), a Lua
-- chunk that, after the line "local curReport={...}", returns the summary table's program.
-- Contract: data/scripts/README.md.

function talCalculate()
    local function fail(message)
        local handle = io.open(path .. GUIDE.errorfile, "wb")
        if handle then
            handle:write(message)
            handle:close()
        end
        return message
    end
    if type(TotalDES) ~= "table" or type(TotalDES.formula) ~= "string" then
        return fail("第一阶段结果中没有汇总公式")
    end
    local chunk, message = loadstring("local curReport={}\n" .. TotalDES.formula, "=formula")
    if not chunk then
        return fail("汇总公式生成错误：" .. tostring(message))
    end
    local file = path .. GUIDE.newTotalName
    local handle, openerr = io.open(file, "wb")
    if not handle then
        return fail("写汇总公式文件失败：" .. tostring(openerr))
    end
    local written = handle:write(TotalDES.formula)
    if not handle:close() or not written then
        os.remove(file)
        return fail("写汇总公式文件失败")
    end
    return ""
end
