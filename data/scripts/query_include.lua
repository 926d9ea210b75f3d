-- The query script: execSQL(argument) runs one saved query over the Lua data database and leaves the
-- result information and result rows files for the program. Loaded by the generated guide, which sets
-- the table `guide` first. Contract: data/scripts/README.md.

local luasql = require("luasql.sqlite3")
local json = require("dkjson")

local F = dofile(guide.workpath .. "formula.lua")
local S = dofile(guide.workpath .. "sqlrows.lua")
local R = F.runtime

local workpath = guide.workpath
local taskID = tostring(guide.taskID)

local find, gsub, byte = string.find, string.gsub, string.byte
local numbertext = R.numbertext

-- The bytes Lua's "%s" matches, as the interpreter's own class tells them.
local blank = {}
for b = 0, 255 do
    blank[b] = find(string.char(b), "^%s") ~= nil
end

-- A field of a result line: no TAB or line break may split the line.
local function field(value)
    local s = type(value) == "number" and numbertext(value) or tostring(value)
    if find(s, "[\t\r\n]") then
        return (gsub(s, "[\t\r\n]", " "))
    end
    return s
end

-- One value of DATA: quoted as CSV when it holds a comma, a quote or outer blanks; NULL is empty. A
-- whole number written in full is digits and a sign alone; any other number may hold the locale's
-- decimal comma. A text that reads as a number ("1.10", "007") is quoted, so that it stays a text.
local function csv(value)
    local s
    if type(value) == "number" then
        s = numbertext(value)
        if value % 1 == 0 and value > -1e15 and value < 1e15 then
            return s
        end
    elseif value == nil then
        return ""
    else
        s = tostring(value)
        if tonumber(s) ~= nil then
            return '"' .. s .. '"'
        end
    end
    if not find(s, '[\t\r\n,"]') then
        if blank[byte(s, 1)] or blank[byte(s, -1)] then
            return '"' .. s .. '"'
        end
        return s
    end
    s = gsub(s, "[\t\r\n]", " ")
    if find(s, '[,"]') or blank[byte(s, 1)] or blank[byte(s, -1)] then
        return '"' .. gsub(s, '"', '""') .. '"'
    end
    return s
end

-- Written beside its name and renamed into place, so a reader never sees half a file; a file that
-- cannot be written whole raises.
local files = F.files

local function writeinfo(info)
    files.write(workpath .. "tmp_que_info_" .. taskID .. ".txt", json.encode(info, { keyorder = { "state", "count", "names", "info" } }), "scratch")
end

-- The row limit of the guide: a positive whole number, else none.
local function rowlimit()
    local top = tonumber(guide.top)
    if top and top > 0 then
        return math.floor(top)
    end
    return nil
end

-- The result lines, each written as it comes: FORMULA_NUM, ROW_NUM, RPT_CODE, FORMULA_TYPE, DATA.
-- add(code, data) writes one; close() puts the file in place and answers the number of lines;
-- discard() leaves no file. A failed write raises.
local function rowwriter()
    local w = files.create(workpath .. "tmp_que_" .. taskID .. ".txt", "scratch")
    local name = field(guide.Formulaname) .. "\t"
    local kind = "\t" .. field(guide.formulatype) .. "\t"
    local count = 0
    local rows = {}
    function rows.add(code, data)
        count = count + 1
        w:write(name, count, "\t", code == nil and "" or field(code), kind, data, "\n")
    end
    function rows.count()
        return count
    end
    function rows.close()
        w:close()
        return count
    end
    function rows.discard()
        w:discard()
    end
    return rows
end

local function quotename(name)
    return '"' .. tostring(name):gsub('"', '""') .. '"'
end

-- The reports of an index table that the run reaches: those at the session's level or below it.
local function levelfilter(index)
    local level = tostring(guide.level or "")
    if level == "" then
        return "1=1"
    end
    return "VID in (select VID from " .. quotename(index) .. " where substr(trim(MGT_LEVEL),1," .. #level ..
        ")='" .. level:gsub("'", "''") .. "')"
end

-- The Lua data database while a run has it open, closed after the run however it ends.
local opened

