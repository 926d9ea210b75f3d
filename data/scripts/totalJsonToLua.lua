-- Stage 1 of a summary compile: checks the style of a summary table and compiles its row and column
-- items. Reads the style (jsonfile), the maps file (colltablefile) and the dictionaries it names; writes
-- the items and the formula as the Lua text `TotalDES = {...}` into resultefile, or the faults, one a
-- line, into errorlist. Contract and language: data/scripts/README.md.

local json = require("dkjson")
local F = dofile(path .. "formula.lua")
F.extend(F.SUMMARY_FUNCTIONS)

os.remove(path .. resultefile)
os.remove(path .. errorlist)

local readfile = F.readfile
-- Whole under its name, or not there.
local writefile = F.files.write

-- A member of an object, its name matched without regard to case.
local function member(object, name)
    if type(object) ~= "table" then
        return nil
    end
    if object[name] ~= nil then
        return object[name]
    end
    name = name:lower()
    for key, value in pairs(object) do
        if type(key) == "string" and key:lower() == name then
            return value
        end
    end
    return nil
end

local function text(value)
    if value == nil or value == json.null then
        return ""
    end
    if type(value) == "number" then
        return F.runtime.T(value)
    end
    return type(value) == "string" and value or ""
end

---------------------------------------------------------------------------------------------------
-- Inputs

local style, _, jsonerr = json.decode(readfile(path .. jsonfile), 1, json.null)
if type(style) ~= "table" then
    error("汇总表样式不是JSON对象：" .. tostring(jsonerr), 0)
end

local Comparison, Tablemode, NormList, DIC = F.loadsourcemaps(path, colltablefile)

-- sets[code]: ids, codes, index (as the formula language wants them), names and measures by position
local sets = F.buildsets(DIC, { "names", "measures" }, function(set, n, id, row)
    set.names[n], set.measures[n] = text(row[5]), text(row[6])
end)

