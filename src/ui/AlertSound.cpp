/*
 * Keeps the current player in a function-local static and falls back to the application's beep
 * while that player is empty.
 */
#include "ui/AlertSound.h"

#include <QApplication>

#include <utility>

namespace scoutrel {

namespace {
AlertSound::Player &currentPlayer()
{
    static AlertSound::Player player;
    return player;
}
} // namespace

void AlertSound::play()
{
    if (const Player &player = currentPlayer())
        player();
    else
        QApplication::beep();
}

AlertSound::Player AlertSound::setPlayer(Player player)
{
    return std::exchange(currentPlayer(), std::move(player));
}

} // namespace scoutrel
