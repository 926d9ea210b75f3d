-- The data transfer: applies the guide's data files and deleted-report lists to the speciality's Lua
-- data database in one transaction and records the new synchronisation times. Contract:
-- data/scripts/README.md. The program's generated head sets main_indexfilename and main_workpath.

local luasql = require("luasql.sqlite3")

local BATCH_ROWS = 500
local BLOCK_BYTES = 65536

local function fail(message)
    error({ message = message }, 0)
end

-- A guide value as text: numbers as whole numbers when they are.
local function text(value)
    if type(value) == "number" then
        if value == math.floor(value) and math.abs(value) < 1e15 then
            return string.format("%d", value)
        end
        return string.format("%.17g", value)
    end
    return tostring(value or "")
end

local function number(value)
    return tonumber(value) or 0
end

local function quote(value)
    return "'" .. value:gsub("%z", ""):gsub("'", "''") .. "'"
end

local function isinteger(s)
    return s:find("^%-?%d+$") ~= nil and #s <= 18
end

local function isnumber(s)
    local body = s:match("^[-+]?([%d%.]+)[eE]?[-+]?%d*$")
    return body ~= nil and (body:find("^%d+%.?%d*$") or body:find("^%.%d+$")) ~= nil and tonumber(s) ~= nil
end

-- Whether every line of a block (whole lines, each ending in a line feed) is a plain number row: four
-- whole numbers and a plain number or nothing, the forms the row reader passes on as they stand.
local PLAIN_ROW = "\n%-?%d+\t%-?%d+\t%-?%d+\t%-?%d+\t%-?%d+%.?%d*\r?%f[\n]"
local EMPTY_ROW = "\n%-?%d+\t%-?%d+\t%-?%d+\t%-?%d+\t\r?%f[\n]"
local function plainrows(block)
    -- Each match is one whole line with the line feed before it: only the last line feed is left.
    local rest = ("\n" .. block):gsub(PLAIN_ROW, "")
    return rest == "\n" or rest:gsub(EMPTY_ROW, "") == "\n"
end

-- The rows of a block of plain number rows as the rows of a VALUES list.
local function valuestext(block)
    if block:find("\t\r?\n") then
        block = block:gsub("\t(\r?\n)", "\tNULL%1")
    end
    block = block:sub(1, block:sub(-2) == "\r\n" and -3 or -2)
    if block:find("\r", 1, true) then
        block = block:gsub("\r\n", "),(")
    end
    if block:find("\n", 1, true) then
        block = block:gsub("\n", "),(")
    end
    return "(" .. block:gsub("\t", ",") .. ")"
end

-- Resolves a path of the guide: relative paths hang below the program folder.
local function resolve(path)
    path = text(path)
    if path:find("^/") then
        return path
    end
    return main_workpath .. "../" .. path
end

local function readguide()
    local handle, message = io.open(main_workpath .. main_indexfilename, "rb")
    if not handle then
        fail("读取数据同步向导文件失败：" .. tostring(message))
    end
    local source = handle:read("*a"):gsub("^\239\187\191", "")
    handle:close()
    local chunk, err = loadstring(source, "=" .. main_indexfilename)
    if not chunk then
        fail("数据同步向导文件格式错误：" .. err)
    end
    local env = { main_workpath = main_workpath, main_indexfilename = main_indexfilename }
    setfenv(chunk, env)
    local ok, rerr = pcall(chunk)
    if not ok then
        fail("数据同步向导文件格式错误：" .. tostring(rerr))
    end
    if type(env.guide) ~= "table" then
        fail("数据同步向导文件中没有guide")
    end
    return env.guide
end

