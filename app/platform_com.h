#pragma once
// The program's start and end steps for the system's component services. Nothing needs them on
// this platform, so they succeed without doing anything.

inline bool comInitialise() { return true; }
inline bool comInitialiseSecurity() { return true; }
inline void comUninitialise() {}
