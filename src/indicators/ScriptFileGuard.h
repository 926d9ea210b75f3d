#pragma once
// A script never opens, removes or renames a file a database connection of the process holds
// (util/DatabaseFiles.h): its close of such a file would drop the locks of every connection on it, the
// program's included, and the run would go on as if they were held. Every road of the standard
// libraries by which a script opens a file by its name is guarded: io.open, io.lines, io.input,
// io.output, loadfile, dofile, package.loadlib, the file loaders of require (their search included,
// which opens each file it tries), os.remove and os.rename. Each refuses such a file as it answers a
// file it cannot open (nil and the message, or the error it raises), with one message:
// "<name>: a database file the program holds is read and written through the database only".
// io.lines, io.input, io.output, loadfile and dofile without a name (or with a file handle) work as
// before, as does every road on any other file.

struct lua_State;

// Replaces those roads in the interpreter's standard libraries, opened already.
void GuardScriptFileRoads(lua_State* state);
// The one check of every road, for the program's own functions that take a file's name too: when the
// value at `index` names a file a database connection of the process holds, the refusal's message is
// pushed and true answered. A value that is no name (nil, a file handle) is the road's to answer.
bool PushHeldFileRefusal(lua_State* state, int index);
