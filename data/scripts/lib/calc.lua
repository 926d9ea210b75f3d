-- The calculation part of the formula language: declarations and assignment statements over the
-- expressions of formula.lua, their data sources, and the compiled batch program and page script.
-- The language is in data/scripts/README.md.
--
-- Usage: local K = dofile(folder .. "calc.lua")(F) with F the loaded formula.lua.

return function(F)
    local K = {}

    K.VERSION = "calc-1"
    K.MAX_TEXT = 200000 -- bytes of one formula text
    K.MAX_LINES = 2000   -- statements and declarations of one text

    K.readfile = F.readfile

    -- A summary value S{row,column} reads through this function; its arguments are texts.
    F.functions.sval = { min = 3, max = 3, rt = "sval" }

    local function fail(message)
        error({ formula = message }, 0)
    end

    local function trim(s)
        return (s:gsub("^[ \t\r]+", ""):gsub("[ \t\r]+$", ""))
    end

    -- Rewrites, outside text literals, $[ into [ (the own form) and S{r,c} into sval("S","r","c").
    local function rewrite(expression)
        local out, i, n = {}, 1, #expression
        while i <= n do
            local c = expression:sub(i, i)
            if c == '"' then
                local e = expression:find('"', i + 1, true) or n
                out[#out + 1] = expression:sub(i, e)
                i = e + 1
            elseif c == "$" then
                if expression:sub(i + 1, i + 1) ~= "[" then
                    fail("“$”只能写在单元格前")
                end
                i = i + 1
            else
                local s, e, name, body = expression:find("^([%a_][%w_]*)[ \t]*{([^{}]*)}", i)
                if s and (i == 1 or not expression:sub(i - 1, i - 1):find("[%w_]")) then
                    local r, col = body:match("^[ \t]*([%w_%.%-]+)[ \t]*,[ \t]*([%w_%.%-]+)[ \t]*$")
                    if not r then
                        fail("汇总值“" .. name .. "{" .. body .. "}”应写成" .. name .. "{行,列}")
                    end
                    out[#out + 1] = 'sval("' .. name .. '","' .. r .. '","' .. col .. '")'
                    i = e + 1
                elseif c == "{" or c == "}" then
                    fail("“" .. c .. "”的位置不对")
                else
                    local s2, e2 = expression:find("^[%w_]+", i)
                    if s2 then
                        out[#out + 1] = expression:sub(s2, e2)
                        i = e2 + 1
                    else
                        out[#out + 1] = c
                        i = i + 1
                    end
                end
            end
        end
        return table.concat(out)
    end

    -- The text's declarations and statements; raises {formula=message} naming the line.
    local function parsetext(text)
        if #text > K.MAX_TEXT then
            fail("公式文本过长")
        end
        text = text:gsub("^\239\187\191", "")
        local parsed = { sources = {}, sourcelist = {}, summaries = {}, summarylist = {}, creates = {},
                         statements = {} }
        local number = 0
        for line in (text .. "\n"):gmatch("([^\n]*)\n") do
            number = number + 1
            if number > K.MAX_LINES then
                fail("公式文本行数过多")
            end
            local ok, err = pcall(function()
                line = trim(line:gsub("\227\128\128", " "))
                if line == "" or line:sub(1, 2) == "--" then
                    return
                end
                if line:sub(1, 1) == "@" then
                    local created = line:match("^@create[ \t]+([%a_][%w_]*)$")
                    local name, summary = line:match("^@([%a_][%w_]*)[ \t]*=[ \t]*summary[ \t]*%([ \t]*([%w_]+)[ \t]*%)$")
                    local alias, form, period = line:match(
                        "^@([%a_][%w_]*)[ \t]*=[ \t]*([%w_]+)[ \t]*%([ \t]*([%w%-]+)[ \t]*%)$")
                    if created then
                        parsed.creates[#parsed.creates + 1] = created
                        return
                    end
                    name = name or alias
                    if not name then
                        fail("数据源应写成@名称=表式(报告期)或@名称=summary(汇总表)")
                    end
                    if name == "A" or name == "sval" or parsed.sources[name] or parsed.summaries[name] then
                        fail("数据源名“" .. name .. "”重复或保留")
                    end
                    if summary then
                        parsed.summaries[name] = summary
                        parsed.summarylist[#parsed.summarylist + 1] = { name = name, code = summary }
                    else
                        if not (period == "this" or period:find("^this%-%d+$") or period:find("^%d+$")) then
                            fail("报告期“" .. period .. "”应为this、this-N或报告期代码")
                        end
                        local source = { name = name, form = form, period = period }
                        parsed.sources[name] = source
                        parsed.sourcelist[#parsed.sourcelist + 1] = source
                    end
                    return
                end
                local at = line:find(":=", 1, true)
                if not at then
                    fail("语句应写成 单元格 := 表达式")
                end
                local target, expression = trim(line:sub(1, at - 1)), trim(line:sub(at + 2))
                local body = target:match("^%$?%[([^%[%]]*)%]$")
                if not body then
                    fail("赋值的左边只能是本表的单元格")
                end
                local statement = { line = number, target = body }
                if expression:lower() == "null" then
                    statement.delete = true
                else
                    local tree, message = F.parse(rewrite(expression))
                    if not tree then
                        fail(message)
                    end
                    statement.tree = tree
                end
                parsed.statements[#parsed.statements + 1] = statement
            end)
            if not ok then
                if type(err) == "table" and err.formula then
                    fail("第" .. number .. "行：" .. err.formula)
                end
                error(err, 0)
            end
        end
        for _, created in ipairs(parsed.creates) do
            if not parsed.sources[created] then
                fail("@create的数据源“" .. created .. "”没有定义")
            end
        end
        return parsed
    end

    -- Parses a text; nil and a message on a fault of the text.
    function K.parse(text)
        local ok, result = pcall(parsetext, text)
        if ok then
            return result
        end
        if type(result) == "table" and result.formula then
            return nil, result.formula
        end
        error(result, 0)
    end

    -- The data-source text: DataSource rows, the own form "$" at "this" first, and Summary rows.
    function K.datasources(parsed, formcode)
        local rows = { { "$", formcode, "this" } }
        for _, source in ipairs(parsed.sourcelist) do
            rows[#rows + 1] = { source.name, source.form, source.period }
        end
        local summaries = {}
        for _, summary in ipairs(parsed.summarylist) do
            summaries[#summaries + 1] = { summary.code, summary.name }
        end
        return rows, summaries
    end

    -------------------------------------------------------------------------------------------------
    -- Resolution and code

    -- One axis of a target: an indicator id, false for "*", "#" for the run.
    local function targetaxis(text, set, where)
        text = trim(text)
        if text == "*" or text == "#" then
            if not set then
                fail(where .. "没有指标集，不能写“" .. text .. "”")
            end
            if text == "*" then
                return false
            end
            return "#"
        end
        if set then
            local position = set.index[text]
            if not position then
                fail(where .. "中没有代码“" .. text .. "”")
            end
            return set.ids[position]
        end
        if not text:find("^%d+$") or #text > 15 then
            fail(where .. "没有指标集，只能写数字")
        end
        return tonumber(text)
    end

    -- What a program reads, per source and sub-table: the rows and the columns its cells name. An axis
    -- naming more ids than this reads any id (the run's query stays short).
    K.MAX_READ_IDS = 200

    -- The ids of one axis of a resolved cell; a "#" gives the run's ids in the axis's set (codes that set
    -- lacks are left out).
    local function axisids(axis, context)
        if axis.t == "cur" then
            local run, ids = context.run, {}
            if axis.set == run.set then
                return run.ids
            end
            local set = context.sets[axis.set]
            for _, code in ipairs(run.codes) do
                local position = set.index[code]
                if position then
                    ids[#ids + 1] = set.ids[position]
                end
            end
            return ids
        end
        return axis.ids or { axis.id }
    end

    -- Adds the cells of a resolved tree to reads[alias][sid] = {x = {[id] = true, n = count} or "any",
    -- y = ...}.
    local function addreads(reads, node, context)
        if type(node) ~= "table" then
            return
        end
        if node.k == "cell" then
            local source = reads[node.alias] or {}
            reads[node.alias] = source
            local sub = source[node.sid] or { x = { n = 0 }, y = { n = 0 } }
            source[node.sid] = sub
            for _, name in ipairs({ "x", "y" }) do
                local seen = sub[name]
                if seen ~= "any" then
                    for _, id in ipairs(axisids(node[name], context)) do
                        if not seen[id] then
                            seen[id], seen.n = true, seen.n + 1
                        end
                    end
                    if seen.n > K.MAX_READ_IDS then
                        sub[name] = "any"
                    end
                end
            end
            return
        end
        addreads(reads, node.a, context)
        addreads(reads, node.b, context)
        for _, list in ipairs({ node.terms or {}, node.args or {} }) do
            for _, child in ipairs(list) do
                addreads(reads, child, context)
            end
        end
    end

    -- The reads as Lua table text, sources, sub-tables and ids in order:
    -- {[alias]={[sid]={x={ids} or "any",y=...}}}.
    local function readstext(reads)
        local aliases, out = {}, {}
        for alias in pairs(reads) do
            aliases[#aliases + 1] = alias
        end
        table.sort(aliases)
        for _, alias in ipairs(aliases) do
            local sids, subs = {}, {}
            for sid in pairs(reads[alias]) do
                sids[#sids + 1] = sid
            end
            table.sort(sids)
            for _, sid in ipairs(sids) do
                local axes = {}
                for _, name in ipairs({ "x", "y" }) do
                    local seen = reads[alias][sid][name]
                    if seen == "any" then
                        axes[#axes + 1] = name .. '="any"'
                    else
                        local ids = {}
                        for id in pairs(seen) do
                            if id ~= "n" then
                                ids[#ids + 1] = id
                            end
                        end
                        table.sort(ids)
                        for k, id in ipairs(ids) do
                            ids[k] = F.runtime.numbertext(id)
                        end
                        axes[#axes + 1] = name .. "={" .. table.concat(ids, ",") .. "}"
                    end
                end
                subs[#subs + 1] = "[" .. F.runtime.numbertext(sid) .. "]={" .. table.concat(axes, ",") .. "}"
            end
            out[#out + 1] = "[" .. F.luastring(alias) .. "]={" .. table.concat(subs, ",") .. "}"
        end
        return "{" .. table.concat(out, ",") .. "}"
    end

    -- Compiles the statements over the sources (context as formula.lua's resolution wants it, the own
    -- form under "A") and the summary descriptions (descs[code][comb code] = true). Gives the Lua
    -- program text and, when asked, the page script text.
    function K.compile(parsed, context, descs, code, withjs)
        local genlua, genjs = F.newgen(), F.newgen()
        local luastmts, jsstmts = {}, {}
        local items, reads = {}, {}
        for i, statement in ipairs(parsed.statements) do
            local ok, err = pcall(function()
                local sid, xs, ys = statement.target:match("^[ \t]*(%d+)[ \t]*:([^,]*),([^,]*)$")
                if not sid then
                    fail("单元格“[" .. statement.target .. "]”应写成[子表:行,列]")
                end
                local own = context.sources.A
                local tab = own.tables[sid] or {}
                if not own.tables[sid] and tonumber(sid) ~= 0 then
                    fail("表式" .. own.form .. "没有子表" .. sid)
                end
                local xset = tab.xset and context.sets[tab.xset]
                local yset = tab.yset and context.sets[tab.yset]
                local x = targetaxis(xs, xset, "左边的行")
                local y = targetaxis(ys, yset, "左边的列")
                if y == "#" then
                    fail("“#”只能用在行的位置")
                end
                if (x == false or y == false) and not statement.delete then
                    fail("“*”只能用在 := null 的左边")
                end
                local function typeof(set, id)
                    if not set or not id or id == "#" then
                        return nil
                    end
                    return set.types and set.types[id]
                end
                local valuetype = typeof(yset, y) or typeof(xset, x ~= "#" and x or nil)
                context.run = nil
                context.used = {}
                context.mode = "R"
                if x == "#" then
                    context.run = { set = tab.xset, ids = xset.ids, codes = xset.codes }
                end
                local lx, jx = x, x
                if x == "#" then
                    local ids = {}
                    for k, id in ipairs(xset.ids) do
                        ids[k] = F.runtime.numbertext(id)
                    end
                    lx = "{" .. table.concat(ids, ",") .. "}"
                    jx = "[" .. table.concat(ids, ",") .. "]"
                end
                local function axistext(v)
                    if v == false then
                        return "false"
                    end
                    return F.runtime.numbertext(v)
                end
                local head = "sid=" .. tonumber(sid) .. ",x=" .. (x == "#" and lx or axistext(x)) .. ",y=" ..
                    axistext(y) .. ",each=" .. tostring(x == "#")
                local jshead = "sid:" .. tonumber(sid) .. ",x:" .. (x == "#" and jx or axistext(x)) .. ",y:" ..
                    axistext(y) .. ",each:" .. tostring(x == "#")
                -- Per row of a "#" target when the column gives no type.
                local xtypes, typetext = {}, valuetype
                if x == "#" and not valuetype then
                    for k, id in ipairs(xset.ids) do
                        xtypes[k] = F.luastring(xset.types and xset.types[id] or "NFLOAT")
                    end
                elseif not valuetype then
                    typetext = "NFLOAT"
                end
                if statement.delete then
                    luastmts[i] = "S[" .. i .. "]={" .. head .. ",delete=true}"
                    jsstmts[i] = "S[" .. (i - 1) .. "]={" .. jshead .. ",del:true};"
                    return
                end
                local ok2, message = F.resolve(statement.tree, context)
                if not ok2 then
                    fail(message)
                end
                if context.run and x ~= "#" then
                    fail("左边没有“#”时右边不能用“#”")
                end
                addreads(reads, statement.tree, context)
                K.checksummaries(statement.tree, parsed, descs, items)
                local types = typetext and F.luastring(typetext) or ("{" .. table.concat(xtypes, ",") .. "}")
                luastmts[i] = "S[" .. i .. "]={" .. head .. ",type=" .. types .. ",f=function(k) return " ..
                    F.lua(statement.tree, genlua, context) .. " end}"
                local jstypes = typetext and F.jsstring(typetext) or ("[" .. table.concat(xtypes, ",") .. "]")
                jsstmts[i] = "S[" .. (i - 1) .. "]={" .. jshead .. ",type:" .. jstypes ..
                    ",f:function(k){return " .. F.js(statement.tree, genjs, context) .. ";}};"
            end)
            if not ok then
                if type(err) == "table" and err.formula then
                    fail("第" .. statement.line .. "行：" .. err.formula)
                end
                error(err, 0)
            end
        end
        local sourcetexts, creates = {}, {}
        for _, source in ipairs(parsed.sourcelist) do
            sourcetexts[#sourcetexts + 1] = "[" .. F.luastring(source.name) .. "]={form=" ..
                F.luastring(source.form) .. ",tab=" .. F.luastring(tostring(context.sources[source.name].tabid)) ..
                ",period=" .. F.luastring(source.period) .. "}"
        end
        for k, created in ipairs(parsed.creates) do
            creates[k] = F.luastring(created)
        end
        local summarytexts = {}
        for _, summary in ipairs(parsed.summarylist) do
            summarytexts[#summarytexts + 1] = "[" .. F.luastring(summary.name) .. "]=" .. F.luastring(summary.code)
        end
        local lua = table.concat({
            "local R, C = ...",
            "local N, T, B = R.N, R.T, R.B",
            "local L, S = {}, {}",
            F.listcode(genlua, "lua"),
            table.concat(luastmts, "\n"),
            "return {runtime=" .. F.luastring(F.VERSION) .. ",calc=" .. F.luastring(K.VERSION) .. ",code=" ..
                F.luastring(code) .. ",form=" .. F.luastring(context.sources.A.form) .. ",tab=" ..
                F.luastring(tostring(context.sources.A.tabid)) .. ",sources={" .. table.concat(sourcetexts, ",") .. "},summaries={" ..
                table.concat(summarytexts, ",") .. "},create={" .. table.concat(creates, ",") ..
                "},reads=" .. readstext(reads) .. ",statements=S}",
        }, "\n")
        if not withjs then
            return lua
        end
        local jssources = {}
        for _, source in ipairs(parsed.sourcelist) do
            jssources[#jssources + 1] = "{name:" .. F.jsstring(source.name) .. ",form:" .. F.jsstring(source.form) ..
                ",period:" .. F.jsstring(source.period) .. "}"
        end
        -- The summary items the page asks for: per summary read, its [row, column] pairs in order of use.
        local jssummaries = {}
        for _, summary in ipairs(parsed.summarylist) do
            local used = items[summary.name]
            if used then
                local list = {}
                for k, item in ipairs(used) do
                    list[k] = "[" .. F.jsstring(item[1]) .. "," .. F.jsstring(item[2]) .. "]"
                end
                jssummaries[#jssummaries + 1] = "{name:" .. F.jsstring(summary.name) .. ",code:" ..
                    F.jsstring(summary.code) .. ",select:[" .. table.concat(list, ",") .. "]}"
            end
        end
        local js = table.concat({
            "(function (g) {",
            '"use strict";',
            F.jsruntime,
            "var calc = {runtime: " .. F.jsstring(F.VERSION) .. ", code: " .. F.jsstring(code) .. ",",
            "sources: [" .. table.concat(jssources, ",") .. "],",
            "summaries: [" .. table.concat(jssummaries, ",") .. "]};",
            "calc.make = function (R, C) {",
            "var N = R.N, T = R.T, B = R.B, L = [], S = [];",
            F.listcode(genjs, "js"),
            table.concat(jsstmts, "\n"),
            "return S;",
            "};",
            K.jsrun,
            "(g.TabronCalcs = g.TabronCalcs || {})[calc.code] = calc;",
            '})(typeof globalThis !== "undefined" ? globalThis : this);',
        }, "\n")
        return lua, js
    end

    -- Every summary value names a declared summary table with descriptions, and a row and a column
    -- of it; items[name] collects the {row, column} pairs read, each once, in order of use.
    function K.checksummaries(node, parsed, descs, items)
        if type(node) ~= "table" then
            return
        end
        if node.k == "call" and node.name == "sval" then
            local name, r, c = node.args[1].v, node.args[2].v, node.args[3].v
            local code = parsed.summaries[name]
            if not code then
                fail("汇总表数据源“" .. tostring(name) .. "”没有定义")
            end
            local known = descs[code]
            if not known then
                fail("汇总表" .. code .. "没有行列描述")
            end
            if not known[r] or not known[c] then
                fail("汇总表" .. code .. "中没有行或列“" .. r .. "”“" .. c .. "”")
            end
            local used = items[name] or { seen = {} }
            items[name] = used
            local key = r .. "\0" .. c
            if not used.seen[key] then
                used.seen[key] = true
                used[#used + 1] = { r, c }
            end
            return
        end
        for _, key in ipairs({ "a", "b" }) do
            K.checksummaries(node[key], parsed, descs, items)
        end
        for _, list in ipairs({ node.terms or {}, node.args or {} }) do
            for _, child in ipairs(list) do
                K.checksummaries(child, parsed, descs, items)
            end
        end
    end

    -- The page script's run: get(alias, sid, xid, yid) reads a cell ("A" the report itself); answers
    -- the cells to write [{sid, xid, yid, val, type}] and to delete [{sid, xid|null, yid|null}]. The
    -- summary values come from the program through the page's command channel (callCommand).
    K.jsrun = [==[
var SPACE = "[ \t\n\v\f\r]*";
var DECIMAL = new RegExp("^" + SPACE + "[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?" + SPACE + "$");
var HEX = new RegExp("^" + SPACE + "([-+]?)0[xX]([0-9a-fA-F]+)" + SPACE + "$");
var WORD = new RegExp("^" + SPACE + "([-+]?)(inf|infinity|nan)" + SPACE + "$", "i");
// A text as the batch run's tonumber reads it, or undefined when it is no number.
function tonumber(s) {
  var m;
  if (DECIMAL.test(s)) return parseFloat(s);
  if ((m = HEX.exec(s))) return (m[1] === "-" ? -1 : 1) * parseInt(m[2], 16);
  if ((m = WORD.exec(s))) return m[2].toLowerCase() === "nan" ? NaN : (m[1] === "-" ? -Infinity : Infinity);
  return undefined;
}
// One field of a stored summary row as the batch run reads it: a JSON text, or bare (a number, null,
// nothing, or a field of a row stored as a comma list); a text that reads as a number is that number.
function summaryvalue(raw) {
  var v = raw;
  if (raw.charAt(0) === '"') {
    try { v = JSON.parse(raw); } catch (e) {}
  } else if (raw === "" || raw === "null" || raw === "true" || raw === "false") {
    return undefined;
  }
  var n = tonumber(v);
  return n === undefined ? v : n;
}
// The data list [[1,"row","column",value],...] of a summary reply, keyed by row and column.
var ENTRY = /\[1,("(?:[^"\\]|\\.)*"),("(?:[^"\\]|\\.)*"),("(?:[^"\\]|\\.)*"|[^,\]]*)\]/g;
function summaryentries(list) {
  var out = Object.create(null), m;
  ENTRY.lastIndex = 0;
  while ((m = ENTRY.exec(list)) !== null) out[JSON.parse(m[1]) + "\u0000" + JSON.parse(m[2])] = summaryvalue(m[3]);
  return out;
}
// The summary items the formula reads, of the unit given, one "compute_getComputedData" per table.
function asksummaries(unit) {
  var values = Object.create(null), head = "ReturnDATA=", tail = ";CalcDATA=";
  for (var i = 0; i < calc.summaries.length; i++) {
    var s = calc.summaries[i];
    var parameter = JSON.stringify({cal_desc: {from: "2", tabcode: s.code, unitcode: {type: "1"}, select: s.select},
                                    cal_data: [[unit]]});
    var reply = typeof g.callCommand === "function" ? g.callCommand("compute", "getComputedData", parameter) : "";
    var answer = null;
    try { answer = JSON.parse(reply); } catch (e) {}
    var text = answer && typeof answer.value === "string" ? answer.value : "";
    if (!answer || answer.state !== "1") throw new Error(text || "获得汇总数据失败");
    if (text.indexOf(head) !== 0 || text.slice(-tail.length) !== tail) throw new Error("获得汇总数据失败");
    values[s.name] = summaryentries(text.slice(head.length, text.length - tail.length));
  }
  return values;
}
calc.run = function (get) {
  // What the statements wrote and deleted so far in this report: a later statement reads it, as in the
  // batch run (a write as the number or text it computed, a delete as an empty cell).
  var written = Object.create(null), wipes = [], serial = 0;
  var key = function (sid, x, y) { return sid + ":" + x + ":" + y; };
  var C = function (alias, sid, x, y) {
    if (alias === "A" || alias === "$") {
      var w = written[key(sid, x, y)], since = w ? w.at : 0;
      for (var i = wipes.length - 1; i >= 0 && wipes[i].at > since; i--) {
        var d = wipes[i];
        if (String(d.sid) === String(sid) && (d.x === false || String(d.x) === String(x)) &&
            (d.y === false || String(d.y) === String(y))) return undefined;
      }
      if (w) return w.val;
    }
    var v = get(alias, sid, x, y); return v === null ? undefined : v;
  };
  var runtime = R;
  if (calc.summaries.length) {
    // The unit is the report's level (its header cell), as in the batch run.
    var values = asksummaries(R.T(C("A", 0, 0, 4)).replace(new RegExp("^" + SPACE + "|" + SPACE + "$", "g"), ""));
    runtime = Object.create(R);
    runtime.sval = function (name, r, c) { return values[name][r + "\u0000" + c]; };
  }
  var S = calc.make(runtime, C);
  var writes = [], deletes = [];
  for (var i = 0; i < S.length; i++) {
    var s = S[i];
    if (!s) continue;
    var xs = s.each ? s.x : [s.x];
    if (s.del) {
      deletes.push({sid: s.sid, xid: s.x === false ? null : s.x, yid: s.y === false ? null : s.y});
      wipes.push({sid: s.sid, x: s.x, y: s.y, at: ++serial});
      continue;
    }
    for (var k = 0; k < xs.length; k++) {
      var v = s.f(k), type = typeof s.type === "string" ? s.type : s.type[k];
      // As the store keeps it: a text, a number, a whole number rounded half away from zero.
      if (type === "CCHAR") v = R.T(v);
      else v = R.N(v);
      written[key(s.sid, xs[k], s.y)] = {val: v, at: ++serial};
      if (type === "NINT" && v === v && isFinite(v)) v = (v < 0 ? -1 : 1) * Math.round(Math.abs(v));
      writes.push({sid: s.sid, xid: xs[k], yid: s.y, val: v, type: type});
    }
  }
  return {writes: writes, deletes: deletes};
};]==]

    return K
end
