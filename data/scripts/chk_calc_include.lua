-- The batch calculation of one formula, run through the generated guide: computes every target report
-- (the own form's reports under the guide's level, and the reports an "@create" source adds) from the
-- Lua data database, writes the replace, delete and match files and fills returnGuide. Contract:
-- data/scripts/README.md.

local luasql = require("luasql.sqlite3")
local F = dofile(guide.workpath .. "formula.lua")
local S = dofile(guide.workpath .. "sqlrows.lua")
local K = dofile(guide.workpath .. "calc.lua")(F)
local R = F.runtime

local function fail(message)
    error({ message = message }, 0)
end

local files = F.files
local readfile = K.readfile

-- The import files of this run, written line by line as the reports are computed (each beside its name
-- until it is whole); a run that fails leaves none of them.
local outputs = {}
-- The Lua data database while the run has it open, closed after it however it ends.
local opened

local function output(name)
    local file = outputs[name]
    if file then
        return file
    end
    local path = guide.workpath .. name .. ".TXT"
    -- read back by the program and removed after the run
    file = { path = path, writer = files.create(path, "scratch") }
    outputs[name] = file
    return file
end

local function writeline(file, ...)
    file.writer:write(...)
end

-- Every file takes its name; a failure raises (the files already in place go with removeoutputs).
local function closeoutputs()
    for _, file in pairs(outputs) do
        local writer = file.writer
        file.writer = nil
        writer:close()
        file.placed = true
    end
end

local function removeoutputs()
    for _, file in pairs(outputs) do
        if file.writer then
            file.writer:discard()
        elseif file.placed then
            os.remove(file.path)
        end
    end
    outputs = {}
end

local function trim(text)
    return (tostring(text or ""):gsub("^%s+", ""):gsub("%s+$", ""))
end