-- The data sources: the first row of an alias over the layers in name order counts.
local sources, forms, tabs = {}, {}, {}
local setting = member(style, "setting")
local layernames = {}
for name in pairs(type(setting) == "table" and setting or {}) do
    layernames[#layernames + 1] = tostring(name)
end
table.sort(layernames)
for _, name in ipairs(layernames) do
    for _, row in ipairs(member(setting[name], "data_source") or {}) do
        local alias, form = text(row[1]), text(row[2])
        if alias ~= "" and not sources[alias] then
            local source = { form = form }
            local comparison = Comparison[form]
            if comparison then
                source.tables = {}
                for _, quad in ipairs(Tablemode[form] or {}) do
                    source.tables[tostring(quad[1])] = { yset = quad[3], xset = quad[4] }
                end
                forms[alias], tabs[alias] = form, comparison[1]
            end
            sources[alias] = source
        end
    end
end
if not sources.A then
    error("数据源中缺少主数据源A", 0)
end

---------------------------------------------------------------------------------------------------
-- Items

local faults = {}
local function refuse(message)
    faults[#faults + 1] = message
end

-- A code of the items: what the result files and the word file can carry.
local function goodcode(value)
    return value ~= "" and #value <= 300 and not value:find("[%z\1-\31\127]")
end

local function clean(value)
    return (value:gsub("[\t\r\n]", " "))
end

local function readitems(key, label)
    local list = member(style, key)
    if type(list) ~= "table" or #list == 0 then
        refuse("样式中没有" .. label)
        return {}
    end
    local items, seen = {}, {}
    for position, raw in ipairs(list) do
        local item = { raw = raw, comb = text(member(raw, "comb")), code = text(member(raw, "code")),
                       name = text(member(raw, "name")) }
        if item.code == "" then
            item.code = item.comb
        end
        if not goodcode(item.comb) then
            refuse(label .. "第" .. position .. "项的组合代码不合规则")
        elseif seen[item.comb] then
            refuse(label .. "的组合代码“" .. item.comb .. "”重复")
        elseif not goodcode(item.code) then
            refuse(label .. "“" .. item.comb .. "”的代码不合规则")
        end
        seen[item.comb] = true
        items[position] = item
    end
    return items
end

local rows = readitems("rows", "主栏（行项目）")
local cols = readitems("cols", "宾栏（列项目）")

local depth = member(style, "depth")
if depth ~= nil and depth ~= json.null and depth ~= "" then
    depth = tonumber(depth)
    if not depth or depth < 0 or depth ~= math.floor(depth) or depth > 100 then
        refuse("层数（depth）应为0到100的整数")
        depth = nil
    end
else
    depth = nil
end

-- Row items: "s:r" binds the row of "#" (sub-table s of source A, row indicator r).
local tablesA = sources.A.tables or {}
for _, item in ipairs(rows) do
    local binding = text(member(item.raw, "row"))
    if binding ~= "" then
        local s, r = binding:match("^%s*(%d+)%s*:%s*(.-)%s*$")
        local tab = s and tablesA[s]
        local set = tab and tab.xset and sets[tab.xset]
        if not s or r == "" then
            refuse("行项目“" .. item.comb .. "”的行应写成“子表:行代码”")
        elseif not tab then
            refuse("行项目“" .. item.comb .. "”：表式" .. sources.A.form .. "没有子表" .. s)
        elseif tab.xset and not set then
            refuse("指标集" .. tab.xset .. "没有载入")
        elseif set and not set.index[r] then
            refuse("行项目“" .. item.comb .. "”：指标集" .. tab.xset .. "中没有代码“" .. r .. "”")
        else
            item.rowcode = r
            if set and item.name == "" then
                item.name = set.names[set.index[r]]
                item.measure = set.measures[set.index[r]]
            end
        end
    end
    if item.name == "" then
        item.name = item.code
    end
end

-- The SQL condition of a row filter over the reports of source A (alias r of its index table, {dat} its
-- cells): comparisons of single cells with constants, joined by and, or, not.
local function sqlnumber(v)
    return string.format("%.17g", v)
end
local function sqltext(v)
    return "'" .. v:gsub("'", "''") .. "'"
end
local function filtersql(node)
    local k = node.k
    if k == "and" or k == "or" then
        local parts = {}
        for i, term in ipairs(node.terms) do
            parts[i] = filtersql(term)
        end
        return "(" .. table.concat(parts, " " .. k .. " ") .. ")"
    elseif k == "not" then
        return "(not " .. filtersql(node.a) .. ")"
    elseif k == "cmp" then
        local cell, constant, op = node.a, node.b, node.op
        if cell.k ~= "cell" then
            local swap = { lt = "gt", le = "ge", gt = "lt", ge = "le", eq = "eq", ne = "ne" }
            cell, constant, op = node.b, node.a, swap[op]
        end
        if cell.k ~= "cell" or cell.isrange or cell.alias ~= "A" or cell.x.t ~= "code" or cell.y.t ~= "code" or
            (constant.k ~= "num" and constant.k ~= "str") then
            error({ formula = "筛选条件只能比较主数据源A的单元格与常数" }, 0)
        end
        local value = "(select f.VAL from {dat} f where f.VID=r.VID and f.SID=" .. cell.sid .. " and f.XID=" ..
            sqlnumber(cell.x.id) .. " and f.YID=" .. sqlnumber(cell.y.id) .. ")"
        if constant.k == "str" then
            local ops = { eq = "=", ne = "<>", lt = "<", le = "<=", gt = ">", ge = ">=" }
            return "(coalesce(cast(" .. value .. " as text),'') " .. ops[op] .. " " .. sqltext(constant.v) .. ")"
        end
        -- numbers equal within 1e-6, as the formula language compares them
        local v, c = "cast(coalesce(" .. value .. ",0) as real)", sqlnumber(constant.v)
        local forms = {
            eq = "abs(%s-%s)<=1e-6", ne = "abs(%s-%s)>1e-6", gt = "%s-%s>1e-6", le = "%s-%s<=1e-6",
        }
        if op == "lt" then
            return "(" .. c .. "-" .. v .. ">1e-6)"
        elseif op == "ge" then
            return "(" .. c .. "-" .. v .. "<=1e-6)"
        end
        return "(" .. string.format(forms[op], v, c) .. ")"
    end
    error({ formula = "筛选条件只能是单元格与常数的比较，用and、or、not连接" }, 0)
end

for _, item in ipairs(rows) do
    local filter = text(member(item.raw, "filter"))
    if filter:find("%S") then
        local tree, message = F.parse(filter)
        local ok = tree and true
        if tree then
            ok, message = F.resolve(tree, { sources = sources, sets = sets, mode = "R", used = {} })
        end
        if ok then
            ok, message = pcall(filtersql, tree)
            if ok then
                item.filter = message
            elseif type(message) == "table" then
                message = message.formula
            else
                error(message, 0)
            end
        end
        if not ok then
            refuse("行项目“" .. item.comb .. "”的筛选条件：" .. tostring(message))
        end
    end
end

-- Column items: an expression each; "#" is the row of the row item.
local gen = F.newgen()
local functions = {}
local cells = {}
local function need(alias, sid, axis, list, extra)
    cells[alias] = cells[alias] or { sids = {}, xids = {}, yids = {} }
    cells[alias].sids[sid] = true
    local target = cells[alias][list]
    if axis.id then
        target[axis.id] = true
    end
    for _, id in ipairs(axis.ids or {}) do
        target[id] = true
    end
    for _, id in ipairs(extra or {}) do
        target[id] = true
    end
end
local function collect(node, context, rowids)
    if node.k == "cell" then
        for _, pair in ipairs({ { node.x, "xids" }, { node.y, "yids" } }) do
            local axis, list = pair[1], pair[2]
            local extra
            if axis.t == "cur" then
                local set = sets[axis.set]
                extra = {}
                for _, item in ipairs(rows) do
                    local position = item.rowcode and set.index[item.rowcode]
                    if position then
                        extra[#extra + 1] = set.ids[position]
                    end
                end
            end
            need(node.alias, node.sid, axis, list, extra)
        end
    end
    for _, key in ipairs({ "a", "b" }) do
        if node[key] then
            collect(node[key], context)
        end
    end
    for _, list in ipairs({ node.terms or {}, node.args or {} }) do
        for _, sub in ipairs(list) do
            collect(sub, context)
        end
    end
end

for c, item in ipairs(cols) do
    local expression = text(member(item.raw, "expr"))
    local context = { sources = sources, sets = sets, mode = "R", used = {} }
    local tree, message = F.parse(expression)
    local ok = tree and true
    if tree then
        ok, message = F.resolve(tree, context)
    end
    for alias in pairs(context.used) do
        if ok and not tabs[alias] then
            ok, message = false, "数据源" .. alias .. "的表式没有表种"
        end
    end
    if not ok then
        refuse("列项目“" .. item.comb .. "”的公式：" .. tostring(message))
    else
        collect(tree, context)
        functions[c] = "V[" .. c .. "]=function(k) return " .. F.lua(tree, gen, context) .. " end"
        -- the position of each row's code in the run of "#"; 0 for a row without one
        local run = context.run
        item.ks = {}
        for r, row in ipairs(rows) do
            local k = 1
            if run then
                k = 0
                for position, code in ipairs(run.codes) do
                    if code == row.rowcode then
                        k = position
                        break
                    end
                end
                if k == 0 then
                    refuse("列项目“" .. item.comb .. "”用“#”，行项目“" .. row.comb .. "”的行不在指标集" ..
                        run.set .. "中")
                end
            end
            item.ks[r] = k
        end
        if item.name == "" and tree.k == "cell" and not tree.isrange then
            local tab = sources[tree.alias].tables[tree.sub] or {}
            local set = tab.yset and sets[tab.yset]
            local position = set and tree.y.t == "code" and set.index[tree.y.v]
            if position then
                item.name = set.names[position]
                item.measure = item.measure or set.measures[position]
            end
        end
    end
    if item.name == "" then
        item.name = item.code
    end
    local show = text(member(item.raw, "show"))
    item.show = (show == "0" or show == "1") and show or "2"
    local measure = text(member(item.raw, "measure"))
    if measure ~= "" then
        item.measure = measure
    end
end

if #faults > 0 then
    writefile(path .. errorlist, table.concat(faults, "\n"))
    return
end

---------------------------------------------------------------------------------------------------
-- Results: the word lines and the formula text

local S = F.luastring
-- The corner first: the captions of the row head (name and code), which printing and the text export
-- need to label the rows.
local word = { { tablecode, "0", "0", "代码", "项目", "", "1", "", "2", "", "", "" } }
for c, item in ipairs(cols) do
    word[#word + 1] = { tablecode, "1", tostring(c), item.code, item.name, item.measure or "", "1", item.comb,
                        item.show, text(member(item.raw, "type")), text(member(item.raw, "format")), "" }
end
for r, item in ipairs(rows) do
    local show = text(member(item.raw, "show"))
    word[#word + 1] = { tablecode, "2", tostring(r), item.code, item.name, item.measure or "", "1", item.comb,
                        (show == "0" or show == "1") and show or "2", "", "", "" }
end
for _, line in ipairs(word) do
    for i, value in ipairs(line) do
        line[i] = clean(value)
    end
end

local function keylist(set)
    local list = {}
    for key in pairs(set) do
        list[#list + 1] = key
    end
    table.sort(list)
    for i, v in ipairs(list) do
        list[i] = sqlnumber(v)
    end
    return "{" .. table.concat(list, ",") .. "}"
end

local out = { "return {", "runtime=" .. S(F.VERSION) .. ",", "code=" .. S(tablecode) .. ",",
              "depth=" .. (depth and tostring(depth) or "nil") .. ",", "sources=curReport,", "forms={" }
for alias, form in pairs(forms) do
    out[#out + 1] = "[" .. S(alias) .. "]=" .. S(form) .. ","
end
out[#out + 1] = "},"
out[#out + 1] = "tabs={"
for alias, tab in pairs(tabs) do
    out[#out + 1] = "[" .. S(alias) .. "]=" .. S(tostring(tab)) .. ","
end
out[#out + 1] = "},"
out[#out + 1] = "cells={"
for alias, need in pairs(cells) do
    out[#out + 1] = "[" .. S(alias) .. "]={sids=" .. keylist(need.sids) .. ",xids=" .. keylist(need.xids) ..
        ",yids=" .. keylist(need.yids) .. "},"
end
out[#out + 1] = "},"
out[#out + 1] = "rows={"
for _, item in ipairs(rows) do
    out[#out + 1] = "{comb=" .. S(item.comb) .. (item.filter and (",filter=" .. S(item.filter)) or "") .. "},"
end
out[#out + 1] = "},"
out[#out + 1] = "cols={"
for _, item in ipairs(cols) do
    local ks = {}
    for r = 1, #rows do
        ks[r] = tostring(item.ks[r])
    end
    out[#out + 1] = "{comb=" .. S(item.comb) .. ",ks={" .. table.concat(ks, ",") .. "}},"
end
out[#out + 1] = "},"
out[#out + 1] = "make=function(R, C)"
out[#out + 1] = "local N, T, B = R.N, R.T, R.B"
out[#out + 1] = "local L = {}"
out[#out + 1] = F.listcode(gen, "lua")
out[#out + 1] = "local V = {}"
out[#out + 1] = table.concat(functions, "\n")
out[#out + 1] = "return V"
out[#out + 1] = "end"
out[#out + 1] = "}"

local serial = { "TotalDES={", "formula=" .. S(table.concat(out, "\n")) .. ",", "word={" }
for _, line in ipairs(word) do
    local parts = {}
    for i, value in ipairs(line) do
        parts[i] = S(value)
    end
    serial[#serial + 1] = "{" .. table.concat(parts, ",") .. "},"
end
serial[#serial + 1] = "}"
serial[#serial + 1] = "}"
writefile(path .. resultefile, table.concat(serial, "\n"))
