#pragma once

namespace scoutrel {

// Keeps the passwords this process holds out of core files and away from other processes of
// the same user: no core dumps (RLIMIT_CORE 0) and not dumpable (PR_SET_DUMPABLE 0, which
// also refuses ptrace attaches and makes /proc/<pid> root's). Called first thing in main.
// False when the system refused either.
bool disableCoreDumps();

}  // namespace scoutrel
