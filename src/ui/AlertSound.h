#pragma once

#include <functional>

// The system alert sound, behind a replaceable player so that tests can count the sounds
// instead of hearing them. The default player is QApplication::beep().
namespace scoutrel {

class AlertSound {
public:
    using Player = std::function<void()>;

    static void play();
    // An empty player restores the system sound. Returns the player it replaced.
    static Player setPlayer(Player player);
};

} // namespace scoutrel
