-- The summary step of one merged group (the tail of main.lua; its head sets path, dbName, basedata,
-- taskID, IndextaskName, Mgt_level and topLEV). For every table the guide lists: per data source and row
-- filter one GROUP BY of the needed cells by MGT_LEVEL over dat_/rpt_ of the Lua data database, the
-- sums rolled up the management-level tree (US_MGT_LEVEL of basedata) to every unit from Mgt_level
-- down, the column expressions evaluated per unit and row item, and the three result files written.
-- Contract and language: data/scripts/README.md.

local luasql = require("luasql.sqlite3")
local json = require("dkjson")

-- The Lua data database while summarise() has it open, closed after it however it ends.
local opened

local function summarise()
    local F = dofile(path .. "formula.lua")
    local S = dofile(path .. "sqlrows.lua")
    local T = F.runtime.T
    local files, readfile = F.files, F.readfile

    -- The guide: Index (the per-table files) and the group's description; nothing else in reach.
    local guide = loadstring(readfile(path .. IndextaskName), "=guide")
    if not guide then
        error({ message = "汇总向导文件格式错误" }, 0)
    end
    local guideenv = {}
    setfenv(guide, guideenv)
    guide()
    local index = guideenv.Index or {}

    local db, failure = S.open(luasql, dbName, dbName)
    if not db then
        return false, failure
    end
    opened = db
    local run, rows = db.run, db.rows
    local function quote(s)
        return "'" .. tostring(s):gsub("'", "''") .. "'"
    end
    run("attach database " .. quote(basedata) .. " as base")

    -- The level tree below the current level.
    local parent, name, children = {}, {}, {}
    for row in rows("select MGT_LEVEL_CODE, MGT_LEVEL_NAME, SMGT_LEVEL_CODE from base.US_MGT_LEVEL order by " ..
        "ORDER_NUM") do
        local code = row[1]
        name[code], parent[code] = row[2] or "", row[3]
        if row[3] and row[3] ~= code then
            children[row[3]] = children[row[3]] or {}
            table.insert(children[row[3]], code)
        end
    end
    if not name[Mgt_level] then
        return false, "管理级次" .. tostring(Mgt_level) .. "不存在"
    end
    -- pre-order with the layer below the current level; a cycle is cut
    local order, layer, seen = {}, {}, {}
    local function visit(code, depth)
        if seen[code] then
            return
        end
        seen[code] = true
        order[#order + 1] = code
        layer[code] = depth
        for _, child in ipairs(children[code] or {}) do
            visit(child, depth + 1)
        end
    end
    visit(Mgt_level, 0)

    -- Rolls per-level values up: total[unit] = own + the totals of the children, for every unit.
    local function rollup(own, add)
        local total = {}
        for i = #order, 1, -1 do
            local code = order[i]
            local t = {}
            add(t, own[code])
            for _, child in ipairs(children[code] or {}) do
                if seen[child] then
                    add(t, total[child])
                end
            end
            total[code] = t
        end
        return total
    end
    local function addcells(t, v)
        for key, value in pairs(v or {}) do
            t[key] = (t[key] or 0) + value
        end
    end
    local function addcount(t, v)
        t.n = (t.n or 0) + (v and v.n or 0)
    end

    local exists = db.exists

    local cols_lines, data_lines, unit_lines = {}, {}, {}
    local function clean(s)
        return (tostring(s):gsub("[\t\r\n]", " "))
    end

    for _, file in ipairs(index) do
        if type(file) ~= "string" or file:find("[/\\]") then
            error({ message = "汇总表文件名不合规则" }, 0)
        end
        local chunk, message = loadstring(readfile(path .. file), "=" .. file)
        if not chunk then
            error({ message = "汇总公式格式错误：" .. tostring(message) }, 0)
        end
        setfenv(chunk, {})
        local D = chunk()
        if type(D) ~= "table" or D.runtime ~= F.VERSION then
            return false, "汇总表" .. tostring(type(D) == "table" and D.code or file) .. "需要重新编译"
        end
        local periods = {}
        for _, source in ipairs(D.sources or {}) do
            local alias, period = source[2], source[3]
            if periods[alias] == nil then
                periods[alias] = period
            end
        end
        local function tablesof(alias)
            local tab, period = D.tabs[alias], periods[alias]
            if not tab or not period then
                return nil
            end
            local dat, rpt = "dat_" .. tab .. "_" .. period, "rpt_" .. tab .. "_" .. period
            if not dat:find("^[%w_%-]+$") or not exists(dat) or not exists(rpt) then
                return nil
            end
            return dat, rpt
        end
        local datA, rptA = tablesof("A")

        -- One GROUP BY per alias and filter, rolled up; one count per filter.
        local cellcache, countcache = {}, {}
        local function filtered(filter)
            if not filter then
                return ""
            end
            if not datA then
                return " and 0"
            end
            return filter:gsub("{dat}", datA)
        end
        local function cellsof(alias, filter)
            local key = alias .. "\0" .. (filter or "")
            if cellcache[key] then
                return cellcache[key]
            end
            local own = {}
            local dat, rpt = tablesof(alias)
            local need = D.cells[alias]
            if dat and need and #need.sids > 0 and #need.xids > 0 and #need.yids > 0 then
                local condition
                if alias == "A" then
                    condition = filter and (" and " .. filtered(filter)) or ""
                elseif filter then
                    condition = rptA and (" and r.RPT_CODE in (select r.RPT_CODE from " .. rptA .. " r where " ..
                        filtered(filter) .. ")") or " and 0"
                else
                    condition = ""
                end
                for row in rows("select r.MGT_LEVEL, d.SID, d.XID, d.YID, sum(d.VAL) from " .. dat .. " d join " ..
                    rpt .. " r on r.VID=d.VID where d.SID in (" .. table.concat(need.sids, ",") .. ") and d.XID in (" ..
                    table.concat(need.xids, ",") .. ") and d.YID in (" .. table.concat(need.yids, ",") .. ")" ..
                    condition .. " group by r.MGT_LEVEL, d.SID, d.XID, d.YID") do
                    local level = row[1] or ""
                    own[level] = own[level] or {}
                    own[level][tonumber(row[2]) .. ":" .. tonumber(row[3]) .. ":" .. tonumber(row[4])] =
                        tonumber(row[5]) or 0
                end
            end
            cellcache[key] = rollup(own, addcells)
            return cellcache[key]
        end
        local function countof(filter)
            local key = filter or ""
            if countcache[key] then
                return countcache[key]
            end
            local own = {}
            if rptA then
                for row in rows("select r.MGT_LEVEL, count(*) from " .. rptA .. " r" ..
                    (filter and (" where " .. filtered(filter)) or "") .. " group by r.MGT_LEVEL") do
                    own[row[1] or ""] = { n = tonumber(row[2]) }
                end
            end
            countcache[key] = rollup(own, addcount)
            return countcache[key]
        end

        -- The units: the current level and every level below it (to D.depth layers) with reports.
        local all = countof(nil)
        local units = {}
        for _, code in ipairs(order) do
            if code == Mgt_level or ((all[code].n or 0) > 0 and (not D.depth or layer[code] <= D.depth)) then
                units[#units + 1] = code
            end
        end

        local current, currentcount = {}, 0
        local function C(alias, sid, x, y)
            -- a sum over no report is 0; only a code missing from its set reads as no cell
            if x == false or y == false then
                return nil
            end
            local cells = current[alias]
            return cells and cells[sid .. ":" .. x .. ":" .. y] or 0
        end
        local V = D.make(F.summaryruntime(function()
            return currentcount
        end), C)

        for c, col in ipairs(D.cols) do
            cols_lines[#cols_lines + 1] = clean(D.code) .. "\t" .. clean(col.comb) .. "\t" .. c
        end
        local aliases = {}
        for alias in pairs(D.cells) do
            aliases[#aliases + 1] = alias
        end
        for _, unit in ipairs(units) do
            unit_lines[#unit_lines + 1] = clean(D.code) .. "\t" .. clean(unit) .. "\t" .. clean(name[unit]) ..
                "\t1\t1\t0"
            for r, row in ipairs(D.rows) do
                for _, alias in ipairs(aliases) do
                    current[alias] = cellsof(alias, row.filter)[unit]
                end
                currentcount = countof(row.filter)[unit].n or 0
                local values = {}
                for c, col in ipairs(D.cols) do
                    local value = V[c](col.ks[r])
                    if type(value) == "number" then
                        values[c] = (value == value and value ~= math.huge and value ~= -math.huge) and
                            F.runtime.numbertext(value) or "null"
                    elseif type(value) == "boolean" then
                        values[c] = tostring(value)
                    else
                        values[c] = json.encode(T(value))
                    end
                end
                data_lines[#data_lines + 1] = clean(D.code) .. "\t" .. clean(unit) .. "\t" .. clean(row.comb) ..
                    "\t" .. r .. "\t" .. clean("[" .. table.concat(values, ",") .. "]")
            end
        end
    end
    db.close()

    -- The three files, each written beside its name and renamed into place once whole.
    for suffix, lines in pairs({ Col = cols_lines, data = data_lines, Unit = unit_lines }) do
        local out = files.create(path .. "tmp_" .. taskID .. "_" .. suffix .. ".txt")
        if #lines > 0 then
            out:write(table.concat(lines, "\n"), "\n")
        end
        out:close()
    end
    return true, ""
end

local ok, result, message = pcall(summarise)
if opened then
    pcall(opened.close)
end
if not ok then
    if type(result) == "table" and result.message then
        return false, result.message
    end
    return false, tostring(result)
end
return result, message
