#pragma once
// The engine's file layer as the process's default, unchanged but for one thing: every file a
// connection opens, on any connection (the scripts' too), is noted as held until it is closed
// (util/DatabaseFiles.h), so that the file layer never opens one of them beside the engine.

// Installs it, once; before the first connection opens.
void InstallHeldFileVfs();
