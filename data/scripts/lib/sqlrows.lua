-- The scripts' one way to run statements and read rows through LuaSQL. LuaSQL answers nil and a
-- message both from a statement that failed and, from cursor:fetch, from a step that failed; a loop
-- stopping at the first nil would take a failed read for the end of its rows. Here every failure
-- raises "执行sql失败：<LuaSQL's message>" (a string, level 0), and nil means the end of a read that
-- went well. After a failure inside a transaction the script stops: the engine may have rolled the
-- transaction back, and a statement after that would run on its own, outside any transaction.
-- Contract: data/scripts/README.md.

local M = {}

-- The scripts' file library, installed beside this one: whether a database file is there.
local files = dofile((debug.getinfo(1, "S").source:match("^@(.*[/\\])") or "") .. "files.lua")

local function raise(message)
    error("执行sql失败：" .. tostring(message), 0)
end

-- The statements of one connection:
--   run(sql)     the statement's result (a cursor or the count of rows changed)
--   rows(sql)    an iterator over the rows of a SELECT, for `for row in db.rows(sql) do`, or called
--                as a function, one row a call; each row is the same table, refilled (columns by
--                number, NULL as nil), so keep its values, not the table; nil after the last row.
--                Its second value is the list of the column names (a for loop passes it on unread)
--   first(sql)   the first row (a table of its own), or nil when there is none
--   once(sql)    as rows(sql), for a SELECT whose first row costs a whole pass (a sort, a grouping,
--                an aggregate): LuaSQL steps a SELECT once to tell it from other statements, then
--                again from the start when it is read, so that pass would be made twice. Here the
--                rows are made once into a temporary table and read back in their order; the table
--                is emptied after the last row and goes with the connection. Not on a query_only
--                connection
--   exists(name) whether the main schema holds the table `name`
--   close()      closes the cursors left open (a loop left early), the connection and the
--                environment; once, later calls do nothing
function M.wrap(environment, conn)
    local db = {}
    local open = {}
    local closed = false

    function db.run(sql)
        local result, message = conn:execute(sql)
        if not result then
            raise(message)
        end
        return result
    end

    -- A SELECT's cursor, closed by close() when a reader leaves it open.
    local function query(sql)
        local cursor = db.run(sql)
        if type(cursor) ~= "userdata" then
            raise("不是查询语句")
        end
        open[cursor] = true
        return cursor
    end

    -- The rows of a cursor, one a call, into `row`; nil at the end. LuaSQL finishes the statement
    -- itself at the end and on a failure alike.
    local function reader(cursor, row)
        local done = false
        local fetch = cursor.fetch
        return function()
            if done then
                return nil
            end
            local got, message = fetch(cursor, row, "n")
            if got then
                return got
            end
            done = true
            open[cursor] = nil
            cursor:close()
            if message then
                raise(message)
            end
            return nil
        end
    end

    function db.rows(sql)
        local cursor = query(sql)
        return reader(cursor, {}), cursor:getcolnames()
    end

    function db.first(sql)
        local cursor = query(sql)
        local row = reader(cursor, {})()
        if row then
            open[cursor] = nil
            cursor:close()
        end
        return row
    end

    local made = 0
    function db.once(sql)
        made = made + 1
        local name = "temp.tabron_once_" .. made
        db.run("drop table if exists " .. name)
        db.run("create table " .. name .. " as " .. sql)
        local nextrow, names = db.rows("select * from " .. name .. " order by rowid")
        local ended = false
        return function()
            local row = nextrow()
            -- emptied, not dropped: no table is dropped while another statement reads
            if row == nil and not ended then
                ended = true
                db.run("delete from " .. name)
            end
            return row
        end, names
    end

    function db.exists(name)
        return db.first("select 1 from sqlite_master where type='table' and name='" ..
            tostring(name):gsub("'", "''") .. "'") ~= nil
    end

    function db.close()
        if closed then
            return
        end
        closed = true
        for cursor in pairs(open) do
            cursor:close()
        end
        open = {}
        conn:close()
        environment:close()
    end

    return db
end

-- Connects to the SQLite database at `path` through the luasql module given: the connection's
-- statements (wrap), or nil and a message. With `name`, the file must exist (a missing one is
-- "数据库<name>不存在", never made; one that cannot be looked at raises the file library's error);
-- without, LuaSQL makes it when missing.
function M.open(luasql, path, name)
    if name and not files.exists(path) then
        return nil, "数据库" .. name .. "不存在"
    end
    local environment = luasql.sqlite3()
    local conn, message = environment:connect(path)
    if not conn then
        environment:close()
        return nil, "打开数据库失败：" .. tostring(message)
    end
    return M.wrap(environment, conn)
end

return M
