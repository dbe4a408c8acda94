#pragma once

#include <QString>

class QMainWindow;

// What the user chose for the main window, kept between starts in a file of its own: the
// list's columns, their order, widths and sorting, its switches, and the window's size. Only that:
// the protocol settings file is never written.
namespace scoutrel {

class RecorderList;

class WindowState {
public:
    // In the user's config folder.
    static QString defaultFile();

    // "" keeps nothing.
    explicit WindowState(QString file) : m_file(std::move(file)) {}

    // Nothing when the file does not exist yet.
    void restore(QMainWindow &window, RecorderList &list) const;
    void save(const QMainWindow &window, const RecorderList &list) const;

    // The list's switches: "Keep searching" and "Show known recorders", both off unless kept.
    struct Switches {
        bool keepSearching = false;
        bool showKnown = false;
    };
    Switches restoreSwitches() const;
    void saveSwitches(const Switches &switches) const;

private:
    QString m_file;
};

} // namespace scoutrel
