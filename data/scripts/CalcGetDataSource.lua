-- The data-source stage of a calculation compile: reads the formula text and returns its data-source
-- text (DataSource and Summary rows) and one further value; a fault of the text goes into
-- errmsgfile.txt. Contract: data/scripts/README.md.

local json = require("dkjson")
local F = dofile(workpath .. "formula.lua")
local K = dofile(workpath .. "calc.lua")(F)

local parsed, message = K.parse(K.readfile(workpath .. dsfile))
if not parsed then
    F.files.write(workpath .. "errmsgfile.txt", message)
    return "", ""
end
local rows, summaries = K.datasources(parsed, form_code)
setmetatable(summaries, { __jsontype = "array" })
return json.encode({ DataSource = rows, Summary = summaries }, { keyorder = { "DataSource", "Summary" } }), ""
