-- The per-user data copy of a summary run: copies into desDB the rows of srcDB (dat_<tab>_<period>,
-- rpt_<tab>_<period>) of the pairs in tabComArray ("tab:period,..."), only the reports of the level
-- desLEV and the levels below it (US_MGT_LEVEL of the main database, path.."../DB/tabron.db"). Both
-- databases are relative to the program folder, the current folder. Returns a flag and a message.
-- Contract: data/scripts/README.md.

local luasql = require("luasql.sqlite3")
local S = dofile(path .. "sqlrows.lua")
local files = dofile(path .. "files.lua")

local function copy()
    local function quote(s)
        return "'" .. tostring(s):gsub("'", "''") .. "'"
    end
    if not files.exists(srcDB) then
        return false, "数据库" .. srcDB .. "不存在"
    end
    local db, cerr = S.open(luasql, desDB)
    if not db then
        return false, cerr
    end
    local run = db.run
    local function first(sql)
        local row = db.first(sql)
        return row and row[1]
    end
    local ok, err = pcall(function()
        run("attach database " .. quote(srcDB) .. " as src")
        run("attach database " .. quote(path .. "../DB/tabron.db") .. " as base")
        -- the levels first, and the main database let go before the write begins: the program holds
        -- its own write transaction there
        run("drop table if exists temp.levels")
        run("create temp table levels as with recursive t(code) as (select " .. quote(desLEV) ..
            " union select l.MGT_LEVEL_CODE from base.US_MGT_LEVEL l join t on l.SMGT_LEVEL_CODE=t.code " ..
            "and l.MGT_LEVEL_CODE<>t.code) select code from t")
        run("detach database base")
        run("begin immediate")
        for pair in tostring(tabComArray):gmatch("[^,]+") do
            local tab, period = pair:match("^([%w_%-]+):([%w_%-]+)$")
            if not tab then
                error({ message = "数据源不合规则：" .. pair }, 0)
            end
            for _, kind in ipairs({ "rpt", "dat" }) do
                local name = kind .. "_" .. tab .. "_" .. period
                local sql = first("select sql from src.sqlite_master where type='table' and name=" .. quote(name))
                run("drop table if exists main." .. name)
                if sql then
                    run(sql)
                end
            end
            local rpt, dat = "rpt_" .. tab .. "_" .. period, "dat_" .. tab .. "_" .. period
            if first("select 1 from main.sqlite_master where name=" .. quote(rpt)) and
                first("select 1 from main.sqlite_master where name=" .. quote(dat)) then
                run("insert into main." .. rpt .. " select * from src." .. rpt ..
                    " where MGT_LEVEL in (select code from temp.levels)")
                run("insert into main." .. dat .. " select d.* from src." .. dat .. " d where d.VID in " ..
                    "(select VID from main." .. rpt .. ")")
                run("create index if not exists main.ix_" .. dat .. " on " .. dat .. "(VID)")
            end
        end
        run("commit")
    end)
    if not ok then
        -- Whatever is left of the transaction (the engine may have rolled it back already).
        pcall(run, "rollback")
    end
    db.close()
    if not ok then
        return false, type(err) == "table" and err.message or tostring(err)
    end
    return true, ""
end

local ok, flag, message = pcall(copy)
if not ok then
    return false, tostring(flag)
end
return flag, message