-- The Lua data database with one temporary view per source, named by its alias, over the cells of the
-- source's table type and period (VID, SID, XID, YID, VAL). No statement may change the database.
local function opendata()
    -- No data database yet (nothing was ever transferred): every source has no cells.
    local path = F.files.exists(guide.DBname) and guide.DBname or ":memory:"
    local db, cerr = S.open(luasql, path)
    if not db then
        error(cerr, 0)
    end
    opened = db
    for _, source in ipairs(guide.source) do
        local alias, tab, period = source[1], source[2], source[3]
        local cells = "dat_" .. tostring(tab) .. "_" .. tostring(period)
        local index = "rpt_" .. tostring(tab) .. "_" .. tostring(period)
        local body = "select VID, SID, XID, YID, VAL from " .. quotename(cells) .. " where " .. levelfilter(index)
        if not db.exists(cells) or not db.exists(index) then
            body = "select 0 as VID, 0 as SID, 0 as XID, 0 as YID, null as VAL where 0"
        end
        if guide.fencekey then
            -- Under the program's read fence the store's tables are read only through a view whose
            -- name begins with the run's key: the statement reads its sources and nothing else.
            local inner = tostring(guide.fencekey) .. alias
            db.run("create temp view " .. quotename(inner) .. " as " .. body)
            db.run("create temp view " .. quotename(alias) .. " as select * from " .. quotename(inner))
        else
            db.run("create temp view " .. quotename(alias) .. " as " .. body)
        end
    end
    db.run("pragma query_only = 1")
    return db
end

---------------------------------------------------------------------------------------------------
-- Types 1 and 2: one SELECT whose first column is the report code.

local function onlyselect(sql)
    local body = tostring(sql or ""):gsub("^%s+", ""):gsub("[%s;]+$", "")
    local head = body:sub(1, 6):lower()
    if (head ~= "select" and body:sub(1, 4):lower() ~= "with") or body:find(";", 1, true) then
        return nil
    end
    return body
end

