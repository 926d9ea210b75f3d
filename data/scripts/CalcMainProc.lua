-- The main stage of a calculation compile: the formula text, the map of its source forms with their
-- dictionaries and the summary descriptions become the batch program (singleflag other than 1 and 3)
-- or the page script, written to singleJSfile JSON-escaped; a fault of the text goes into
-- errorfile.txt. Contract: data/scripts/README.md.

local F = dofile(workpath .. "formula.lua")
local K = dofile(workpath .. "calc.lua")(F)

local resultpath = workpath .. singleJSfile
os.remove(resultpath)

local readfile = K.readfile
-- Whole under its name, or not there.
local writefile = F.files.write

local parsed, message = K.parse(readfile(workpath .. dsfile))
if not parsed then
    writefile(workpath .. "errorfile.txt", message)
    return ""
end

-- The source forms and their indicator sets.
local Comparison, Tablemode, NormList, DIC = F.loadsourcemaps(workpath, mapdesfile)
local sets = F.buildsets(DIC, { "types" }, function(set, n, id, row)
    local logic = row[8] and tostring(row[8]):upper()
    if logic == "NINT" or logic == "NFLOAT" or logic == "CCHAR" then
        set.types[id] = logic
    end
end)
local function tablesof(form)
    if not Comparison[form] then
        return nil
    end
    local tables = {}
    for _, quad in ipairs(Tablemode[form] or {}) do
        local colset, rowset = quad[3], quad[4]
        tables[tostring(quad[1])] = {
            xset = rowset ~= "nil" and rowset ~= "" and rowset or nil,
            yset = colset ~= "nil" and colset ~= "" and colset or nil,
        }
    end
    return tables
end
local function tabof(form)
    return Comparison[form] and Comparison[form][1]
end
local context = { sets = sets,
                  sources = { A = { form = form_code, tables = tablesof(form_code), tabid = tabof(form_code) } } }
for _, source in ipairs(parsed.sourcelist) do
    context.sources[source.name] = { form = source.form, tables = tablesof(source.form), tabid = tabof(source.form) }
end
if not context.sources.A.tables then
    error("本表" .. form_code .. "不在数据源映射中", 0)
end

-- The summary descriptions: table code TAB ... comb code (eighth column).
local descs = {}
for line in (readfile(workpath .. Summaryfile) .. "\n"):gmatch("([^\n]*)\n") do
    local fields = {}
    for field in (line:gsub("\r$", "") .. "\t"):gmatch("([^\t]*)\t") do
        fields[#fields + 1] = field
    end
    if #fields >= 8 and fields[1] ~= "" then
        descs[fields[1]] = descs[fields[1]] or {}
        descs[fields[1]][fields[8]] = true
    end
end

local inpage = tonumber(singleflag) == 1 or tonumber(singleflag) == 3
local ok, lua, js = pcall(K.compile, parsed, context, descs, calc_code or form_code, inpage)
if not ok then
    if type(lua) == "table" and lua.formula then
        writefile(workpath .. "errorfile.txt", lua.formula)
        return ""
    end
    error(lua, 0)
end

-- The store keeps the page script JSON-escaped; publishing undoes that once.
local function storeescape(s)
    return (s:gsub('[\\"\n\r\t]', { ["\\"] = "\\\\", ['"'] = '\\"', ["\n"] = "\\n", ["\r"] = "\\r", ["\t"] = "\\t" }))
end
writefile(resultpath, inpage and storeescape(js) or lua)
return ""
