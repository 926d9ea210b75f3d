-- The scripts' one way to read and write files. Lua's io answers nil and a message from an open, a
-- read, a write or a close that failed, and a loop that stops at the first nil cannot tell a failed read
-- from the end of the file; a file cut while it is read ends early with no error at all. Here every
-- failure raises "文件读写失败：<what> <path>：<message>" (a string, level 0); a read checks that it got
-- the size the file had when it was opened; a written file goes under its name only once every write,
-- the flush and the close went well, and a writer that does not end well leaves nothing behind.
-- Contract: data/scripts/README.md.
--
-- Usage: local files = dofile(folder .. "files.lua")
--   files.exists(path)        whether the file is there (a missing one is false; any other failure raises)
--   files.read(path)          the whole file's bytes
--   files.text(path)          the whole file's bytes, read as text: a file holding a zero byte raises
--                             "文件<path>含有零字节，不是文本文件" (no text file holds one; it is refused,
--                             never read up to it)
--   files.lines(path)         an iterator over the lines of a text file (a line feed ends a line and is
--                             dropped; a carriage return before it stays), for `for line in
--                             files.lines(path) do`; a zero byte raises as in text
--   files.write(path, text)   the whole file, replacing what was there; files.write(path, text,
--                             "scratch") as create's scratch writer writes it
--   files.create(path)        a writer: w:write(...) adds, w:close() puts the file in place,
--                             w:discard() drops it
--   files.create(path, "scratch")
--                             the same for a run's work file that the program reads back and removes:
--                             it takes its name unsynced (a power cut need keep nothing of it)
--   files.load(path, name)    a Lua chunk read by files.read, or nil and the parser's message
--   files.guard(fn, ...)      runs fn; when it raises, every writer still open is discarded first

local M = {}

local ENOENT = 2

local function raise(what, path, message)
    local text = "文件读写失败：" .. what .. " " .. tostring(path)
    if message then
        text = text .. "：" .. tostring(message)
    end
    error(text, 0)
end

-- Whether a name stands, told without opening the file: the file may be a database the program holds,
-- and a close of any other descriptor of it would drop the engine's locks. Run by another interpreter,
-- the file is opened to tell.
local probe = file_exists

function M.exists(path)
    if probe then
        local there, message = probe(path)
        if there == nil then
            raise("打开", path, message)
        end
        return there
    end
    local handle, message, code = io.open(path, "rb")
    if handle then
        handle:close()
        return true
    end
    if code == ENOENT then
        return false
    end
    raise("打开", path, message)
end

-- An open file for reading and the size it had when opened.
local function openread(path)
    local handle, message = io.open(path, "rb")
    if not handle then
        raise("打开", path, message)
    end
    handle:setvbuf("full", 65536)
    local size, why = handle:seek("end")
    local back
    if size then
        back, why = handle:seek("set")
    end
    if not back then
        handle:close()
        raise("读取", path, why)
    end
    return handle, size
end

-- Raises when the file was read to a point short of the size it had at its opening.
local function checkwhole(handle, path, size)
    local at, why = handle:seek("cur")
    if not at then
        handle:close()
        raise("读取", path, why)
    end
    if at < size then
        handle:close()
        raise("读取", path, "文件在读取中途结束（" .. at .. "/" .. size .. "字节）")
    end
end

