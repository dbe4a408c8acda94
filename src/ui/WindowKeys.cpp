/*
 * Sets up a window's keyboard handling once, in the constructor, and afterwards carries the focus
 * across a spell in which controls are disabled. remember() has to run while the focused control
 * is still enabled, and restore() once the controls are enabled again. The pointer shared by the
 * two is used up by each restore().
 */
#include "ui/WindowKeys.h"

#include "ui/RecorderList.h"

#include <QPushButton>
#include <QShortcut>

namespace scoutrel {

WindowKeys::WindowKeys(QWidget *window, RecorderList &list, const QList<QWidget *> &chain,
                       QPushButton *exit, std::function<void()> refresh)
    : QObject(window), m_window(window), m_list(list), m_exit(exit)
{
    QList<QWidget *> order{list.findChild<QWidget *>(QStringLiteral("edFilter")),
                           list.findChild<QWidget *>(QStringLiteral("tableView"))};
    order << chain;
    // Each call links one neighbouring pair, front to back: a chain of A, B gives filter to table,
    // table to A, A to B.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    for (const QKeySequence &keys :
         {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto *shortcut = new QShortcut(keys, window);
        connect(shortcut, &QShortcut::activated, this, refresh);
    }
    auto *filter = new QShortcut(QKeySequence::Find, window);
    connect(filter, &QShortcut::activated, &list, &RecorderList::focusFilter);
    // Return presses the button that has the focus; the window has no default button.
    for (QPushButton *button : window->findChildren<QPushButton *>())
        button->setAutoDefault(true);
}

void WindowKeys::remember()
{
    // With no enabled focus widget the earlier choice stays.
    if (QWidget *focused = m_window->focusWidget(); focused && focused->isEnabled())
        m_before = focused;
}

void WindowKeys::restore()
{
    // The QPointer reads null if the control was destroyed meanwhile.
    QWidget *target = m_before;
    m_before = nullptr;
    if (!target || !target->isEnabled() || !target->isVisible() || target == m_exit)
        target = m_list.findChild<QWidget *>(QStringLiteral("tableView"));
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

} // namespace scoutrel