local function runselect(sql)
    local body = onlyselect(sql)
    if not body then
        writeinfo({ state = "error", info = "查询语句只能是一条SELECT语句" })
        return true, ""
    end
    local db = opendata()
    local limit = rowlimit()
    local out = rowwriter()
    -- The statement refused or failing on its way: the run writes its message, the earlier rows stay
    -- and no rows file is left. A failed write is no fault of the statement: it fails the run.
    local ok, nextrow, names = pcall(db.rows, body)
    local err = not ok and nextrow or nil
    local values = {}
    while ok and not (limit and out.count() >= limit) do
        local row
        ok, row = pcall(nextrow)
        if not ok then
            err = row
        elseif not row then
            break
        else
            for i = 2, #names do
                values[i - 1] = csv(row[i])
            end
            out.add(row[1], table.concat(values, ",", 1, #names - 1))
        end
    end
    db.close()
    if not ok then
        out.discard()
        writeinfo({ state = "error", info = tostring(err) })
        return true, ""
    end
    local count = out.close()
    local columns = {}
    for i = 2, #names do
        columns[#columns + 1] = names[i]
    end
    writeinfo({ state = "ok", count = tostring(count), names = columns })
    return true, ""
end

---------------------------------------------------------------------------------------------------
-- Type 3: the compiled description's select expressions and condition in the formula language, one
-- row per report of the main source A; the other sources read the report of the same code.

-- The compile context: every source with the sub-tables the description lists (no indicator sets:
-- rows and columns are written as numbers).
local function context(description)
    local sources = {}
    for _, source in ipairs(guide.source) do
        local tables = {}
        local desc = type(description.desc) == "table" and description.desc[source[1]] or nil
        if type(desc) == "table" then
            for sid in pairs(desc) do
                tables[tostring(sid)] = {}
            end
        end
        sources[source[1]] = { form = source[1], tables = tables }
    end
    return { sources = sources, sets = {} }
end

-- The condition stands where Lua would read "if <condition> then": a word the language does not
-- have after it gives the message Lua's parser gives there.
local function compilecondition(condition, ctx, gen)
    if condition == nil or condition:find("^%s*$") then
        return "true"
    end
    local tree, message = F.parse(condition)
    if not tree then
        local word = message:match("^无法识别的名称“(.-)”$") or message:match("^“(.-)”的位置不对$")
        if word then
            error("[string \"condition\"]:1: 'then' expected near '" .. word .. "'", 0)
        end
        error("查询条件：" .. message, 0)
    end
    local resolved, rerr = F.resolve(tree, ctx)
    if not resolved then
        error("查询条件：" .. rerr, 0)
    end
    return "B(" .. F.lua(tree, gen, ctx) .. ")", tree
end

-- The cells each source's compiled formulas read: subs[alias][sid] is true for a whole sub-table (a
-- range), else the list of its single cells; only these cells are loaded.
local function collectcells(node, subs)
    if type(node) ~= "table" then
        return
    end
    if node.k == "cell" and node.alias and node.sid then
        local own = subs[node.alias] or {}
        subs[node.alias] = own
        if node.x.id and node.y.id then
            if own[node.sid] ~= true then
                own[node.sid] = own[node.sid] or {}
                table.insert(own[node.sid], { node.x.id, node.y.id })
            end
        else
            own[node.sid] = true
        end
        return
    end
    for key, child in pairs(node) do
        if key ~= "x" and key ~= "y" then
            collectcells(child, subs)
        end
    end
end

-- The WHERE text selecting the cells collected for one source.
local function cellfilter(own)
    local terms = {}
    for sid, cells in pairs(own or {}) do
        if cells == true then
            terms[#terms + 1] = string.format("SID = %d", sid)
        else
            local pairs_ = {}
            for i, cell in ipairs(cells) do
                pairs_[i] = string.format("(%d,%d,%d)", sid, cell[1], cell[2])
            end
            terms[#terms + 1] = "(SID, XID, YID) in (values " .. table.concat(pairs_, ",") .. ")"
        end
    end
    if #terms == 0 then
        return "0"
    end
    return table.concat(terms, " or ")
end

local function compile(description)
    local ctx = context(description)
    local gen = F.newgen()
    local condition, conditiontree = compilecondition(description.condition, ctx, gen)
    local subs = {}
    collectcells(conditiontree, subs)
    local values = {}
    local selects = type(description.select) == "table" and description.select or {}
    for i, expression in ipairs(selects) do
        local tree, message = F.parse(tostring(expression))
        if not tree then
            error("查询项" .. i .. "：" .. message, 0)
        end
        local resolved, rerr = F.resolve(tree, ctx)
        if not resolved then
            error("查询项" .. i .. "：" .. rerr, 0)
        end
        values[i] = F.lua(tree, gen, ctx)
        collectcells(tree, subs)
    end
    local source = table.concat({
        "local R = ...",
        "local N, T, B = R.N, R.T, R.B",
        "local L = {}",
        F.listcode(gen, "lua"),
        "return function(C) return " .. condition .. " end, function(C) return {" ..
            table.concat(values, ",") .. "} end",
    }, "\n")
    local chunk, err = loadstring(source, "=query")
    if not chunk then
        error("查询编译失败：" .. tostring(err), 0)
    end
    setfenv(chunk, {})
    local test, select = chunk(R)
    return test, select, #selects, subs
end

local function multireport(argument)
    local description = json.decode(argument)
    if type(description) ~= "table" then
        error("查询描述不是JSON", 0)
    end
    local test, select, count, subs = compile(description)
    local db = opendata()
    -- Cells and report codes of every source, by VID and by code.
    local cells, vids, mains = {}, {}, {}
    for _, source in ipairs(guide.source) do
        local alias, tab, period = source[1], tostring(source[2]), tostring(source[3])
        local bycell, bycode = {}, {}
        local index = "rpt_" .. tab .. "_" .. period
        if db.exists(index) then
            for row in db.rows("select VID, RPT_CODE from " .. quotename(index) .. " where " .. levelfilter(index) ..
                " order by RPT_CODE, VID") do
                if bycode[row[2]] == nil then
                    bycode[row[2]] = row[1]
                end
                if alias == "A" or alias == "a" then
                    mains[#mains + 1] = { vid = row[1], code = row[2] }
                end
            end
        end
        for row in db.rows("select VID, SID, XID, YID, VAL from " .. quotename(alias) .. " where " ..
            cellfilter(subs[alias])) do
            local own = bycell[row[1]]
            if not own then
                own = {}
                bycell[row[1]] = own
            end
            own[row[2] .. ":" .. row[3] .. ":" .. row[4]] = row[5]
        end
        cells[alias], vids[alias] = bycell, bycode
    end
    db.close()
    local current = {}
    local function C(alias, sid, x, y)
        local vid = current[alias]
        local own = vid and cells[alias] and cells[alias][vid]
        return own and own[sid .. ":" .. x .. ":" .. y]
    end
    local limit = rowlimit()
    local rows = rowwriter()
    local out = {}
    for _, report in ipairs(mains) do
        if limit and rows.count() >= limit then
            break
        end
        for alias, bycode in pairs(vids) do
            current[alias] = bycode[report.code]
        end
        current.A, current.a = report.vid, report.vid
        if test(C) then
            local values = select(C)
            for i = 1, count do
                out[i] = csv(values[i])
            end
            rows.add(report.code, table.concat(out, ",", 1, count))
        end
    end
    local found = rows.close()
    local names = {}
    for i, expression in ipairs(type(description.select) == "table" and description.select or {}) do
        names[i] = tostring(expression)
    end
    writeinfo({ state = "ok", count = tostring(found), names = names })
    return true, ""
end

---------------------------------------------------------------------------------------------------

function execSQL(argument)
    if type(guide.source) ~= "table" then
        return false, "查询向导中没有source"
    end
    local run = tostring(guide.formulatype) == "3" and multireport or runselect
    -- A run that raises leaves no rows file half written.
    local results = { pcall(files.guard, run, argument) }
    if opened then
        pcall(opened.close)
    end
    if not results[1] then
        error(results[2], 0)
    end
    return unpack(results, 2, table.maxn(results))
end
