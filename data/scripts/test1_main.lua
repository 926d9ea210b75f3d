-- The data transfer: copies the changed reports that the guide describes from the main database and
-- applies the deleted-report lists to the speciality's Lua data database in one transaction, and records
-- the new synchronisation times. Contract: data/scripts/README.md. The program's generated head sets
-- main_indexfilename and main_workpath.

local luasql = require("luasql.sqlite3")
local S = dofile(main_workpath .. "sqlrows.lua")
local files = dofile(main_workpath .. "files.lua")

local BATCH_ROWS = 500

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

-- Resolves a path of the guide: relative paths hang below the program folder.
local function resolve(path)
    path = text(path)
    if path:find("^/") then
        return path
    end
    return main_workpath .. "../" .. path
end

local function readguide()
    local source = files.read(main_workpath .. main_indexfilename):gsub("^\239\187\191", "")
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

    local db, cerr = S.open(luasql, resolve(guide.DBname))
    if not db then
        fail(cerr)
    end
    local run, rows = db.run, db.rows
    -- A database made now takes pages of 16 KiB (one that holds tables keeps its own): a fourth of the
    -- pages for each copy to write, index and give back when the next copy replaces it.
    run("pragma page_size=16384")
    local attached = false
    local function closeall()
        -- Outside any transaction by now: the main database is let go before the connection closes.
        if attached then
            pcall(run, "detach database basedata")
        end
        db.close()
    end

    -- The main database as "basedata", read only (opened by URI, so no statement can write there), on
    -- first use: the cells and the report index of the changed reports.
    local function attachbase()
        if attached then
            return
        end
        local path = resolve(guide.basedata)
        if not files.exists(path) then
            fail("主数据库" .. text(guide.basedata) .. "不存在")
        end
        local escaped = path:gsub("[%%?#]", function(c)
            return string.format("%%%02X", c:byte())
        end)
        local uri = (escaped:find("^/") and "file://" or "file:") .. escaped .. "?mode=ro"
        run("attach database " .. quote(uri) .. " as basedata")
        attached = true
    end

    local DAT_COLUMNS = "(VID INTEGER, SID INTEGER, XID INTEGER, YID INTEGER, VAL)"
    local RPT_COLUMNS = "(VID INTEGER PRIMARY KEY, RPT_CODE TEXT, MGT_LEVEL TEXT, LAST_MODIFY)"

    -- The name of the index of a copy's table (each has one: the cells by VID, the reports by RPT_CODE),
    -- nil when it has none.
    local function indexof(name)
        local row = db.first("select name from sqlite_master where type='index' and sql is not null and " ..
            "lower(tbl_name)=lower(" .. quote(name) .. ")")
        return row and row[1]
    end

    -- Makes a table's index on the column, named idx_<table>_<suffix>, unless it has one.
    local function makeindex(name, column, suffix)
        if not indexof(name) then
            run("create index idx_" .. name .. "_" .. suffix .. " on " .. name .. "(" .. column .. ")")
        end
    end

    -- The table type, period and the two tables of a guide entry, the tables made where missing.
    local function prepare(entry)
        local tab, period = text(entry.tabID), text(entry.report)
        if not isinteger(tab) or not period:find("^[%w_]+$") then
            fail("表种或报告期不合规则：" .. tab .. "," .. period)
        end
        local dat, rpt = "dat_" .. tab .. "_" .. period, "rpt_" .. tab .. "_" .. period
        run("create table if not exists " .. dat .. DAT_COLUMNS)
        makeindex(dat, "VID", "VID")
        run("create table if not exists " .. rpt .. RPT_COLUMNS)
        makeindex(rpt, "RPT_CODE", "CODE")
        return tab, period, dat, rpt
    end

    -- Fills a copy's table anew with the rows that fillrows(table) inserts, its index made after them.
    -- A table holding rows is built anew beside the old one, which is dropped and whose name it takes, all
    -- in this one transaction: the new rows take pages past the end of the file or pages freed by an
    -- earlier transaction, which the journal need not keep. Rows deleted and inserted again in one
    -- transaction would take the pages just freed, each written to the journal first (and, deleted
    -- securely, zeroed before). The old table's pages go to the free list as they are (secure_delete
    -- "fast"): the next copy overwrites them with its rows.
    local function fillwhole(name, columns, column, suffix, fillrows)
        if db.first("select 1 from " .. name .. " limit 1") == nil then
            local index = indexof(name)
            if index then
                run("drop index " .. index)
            end
            fillrows(name)
            makeindex(name, column, suffix)
            return
        end
        local new = "tabron_new_" .. name
        run("drop table if exists " .. new)
        run("create table " .. new .. columns)
        fillrows(new)
        -- The old table's index keeps its name until it goes with its table.
        local index = "idx_" .. name .. "_" .. suffix
        if (indexof(name) or ""):lower() == index:lower() then
            index = index .. "2"
        end
        run("create index " .. index .. " on " .. new .. "(" .. column .. ")")
        local row = db.first("pragma secure_delete")
        local secure = row and tonumber(row[1]) or 1
        -- Setting it answers the setting as a row.
        db.first("pragma secure_delete=fast")
        run("drop table " .. name)
        db.first("pragma secure_delete=" .. secure)
        run("alter table " .. new .. " rename to " .. name)
    end

    -- Deletes the reports of a VID list from both tables, 500 at a time.
    local function deletereports(dat, rpt, vids)
        for first = 1, #vids, BATCH_ROWS do
            local list = table.concat(vids, ",", first, math.min(first + BATCH_ROWS - 1, #vids))
            run("delete from " .. dat .. " where VID in (" .. list .. ")")
            run("delete from " .. rpt .. " where VID in (" .. list .. ")")
        end
    end

    local function filepath(tab, period, suffix)
        return main_workpath .. "tmp_" .. taskID .. "_" .. tab .. "_" .. period .. suffix
    end

    -- The texts of a guide list, each checked against a pattern (they go into table names).
    local function names(list, pattern, what)
        local out = {}
        for _, value in ipairs(type(list) == "table" and list or {}) do
            value = text(value)
            if not value:find(pattern) then
                fail(what .. "不合规则：" .. value)
            end
            out[#out + 1] = value
        end
        return out
    end

    local function count(sql)
        local row = db.first(sql)
        return row and tonumber(row[1]) or 0
    end

    -- Whether a cell table's VIDs all lie in low..high (none NULL): read from its key's ends.
    local function within(source, low, high)
        return count("select coalesce((select min(VID) from " .. source .. ")>=" .. low ..
            " and (select max(VID) from " .. source .. ")<=" .. high ..
            " and not exists (select 1 from " .. source .. " where VID is null),0)") == 1
    end

    -- The selects of a data entry's changed reports in the main database: their cells of the number types
    -- and per partition their header rows YID 5 LAST_MODIFY and YID 6 CREAT_TIME, an empty value read as
    -- NULL; their cells of the text types (nil without text types), a missing value read as empty; and
    -- their VIDs; whether the changed reports are every report of the partitions of the table type and
    -- period (then the copy is to hold them alone, and no row needs to be picked out); and those
    -- partitions' codes. Nil without partitions; otherwise the main database is attached.
    local function changedcells(entry, tab, period)
        local parts = names(entry.parts, "^%d+$", "存储分区编码")
        local numbers = names(entry.numbers, "^[%w_]+$", "数据类型")
        local texts = names(entry.texts, "^[%w_]+$", "数据类型")
        if #parts == 0 then
            return nil
        end
        attachbase()
        -- The index rows of the copied reports come from every partition of the table type and period.
        local codes, known = {}, {}
        for row in rows("select CODE from basedata.RE_RPT_DIV where TAB_TYPE_ID=" .. tab .. " and PERIOD=" ..
            quote(period)) do
            codes[#codes + 1] = text(row[1])
        end
        for _, code in ipairs(codes) do
            if not isinteger(code) then
                fail("存储分区编码不合规则：" .. code)
            end
            known[code] = true
        end
        local filter = " where TAB_TYPE_ID=" .. quote(tab) .. " and PERIOD=" .. quote(period)
        if entry.after ~= nil then
            local after = text(entry.after)
            if not after:find("^%d+%.?%d*$") then
                fail("同步时间不合规则：" .. after)
            end
            filter = filter .. " and LAST_MODIFY>" .. after
        end
        local reports = {}
        for i = 1, #parts do
            reports[i] = filter
        end
        local complete = entry.window == nil
        if entry.window ~= nil then
            local window = type(entry.window) == "table" and entry.window or {}
            local limit, offset = text(window.limit), text(window.offset)
            if #parts ~= 1 or not isinteger(limit) or not isinteger(offset) then
                fail("分批同步的范围不合规则")
            end
            -- One window of the partition's changed reports, in a stable order.
            reports[1] = filter .. " and VID in (select VID from basedata.RI_" .. parts[1] .. filter ..
                " order by VID limit " .. limit .. " offset " .. offset .. ")"
        end
        -- A partition whose reports changed in good part is read straight through, each cell's report
        -- looked up in the changed ones; a few changed reports are looked up in its cells instead. Changed
        -- reports whose VIDs are every whole number of one range, as the VID counter hands them out, are
        -- picked by that range: a comparison per cell instead of a lookup, and none where every cell lies
        -- in the range.
        local listed, lookup, ranges = {}, {}, {}
        for i, code in ipairs(parts) do
            listed[code] = true
            local changed, low, high, whole = 0, "", "", 0
            -- one pass over the partition's index rows
            local nextrow = db.once("select count(*),cast(min(VID) as text),cast(max(VID) as text)," ..
                "sum(typeof(VID)='integer') from basedata.RI_" .. code .. reports[i])
            local row = nextrow()
            if row then
                changed, low, high, whole = number(row[1]), text(row[2]), text(row[3]), number(row[4])
                nextrow()
            end
            local total = count("select count(*) from basedata.RI_" .. code)
            complete = complete and changed == total and known[code] == true
            local column = changed * 3 >= total and "+VID" or "VID"
            -- up to 15 digits, so that the count below is exact
            local ranged = changed > 0 and whole == changed and isinteger(low) and isinteger(high) and
                #low <= 15 and #high <= 15 and tonumber(high) - tonumber(low) + 1 == changed
            if ranged then
                lookup[i] = column .. " between " .. low .. " and " .. high
                ranges[i] = { low, high }
            else
                lookup[i] = column .. " in (select VID from basedata.RI_" .. code .. reports[i] .. ")"
            end
        end
        -- A partition of the table type and period that brings nothing must be empty for the copy to
        -- hold the changed reports alone.
        for _, code in ipairs(codes) do
            if complete and not listed[code] then
                complete = count("select count(*) from basedata.RI_" .. code) == 0
            end
        end
        local function cells(types, value)
            local pieces = {}
            for _, kind in ipairs(types) do
                for i, code in ipairs(parts) do
                    local source = "basedata.DA_" .. code .. "_" .. kind
                    local where = " where " .. lookup[i]
                    if complete and ranges[i] and within(source, ranges[i][1], ranges[i][2]) then
                        where = ""
                    end
                    pieces[#pieces + 1] = "select VID,SID,XID,YID," .. value .. " from " .. source .. where
                end
            end
            return pieces
        end
        local numbered = cells(numbers, "nullif(VAL,'')")
        local changed = {}
        for i, code in ipairs(parts) do
            -- every index row of the partition when all are changed
            local where = complete and "" or reports[i]
            numbered[#numbered + 1] = "select VID,0,0,5,nullif(LAST_MODIFY,'') from basedata.RI_" .. code .. where
            numbered[#numbered + 1] = "select VID,0,0,6,nullif(CREAT_TIME,'') from basedata.RI_" .. code .. where
            changed[i] = "select VID from basedata.RI_" .. code .. reports[i]
        end
        local textual = cells(texts, "ifnull(cast(VAL as text),'')")
        return table.concat(numbered, " union all "), #textual > 0 and table.concat(textual, " union all ") or nil,
            table.concat(changed, " union all "), complete, codes
    end

    -- Replaces the changed reports of one data entry whole, straight from the main database.
    local function applydata(entry)
        local tab, period, dat, rpt = prepare(entry)
        local numbers, texts, changed, complete, codes = changedcells(entry, tab, period)
        if not numbers then
            return
        end
        local reports
        if not complete then
            run("drop table if exists temp.tabron_changed")
            run("create temp table tabron_changed(VID INTEGER PRIMARY KEY)")
            run("insert or ignore into temp.tabron_changed(VID) " .. changed)
            reports = "(select VID from temp.tabron_changed)"
        end
        local function cells(into)
            local insert = "insert into " .. into .. "(VID,SID,XID,YID,VAL) "
            run(insert .. numbers)
            if texts then
                run(insert .. texts)
            end
        end
        -- A whole LAST_MODIFY below 10^17 is stored as an integer, any other as it stands: the form the
        -- scripts know.
        local function index(into)
            for _, code in ipairs(codes) do
                run("insert or replace into " .. into .. "(VID,RPT_CODE,MGT_LEVEL,LAST_MODIFY) select VID," ..
                    "ifnull(cast(RPT_CODE as text),''),ifnull(cast(MGT_LEVEL as text),''),case when " ..
                    "typeof(LAST_MODIFY)='real' and LAST_MODIFY=cast(LAST_MODIFY as integer) and " ..
                    "abs(LAST_MODIFY)<1e17 then cast(LAST_MODIFY as integer) else LAST_MODIFY end from " ..
                    "basedata.RI_" .. code .. (reports and " where VID in " .. reports or ""))
            end
        end
        -- A copy holding no other report is filled anew, its indexes made after the rows; otherwise the
        -- old rows of the changed reports are removed first. Every copied report has its index row (the
        -- two are written and removed together): those tell the reports held. When the changed reports are
        -- all there are, the copy is to hold them alone whatever it held.
        if reports and db.first("select 1 from " .. rpt .. " where VID not in " .. reports .. " limit 1") ~= nil then
            run("delete from " .. dat .. " where VID in " .. reports)
            run("delete from " .. rpt .. " where VID in " .. reports)
            cells(dat)
            index(rpt)
        else
            fillwhole(dat, DAT_COLUMNS, "VID", "VID", cells)
            fillwhole(rpt, RPT_COLUMNS, "RPT_CODE", "CODE", index)
        end
        if reports then
            run("drop table temp.tabron_changed")
        end
    end

    local function applyupdate(entry)
        local tab, period, dat, rpt = prepare(entry)
        if text(entry.clearAllData) == "true" then
            run("delete from " .. dat)
            run("delete from " .. rpt)
        elseif text(entry.hasdelete) == "true" then
            local vids = {}
            local path = filepath(tab, period, "_Delind.txt")
            if not files.exists(path) then
                fail("删除报表文件" .. path:match("[^/]*$") .. "不存在")
            end
            -- Read whole before any report goes: a list cut short would leave deleted reports behind.
            for line in files.lines(path) do
                line = line:gsub("^\239\187\191", ""):gsub("[\r\t ]", "")
                if line ~= "" then
                    if not isinteger(line) then
                        fail("删除报表文件格式错误：" .. line)
                    end
                    vids[#vids + 1] = line
                end
            end
            deletereports(dat, rpt, vids)
        end
    end

    local function applytimes(entry)
        local tab, period = text(entry.tabID), text(entry.report)
        local uptime, lastdelete = number(entry.uptime), number(entry.lastdeletetime)
        -- An emptied copy holds nothing of any time until a complete copy sets its time: a later run
        -- after a failed batch copies every report again.
        local cleared = text(entry.clearAllData) == "true"
        local setlast = uptime > 0 or cleared
        local setdelete = cleared or lastdelete > 0
        if not setlast and not setdelete then
            return
        end
        local where = " where TAB_TABLE_ID=" .. quote(tab) .. " and PERIOD=" .. quote(period)
        if not db.first("select 1 from AD_DATA_SYNC" .. where) then
            run("insert into AD_DATA_SYNC(TAB_TABLE_ID,PERIOD,LAST_TIME,LAST_DELETE_TIME) values(" ..
                quote(tab) .. "," .. quote(period) .. ",0,0)")
        end
        if setlast then
            run("update AD_DATA_SYNC set LAST_TIME=" .. string.format("%.17g", uptime) .. where)
        end
        if setdelete then
            run("update AD_DATA_SYNC set LAST_DELETE_TIME=" .. string.format("%.17g", lastdelete) .. where)
        end
    end

    local ok, err = pcall(function()
        run("BEGIN IMMEDIATE")
        run("create table if not exists AD_DATA_SYNC(TAB_TABLE_ID TEXT, PERIOD TEXT, LAST_TIME, LAST_DELETE_TIME)")
        run("create unique index if not exists idx_AD_DATA_SYNC on AD_DATA_SYNC(TAB_TABLE_ID, PERIOD)")
        -- Emptying and deletions first, so the changed reports come back whole afterwards.
        for _, entry in ipairs(guide.updatedata or {}) do
            applyupdate(entry)
        end
        for _, entry in ipairs(guide.data or {}) do
            applydata(entry)
        end
        for _, entry in ipairs(guide.updatedata or {}) do
            applytimes(entry)
        end
        run("COMMIT")
    end)
    if not ok then
        -- Whatever is left of the transaction (the engine may have rolled it back already).
        pcall(run, "ROLLBACK")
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
