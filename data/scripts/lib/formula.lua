-- The formula language of checks (calculations and summaries extend it): the compiler from a formula
-- text to Lua and JavaScript, and the Lua runtime that compiled programs call. The language is in
-- data/scripts/README.md.
--
-- A compiled formula reaches nothing but cells: the compiler emits only numbers, escaped string
-- literals, cell reads through the accessor it is given and calls of the runtime's own functions, and
-- the programs are loaded with no global in reach. Nesting, argument counts and lengths are bounded, so
-- no text can make the compiler or the generated code run out of stack.
--
-- Usage: local F = dofile(folder .. "formula.lua"); F.parse(text) gives a tree or nil and a message;
-- F.resolve(tree, context) checks and binds its cells; F.lua(tree, gen) and F.js(tree, gen) give code.

local M = {}

M.VERSION = "formula-1"
M.CHECK_VERSION = "check-2"  -- the check step's programs: direct reads (M.newgen(true))
M.MAX_DEPTH = 40        -- brackets, calls, unary operators and "not" nested in one another
M.MAX_LENGTH = 20000    -- bytes of one formula
M.MAX_ARGS = 100        -- arguments of one call, terms of one "&" chain
M.MAX_RANGE = 100000    -- cells of one range

---------------------------------------------------------------------------------------------------
-- Files and the data-source maps the compile scripts share.

-- The scripts' file library, installed beside this one.
local files = dofile((debug.getinfo(1, "S").source:match("^@(.*[/\\])") or "") .. "files.lua")
M.files = files

-- A whole file's bytes, a leading byte-order mark dropped; raises the file library's message when it
-- cannot be read whole.
function M.readfile(path)
    return (files.read(path):gsub("^\239\187\191", ""))
end

-- Runs a generated Lua source with nothing but `env` in reach.
function M.runsandboxed(path, env)
    local chunk, message = loadstring(M.readfile(path), "=" .. path:match("[^/]*$"))
    if not chunk then
        error("文件格式错误：" .. message, 0)
    end
    setfenv(chunk, env)
    local ok, err = pcall(chunk)
    if not ok then
        error("文件执行错误：" .. tostring(err), 0)
    end
    return env
end

-- The data-source map `mapfile` in `folder` and the indicator dictionaries it names: Comparison,
-- Tablemode, NormList and DIC.
function M.loadsourcemaps(folder, mapfile)
    local map = M.runsandboxed(folder .. mapfile, {})
    local Comparison, Tablemode, NormList = map.Comparison or {}, map.Tablemode or {}, map.NormList or {}
    local DIC = {}
    local loaderenv = setmetatable({}, { __index = _G })
    local loader = loadfile(folder .. "../LoadBigDic.lua")
    if not loader then
        error("缺少LoadBigDic.lua", 0)
    end
    setfenv(loader, loaderenv)
    loader()
    local loaded = {}
    for _, file in pairs(NormList) do
        if not loaded[file] then
            loaded[file] = true
            if type(file) ~= "string" or file:find("[/\\]") or not file:find("%.lua$") then
                error("指标集字典文件名不合规则：" .. tostring(file), 0)
            end
            M.runsandboxed(folder .. file, { DIC = DIC, path = folder, LoadBigDic = loaderenv.LoadBigDic })
        end
    end
    return Comparison, Tablemode, NormList, DIC
end