-- The summary results of this run: "tmp_<code>_<task>.txt", a header "UID,CID,B<column>,..." and one
-- line "unit,row item,row data" per result row (the row data a JSON array or a comma list).
local summaryfiles = {}
local function loadsummary(code)
    if summaryfiles[code] then
        return summaryfiles[code]
    end
    local text = readfile(guide.workpath .. "tmp_" .. code .. "_" .. tostring(guide.taskID) .. ".txt")
    local summary, header = { columns = {}, rows = {} }, true
    for line in (text .. "\n"):gmatch("([^\n]*)\n") do
        line = line:gsub("\r$", "")
        if header then
            local position = 0
            for field in (line .. ","):gmatch("([^,]*),") do
                position = position + 1
                if position > 2 then
                    summary.columns[field] = position - 2
                end
            end
            header = false
        elseif line ~= "" then
            local unit, item, data = line:match("^([^,]*),([^,]*),(.*)$")
            if unit then
                local values = {}
                data = trim(data)
                if data:sub(1, 1) == "[" then
                    local ok, decoded = pcall(json.decode, data)
                    if not ok or type(decoded) ~= "table" then
                        fail("汇总表" .. code .. "的数据不能读取")
                    end
                    values = decoded
                else
                    for field in (data .. ","):gmatch("([^,]*),") do
                        values[#values + 1] = field
                    end
                end
                unit = trim(unit)
                summary.rows[unit] = summary.rows[unit] or {}
                summary.rows[unit][item] = values
            end
        end
    end
    summaryfiles[code] = summary
    return summary
end

-- The level of the report being computed: a summary value is that of the report's own unit, its
-- trimmed level.
local reportlevel, currentlevel, levelof = nil, "", nil
local programsummaries = {}

-- S{row,column}: the summary value of the current report's unit; nothing when it has none.
local function summaryvalue(name, row, column)
    local code = programsummaries[name]
    if not code then
        fail("汇总表数据源“" .. tostring(name) .. "”没有定义")
    end
    local summary = loadsummary(code)
    if levelof ~= reportlevel then
        levelof, currentlevel = reportlevel, trim(reportlevel)
    end
    local position = summary.columns["B" .. tostring(column)]
    local unit = summary.rows[currentlevel]
    local values = position and unit and unit[tostring(row)]
    local value = values and values[position]
    if type(value) == "string" then
        return tonumber(value) or value
    end
    return type(value) == "number" and value or nil
end

-- The compiled formula: the description line, then the program; loaded with nothing in reach.
local function loadprogram()
    local name = "tmp_calc_" .. tostring(guide.Formulaname) .. "_" .. tostring(guide.modifyTime) .. "_des.lua"
    local chunk, message = loadstring(readfile(guide.workpath .. name), "=" .. name)
    if not chunk then
        fail("计算公式需要重新编译：" .. tostring(message))
    end
    setfenv(chunk, {})
    local runtime = setmetatable({
        sval = summaryvalue,
    }, { __index = R })
    local ok, program = pcall(chunk, runtime, R.C)
    if not ok or type(program) ~= "table" or program.runtime ~= F.VERSION or program.calc ~= K.VERSION then
        fail("计算公式需要重新编译")
    end
    return program
end

local function sqltext(value)
    return "'" .. tostring(value):gsub("'", "''") .. "'"
end

local function tablepart(value)
    value = tostring(value)
    if not value:find("^[%w_]+$") then
        fail("数据表名不合规则：" .. value)
    end
    return value
end

-- An indicator id or sub-table as the program names it, for a statement; nil for anything else.
local function idtext(value)
    if type(value) ~= "number" or value ~= value or value == math.huge or value == -math.huge then
        return nil
    end
    return R.numbertext(value)
end

-- Sub-table terms of one source's condition beyond this go as one list of sub-tables, every cell of
-- each read, so that the statement stays within the expression limits.
local MAX_READ_TERMS = 50
-- A source of which at most this many cells of each report are read is read by one pass over its cells
-- in table order, the few kept sorted by report; more are read report by report through the VID index.
-- A report's cells need not lie together in the scripts' database (the transfer copies them in the
-- order the store gives them, often cell by cell across the reports): looking each report's up then
-- costs more than one pass over them all, unless most of them are kept.
local MAX_SCANNED_CELLS = 8

-- What the program reads of a source ({[sid]={x=ids or "any", y=...}}): the condition on its cells d,
-- and the number of cells of each report it names (nil when an axis reads any id). Nil when the list
-- is not of that form, and the source is read whole.
local function readcondition(list)
    if type(list) ~= "table" then
        return nil
    end
    local sids, terms, cells = {}, {}, 0
    for sid, axes in pairs(list) do
        if not idtext(sid) or type(axes) ~= "table" then
            return nil
        end
        sids[#sids + 1] = sid
    end
    table.sort(sids)
    for k, sid in ipairs(sids) do
        local term, count = "d.SID=" .. idtext(sid), 1
        for _, axis in ipairs({ { "XID", list[sid].x }, { "YID", list[sid].y } }) do
            local ids = axis[2]
            if type(ids) == "table" and #ids > 0 then
                local texts = {}
                for i, id in pairs(ids) do
                    texts[i] = idtext(id)
                    if not texts[i] or type(i) ~= "number" or i > #ids then
                        return nil
                    end
                end
                term = term .. " and d." .. axis[1] .. " in (" .. table.concat(texts, ",") .. ")"
                count = count and count * #ids
            elseif ids == "any" then
                count = nil
            else
                return nil
            end
        end
        terms[k] = term
        sids[k] = idtext(sid)
        cells = cells and count and cells + count
    end
    if #terms == 0 then
        return nil
    elseif #terms > MAX_READ_TERMS then
        return "d.SID in (" .. table.concat(sids, ",") .. ")"
    end
    return "(" .. table.concat(terms, ") or (") .. ")", cells
end

-- The program's reads by source name: {condition=, scan=} as the reader wants them, false for a source
-- whose list cannot be read (it is read whole); nil for a program compiled without the list, which
-- reads every source whole.
local function readlist(reads)
    if type(reads) ~= "table" then
        return nil
    end
    local conditions = {}
    for name, list in pairs(reads) do
        local condition, cells = readcondition(list)
        conditions[name] = condition and
            { condition = condition, scan = cells ~= nil and cells <= MAX_SCANNED_CELLS } or false
    end
    return conditions
end

-- A value as a TAB-separated file holds it.
local function fieldtext(value)
    local text = R.T(value)
    if text:find("[\t\r\n]") then
        return (text:gsub("[\t\r\n]", " "))
    end
    return text
end

local function run()
    -- The collector's default pause, a cycle when the heap has doubled: cycles begun one right after
    -- another traced the report list again and again, a quarter of the script's work at 10^5 reports.
    collectgarbage("setpause", 200)
    local program = loadprogram()
    programsummaries = program.summaries or {}
    local dbname = tostring(guide.DBname)
    local dbpath = dbname:find("^/") and dbname or (guide.workpath .. "../" .. dbname)
    local db, cerr = S.open(luasql, dbpath)
    if not db then
        fail(cerr)
    end
    opened = db
    local rows, exists = db.rows, db.exists
    local level = tostring(guide.level or ""):gsub("^%s+", ""):gsub("%s+$", "")
    local levelmatch = " where trim(MGT_LEVEL) like " .. sqltext(level:gsub("[%%_]", "") .. "%")

    -- The reports to compute, held as columns (a table a report would take several times the room of
    -- its two texts): the code and level of report n, and the number of each code. They come in lists,
    -- each in code order: the stored reports of the own form, then per "@create" source the ones it
    -- adds; a code is listed once.
    local codes, levels, ordinal, count = {}, {}, {}, 0
    -- Lists the reports of a table type and period under the run's level not listed yet; the number of
    -- the last one listed.
    local function addreports(tab, period)
        local index = "rpt_" .. tablepart(tab) .. "_" .. tablepart(period)
        if exists(index) then
            for row in rows("select RPT_CODE,MGT_LEVEL from " .. index .. levelmatch .. " order by RPT_CODE") do
                local code = row[1]
                if not ordinal[code] then
                    count = count + 1
                    codes[count], levels[count], ordinal[code] = code, row[2], count
                end
            end
        end
        return count
    end
    -- The cells of the reports of a table, read in report code order (the order of the report lists)
    -- while the reports are computed; only those `which` names (readlist; nil for every cell). The
    -- reader gives the cells[sid][xid][yid] of the codes of reports first..last, asked in that order
    -- with the number of their report, every report of a code merged in VID order; the rows of codes
    -- not asked are passed over. Its statement is read to its end (or closed with the database).
    local function cellreader(tab, period, last, which)
        local index, data = "rpt_" .. tablepart(tab) .. "_" .. tablepart(period),
            "dat_" .. tablepart(tab) .. "_" .. tablepart(period)
        if not (exists(index) and exists(data)) then
            return function()
                return {}
            end
        end
        -- Read along the report index, the cells come in its order; read straight through the cells,
        -- the few kept are sorted, a pass made once.
        local tables, read = index .. " r cross join " .. data .. " d where d.VID=r.VID", rows
        if which and which.scan then
            tables, read = data .. " d cross join " .. index .. " r where r.VID=d.VID", db.once
        end
        local nextrow = read("select r.RPT_CODE,d.SID,d.XID,d.YID,d.VAL from " .. tables ..
            (which and " and (" .. which.condition .. ")" or "") .. " order by r.RPT_CODE,r.VID")
        local row = nextrow()
        local more = row ~= nil
        -- The tables of the last row are looked up again only when its sub-table or row changes.
        local none = {}
        return function(code, n)
            local cells = {}
            local sid, xid, sub, x = none, none
            while more do
                local rowcode = row[1]
                if rowcode == code then
                    if row[2] ~= sid then
                        sid, xid = row[2], none
                        sub = cells[sid]
                        if not sub then
                            sub = {}
                            cells[sid] = sub
                        end
                    end
                    if row[3] ~= xid then
                        xid = row[3]
                        x = sub[xid]
                        if not x then
                            x = {}
                            sub[xid] = x
                        end
                    end
                    x[row[4]] = row[5]
                else
                    local at = ordinal[rowcode]
                    if at and at > n and at <= last then
                        break
                    end
                end
                more = nextrow() ~= nil
            end
            return cells
        end
    end

    local target = tostring(guide.targetReport)
    local lists = { addreports(program.tab, target) }
    for name in pairs(program.sources) do
        if not guide.curReport[name] then
            fail("数据源" .. name .. "没有报告期")
        end
    end
    -- The reports to compute come in lists each in code order: the stored ones, then per "@create"
    -- source the ones it adds.
    for _, name in ipairs(program.create) do
        lists[#lists + 1] = addreports(program.sources[name].tab, guide.curReport[name])
    end
    local stored = lists[1]
    local created = count - stored

    local task = tostring(guide.taskID)
    -- What every report's run of a statement writes, made once: the cells' keys (also those a delete
    -- takes back), the address part of the file lines and the value types.
    local plans = {}
    if count > 0 then
        for i, s in ipairs(program.statements) do
            local plan = { s = s }
            if s.delete then
                plan.cell = s.x ~= false and s.y ~= false
                if plan.cell then
                    plan.key = s.sid .. ":" .. s.x .. ":" .. s.y
                    plan.tail = s.sid .. "\t" .. s.x .. "\t" .. s.y .. "\n"
                else
                    plan.tail = s.sid .. "\t" .. (s.x == false and -1 or s.x) .. "\t" ..
                        (s.y == false and -1 or s.y) .. "\n"
                end
            else
                local xs = s.each and s.x or { s.x }
                plan.writes = {}
                for k = 1, #xs do
                    local xtext = R.numbertext(xs[k])
                    plan.writes[k] = { sid = s.sid, x = xs[k], y = s.y,
                                       kind = type(s.type) == "table" and s.type[k] or s.type,
                                       key = s.sid .. ":" .. xtext .. ":" .. s.y,
                                       address = s.sid .. "\t" .. xtext .. "\t" .. s.y .. "\t" }
                end
            end
            plans[i] = plan
        end
    end
    -- Without deletes and with every cell written once, a report's writes go out as they are made.
    local direct, keys = true, {}
    for _, plan in ipairs(plans) do
        direct = direct and plan.writes ~= nil
        for _, write in ipairs(plan.writes or {}) do
            direct = direct and not keys[write.key]
            keys[write.key] = true
        end
    end
    -- What the program reads of each source: a source it does not read gets no query, the others a
    -- condition on their cells (none: every cell).
    local reads = readlist(program.reads)
    local function readable(name)
        return reads == nil or reads[name] ~= nil
    end
    local function which(name)
        return reads and reads[name] or nil
    end
    local kinds = { "CCHAR", "NINT", "NFLOAT" }
    local replacenames, deletenames = {}, {}
    for _, kind in ipairs(kinds) do
        replacenames[kind] = "tmp_calc_" .. task .. "_rep_" .. kind
        deletenames[kind] = "tmp_calc_" .. task .. "_del_" .. kind
    end
    local matchname = "tmp_calc_" .. task .. "_match"
    local numbertext, N, T = R.numbertext, R.N, R.T
    -- A result's number as the store keeps a real: with the 15 significant digits it holds, so that a
    -- value of 15 digits arrives whole.
    local function resulttext(v)
        if v ~= v or v == math.huge or v == -math.huge or (v == math.floor(v) and math.abs(v) < 1e15) then
            return numbertext(v)
        end
        return string.format("%.15g", v)
    end

    -- One report (its code and level): its statements in order over its cells and its sources' reports
    -- of the same code.
    local levelfields = {}
    local function compute(code, level, luavid, cells)
        R.setcells(cells)
        local own = cells.A
        reportlevel = level
        local field = levelfields[level]
        if not field then
            field = fieldtext(level)
            levelfields[level] = field
        end
        local head = luavid .. "\t" .. fieldtext(code) .. "\t" .. field .. "\t"
        -- Unless they go out directly, the writes of this report by cell, so that a later delete takes
        -- back an earlier write (the import deletes before it writes): the write of each key and its
        -- value's text, and the keys in the order they were first written.
        local written, values, order
        if not direct then
            written, values, order = {}, {}, {}
        end
        for _, plan in ipairs(plans) do
            local s = plan.s
            if plan.writes then
                local writes, f = plan.writes, s.f
                for k = 1, #writes do
                    local write = writes[k]
                    local value = f(k)
                    if write.kind == "CCHAR" then
                        value = T(value)
                    else
                        value = N(value)
                    end
                    local sub = own[write.sid]
                    if not sub then
                        sub = {}
                        own[write.sid] = sub
                    end
                    local row = sub[write.x]
                    if not row then
                        row = {}
                        sub[write.x] = row
                    end
                    row[write.y] = value
                    -- A number's text never holds a TAB or a line end.
                    local text = type(value) == "number" and resulttext(value) or fieldtext(value)
                    if direct then
                        local name = replacenames[write.kind]
                        if name then
                            writeline(output(name), head, write.address, text, "\n")
                        end
                    else
                        local key = write.key
                        if not written[key] then
                            order[#order + 1] = key
                        end
                        written[key] = write
                        values[key] = text
                    end
                end
            elseif plan.cell then
                local t = own[s.sid] and own[s.sid][s.x]
                if t then
                    t[s.y] = nil
                end
                for _, kind in ipairs({ "NINT", "NFLOAT", "CCHAR" }) do
                    writeline(output(deletenames[kind]), head, plan.tail)
                end
                written[plan.key], values[plan.key] = nil, nil
            else
                for key, write in pairs(written) do
                    if write.sid == s.sid and (s.x == false or write.x == s.x) and (s.y == false or write.y == s.y) then
                        written[key], values[key] = nil, nil
                    end
                end
                local sub = own[s.sid] or {}
                for x, row in pairs(sub) do
                    if s.x == false or s.x == x then
                        for y in pairs(row) do
                            if s.y == false or s.y == y then
                                row[y] = nil
                            end
                        end
                    end
                end
                writeline(output(matchname), head, plan.tail)
            end
        end
        -- A cell written again after a delete took it back is written once, where it was first written.
        for _, key in ipairs(order or {}) do
            local value = values[key]
            if value then
                local write = written[key]
                if replacenames[write.kind] then
                    writeline(output(replacenames[write.kind]), head, write.address, value, "\n")
                end
                values[key] = nil
            end
        end
    end

    -- New reports take -1, -2, … first, so that their VIDs follow the last one handed out.
    local first = 1
    for l, last in ipairs(lists) do
        -- A new report has no cells of its own; a source the program does not read gets no query.
        local own = l == 1 and readable("A") and cellreader(program.tab, target, last, which("A"))
        local readers = {}
        for name, source in pairs(program.sources) do
            if readable(name) then
                readers[name] = cellreader(source.tab, guide.curReport[name], last, which(name))
            end
        end
        for n = first, last do
            local code = codes[n]
            local cells = { A = own and own(code, n) or {} }
            for name, reader in pairs(readers) do
                cells[name] = reader(code, n)
            end
            compute(code, levels[n], n > stored and stored - n or -(created + n), cells)
        end
        first = last + 1
    end
    db.close()
    closeoutputs()

    local function filelist(names)
        local list = {}
        for _, kind in ipairs(kinds) do
            if outputs[names[kind]] then
                list[#list + 1] = { kind, names[kind] }
            end
        end
        return setmetatable(list, { __jsontype = "array" })
    end
    returnGuide.TabID = program.tab
    returnGuide.targetReport = target
    returnGuide.level = level
    returnGuide.method = #program.create > 0 and "2" or "1"
    returnGuide.deleteMatch = outputs[matchname] and matchname or ""
    returnGuide.delete = filelist(deletenames)
    returnGuide.replace = filelist(replacenames)
    returnGuide.serialTab = ""
    returnGuide.sub = ""
    return true, ""
end

function RunCalcMain()
    local ok, state, message = pcall(run)
    if opened then
        pcall(opened.close)
    end
    if not ok then
        removeoutputs()
        return false, type(state) == "table" and state.message or tostring(state)
    end
    return state, message
end
