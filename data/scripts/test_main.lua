-- The check step of one batch: reads the batch's check list, the compiled check and the cells of the
-- listed reports from the Lua data database, runs every formula over every report and writes the
-- errors found. Contract: data/scripts/README.md. The program's generated head sets main_taskID,
-- main_workpath, main_indexfilename, main_userFormula and main_userFormulafc.

local luasql = require("luasql.sqlite3")
local files = dofile(main_workpath .. "files.lua")

local BATCH_ROWS = 500

-- A file's bytes, a leading byte-order mark dropped; a file that cannot be read whole raises.
local function readfile(path)
    return (files.read(path):gsub("^\239\187\191", ""))
end

-- Runs a generated Lua source with nothing but `env` in reach; its results, or nil and a message (a
-- file that cannot be read whole raises).
local function runsandboxed(path, env, ...)
    local text = readfile(path)
    local chunk, err = loadstring(text, "=" .. path:match("[^/]*$"))
    if not chunk then
        return nil, err
    end
    setfenv(chunk, env)
    local results = { pcall(chunk, ...) }
    if not results[1] then
        return nil, tostring(results[2])
    end
    return unpack(results, 2, table.maxn(results))
end

local function check()
    local workpath = main_workpath
    local env = {
        main_taskID = main_taskID,
        main_workpath = main_workpath,
        main_userFormula = main_userFormula,
        main_userFormulafc = main_userFormulafc,
    }
    local ok, message = runsandboxed(workpath .. main_indexfilename, env)
    if ok == nil and message then
        return false, "审核向导文件错误：" .. message
    end
    local guide = env.guide
    if type(guide) ~= "table" then
        return false, "审核向导文件中没有guide"
    end
    local taskID = tostring(guide.taskID or main_taskID)
    if not taskID:find("^[%w_]+$") then
        return false, "任务号不合规则"
    end

    local F = dofile(workpath .. "formula.lua")
    local S = dofile(workpath .. "sqlrows.lua")
    local program, err = runsandboxed(workpath .. tostring(guide.formula), {})
    if type(program) ~= "table" then
        return false, "读取审核程序失败：" .. tostring(err)
    end
    if program.runtime ~= F.VERSION or program.check ~= F.CHECK_VERSION then
        return false, "审核公式需要重新编译"
    end
    -- D: the rows of each slot (alias, sub-table) of the current report, filled before its run.
    local D = {}
    local tests, datas, slots, numbertests = runsandboxed(workpath .. tostring(guide.userfunc), {}, F.runtime, D)
    if type(tests) ~= "table" or type(datas) ~= "table" or type(slots) ~= "table" or
        type(numbertests) ~= "table" then
        return false, "读取审核程序失败：" .. tostring(datas)
    end
    -- The sub-tables read per alias: only their rows are loaded.
    local subs = {}
    for n, slot in ipairs(slots) do
        if type(slot) ~= "table" or type(slot[1]) ~= "string" or type(slot[2]) ~= "number" or
            slot[2] ~= math.floor(slot[2]) then
            return false, "读取审核程序失败：第" .. n .. "个数据位置不对"
        end
        subs[slot[1]] = subs[slot[1]] or {}
        subs[slot[1]][#subs[slot[1]] + 1] = F.runtime.numbertext(slot[2])
    end
    -- A formula run over the rows a report holds finds them in one of the slots.
    for n, formula in ipairs(type(program.formulas) == "table" and program.formulas or {}) do
        local each = type(formula) == "table" and formula.each
        if each and (type(each) ~= "table" or not slots[each.slot] or (each.axis ~= "x" and each.axis ~= "y")) then
            return false, "读取审核程序失败：第" .. n .. "条公式的逐行位置不对"
        end
    end

    -- The check list: ID TAB RPT_CODE per line.
    local listpath = workpath .. "../transfer/tmp_" .. taskID .. "_" .. tostring(guide.checklist or "chk_list") .. ".txt"
    local listtext = readfile(listpath)
    local reports = {}
    for line in listtext:gmatch("[^\n]+") do
        line = line:gsub("\r$", "")
        if line ~= "" then
            local id, code = line:match("^(%-?%d+)\t?([^\t]*)")
            if not id then
                return false, "待审核列表格式错误：" .. line
            end
            reports[#reports + 1] = { id = tonumber(id), code = code }
        end
    end

    -- The Lua data database, relative to the program folder.
    local dbname = tostring(guide.DBname)
    local dbpath = dbname:find("^/") and dbname or (workpath .. "../" .. dbname)
    local db, failure = S.open(luasql, dbpath, dbname)
    if not db then
        return false, failure
    end
    local run, exists = db.run, db.exists

    -- A list in ascending order without repeats (as the program writes it) lets A's rows be checked as
    -- they come, one report at a time, instead of all being kept.
    local ascending = true
    for i = 2, #reports do
        if reports[i].id <= reports[i - 1].id then
            ascending = false
            break
        end
    end

    -- Reads the ID,SID,XID,YID,VAL rows of a statement grouped by report into bucket[id][sid][xid][yid];
    -- with each, every report's rows go to each(id, rows) as soon as they are complete and are not kept.
    -- A report with a value that is no number is marked in textual.
    local textual = {}
    local type = type
    local function fetchrows(sql, bucket, each)
        local lastid, lastsid, lastx, report, sid, x
        for row in db.rows(sql) do
            local id, s, xi = row[1], row[2], row[3]
            if id ~= lastid then
                if each then
                    if report then
                        each(lastid, report)
                    end
                    report = {}
                else
                    report = bucket[id]
                    if not report then
                        report = {}
                        bucket[id] = report
                    end
                end
                lastid, lastsid, lastx = id, nil, nil
            end
            if s ~= lastsid then
                sid = report[s]
                if not sid then
                    sid = {}
                    report[s] = sid
                end
                lastsid, lastx = s, nil
            end
            if xi ~= lastx then
                x = sid[xi]
                if not x then
                    x = {}
                    sid[xi] = x
                end
                lastx = xi
            end
            local v = row[5]
            if type(v) ~= "number" and v ~= nil then
                textual[id] = true
            end
            x[row[4]] = v
        end
        if each and report then
            each(lastid, report)
        end
    end

    local function load()
        run("drop table if exists temp.chk_list")
        run("create temp table chk_list(ID INTEGER PRIMARY KEY, RPT_CODE TEXT)")
        local values = {}
        local function flush()
            if #values > 0 then
                run("insert or replace into chk_list(ID,RPT_CODE) values" .. table.concat(values, ","))
                values = {}
            end
        end
        for _, report in ipairs(reports) do
            values[#values + 1] = "(" .. F.runtime.numbertext(report.id) .. ",'" .. report.code:gsub("'", "''") .. "')"
            if #values >= BATCH_ROWS then
                flush()
            end
        end
        flush()

        -- One statement per alias, the check list as the outer loop; only the sub-tables read. The reports
        -- checked are those with any cell of A.
        local cells, present, stream = {}, {}, nil
        for _, alia in ipairs(guide.alia or {}) do
            local alias, tab, kind, used = alia[1], alia[2], alia[3], alia[4]
            if type(alias) == "string" and type(tab) == "string" and tostring(kind):lower() == "db" and
                used ~= false and cells[alias] == nil then
                if not tab:find("^[%w_]+$") then
                    error({ message = "数据表名不合规则：" .. tab }, 0)
                end
                local bucket = {}
                cells[alias] = bucket
                local sql
                local sids = " and d.SID in (" .. table.concat(subs[alias] or {}, ",") .. ")"
                if alias == "A" then
                    if exists(tab) then
                        for row in db.rows("select l.ID from chk_list l where exists (select 1 from " .. tab ..
                            " d where d.VID=l.ID)") do
                            present[row[1]] = true
                        end
                        sql = "select l.ID,d.SID,d.XID,d.YID,d.VAL from chk_list l cross join " .. tab ..
                            " d where d.VID=l.ID" .. sids .. " order by l.ID"
                    end
                else
                    local index = tab:gsub("^dat_", "rpt_")
                    if exists(tab) and exists(index) then
                        sql = "select l.ID,d.SID,d.XID,d.YID,d.VAL from chk_list l cross join " .. index ..
                            " r cross join " .. tab .. " d where r.RPT_CODE=l.RPT_CODE and d.VID=r.VID" .. sids
                    end
                end
                if sql and subs[alias] then
                    if alias == "A" and ascending then
                        stream = sql
                    else
                        fetchrows(sql, bucket)
                    end
                end
            end
        end
        return cells, present, stream
    end

    local loaded, cells, present, stream = pcall(load)
    if not loaded or not cells.A then
        db.close()
        if not loaded then
            return false, type(cells) == "table" and cells.message or tostring(cells)
        end
        return false, "数据源A不可用"
    end

    -- Evaluate, then write the error file in one piece. A formula's fixed fields are made once.
    local lines, nlines = {}, 0
    local Z = F.runtime.Z
    local numbertext = F.runtime.numbertext
    local runreport = F.runtime.runreport
    local heads, codes = {}, {}
    for _, formula in ipairs(program.formulas) do
        local iset = formula.ids and tostring(formula.iset):gsub("[\r\n]", " ") or ""
        heads[formula] = "\t" .. tostring(formula.flg):gsub("[\r\n]", " ") .. "\t" ..
            tostring(formula.num):gsub("[\t\r\n]", " ") .. "\t"
        local list = {}
        if formula.ids then
            for k, id in ipairs(formula.ids) do
                list[k] = numbertext(id)
            end
        end
        codes[formula] = { list = list, tail = "\t" .. iset .. "\t" .. tostring(formula.errtype):gsub("[\r\n]", " ") .. "\t" }
    end
    local vid
    local function found(formula, k, data)
        local code = codes[formula]
        nlines = nlines + 1
        -- A run over the rows the report holds names the row itself.
        local named = formula.each and numbertext(k) or formula.ids and code.list[k] or "0"
        lines[nlines] = vid .. heads[formula] .. named .. code.tail .. data
    end
    local function evaluate(id)
        if present[id] then
            for n = 1, #slots do
                local slot = slots[n]
                local bucket = cells[slot[1]]
                local own = bucket and bucket[id]
                D[n] = own and own[slot[2]] or Z
            end
            vid = numbertext(id)
            runreport(program, textual[id] and tests or numbertests, datas, found, D)
        end
    end
    local evaluated, eerr = pcall(function()
        if not stream then
            for _, report in ipairs(reports) do
                evaluate(report.id)
            end
            return
        end
        -- The streamed rows come in list order: the reports between them have none of the cells read.
        local A, i = cells.A, 1
        local function upto(id, own)
            while i <= #reports and reports[i].id < id do
                evaluate(reports[i].id)
                i = i + 1
            end
            if i <= #reports and reports[i].id == id then
                A[id] = own
                evaluate(id)
                A[id] = nil
                i = i + 1
            end
        end
        fetchrows(stream, nil, upto)
        upto(math.huge)
    end)
    db.close()
    if not evaluated then
        return false, type(eerr) == "table" and eerr.message or tostring(eerr)
    end
    local errorpath = workpath .. "tmp_" .. taskID .. "_" .. tostring(guide.ErrFile or "check_error.txt")
    local out = files.create(errorpath)
    if #lines > 0 then
        out:write(table.concat(lines, "\n"), "\n")
    end
    out:close()
    return true, ""
end

local ok, message = check()
return ok, message or "", ""