-- sets[code] of the dictionaries: ids, codes and index in dictionary order, the first row of a code
-- counting; plus an empty table per name in `fields`, filled by add(set, n, id, row) for each row kept.
function M.buildsets(DIC, fields, add)
    local sets = {}
    for code, dic in pairs(DIC) do
        local rows = {}
        for _, row in ipairs(dic.norm or {}) do
            rows[#rows + 1] = row
        end
        table.sort(rows, function(a, b)
            return (tonumber(a[2]) or 0) < (tonumber(b[2]) or 0)
        end)
        local set = { ids = {}, codes = {}, index = {} }
        for _, name in ipairs(fields or {}) do
            set[name] = {}
        end
        for _, row in ipairs(rows) do
            local id, rowcode = tonumber(row[3]), tostring(row[1])
            if id and not set.index[rowcode] then
                local n = #set.ids + 1
                set.ids[n], set.codes[n], set.index[rowcode] = id, rowcode, n
                if add then
                    add(set, n, id, row)
                end
            end
        end
        sets[code] = set
    end
    return sets
end

---------------------------------------------------------------------------------------------------
-- Functions. Each entry: minimum and maximum argument count, whether ranges may be passed (aggregates)
-- and the runtime name called. Later contexts add their own entries here.
M.functions = {
    sum = { min = 1, max = M.MAX_ARGS, ranges = true, rt = "sum" },
    count = { min = 1, max = M.MAX_ARGS, ranges = true, rt = "count" },
    min = { min = 1, max = M.MAX_ARGS, ranges = true, rt = "min" },
    max = { min = 1, max = M.MAX_ARGS, ranges = true, rt = "max" },
    abs = { min = 1, max = 1, rt = "abs" },
    round = { min = 1, max = 2, rt = "round" },
    isnull = { min = 1, max = 1, rt = "isnull" },
    len = { min = 1, max = 1, rt = "len" },
    ["if"] = { min = 3, max = 3, rt = "IF" },
}

local KEYWORDS = { ["and"] = true, ["or"] = true, ["not"] = true }

---------------------------------------------------------------------------------------------------
-- Tokens

local function fail(message)
    error({ formula = message }, 0)
end

-- Runs fn; a formula's fault comes back as nil and its message, any other error goes on.
local function guarded(fn, ...)
    local results = { pcall(fn, ...) }
    if results[1] then
        return unpack(results, 2, table.maxn(results))
    end
    local err = results[2]
    if type(err) == "table" and err.formula then
        return nil, err.formula
    end
    error(err, 0)
end

local function tokenize(text)
    local tokens = {}
    local i, n = 1, #text
    while i <= n do
        local c = text:sub(i, i)
        if c:find("^[ \t\r\n]") then
            i = i + 1
        elseif text:sub(i, i + 2) == "\227\128\128" then -- the ideographic space
            i = i + 3
        elseif c:find("^[%d%.]") then
            local s, e = text:find("^%d*%.?%d*", i)
            local body = text:sub(s, e)
            if not body:find("%d") then
                fail("无法识别的字符“" .. c .. "”")
            end
            local es, ee = text:find("^[eE][-+]?%d+", e + 1)
            if es then
                e = ee
            end
            local value = tonumber(text:sub(i, e))
            if not value or value == math.huge then
                fail("无法识别的数字“" .. text:sub(i, e) .. "”")
            end
            tokens[#tokens + 1] = { t = "num", v = value, at = i }
            i = e + 1
        elseif c == '"' then
            local e = text:find('"', i + 1, true)
            if not e then
                fail("字符串缺少结束的双引号")
            end
            local value = text:sub(i + 1, e - 1)
            if value:find("[%z\1-\31\127]") then
                fail("字符串中不能有控制字符")
            end
            tokens[#tokens + 1] = { t = "str", v = value, at = i }
            i = e + 1
        elseif c:find("^[%a_]") then
            local s, e = text:find("^[%w_]+", i)
            local word = text:sub(s, e)
            local after = text:find("^[ \t]*[%[(]", e + 1)
            tokens[#tokens + 1] = { t = "word", v = word, at = i }
            i = e + 1
            if not after and not KEYWORDS[word:lower()] then
                fail("无法识别的名称“" .. word .. "”")
            end
        elseif c == "[" then
            local e = text:find("]", i + 1, true)
            if not e then
                fail("单元格缺少“]”")
            end
            local body = text:sub(i + 1, e - 1)
            if body:find("[", 1, true) then
                fail("单元格中不能有“[”")
            end
            tokens[#tokens + 1] = { t = "cell", v = body, at = i }
            i = e + 1
        else
            local two = text:sub(i, i + 1)
            if two == "<>" or two == "<=" or two == ">=" then
                tokens[#tokens + 1] = { t = "op", v = two, at = i }
                i = i + 2
            elseif c:find("^[-+*/&=<>(),]") then
                tokens[#tokens + 1] = { t = "op", v = c, at = i }
                i = i + 1
            else
                local s, e = text:find("^[\192-\255][\128-\191]*", i)
                fail("无法识别的字符“" .. (s and text:sub(s, e) or c) .. "”")
            end
        end
    end
    tokens[#tokens + 1] = { t = "end", at = n + 1 }
    return tokens
end

---------------------------------------------------------------------------------------------------
-- Parser: a tree of nodes
--   {k="num", v}  {k="str", v}  {k="cell", alias, sub, x, y}  (axes: {t="code"|"num"|"cur"|"all"|"range"})
--   {k="neg", a}  {k="add", terms, ops}  {k="mul", terms, ops}  {k="cat", terms}
--   {k="cmp", op, a, b}  {k="and"|"or", terms}  {k="not", a}  {k="call", name, args}

local Parser = {}
Parser.__index = Parser

function Parser:peek()
    return self.tokens[self.pos]
end

function Parser:next()
    local token = self.tokens[self.pos]
    self.pos = self.pos + 1
    return token
end

function Parser:isop(value)
    local token = self.tokens[self.pos]
    return token.t == "op" and token.v == value
end

function Parser:isword(value)
    local token = self.tokens[self.pos]
    return token.t == "word" and token.v:lower() == value
end

function Parser:expect(value)
    if not self:isop(value) then
        fail("缺少“" .. value .. "”")
    end
    self.pos = self.pos + 1
end

function Parser:enter()
    self.depth = self.depth + 1
    if self.depth > M.MAX_DEPTH then
        fail("公式嵌套超过" .. M.MAX_DEPTH .. "层")
    end
end

function Parser:leave()
    self.depth = self.depth - 1
end

function Parser:chain(kind, sub, accept)
    local first = sub(self)
    local terms, ops = { first }, { "" }
    while true do
        local op = accept(self)
        if not op then
            break
        end
        terms[#terms + 1] = sub(self)
        ops[#ops + 1] = op
        if #terms > M.MAX_ARGS * 10 then
            fail("公式中的运算项过多")
        end
    end
    if #terms == 1 then
        return first
    end
    if kind == "cat" and #terms > M.MAX_ARGS then
        fail("“&”连接的项过多")
    end
    return { k = kind, terms = terms, ops = ops }
end

local function opacceptor(set)
    return function(self)
        local token = self:peek()
        if token.t == "op" and set[token.v] then
            self.pos = self.pos + 1
            return token.v
        end
    end
end

local function wordacceptor(word)
    return function(self)
        if self:isword(word) then
            self.pos = self.pos + 1
            return word
        end
    end
end

local COMPARISONS = { ["="] = "eq", ["<>"] = "ne", ["<"] = "lt", ["<="] = "le", [">"] = "gt", [">="] = "ge" }

function Parser:expr()
    return self:chain("or", Parser.conj, wordacceptor("or"))
end

function Parser:conj()
    return self:chain("and", Parser.negation, wordacceptor("and"))
end

function Parser:negation()
    if self:isword("not") then
        self.pos = self.pos + 1
        self:enter()
        local node = { k = "not", a = self:negation() }
        self:leave()
        return node
    end
    return self:comparison()
end

function Parser:comparison()
    local a = self:concat()
    local token = self:peek()
    if token.t == "op" and COMPARISONS[token.v] then
        self.pos = self.pos + 1
        local b = self:concat()
        local again = self:peek()
        if again.t == "op" and COMPARISONS[again.v] then
            fail("比较运算不能连写，请用and连接")
        end
        return { k = "cmp", op = COMPARISONS[token.v], a = a, b = b }
    end
    return a
end

function Parser:concat()
    return self:chain("cat", Parser.additive, opacceptor({ ["&"] = true }))
end

function Parser:additive()
    return self:chain("add", Parser.multiplicative, opacceptor({ ["+"] = true, ["-"] = true }))
end

function Parser:multiplicative()
    return self:chain("mul", Parser.unary, opacceptor({ ["*"] = true, ["/"] = true }))
end

function Parser:unary()
    if self:isop("-") or self:isop("+") then
        local op = self:next().v
        self:enter()
        local a = self:unary()
        self:leave()
        if op == "-" then
            return { k = "neg", a = a }
        end
        return { k = "add", terms = { a }, ops = { "" } }
    end
    return self:primary()
end

local function parseaxis(text)
    text = text:gsub("^[ \t]+", ""):gsub("[ \t]+$", "")
    if text == "#" then
        return { t = "cur" }
    elseif text == "*" then
        return { t = "all" }
    end
    local s = text:find("..", 1, true)
    local function code(part)
        part = part:gsub("^[ \t]+", ""):gsub("[ \t]+$", "")
        if part == "" or not part:find("^[%w_%.%-\128-\255]+$") then
            fail("单元格中的指标代码“" .. part .. "”不合规则")
        end
        return part
    end
    if s then
        return { t = "range", from = code(text:sub(1, s - 1)), to = code(text:sub(s + 2)) }
    end
    return { t = "code", v = code(text) }
end

local function parsecell(alias, body)
    local sub, rest = body:match("^[ \t]*(%d+)[ \t]*:(.*)$")
    if not sub then
        fail("单元格“[" .. body .. "]”应写成[子表:行,列]")
    end
    local comma = rest:find(",", 1, true)
    if not comma or rest:find(",", comma + 1, true) then
        fail("单元格“[" .. body .. "]”应写成[子表:行,列]")
    end
    return { k = "cell", alias = alias, sub = sub, x = parseaxis(rest:sub(1, comma - 1)),
             y = parseaxis(rest:sub(comma + 1)) }
end

function Parser:primary()
    local token = self:next()
    if token.t == "num" then
        return { k = "num", v = token.v }
    elseif token.t == "str" then
        return { k = "str", v = token.v }
    elseif token.t == "cell" then
        return parsecell("A", token.v)
    elseif token.t == "word" then
        local after = self:peek()
        if after.t == "cell" then
            self.pos = self.pos + 1
            return parsecell(token.v, after.v)
        end
        local name = token.v:lower()
        if not self:isop("(") then
            fail("“" .. token.v .. "”的位置不对")
        end
        local spec = M.functions[name]
        if not spec then
            fail("未知的函数“" .. token.v .. "”")
        end
        self.pos = self.pos + 1
        self:enter()
        local args = {}
        if not self:isop(")") then
            repeat
                args[#args + 1] = self:expr()
                if #args > spec.max then
                    fail("函数" .. name .. "的参数过多")
                end
            until not (self:isop(",") and self:next())
        end
        self:expect(")")
        self:leave()
        if #args < spec.min then
            fail("函数" .. name .. "的参数不足")
        end
        return { k = "call", name = name, args = args }
    elseif token.t == "op" and token.v == "(" then
        self:enter()
        local node = self:expr()
        self:expect(")")
        self:leave()
        return node
    elseif token.t == "end" then
        fail("公式不完整")
    end
    fail("“" .. tostring(token.v) .. "”的位置不对")
end

-- Parses a list of expressions separated by top-level commas (one for a formula); nil and a message on
-- any fault.
function M.parselist(text, single)
    if type(text) ~= "string" then
        return nil, "公式为空"
    end
    if #text > M.MAX_LENGTH then
        return nil, "公式过长"
    end
    return guarded(function()
        local parser = setmetatable({ tokens = tokenize(text), pos = 1, depth = 0 }, Parser)
        if parser:peek().t == "end" then
            fail("公式为空")
        end
        local list = {}
        repeat
            list[#list + 1] = parser:expr()
            if #list > M.MAX_ARGS then
                fail("表达式过多")
            end
        until single or not (parser:isop(",") and parser:next())
        if parser:peek().t ~= "end" then
            fail("“" .. tostring(parser:peek().v) .. "”的位置不对")
        end
        return list
    end)
end

function M.parse(text)
    local list, message = M.parselist(text, true)
    if not list then
        return nil, message
    end
    return list[1]
end

---------------------------------------------------------------------------------------------------
-- Resolution: binds every cell to its source, sub-table and indicator ids.
--
-- The context: sources[alias] = {form=, tables={[sub key]={xset=, yset=}}} and sets[code] =
-- {ids={...}, codes={...}, index={[code]=position}} in set order; mode "R" or "C" (where "#" may stand);
-- eachrow, whether "#" may stand on an axis without a set; and, filled by the resolution, the run of
-- the first "#": {set=, ids=, codes=} over its set, or {each={alias=, sid=, axis=}} over the ids the
-- report holds on that axis of that sub-table (the code then reads the id itself as k).

local function resolveaxis(axis, setcode, sets, where, inaggregate)
    local set = setcode and sets[setcode]
    if setcode and not set then
        fail("指标集" .. setcode .. "没有载入")
    end
    local function id(code)
        if set then
            local position = set.index[code]
            if not position then
                fail(where .. "的指标集" .. setcode .. "中没有代码“" .. code .. "”")
            end
            return position, set.ids[position]
        end
        if not code:find("^%d+$") or #code > 15 then
            fail(where .. "没有指标集，只能写数字，不能写“" .. code .. "”")
        end
        return nil, tonumber(code)
    end
    if axis.t == "code" then
        local _, value = id(axis.v)
        axis.id = value
    elseif axis.t == "range" or axis.t == "all" then
        if not inaggregate then
            fail("“..”和“*”只能用在sum、count、min、max中")
        end
        local list = {}
        if axis.t == "all" then
            if not set then
                fail(where .. "没有指标集，不能写“*”")
            end
            for i = 1, #set.ids do
                list[i] = set.ids[i]
            end
        else
            local p1, v1 = id(axis.from)
            local p2, v2 = id(axis.to)
            if set then
                if p2 < p1 then
                    fail(where .. "的范围“" .. axis.from .. ".." .. axis.to .. "”起止颠倒")
                end
                for p = p1, p2 do
                    list[#list + 1] = set.ids[p]
                end
            else
                if v2 < v1 then
                    fail(where .. "的范围“" .. axis.from .. ".." .. axis.to .. "”起止颠倒")
                end
                if v2 - v1 >= M.MAX_RANGE then
                    fail(where .. "的范围过大")
                end
                for v = v1, v2 do
                    list[#list + 1] = v
                end
            end
        end
        axis.ids = list
    end
    return set
end

local function resolvecell(node, context, inaggregate)
    local source = context.sources[node.alias]
    if not source then
        fail("数据源中没有“" .. node.alias .. "”")
    end
    if not source.tables then
        fail("数据源" .. node.alias .. "的表式" .. tostring(source.form) .. "未发布，不能引用")
    end
    node.sid = tonumber(node.sub)
    local tab = source.tables[node.sub]
    if not tab and node.sid ~= 0 then
        fail("表式" .. source.form .. "没有子表" .. node.sub)
    end
    tab = tab or {}
    local where = node.alias .. "[" .. node.sub .. ":…]"
    for _, axisname in ipairs({ "x", "y" }) do
        local axis = node[axisname]
        local setcode = tab.yset
        if axisname == "x" then
            setcode = tab.xset
        end
        local label = where .. (axisname == "x" and "的行" or "的列")
        local set = resolveaxis(axis, setcode, context.sets, label, inaggregate)
        if axis.t == "cur" then
            local wanted = context.mode == "R" and "x" or "y"
            if axisname ~= wanted then
                fail("“#”只能用在" .. (context.mode == "R" and "行公式的行位置" or "列公式的列位置"))
            end
            if not set and not context.eachrow then
                fail(label .. "没有指标集，不能写“#”")
            end
            local run = context.run
            if not run then
                if set then
                    run = { set = setcode, ids = set.ids, codes = set.codes }
                else
                    -- An axis without a set (the rows of a floating sub-table): one run per row the
                    -- report holds there.
                    run = { each = { alias = node.alias, sid = node.sid, axis = axisname } }
                end
                context.run = run
            end
            if (run.each ~= nil) ~= (set == nil) then
                fail("“#”不能同时用在有指标集和没有指标集的" .. (axisname == "x" and "行" or "列") .. "上")
            end
            axis.set = setcode
            axis.each = run.each ~= nil
        end
        if (axis.t == "range" or axis.t == "all") then
            context.ranges = true
        end
    end
    context.used[node.alias] = true
end

local function walk(node, context, inaggregate)
    local k = node.k
    if k == "cell" then
        resolvecell(node, context, inaggregate)
        node.isrange = node.x.ids ~= nil or node.y.ids ~= nil
    elseif k == "neg" or k == "not" then
        walk(node.a, context)
    elseif k == "cmp" then
        walk(node.a, context)
        walk(node.b, context)
    elseif k == "add" or k == "mul" or k == "cat" or k == "and" or k == "or" then
        for _, term in ipairs(node.terms) do
            walk(term, context)
        end
    elseif k == "call" then
        local spec = M.functions[node.name]
        for _, arg in ipairs(node.args) do
            walk(arg, context, spec.ranges and arg.k == "cell")
        end
    end
end

-- Checks and binds the tree's cells in the context; nil and a message on any fault.
function M.resolve(tree, context)
    context.used = context.used or {}
    return guarded(function()
        walk(tree, context)
        return true
    end)
end

---------------------------------------------------------------------------------------------------
-- Code generation. A generator collects the constant lists (ranges, runs) of one program: gen.lists.

local function luastring(value)
    return '"' .. value:gsub('[%z\1-\31"\\\127]', function(c)
        return string.format("\\%03d", c:byte())
    end) .. '"'
end
M.luastring = luastring

local function jsstring(value)
    local out = value:gsub('[%z\1-\31"\\\127<>&]', function(c)
        return string.format("\\u%04x", c:byte())
    end)
    out = out:gsub("\226\128\168", "\\u2028"):gsub("\226\128\169", "\\u2029")
    return '"' .. out .. '"'
end
M.jsstring = jsstring

local function number(value)
    if value == math.floor(value) and math.abs(value) < 1e15 then
        return string.format("%d", value)
    end
    return string.format("%.17g", value)
end

-- A generator for Lua. With direct set (the check step's programs), cells are read straight from the
-- rows of the current report: each alias and sub-table read is a slot D[n] (gen.slots[n] = {alias,
-- sid}) that the caller fills per report with that sub-table's rows (xid -> yid -> value, or R.Z),
-- and the runtime's functions are the program's locals (M.directhead).
function M.newgen(direct)
    return { lists = {}, index = {}, direct = direct or nil, slots = {}, slotindex = {} }
end

-- The locals a direct program's code expects, after `local R, D = ...`.
M.directhead = "local N, T, B, Z = R.N, R.T, R.B, R.Z\n" ..
    "local eq, ne, lt, le, gt, ge = R.eq, R.ne, R.lt, R.le, R.gt, R.ge"

local function slotref(gen, alias, sid)
    local key = alias .. "\0" .. sid
    local ref = gen.slotindex[key]
    if not ref then
        gen.slots[#gen.slots + 1] = { alias, sid }
        ref = #gen.slots
        gen.slotindex[key] = ref
    end
    return ref
end
M.slotref = slotref

-- The list's number in the program (1-based), shared by equal lists.
local function listref(gen, list)
    local parts = {}
    for i, v in ipairs(list) do
        parts[i] = v == false and "false" or number(v)
    end
    local key = table.concat(parts, ",")
    local ref = gen.index[key]
    if not ref then
        gen.lists[#gen.lists + 1] = parts
        ref = #gen.lists
        gen.index[key] = ref
    end
    return ref
end

-- The ids of the run's indicators in the set of a "#" axis: the run's own, or the same codes looked up
-- in another set (false where the code is missing).
local function runlist(gen, context, setcode)
    local run = context.run
    if setcode == run.set then
        return listref(gen, run.ids)
    end
    local set = context.sets[setcode]
    local list = {}
    for i, code in ipairs(run.codes) do
        local position = set.index[code]
        list[i] = position and set.ids[position] or false
    end
    return listref(gen, list)
end

local LANG = {
    lua = { base = 1, ["and"] = " and ", ["or"] = " or ", ["not"] = "not ", list = "L[%d]",
            str = luastring, cur = "L[%d][k]" },
    js = { base = 0, ["and"] = " && ", ["or"] = " || ", ["not"] = "!", list = "L[%d]",
           str = jsstring, cur = "L[%d][k]" },
}

-- What a node's code gives whatever the cells hold: "number", "boolean", or nil when it depends.
local NUMBER_CALLS = { sum = true, count = true, min = true, max = true, abs = true, round = true, len = true }
local function valuekind(node)
    local k = node.k
    if k == "num" or k == "neg" or k == "add" or k == "mul" then
        return "number"
    elseif k == "cmp" or k == "and" or k == "or" or k == "not" then
        return "boolean"
    elseif k == "call" then
        if node.name == "isnull" then
            return "boolean"
        end
        return NUMBER_CALLS[node.name] and "number" or nil
    end
end

local emit

-- Direct Lua for the check step: the same values as the general code, with fewer calls.
local INLINE_COMPARE = { lt = "(%s)-(%s)>1e-6", le = "(%s)-(%s)<=1e-6", gt = "(%s)-(%s)>1e-6",
                         ge = "(%s)-(%s)<=1e-6" }
local function emitdirect(node, gen, context)
    local k = node.k
    local function sub(n)
        return emit(n, gen, context, "lua")
    end
    -- A value used as a number: literals need no conversion.
    -- With gen.numeric (code for reports whose cells are all numbers or missing) a cell is a number or
    -- nil, so as a number it is "or 0".
    local function kind(n)
        if gen.numeric and n.k == "cell" and not n.isrange then
            return "cell"
        end
        return valuekind(n)
    end
    -- A value used as a number. A literal stands bare only where no other constant meets it: Lua 5.1
    -- folds constant arithmetic, and a folded -0 would share the constant slot of 0.
    local function numeric(n, bare)
        local nk = kind(n)
        if nk == "cell" then
            return "(" .. sub(n) .. " or 0)"
        elseif nk == "number" and (bare or n.k ~= "num") then
            return sub(n)
        end
        return "N(" .. sub(n) .. ")"
    end
    local function truth(n)
        if valuekind(n) == "boolean" then
            return sub(n)
        end
        return "B(" .. sub(n) .. ")"
    end
    local function axis(a)
        if a.t == "cur" and a.each then
            return "k"
        elseif a.t == "cur" then
            return "L[" .. runlist(gen, context, a.set) .. "][k]"
        elseif a.ids then
            return "L[" .. listref(gen, a.ids) .. "]"
        end
        return number(a.id)
    end
    if k == "cell" then
        local slot = "D[" .. slotref(gen, node.alias, node.sid) .. "]"
        if node.isrange then
            return "R.GR(" .. slot .. "," .. axis(node.x) .. "," .. axis(node.y) .. ")"
        end
        return "(" .. slot .. "[" .. axis(node.x) .. "] or Z)[" .. axis(node.y) .. "]"
    elseif k == "neg" then
        return "(-" .. numeric(node.a) .. ")"
    elseif k == "add" or k == "mul" then
        local literals = 0
        for _, term in ipairs(node.terms) do
            if term.k == "num" then
                literals = literals + 1
            end
        end
        local parts = {}
        for i, term in ipairs(node.terms) do
            parts[#parts + 1] = node.ops[i] .. numeric(term, literals == 1)
        end
        return "(" .. table.concat(parts) .. ")"
    elseif k == "cmp" then
        local a, b = node.a, node.b
        local inline = INLINE_COMPARE[node.op]
        local ka, kb = kind(a), kind(b)
        local numbers = (ka == "number" or ka == "cell") and (kb == "number" or kb == "cell")
        if numbers then
            -- two numbers compare as the runtime compares them
            local ca, cb = numeric(a, true), numeric(b, true)
            if inline then
                if node.op == "lt" or node.op == "ge" then
                    return "(" .. string.format(inline, cb, ca) .. ")"
                end
                return "(" .. string.format(inline, ca, cb) .. ")"
            elseif (a.k == "cell" or a.k == "num") and (b.k == "cell" or b.k == "num") then
                local equal = "((" .. ca .. ")-(" .. cb .. ")<=1e-6 and (" .. cb .. ")-(" .. ca .. ")<=1e-6)"
                return node.op == "eq" and equal or "(not " .. equal .. ")"
            end
        end
        return node.op .. "(" .. sub(a) .. "," .. sub(b) .. ")"
    elseif k == "and" or k == "or" then
        local parts = {}
        for i, term in ipairs(node.terms) do
            parts[i] = truth(term)
        end
        return "(" .. table.concat(parts, " " .. k .. " ") .. ")"
    elseif k == "not" then
        return "(not " .. truth(node.a) .. ")"
    elseif k == "call" and node.name == "sum" then
        -- left to right from 0, ranges walked in place
        local total = "0"
        for _, arg in ipairs(node.args) do
            if arg.k == "cell" and arg.isrange then
                total = "R.SR(" .. total .. ",D[" .. slotref(gen, arg.alias, arg.sid) .. "]," .. axis(arg.x) ..
                    "," .. axis(arg.y) .. ")"
            else
                total = "R.SA(" .. total .. "," .. sub(arg) .. ")"
            end
        end
        return total
    elseif k == "call" and node.name == "if" then
        return "R.IF(" .. truth(node.args[1]) .. "," .. sub(node.args[2]) .. "," .. sub(node.args[3]) .. ")"
    end
end

emit = function(node, gen, context, lang)
    if gen.direct and lang == "lua" then
        local code = emitdirect(node, gen, context)
        if code then
            return code
        end
    end
    local L = LANG[lang]
    local k = node.k
    local function sub(n)
        return emit(n, gen, context, lang)
    end
    if k == "num" then
        return number(node.v)
    elseif k == "str" then
        return L.str(node.v)
    elseif k == "cell" then
        local function axis(a)
            if a.t == "cur" and a.each then
                return "k"
            elseif a.t == "cur" then
                return string.format(L.cur, runlist(gen, context, a.set) - 1 + L.base)
            elseif a.ids then
                return string.format(L.list, listref(gen, a.ids) - 1 + L.base)
            end
            return number(a.id)
        end
        local head = node.isrange and "R.G(C," or "C("
        if node.isrange then
            -- a "#" inside a range is a list of one
            local function rangeaxis(a)
                if a.t == "cur" then
                    return (lang == "lua" and "{" or "[") .. axis(a) .. (lang == "lua" and "}" or "]")
                end
                return axis(a)
            end
            return head .. L.str(node.alias) .. "," .. node.sid .. "," .. rangeaxis(node.x) .. "," ..
                rangeaxis(node.y) .. ")"
        end
        return head .. L.str(node.alias) .. "," .. node.sid .. "," .. axis(node.x) .. "," .. axis(node.y) .. ")"
    elseif k == "neg" then
        return "(-N(" .. sub(node.a) .. "))"
    elseif k == "add" or k == "mul" then
        local parts = {}
        for i, term in ipairs(node.terms) do
            parts[#parts + 1] = node.ops[i] .. "N(" .. sub(term) .. ")"
        end
        return "(" .. table.concat(parts) .. ")"
    elseif k == "cat" then
        local parts = {}
        for i, term in ipairs(node.terms) do
            parts[i] = sub(term)
        end
        return "R.cat(" .. table.concat(parts, ",") .. ")"
    elseif k == "cmp" then
        return "R." .. node.op .. "(" .. sub(node.a) .. "," .. sub(node.b) .. ")"
    elseif k == "and" or k == "or" then
        local parts = {}
        for i, term in ipairs(node.terms) do
            parts[i] = "B(" .. sub(term) .. ")"
        end
        return "(" .. table.concat(parts, L[k]) .. ")"
    elseif k == "not" then
        return "(" .. L["not"] .. "B(" .. sub(node.a) .. "))"
    elseif k == "call" then
        local spec = M.functions[node.name]
        local parts = {}
        for i, arg in ipairs(node.args) do
            parts[i] = sub(arg)
        end
        if node.name == "if" then
            parts[1] = "B(" .. parts[1] .. ")"
        end
        return "R." .. spec.rt .. "(" .. table.concat(parts, ",") .. ")"
    end
    error("unknown node " .. tostring(k))
end

function M.lua(tree, gen, context)
    return emit(tree, gen, context, "lua")
end

-- Lua code giving the truth of the tree (B of its value).
function M.luatruth(tree, gen, context)
    if gen.direct and valuekind(tree) == "boolean" then
        return emit(tree, gen, context, "lua")
    end
    return "B(" .. emit(tree, gen, context, "lua") .. ")"
end

-- A direct generator's slots as a Lua table constructor.
function M.slotcode(gen)
    local parts = {}
    for i, slot in ipairs(gen.slots) do
        parts[i] = "{" .. luastring(slot[1]) .. "," .. number(slot[2]) .. "}"
    end
    return "{" .. table.concat(parts, ",") .. "}"
end

function M.js(tree, gen, context)
    return emit(tree, gen, context, "js")
end

-- The constant lists of a program, as Lua or JavaScript statements filling L.
function M.listcode(gen, lang)
    local out = {}
    for i, parts in ipairs(gen.lists) do
        if lang == "lua" then
            out[i] = "L[" .. i .. "]={" .. table.concat(parts, ",") .. "}"
        else
            out[i] = "L[" .. (i - 1) .. "]=[" .. table.concat(parts, ",") .. "];"
        end
    end
    return table.concat(out, "\n")
end

---------------------------------------------------------------------------------------------------
-- The Lua runtime. Values are numbers, texts, booleans or nil (a missing cell). The JavaScript runtime
-- below must give the same results for the same cells.

local R = {}
M.runtime = R

local floor, abs = math.floor, math.abs
local huge = math.huge

local function isnumbertext(s)
    local body = s:match("^[ \t\r\n]*(.-)[ \t\r\n]*$")
    local mantissa, exponent = body:match("^[-+]?([%d%.]+)([eE]?[-+]?%d*)$")
    if not mantissa then
        return false
    end
    if not (mantissa:find("^%d+%.?%d*$") or mantissa:find("^%.%d+$")) then
        return false
    end
    return exponent == "" or exponent:find("^[eE][-+]?%d+$") ~= nil
end

function R.N(v)
    local t = type(v)
    if t == "number" then
        return v
    elseif t == "string" then
        if isnumbertext(v) then
            return tonumber((v:gsub("^[ \t\r\n]*%+?", ""))) or 0
        end
        return 0
    elseif v == true then
        return 1
    end
    return 0
end

function R.numbertext(v)
    if v ~= v then
        return "nan"
    elseif v == huge then
        return "inf"
    elseif v == -huge then
        return "-inf"
    elseif v == floor(v) and abs(v) < 1e15 then
        return string.format("%d", v)
    end
    return string.format("%.14g", v)
end

function R.T(v)
    local t = type(v)
    if t == "string" then
        return v
    elseif t == "number" then
        return R.numbertext(v)
    elseif t == "boolean" then
        return v and "true" or "false"
    end
    return ""
end

function R.B(v)
    local t = type(v)
    if t == "boolean" then
        return v
    elseif t == "number" then
        return v ~= 0 and v == v
    elseif t == "string" then
        return v ~= ""
    end
    return false
end

local N, T, B = R.N, R.T, R.B

-- Byte order, whatever the locale (Lua's "<" on strings follows strcoll).
local function textless(a, b)
    local n = math.min(#a, #b)
    for i = 1, n do
        local x, y = a:byte(i), b:byte(i)
        if x ~= y then
            return x < y
        end
    end
    return #a < #b
end

local EPS = 1e-6

-- Two numbers, the common case, compare without the text test and conversions.
function R.eq(a, b)
    local ta, tb = type(a), type(b)
    if ta == "number" and tb == "number" then
        return abs(a - b) <= EPS
    elseif ta == "string" or tb == "string" then
        return T(a) == T(b)
    end
    return abs(N(a) - N(b)) <= EPS
end
local eq = R.eq

function R.ne(a, b)
    return not eq(a, b)
end

function R.lt(a, b)
    local ta, tb = type(a), type(b)
    if ta == "number" and tb == "number" then
        return b - a > EPS
    elseif ta == "string" or tb == "string" then
        return textless(T(a), T(b))
    end
    return N(b) - N(a) > EPS
end
local lt = R.lt

function R.le(a, b)
    local ta, tb = type(a), type(b)
    if ta == "number" and tb == "number" then
        return a - b <= EPS
    elseif ta == "string" or tb == "string" then
        return not textless(T(b), T(a))
    end
    return N(a) - N(b) <= EPS
end
local le = R.le

function R.gt(a, b)
    if type(a) == "number" and type(b) == "number" then
        return a - b > EPS
    end
    return lt(b, a)
end

function R.ge(a, b)
    if type(a) == "number" and type(b) == "number" then
        return b - a <= EPS
    end
    return le(b, a)
end

function R.cat(...)
    local parts = {}
    for i = 1, select("#", ...) do
        parts[i] = T((select(i, ...)))
    end
    return table.concat(parts)
end

function R.len(v)
    local _, count = T(v):gsub("[^\128-\191]", "")
    return count
end

function R.abs(v)
    return abs(N(v))
end

function R.round(v, digits)
    local x, n = N(v), floor(N(digits))
    if n > 15 then
        n = 15
    elseif n < -15 then
        n = -15
    end
    if x ~= x or x == huge or x == -huge then
        return x
    end
    local sign = x < 0 and -1 or 1
    local p = 10 ^ abs(n)
    if n >= 0 then
        return sign * floor(abs(x) * p + 0.5) / p
    end
    return sign * floor(abs(x) / p + 0.5) * p
end

function R.isnull(v)
    return v == nil or v == ""
end

function R.IF(c, a, b)
    if c then
        return a
    end
    return b
end

-- A range: the values of the cells in x-major order, n their number (values may be nil).
function R.G(C, alias, sid, xs, ys)
    if type(xs) ~= "table" then
        xs = { xs }
    end
    if type(ys) ~= "table" then
        ys = { ys }
    end
    local out, n = {}, 0
    if C == R.C then
        -- The runtime's own accessor: walk the report's rows directly.
        local rows = R.rowsof(alias, sid)
        for i = 1, #xs do
            local row = rows and rows[xs[i]]
            for j = 1, #ys do
                n = n + 1
                if row then
                    out[n] = row[ys[j]]
                end
            end
        end
        out.n = n
        return out
    end
    for i = 1, #xs do
        local x = xs[i]
        for j = 1, #ys do
            n = n + 1
            out[n] = C(alias, sid, x, ys[j])
        end
    end
    out.n = n
    return out
end

-- The direct programs' reads (M.newgen(true)). rows: a sub-table's rows of the current report (xid ->
-- yid -> value; R.Z, never written, when there are none); xs and ys: a list of ids or one id (false
-- for a code the set lacks).
R.Z = setmetatable({}, { __newindex = function() error("R.Z is read only", 2) end })

-- The id at position i of an axis given as a list of ids or as one id.
local function axisid(ids, islist, i)
    if islist then
        return ids[i]
    end
    return ids
end

-- A range as R.G gives it.
function R.GR(rows, xs, ys)
    local xlist, ylist = type(xs) == "table", type(ys) == "table"
    local nx, ny = xlist and #xs or 1, ylist and #ys or 1
    local out, n = {}, 0
    for i = 1, nx do
        local row = rows[axisid(xs, xlist, i)]
        for j = 1, ny do
            n = n + 1
            if row then
                out[n] = row[axisid(ys, ylist, j)]
            end
        end
    end
    out.n = n
    return out
end

-- total plus the sum of a range's present values, added in R.sum's order.
function R.SR(total, rows, xs, ys)
    local xlist, ylist = type(xs) == "table", type(ys) == "table"
    local nx, ny = xlist and #xs or 1, ylist and #ys or 1
    for i = 1, nx do
        local row = rows[axisid(xs, xlist, i)]
        if row then
            for j = 1, ny do
                local w = row[axisid(ys, ylist, j)]
                if w ~= nil and w ~= "" then
                    if type(w) == "number" then
                        total = total + w
                    else
                        total = total + N(w)
                    end
                end
            end
        end
    end
    return total
end

-- total plus one argument of sum.
function R.SA(total, v)
    if v ~= nil and v ~= "" then
        return total + N(v)
    end
    return total
end

-- Calls fn(value) for every present value (not nil, not "") of the arguments, ranges expanded.
local function present(fn, ...)
    for i = 1, select("#", ...) do
        local v = select(i, ...)
        if type(v) == "table" then
            for j = 1, v.n do
                local w = v[j]
                if w ~= nil and w ~= "" then
                    fn(w)
                end
            end
        elseif v ~= nil and v ~= "" then
            fn(v)
        end
    end
end

-- Sums and counts walk their arguments in place: no closure per call.
function R.sum(...)
    local total = 0
    for i = 1, select("#", ...) do
        local v = select(i, ...)
        if type(v) == "table" then
            for j = 1, v.n do
                local w = v[j]
                if w ~= nil and w ~= "" then
                    total = total + N(w)
                end
            end
        elseif v ~= nil and v ~= "" then
            total = total + N(v)
        end
    end
    return total
end

function R.count(...)
    local count = 0
    present(function() count = count + 1 end, ...)
    return count
end

function R.min(...)
    local best
    present(function(v)
        v = N(v)
        if best == nil or v < best then
            best = v
        end
    end, ...)
    return best or 0
end

function R.max(...)
    local best
    present(function(v)
        v = N(v)
        if best == nil or v > best then
            best = v
        end
    end, ...)
    return best or 0
end

-- One value of an error's data: text without TAB, CR or LF (they separate the error file's fields).
function R.datatext(values)
    local parts = {}
    for i = 1, values.n or #values do
        parts[i] = T(values[i])
    end
    return (table.concat(parts, ","):gsub("[\t\r\n]", " "))
end

local datatext = R.datatext

-- The ids one axis ("x" rows, "y" columns) of a sub-table's rows (xid -> yid -> value) holds,
-- ascending: the runs of a formula whose "#" stands on an axis without a set.
function R.presentids(rows, axis)
    local seen, list = {}, {}
    local function add(id)
        if type(id) == "number" and not seen[id] then
            seen[id] = true
            list[#list + 1] = id
        end
    end
    for x, row in pairs(rows or R.Z) do
        if axis == "x" then
            add(x)
        elseif type(row) == "table" then
            for y in pairs(row) do
                add(y)
            end
        end
    end
    table.sort(list)
    return list
end

-- Runs a compiled check over the cells of one report. program: the formula table (Check_lua);
-- tests, datas: the functions of Check_lua_fn; D: the slots of the report. Calls found(formula, k) for
-- every failing run (k the position in the formula's run list, 1 without "#", or the row or column id
-- of a run over the ids the report holds) with the data text.
function R.runreport(program, tests, datas, found, D)
    for i, formula in ipairs(program.formulas) do
        local test = tests[i]
        local each = formula.each
        local ids = each and R.presentids(D and D[each.slot], each.axis)
        for n = 1, ids and #ids or formula.ids and #formula.ids or 1 do
            local k = ids and ids[n] or n
            if not test(k) then
                found(formula, k, datatext(datas[i](k)))
            end
        end
    end
end

-- The cell accessor of a run: cells[alias][sid][xid][yid] of the report set by R.setcells.
local current = {}
function R.setcells(cells)
    current = cells
end

-- The rows (xid -> yid -> value) of one alias and sub-table, or nil.
function R.rowsof(alias, sid)
    local t = current[alias]
    return t and t[sid]
end

function R.C(alias, sid, x, y)
    local t = current[alias]
    if not t then
        return nil
    end
    t = t[sid]
    if not t then
        return nil
    end
    t = t[x]
    if not t then
        return nil
    end
    return t[y]
end

---------------------------------------------------------------------------------------------------
-- Summaries: a cell is the sum of that cell over the reports summed, and count() without arguments is
-- their number. A summary compile adds SUMMARY_FUNCTIONS with M.extend; its programs get the runtime of
-- M.summaryruntime, whose reports() gives the number of the reports being summed.

M.SUMMARY_FUNCTIONS = { count = { min = 0, max = M.MAX_ARGS, ranges = true, rt = "count" } }

-- Adds or replaces function entries of this copy of the compiler.
function M.extend(functions)
    for name, spec in pairs(functions) do
        M.functions[name] = spec
    end
end

function M.summaryruntime(reports)
    return setmetatable({
        count = function(...)
            if select("#", ...) == 0 then
                return reports()
            end
            return R.count(...)
        end,
    }, { __index = R })
end

---------------------------------------------------------------------------------------------------
-- The JavaScript runtime: the same functions for the page scripts.

M.jsruntime = [==[
var R = (function () {
  "use strict";
  var EPS = 1e-6;
  var NUM = /^[ \t\r\n]*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?[ \t\r\n]*$/;
  function N(v) {
    if (typeof v === "number") return v;
    if (typeof v === "string") return NUM.test(v) ? parseFloat(v.replace(/^[ \t\r\n]*\+?/, "")) : 0;
    return v === true ? 1 : 0;
  }
  function strip(s) {
    if (s.indexOf(".") < 0) return s;
    return s.replace(/0+$/, "").replace(/\.$/, "");
  }
  function numbertext(v) {
    if (v !== v) return "nan";
    if (v === Infinity) return "inf";
    if (v === -Infinity) return "-inf";
    if (v === Math.floor(v) && Math.abs(v) < 1e15) return (v === 0 ? 0 : v).toFixed(0);
    var e = v.toExponential(13).split("e");
    var exp = parseInt(e[1], 10);
    if (exp < -4 || exp >= 14) {
      var a = Math.abs(exp);
      return strip(e[0]) + "e" + (exp < 0 ? "-" : "+") + (a < 10 ? "0" : "") + a;
    }
    return strip(v.toFixed(13 - exp));
  }
  function T(v) {
    if (typeof v === "string") return v;
    if (typeof v === "number") return numbertext(v);
    if (typeof v === "boolean") return v ? "true" : "false";
    return "";
  }
  function B(v) {
    if (typeof v === "boolean") return v;
    if (typeof v === "number") return v !== 0 && v === v;
    if (typeof v === "string") return v !== "";
    return false;
  }
  function textual(a, b) { return typeof a === "string" || typeof b === "string"; }
  function points(s) { var out = []; for (var c of s) out.push(c.codePointAt(0)); return out; }
  function textless(a, b) {
    var x = points(a), y = points(b), n = Math.min(x.length, y.length);
    for (var i = 0; i < n; i++) if (x[i] !== y[i]) return x[i] < y[i];
    return x.length < y.length;
  }
  function eq(a, b) { return textual(a, b) ? T(a) === T(b) : Math.abs(N(a) - N(b)) <= EPS; }
  function lt(a, b) { return textual(a, b) ? textless(T(a), T(b)) : N(b) - N(a) > EPS; }
  function le(a, b) { return textual(a, b) ? !textless(T(b), T(a)) : N(a) - N(b) <= EPS; }
  function present(fn, args) {
    for (var i = 0; i < args.length; i++) {
      var v = args[i];
      if (Array.isArray(v)) {
        for (var j = 0; j < v.length; j++) if (v[j] !== undefined && v[j] !== null && v[j] !== "") fn(v[j]);
      } else if (v !== undefined && v !== null && v !== "") fn(v);
    }
  }
  function round(v, digits) {
    var x = N(v), n = Math.floor(N(digits));
    if (n > 15) n = 15; else if (n < -15) n = -15;
    if (x !== x || x === Infinity || x === -Infinity) return x;
    var sign = x < 0 ? -1 : 1, p = Math.pow(10, Math.abs(n));
    if (n >= 0) return sign * Math.floor(Math.abs(x) * p + 0.5) / p;
    return sign * Math.floor(Math.abs(x) / p + 0.5) * p;
  }
  return {
    N: N, T: T, B: B, numbertext: numbertext,
    eq: eq, ne: function (a, b) { return !eq(a, b); }, lt: lt, le: le,
    gt: function (a, b) { return lt(b, a); }, ge: function (a, b) { return le(b, a); },
    cat: function () { var s = ""; for (var i = 0; i < arguments.length; i++) s += T(arguments[i]); return s; },
    len: function (v) { return Array.from(T(v)).length; },
    abs: function (v) { return Math.abs(N(v)); },
    round: round,
    isnull: function (v) { return v === undefined || v === null || v === ""; },
    IF: function (c, a, b) { return c ? a : b; },
    G: function (C, alias, sid, xs, ys) {
      if (!Array.isArray(xs)) xs = [xs];
      if (!Array.isArray(ys)) ys = [ys];
      var out = [];
      for (var i = 0; i < xs.length; i++) for (var j = 0; j < ys.length; j++) out.push(C(alias, sid, xs[i], ys[j]));
      return out;
    },
    sum: function () { var t = 0; present(function (v) { t += N(v); }, arguments); return t; },
    count: function () { var c = 0; present(function () { c++; }, arguments); return c; },
    min: function () { var b; present(function (v) { v = N(v); if (b === undefined || v < b) b = v; }, arguments); return b === undefined ? 0 : b; },
    max: function () { var b; present(function (v) { v = N(v); if (b === undefined || v > b) b = v; }, arguments); return b === undefined ? 0 : b; },
    datatext: function (values) {
      var parts = [];
      for (var i = 0; i < values.length; i++) parts.push(T(values[i]));
      return parts.join(",").replace(/[\t\r\n]/g, " ");
    },
    // Runs a check over one report: get(alias, sid, xid, yid) gives a cell's value (undefined or null
    // when missing), ids(alias, sid, axis) the row ("x") or column ("y") ids the report holds in a
    // sub-table (for a "#" on an axis without a set). The errors: {flg, num, code, iset, type, data,
    // msg, cells}, cells the [alias, sid, xid, yid] the failing run read, in order.
    run: function (check, get, ids) {
      var self = this, all = [];
      this.walk(check, get, ids, function (f, k, code, test, data, reads) {
        if (!test(k)) {
          var cells = reads.splice(0, reads.length);
          all.push({ flg: f.flg, num: f.num, code: code, iset: f.ids ? f.iset : "", type: f.errtype,
                     data: self.datatext(data(k)), msg: f.msg, cells: cells });
        }
      });
      return all;
    },
    // The cells one run of formula `num` reads (the run of the row or column id `code`, as an error
    // names it); null when the check has no such formula or run.
    reads: function (check, get, ids, num, code) {
      var found = null;
      this.walk(check, get, ids, function (f, k, own, test, data, reads) {
        if (found || String(f.num) !== String(num) || String(own) !== String(code)) return;
        reads.length = 0;
        test(k);
        found = reads.slice();
      });
      return found;
    },
    // Calls visit(formula, k, code, test, data, reads) for every run of every formula: k what the
    // formula's functions take, code the id the run's errors name (0 without "#"), reads the cells read
    // since it was last emptied.
    walk: function (check, get, ids, visit) {
      var reads = [];
      var C = function (alias, sid, x, y) {
        if (x === false || y === false || x === undefined || y === undefined) return undefined;
        reads.push([alias, sid, x, y]);
        var v = get(alias, sid, x, y);
        return v === null ? undefined : v;
      };
      var fns = check.make(this, C);
      for (var i = 0; i < check.formulas.length; i++) {
        var f = check.formulas[i], e = f.each, k;
        if (e) {
          var list = typeof ids === "function" ? ids(e.alias, e.sid, e.axis) || [] : [];
          for (var n = 0; n < list.length; n++) { reads.length = 0; visit(f, list[n], list[n], fns.t[i], fns.d[i], reads); }
        } else {
          var count = f.ids ? f.ids.length : 1;
          for (k = 0; k < count; k++) { reads.length = 0; visit(f, k, f.ids ? f.ids[k] : 0, fns.t[i], fns.d[i], reads); }
        }
      }
    }
  };
})();
]==]

return M
