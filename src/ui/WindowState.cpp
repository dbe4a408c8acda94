/*
 * Keeps window settings in an INI file through two independent pairs of calls, one for the list
 * header and window geometry, one for the two switches. Each call opens its own QSettings and
 * touches only its own keys, so saving one pair leaves the other pair's values in the file. An
 * empty path makes loads return early and saves write nothing.
 */
#include "ui/WindowState.h"

#include "ui/RecorderList.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QSettings>
#include <QStandardPaths>

namespace scoutrel {

QString WindowState::defaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Scoutrel/window-state.conf");
}

void WindowState::restore(QMainWindow &window, RecorderList &list) const
{
    if (m_file.isEmpty() || !QFileInfo::exists(m_file))
        return;
    QSettings state(m_file, QSettings::IniFormat);
    // Without the key the list is handed an empty array; the geometry below is applied only when
    // there is one.
    list.restoreState(state.value(QStringLiteral("list/header")).toByteArray());
    const QByteArray geometry = state.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty())
        window.restoreGeometry(geometry);
}

void WindowState::save(const QMainWindow &window, const RecorderList &list) const
{
    if (m_file.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSettings state(m_file, QSettings::IniFormat);
    state.setValue(QStringLiteral("list/header"), list.saveState());
    state.setValue(QStringLiteral("window/geometry"), window.saveGeometry());
    state.sync();
}

WindowState::Switches WindowState::restoreSwitches() const
{
    Switches switches;
    if (m_file.isEmpty() || !QFileInfo::exists(m_file))
        return switches;
    QSettings state(m_file, QSettings::IniFormat);
    // The default covers a file in which only save() has written so far.
    switches.keepSearching = state.value(QStringLiteral("list/keepSearching"), false).toBool();
    switches.showKnown = state.value(QStringLiteral("list/showKnown"), false).toBool();
    return switches;
}

void WindowState::saveSwitches(const Switches &switches) const
{
    if (m_file.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSettings state(m_file, QSettings::IniFormat);
    state.setValue(QStringLiteral("list/keepSearching"), switches.keepSearching);
    state.setValue(QStringLiteral("list/showKnown"), switches.showKnown);
    state.sync();
}

} // namespace scoutrel
