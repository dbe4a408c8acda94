#pragma once

namespace scoutrel {

// The address-sanitizer build, whose leak check inspects the process through ptrace at exit:
// an undumpable process refuses that, so there the core limit alone keeps secrets out of
// core files.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// Keeps the passwords this process holds out of core files and away from other processes of
// the same user: no core dumps (RLIMIT_CORE 0) and not dumpable (PR_SET_DUMPABLE 0, which
// also refuses ptrace attaches and makes /proc/<pid> root's). Called first thing in main.
// False when the system refused either.
bool disableCoreDumps();

} // namespace scoutrel
