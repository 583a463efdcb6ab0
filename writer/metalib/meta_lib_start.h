#pragma once
// The process's one start of the metadata library: the clip road, the component road and the
// tree check all come through here, from any thread.

// Starts the library over its process-wide pool unless it already runs (a test may run it over
// an area of its own); the engine's platform record is set either way. False when no pool could
// be had.
bool getMetaLibInitializer();
