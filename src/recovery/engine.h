// Wires the engine's layers together: the FAT volume behind the drive list and the
// FAT analyser behind the lost-drive search. Both front ends call it first thing;
// tests that need real volumes call it too.
#pragma once

namespace pelmore {

void InstallEngine();

}  // namespace pelmore