function M.read(path)
    local handle, size = openread(path)
    local text, why = handle:read("*a")
    if not text then
        handle:close()
        raise("读取", path, why)
    end
    if #text < size then
        handle:close()
        raise("读取", path, "文件在读取中途结束（" .. #text .. "/" .. size .. "字节）")
    end
    handle:close()
    return text
end

-- A refused file's error: no failed read (it is no fault beneath the run) but a file that is no text.
local function notext(path)
    error("文件" .. tostring(path) .. "含有零字节，不是文本文件", 0)
end

function M.text(path)
    local text = M.read(path)
    if text:find("\0", 1, true) then
        notext(path)
    end
    return text
end

-- Read in blocks, not by the C library's lines: those end at a zero byte, cutting a line short and
-- joining what follows it to the next one.
function M.lines(path)
    local handle, size = openread(path)
    local pending, at, ended = "", 1, false
    return function()
        while true do
            local feed = pending:find("\n", at, true)
            if feed then
                local line = pending:sub(at, feed - 1)
                at = feed + 1
                return line
            end
            if ended then
                if at > #pending then
                    return nil
                end
                local line = pending:sub(at)
                at = #pending + 1
                return line
            end
            local block, why = handle:read(65536)
            if block then
                if block:find("\0", 1, true) then
                    handle:close()
                    ended, pending, at = true, "", 1
                    notext(path)
                end
                pending, at = pending:sub(at) .. block, 1
            else
                ended = true
                if why then
                    handle:close()
                    raise("读取", path, why)
                end
                checkwhole(handle, path, size)
                handle:close()
            end
        end
    end
end

function M.load(path, name)
    return loadstring(M.read(path), name or ("=" .. tostring(path):match("[^/]*$")))
end

-- The writers not yet closed or discarded, for guard.
local open = {}

-- A file is written beside its name under a name of its own that the program gives and lists until the
-- file takes its name or goes, so that a start after a kill removes it wherever it lies; run by another
-- interpreter, "<name>.writing".
local sidename = side_file_name or function(path)
    return path .. ".writing"
end
local sideended = side_file_ended or function() end
-- The file synced, then its name, then its folder: a power cut leaves the old file or the whole new one.
local place = side_file_place or os.rename

local function placeunsynced(temporary, path)
    local ok, why = os.rename(temporary, path)
    if ok then
        sideended(temporary)
    end
    return ok, why
end

local writer = {}
writer.__index = writer

function M.create(path, kind)
    local temporary = sidename(path)
    if not temporary then
        raise("创建", path, "无法命名临时文件")
    end
    local handle, message = io.open(temporary, "wb")
    if not handle then
        sideended(temporary)
        raise("创建", path, message)
    end
    -- Large pieces: a file written line by line goes out in few writes.
    handle:setvbuf("full", 65536)
    local w = setmetatable({ path = path, temporary = temporary, handle = handle,
        place = kind == "scratch" and placeunsynced or place }, writer)
    open[w] = true
    return w
end

function writer:discard()
    if self.handle then
        self.handle:close()
        self.handle = nil
    end
    if open[self] then
        open[self] = nil
        -- One that cannot be removed stays listed, for the program to remove.
        local removed, _, code = os.remove(self.temporary)
        if removed or code == ENOENT then
            sideended(self.temporary)
        end
    end
end

-- Drops the file and raises.
function writer:fail(what, message)
    self:discard()
    raise(what, self.path, message)
end

function writer:write(...)
    if not self.handle then
        raise("写入", self.path, "文件已关闭")
    end
    local ok, why = self.handle:write(...)
    if not ok then
        self:fail("写入", why)
    end
    return self
end

function writer:close()
    if not self.handle then
        raise("写入", self.path, "文件已关闭")
    end
    local ok, why = self.handle:flush()
    if not ok then
        self:fail("写入", why)
    end
    local handle = self.handle
    self.handle = nil
    ok, why = handle:close()
    if not ok then
        self:fail("关闭", why)
    end
    ok, why = self.place(self.temporary, self.path)
    if not ok then
        self:fail("改名", why)
    end
    open[self] = nil
end

function M.write(path, text, kind)
    local w = M.create(path, kind)
    w:write(text)
    w:close()
end

function M.guard(fn, ...)
    local results = { pcall(fn, ...) }
    if not results[1] then
        for w in pairs(open) do
            w:discard()
        end
        error(results[2], 0)
    end
    return unpack(results, 2)
end

return M
