-- Compiles a check: its text (data sources and formulas), its data-source map and the indicator
-- dictionaries of the sets it names become the Lua and page programs of the check, written as one JSON
-- object to the result file. Contract and language: data/scripts/README.md.

local json = require("dkjson")
check_code = tostring(check_code or "")
local F = dofile(workpath .. "formula.lua")

local resultpath = workpath .. resultfile

-- No earlier compile's result may pass for this one's.
os.remove(resultpath)

local readfile = F.readfile

---------------------------------------------------------------------------------------------------
-- The data-source map and the dictionaries

local Comparison, Tablemode, NormList, DIC = F.loadsourcemaps(workpath, mapdesfile)
local sets = F.buildsets(DIC)

---------------------------------------------------------------------------------------------------
-- The check text

local text = readfile(workpath .. dsfile):gsub("[\r\n]+$", "")
local sources, sourcelist, records = {}, {}, {}
for line in (text .. "\n"):gmatch("([^\n]*)\n") do
    line = line:gsub("\r$", "")
    local current = records[#records]
    local body, used = line, true
    if body:sub(1, 2) == "--" then
        body, used = body:sub(3), false
    end
    local no, form, period = line:match("^@([^=]*)=(.-)%((.*)%)$")
    local mark, kind, expression = body:match("^([!?])([CR]) ?(.*)$")
    if no and #records == 0 then
        local source = { no = no, form = form, period = period }
        sourcelist[#sourcelist + 1] = source
        local comparison = Comparison[form]
        if comparison then
            source.tabid = comparison[1]
            source.tables = {}
            for _, quad in ipairs(Tablemode[form] or {}) do
                local colset, rowset = quad[3], quad[4]
                source.tables[tostring(quad[1])] = {
                    xset = rowset ~= "nil" and rowset ~= "" and rowset or nil,
                    yset = colset ~= "nil" and colset ~= "" and colset or nil,
                }
            end
        end
        if sources[no] == nil then
            sources[no] = source
        end
    elseif mark then
        records[#records + 1] = { used = used, mark = mark, kind = kind, expression = expression }
    elseif current and not current.info and body:sub(1, 1) == '"' then
        current.info = body
    elseif current then
        -- a line break inside a message or expression
        if current.info then
            current.info = current.info .. "\n" .. line
        else
            current.expression = current.expression .. "\n" .. line
        end
    elseif line ~= "" then
        error("审核公式文本格式错误：" .. line, 0)
    end
end

if not sources.A then
    error("数据源中缺少主数据源A", 0)
end
if not sources.A.tables then
    error("数据源A的表式" .. sources.A.form .. "未发布", 0)
end

-- "<num>:<message>","<errdata>","<exception>","<sharedcode>"
local function parseinfo(info)
    local inner = info and info:match('^"(.*)"$')
    if not inner then
        return nil
    end
    local num, rest = inner:match("^([^:]*):(.*)$")
    if not num then
        return nil
    end
    local s = rest:find('","', 1, true)
    if not s then
        return nil
    end
    local message, tail = rest:sub(1, s - 1), rest:sub(s + 3)
    local function lastsplit(t)
        local last
        local from = 1
        while true do
            local p = t:find('","', from, true)
            if not p then
                break
            end
            last, from = p, p + 1
        end
        if not last then
            return nil
        end
        return t:sub(1, last - 1), t:sub(last + 3)
    end
    local head, shared = lastsplit(tail)
    if not head then
        return nil
    end
    local errdata, exception = lastsplit(head)
    if not errdata then
        return nil
    end
    return { num = num, message = message, errdata = errdata, exception = exception, shared = shared }
end

---------------------------------------------------------------------------------------------------
-- Compiling the formulas

local errorlist, compiled = {}, {}
local usedaliases = {}
local genlua, genjs = F.newgen(true), F.newgen()
local luafns, jsfns = {}, {}

for position, record in ipairs(records) do
    if record.used then
        local info = parseinfo(record.info)
        local num = info and info.num or tostring(position)
        local function refuse(message)
            errorlist[#errorlist + 1] = { num, message }
        end
        local skip = info and info.exception:lower():match("^%s*(.-)%s*$") == "true"
        if not info then
            refuse("公式的编号、提示和错误数据格式不对")
        elseif not skip then
            local context = { sources = sources, sets = sets, mode = record.kind, used = {}, eachrow = true }
            local tree, message = F.parse(record.expression)
            local ok = tree and true
            if tree then
                ok, message = F.resolve(tree, context)
            end
            local datas
            if ok then
                local run = context.run
                if info.errdata:find("%S") then
                    datas, message = F.parselist(info.errdata)
                    if datas then
                        for _, node in ipairs(datas) do
                            ok, message = F.resolve(node, context)
                            if not ok then
                                message = "错误数据：" .. message
                                break
                            end
                        end
                        if ok and not run and context.run then
                            ok, message = false, "错误数据中的“#”在公式中没有"
                        end
                    else
                        ok, message = false, "错误数据：" .. message
                    end
                elseif tree.k == "cmp" then
                    datas = { tree.a, tree.b }
                else
                    datas = {}
                end
            end
            if not ok then
                refuse(message)
            else
                for alias in pairs(context.used) do
                    usedaliases[alias] = true
                end
                local i = #compiled + 1
                local run = context.run
                compiled[i] = {
                    num = num,
                    message = info.message,
                    flg = record.kind == "R" and 1 or 2,
                    errtype = record.mark == "!" and 0 or 1,
                    iset = run and run.set,
                    ids = run and run.ids,
                    each = run and run.each,
                }
                local luadata, jsdata = {}, {}
                for j, node in ipairs(datas) do
                    luadata[j] = F.lua(node, genlua, context)
                    jsdata[j] = F.js(node, genjs, context)
                end
                luadata[#luadata + 1] = "n=" .. #datas
                genlua.numeric = true
                local numericfn = "FN[" .. i .. "]=function(k) return " .. F.luatruth(tree, genlua, context) .. " end\n"
                genlua.numeric = nil
                luafns[i] = numericfn .. "F[" .. i .. "]=function(k) return " .. F.luatruth(tree, genlua, context) .. " end\n" ..
                    "E[" .. i .. "]=function(k) return {" .. table.concat(luadata, ",") .. "} end"
                jsfns[i] = "t[" .. (i - 1) .. "]=function(k){return B(" .. F.js(tree, genjs, context) .. ");};\n" ..
                    "d[" .. (i - 1) .. "]=function(k){return [" .. table.concat(jsdata, ",") .. "];};"
            end
        end
    end
end

---------------------------------------------------------------------------------------------------
-- The programs

local function numberlist(ids, open, close)
    local parts = {}
    for i, id in ipairs(ids) do
        parts[i] = F.runtime.numbertext(id)
    end
    return open .. table.concat(parts, ",") .. close
end

-- Called with the runtime and the slot table D that the check step fills per report; gives the tests,
-- the error data, the slots (alias, sub-table) that D is filled from and the tests for reports whose
-- cells are all numbers or missing.
local checklua_fn = table.concat({
    "local R, D = ...",
    F.directhead,
    "local L = {}",
    F.listcode(genlua, "lua"),
    "local F, E, FN = {}, {}, {}",
    table.concat(luafns, "\n"),
    "return F, E, " .. F.slotcode(genlua) .. ", FN",
}, "\n")

local formulas_lua, formulas_js = {}, {}
for i, f in ipairs(compiled) do
    local lua = "{num=" .. F.luastring(f.num) .. ",flg=" .. f.flg .. ",errtype=" .. f.errtype
    local js = "{num:" .. F.jsstring(f.num) .. ",msg:" .. F.jsstring(f.message) .. ",flg:" .. f.flg ..
        ",errtype:" .. f.errtype
    if f.ids then
        lua = lua .. ",iset=" .. F.luastring(f.iset) .. ",ids=" .. numberlist(f.ids, "{", "}")
        js = js .. ",iset:" .. F.jsstring(f.iset) .. ",ids:" .. numberlist(f.ids, "[", "]")
    elseif f.each then
        -- The runs are the ids the report holds on that axis of that sub-table: the Lua step finds them
        -- in the formula's slot, the page asks for them.
        local e = f.each
        lua = lua .. ",each={slot=" .. F.slotref(genlua, e.alias, e.sid) .. ",axis=" .. F.luastring(e.axis) .. "}"
        js = js .. ",each:{alias:" .. F.jsstring(e.alias) .. ",sid:" .. F.runtime.numbertext(e.sid) .. ",axis:" ..
            F.jsstring(e.axis) .. "}"
    end
    formulas_lua[i] = lua .. "}"
    formulas_js[i] = js .. "}"
end

local checklua = table.concat({
    "return {",
    "runtime=" .. F.luastring(F.VERSION) .. ",",
    "check=" .. F.luastring(F.CHECK_VERSION) .. ",",
    "code=" .. F.luastring(check_code) .. ",",
    "formulas={",
    table.concat(formulas_lua, ",\n"),
    "}",
    "}",
}, "\n")

local checkjs_fn = table.concat({
    "function (R, C) {",
    '"use strict";',
    "var N = R.N, T = R.T, B = R.B, L = [], t = [], d = [];",
    F.listcode(genjs, "js"),
    table.concat(jsfns, "\n"),
    "return {t: t, d: d};",
    "}",
}, "\n")

local jssources = {}
for i, source in ipairs(sourcelist) do
    jssources[i] = "{no:" .. F.jsstring(source.no) .. ",form:" .. F.jsstring(source.form) .. ",period:" ..
        F.jsstring(source.period) .. "}"
end

local checkjs = table.concat({
    "(function (g) {",
    '"use strict";',
    F.jsruntime,
    "var check = {runtime: " .. F.jsstring(F.VERSION) .. ", code: " .. F.jsstring(check_code) .. ",",
    "sources: [" .. table.concat(jssources, ",") .. "],",
    "formulas: [" .. table.concat(formulas_js, ",\n") .. "]};",
    "check.make = " .. checkjs_fn .. ";",
    "check.run = function (get, ids) { return R.run(check, get, ids); };",
    "check.reads = function (get, ids, num, code) { return R.reads(check, get, ids, num, code); };",
    "(g.TabronChecks = g.TabronChecks || {})[check.code] = check;",
    '})(typeof globalThis !== "undefined" ? globalThis : this);',
}, "\n")

-- The store keeps the programs JSON-escaped; its writers undo that once.
local function storeescape(s)
    return (s:gsub('[\\"\n\r\t]', { ["\\"] = "\\\\", ['"'] = '\\"', ["\n"] = "\\n", ["\r"] = "\\r", ["\t"] = "\\t" }))
end

local rows = {}
for _, source in ipairs(sourcelist) do
    if source.tables then
        rows[#rows + 1] = { source.no, source.form, F.runtime.T(source.tabid), source.period, "db",
                            usedaliases[source.no] and "true" or "false" }
    end
end

local strucode = check_code:find("^[%w_%-%.]+$") and ("code='" .. check_code .. "',") or ""
local result = {
    Errorlist = errorlist,
    Meta = json.decode("[]"),
    datasource = { field = { "no", "source", "tab_type_id", "period", "kind", "used" }, value = rows },
    check_stru = "stru={" .. strucode .. "runtime='" .. F.VERSION .. "'}",
    Check_lua = "",
    Check_lua_fn = "",
    Check_js = "",
    Check_js_fn = "",
}
if #errorlist == 0 then
    result.Check_lua = storeescape(checklua)
    result.Check_lua_fn = storeescape(checklua_fn)
    result.Check_js = storeescape(checkjs)
    result.Check_js_fn = storeescape(checkjs_fn)
end
setmetatable(result.Errorlist, { __jsontype = "array" })
setmetatable(result.datasource.value, { __jsontype = "array" })

local encoded = json.encode(result, { keyorder = { "Errorlist", "Meta", "datasource", "check_stru", "Check_lua",
                                                   "Check_lua_fn", "Check_js", "Check_js_fn" } })
-- Whole under its name, or not there: the file library writes it beside and renames it into place.
F.files.write(resultpath, encoded)