local function transfer()
    local guide = readguide()
    local taskID = text(guide.taskID)
    if not taskID:find("^[%w_]+$") then
        fail("任务号不合规则")
    end

    local environment = luasql.sqlite3()
    local conn, cerr = environment:connect(resolve(guide.DBname))
    if not conn then
        environment:close()
        fail("打开数据库失败：" .. tostring(cerr))
    end
    local base
    local function closeall()
        if base then
            base:close()
        end
        conn:close()
        environment:close()
    end

    local function run(db, sql)
        local result, err = db:execute(sql)
        if not result then
            fail("执行sql失败：" .. tostring(err))
        end
        return result
    end
    local function rows(db, sql, fn)
        local cursor = run(db, sql)
        local row = {}
        while cursor:fetch(row, "n") do
            fn(row)
        end
        cursor:close()
    end

    -- The main database, read only: the report index of the changed reports.
    local function basedb()
        if not base then
            local path = resolve(guide.basedata)
            local probe = io.open(path, "rb")
            if not probe then
                fail("主数据库" .. text(guide.basedata) .. "不存在")
            end
            probe:close()
            local err
            base, err = environment:connect(path)
            if not base then
                fail("打开主数据库失败：" .. tostring(err))
            end
        end
        return base
    end

    -- The table type, period and the two tables of a guide entry, the tables made where missing.
    local function prepare(entry)
        local tab, period = text(entry.tabID), text(entry.report)
        if not isinteger(tab) or not period:find("^[%w_]+$") then
            fail("表种或报告期不合规则：" .. tab .. "," .. period)
        end
        local dat, rpt = "dat_" .. tab .. "_" .. period, "rpt_" .. tab .. "_" .. period
        run(conn, "create table if not exists " .. dat .. "(VID INTEGER, SID INTEGER, XID INTEGER, YID INTEGER, VAL)")
        run(conn, "create index if not exists idx_" .. dat .. "_VID on " .. dat .. "(VID)")
        run(conn, "create table if not exists " .. rpt ..
            "(VID INTEGER PRIMARY KEY, RPT_CODE TEXT, MGT_LEVEL TEXT, LAST_MODIFY)")
        run(conn, "create index if not exists idx_" .. rpt .. "_CODE on " .. rpt .. "(RPT_CODE)")
        return tab, period, dat, rpt
    end

    -- Deletes the reports of a VID list from both tables, 500 at a time.
    local function deletereports(dat, rpt, vids)
        for first = 1, #vids, BATCH_ROWS do
            local list = table.concat(vids, ",", first, math.min(first + BATCH_ROWS - 1, #vids))
            run(conn, "delete from " .. dat .. " where VID in (" .. list .. ")")
            run(conn, "delete from " .. rpt .. " where VID in (" .. list .. ")")
        end
    end

    local function filepath(tab, period, suffix)
        return main_workpath .. "tmp_" .. taskID .. "_" .. tab .. "_" .. period .. suffix
    end

    -- Reads a data file in blocks of whole lines and hands them on: a block of plain number rows (four
    -- whole numbers and a plain number or nothing) goes to addvalues(text) at once as the rows of a
    -- VALUES list, so the number file needs no work per line in Lua; any other block goes line by line
    -- to addrow(vid, sid, xid, yid, val). A line that does not begin with four whole numbers continues
    -- the value of the row before it (a text holding a line break), so the last line of a block waits
    -- for the next one.
    local function eachblock(path, required, addrow, addvalues)
        local handle = io.open(path, "rb")
        if not handle then
            if required then
                fail("数据文件" .. path:match("[^/]*$") .. "不存在")
            end
            return
        end
        local pv, ps, px, py, pval
        local function rowstart(line)
            local vid, sid, xid, yid, val = line:match("^(%-?%d+)\t(%-?%d+)\t(%-?%d+)\t(%-?%d+)\t(.-)\r?$")
            if not vid then
                vid, sid, xid, yid = line:match("^(%-?%d+)\t(%-?%d+)\t(%-?%d+)\t(%-?%d+)\r?$")
                val = ""
            end
            return vid, sid, xid, yid, val
        end
        local function perline(text)
            for line in text:gmatch("([^\n]*)\n") do
                local vid, sid, xid, yid, val = rowstart(line)
                if vid then
                    if pv then
                        addrow(pv, ps, px, py, pval)
                    end
                    pv, ps, px, py, pval = vid, sid, xid, yid, val
                elseif pv then
                    pval = pval .. "\n" .. line:gsub("\r$", "")
                elseif line ~= "" and line ~= "\r" then
                    handle:close()
                    fail("数据文件" .. path:match("[^/]*$") .. "格式错误")
                end
            end
        end
        local held, first = "", true
        while true do
            local block = handle:read(BLOCK_BYTES)
            if not block or block == "" then
                break
            end
            if first then
                block = block:gsub("^\239\187\191", "")
                first = false
            end
            local tail = handle:read("*l")
            if tail then
                block = block .. tail .. "\n"
            elseif block:sub(-1) ~= "\n" then
                block = block .. "\n"
            end
            local text = held .. block
            -- The last line waits: the next block may continue it.
            local i = #text - 1
            while i > 0 and text:byte(i) ~= 10 do
                i = i - 1
            end
            held = text:sub(i + 1)
            local body = text:sub(1, i)
            if body ~= "" then
                if addvalues and rowstart(held:sub(1, -2)) and plainrows(body) then
                    if pv then
                        addrow(pv, ps, px, py, pval)
                        pv = nil
                    end
                    addvalues(valuestext(body))
                else
                    perline(body)
                end
            end
        end
        perline(held)
        handle:close()
        if pv then
            addrow(pv, ps, px, py, pval)
        end
    end

    -- Replaces the reports of one data entry whole.
    local function applydata(entry)
        local tab, period, dat, rpt = prepare(entry)
        -- A copy that starts empty has no old rows to remove: the rows go straight in, and its index is
        -- made once afterwards (a third faster than row by row). Otherwise they are staged, so that the
        -- old rows of the files' reports can be removed first.
        local empty = true
        rows(conn, "select 1 from " .. dat .. " limit 1", function() empty = false end)
        local index = "idx_" .. dat .. "_VID"
        local target = dat
        if empty then
            run(conn, "drop index if exists " .. index)
        else
            run(conn, "drop table if exists temp.tabron_stage")
            run(conn, "create temp table tabron_stage(VID INTEGER, SID INTEGER, XID INTEGER, YID INTEGER, VAL)")
            target = "temp.tabron_stage"
        end
        local insert = "insert into " .. target .. "(VID,SID,XID,YID,VAL) values"
        local values, count = {}, 0
        local function flush()
            if count > 0 then
                run(conn, insert .. table.concat(values, ",", 1, count))
                count = 0
            end
        end
        -- The address fields are whole numbers: eachblock matched them so.
        local numeric = true
        local function addrow(vid, sid, xid, yid, val)
            if numeric and (val:find("^%-?%d+$") or isnumber(val)) then
                val = val
            elseif numeric and val == "" then
                val = "NULL"
            else
                val = quote(val)
            end
            count = count + 1
            values[count] = "(" .. vid .. "," .. sid .. "," .. xid .. "," .. yid .. "," .. val .. ")"
            if count >= BATCH_ROWS then
                flush()
            end
        end
        local function addvalues(text)
            flush()
            run(conn, insert .. text)
        end
        eachblock(filepath(tab, period, "_1.txt"), true, addrow, addvalues)
        numeric = false
        eachblock(filepath(tab, period, "_2.txt"), false, addrow, nil)
        flush()
        if empty then
            run(conn, "create index if not exists " .. index .. " on " .. dat .. "(VID)")
        else
            local staged = "(select VID from temp.tabron_stage)"
            run(conn, "delete from " .. dat .. " where VID in " .. staged)
            run(conn, "delete from " .. rpt .. " where VID in " .. staged)
            run(conn, "insert into " .. dat .. "(VID,SID,XID,YID,VAL) select VID,SID,XID,YID,VAL from temp.tabron_stage")
        end
        local order = {}
        rows(conn, "select distinct VID from " .. target, function(row)
            order[#order + 1] = text(row[1])
        end)
        if not empty then
            run(conn, "drop table temp.tabron_stage")
        end

        -- The index rows of the copied reports, from the partitions of the main database.
        if #order > 0 then
            local db = basedb()
            local codes = {}
            rows(db, "select CODE from RE_RPT_DIV where TAB_TYPE_ID=" .. tab .. " and PERIOD=" .. quote(period),
                function(row)
                    codes[#codes + 1] = text(row[1])
                end)
            for _, code in ipairs(codes) do
                if not isinteger(code) then
                    fail("存储分区编码不合规则：" .. code)
                end
                for first = 1, #order, BATCH_ROWS do
                    local list = table.concat(order, ",", first, math.min(first + BATCH_ROWS - 1, #order))
                    local inserts = {}
                    rows(db, "select VID,RPT_CODE,MGT_LEVEL,LAST_MODIFY from RI_" .. code .. " where VID in (" ..
                        list .. ")", function(row)
                            inserts[#inserts + 1] = "(" .. text(row[1]) .. "," .. quote(text(row[2])) .. "," ..
                                quote(text(row[3])) .. "," .. (row[4] and text(row[4]) or "NULL") .. ")"
                        end)
                    if #inserts > 0 then
                        run(conn, "insert or replace into " .. rpt .. "(VID,RPT_CODE,MGT_LEVEL,LAST_MODIFY) values" ..
                            table.concat(inserts, ","))
                    end
                end
            end
        end
    end

    local function applyupdate(entry)
        local tab, period, dat, rpt = prepare(entry)
        if text(entry.clearAllData) == "true" then
            run(conn, "delete from " .. dat)
            run(conn, "delete from " .. rpt)
        elseif text(entry.hasdelete) == "true" then
            local vids = {}
            local path = filepath(tab, period, "_Delind.txt")
            local handle = io.open(path, "rb")
            if not handle then
                fail("删除报表文件" .. path:match("[^/]*$") .. "不存在")
            end
            for line in handle:lines() do
                line = line:gsub("^\239\187\191", ""):gsub("[\r\t ]", "")
                if line ~= "" then
                    if not isinteger(line) then
                        handle:close()
                        fail("删除报表文件格式错误：" .. line)
                    end
                    vids[#vids + 1] = line
                end
            end
            handle:close()
            deletereports(dat, rpt, vids)
        end
    end

    local function applytimes(entry)
        local tab, period = text(entry.tabID), text(entry.report)
        local uptime, lastdelete = number(entry.uptime), number(entry.lastdeletetime)
        local setlast = uptime > 0
        local setdelete = text(entry.clearAllData) == "true" or lastdelete > 0
        if not setlast and not setdelete then
            return
        end
        local where = " where TAB_TABLE_ID=" .. quote(tab) .. " and PERIOD=" .. quote(period)
        local found = false
        rows(conn, "select 1 from AD_DATA_SYNC" .. where, function() found = true end)
        if not found then
            run(conn, "insert into AD_DATA_SYNC(TAB_TABLE_ID,PERIOD,LAST_TIME,LAST_DELETE_TIME) values(" ..
                quote(tab) .. "," .. quote(period) .. ",0,0)")
        end
        if setlast then
            run(conn, "update AD_DATA_SYNC set LAST_TIME=" .. string.format("%.17g", uptime) .. where)
        end
        if setdelete then
            run(conn, "update AD_DATA_SYNC set LAST_DELETE_TIME=" .. string.format("%.17g", lastdelete) .. where)
        end
    end

    local ok, err = pcall(function()
        run(conn, "BEGIN IMMEDIATE")
        run(conn, "create table if not exists AD_DATA_SYNC(TAB_TABLE_ID TEXT, PERIOD TEXT, LAST_TIME, LAST_DELETE_TIME)")
        run(conn, "create unique index if not exists idx_AD_DATA_SYNC on AD_DATA_SYNC(TAB_TABLE_ID, PERIOD)")
        -- Emptying and deletions first, so the data files' reports come back whole afterwards.
        for _, entry in ipairs(guide.updatedata or {}) do
            applyupdate(entry)
        end
        for _, entry in ipairs(guide.data or {}) do
            applydata(entry)
        end
        for _, entry in ipairs(guide.updatedata or {}) do
            applytimes(entry)
        end
        run(conn, "COMMIT")
    end)
    if not ok then
        conn:execute("ROLLBACK")
        closeall()
        error(err, 0)
    end
    closeall()
end

local ok, err = pcall(transfer)
if ok then
    return true, ""
end
return false, type(err) == "table" and err.message or tostring(err)
