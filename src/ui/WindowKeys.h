#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QPushButton;
class QWidget;

// The main window's keyboard: the Tab order across its parts (the filter first, then the
// list, the LAN panel and the buttons), F5 and Ctrl+R to search again, Ctrl+F to the filter,
// Return on the focused button, and where the focus goes back to once the buttons are on
// again: the control that had it, or the list, never Exit (where the next Space would quit).
namespace scoutrel {

class RecorderList;

class WindowKeys : public QObject {
    Q_OBJECT
public:
    // `chain` in Tab order, the list first; `exit` never gets the focus back; `refresh` runs
    // for F5 and Ctrl+R. None is owned.
    WindowKeys(QWidget *window, RecorderList &list, const QList<QWidget *> &chain,
               QPushButton *exit, std::function<void()> refresh);

    // The buttons go off: keeps the control with the focus.
    void remember();
    // The buttons are on again: the focus back.
    void restore();

private:
    QWidget *m_window;
    RecorderList &m_list;
    QPushButton *m_exit;
    QPointer<QWidget> m_before;
};

} // namespace scoutrel
