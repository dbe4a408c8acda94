#include "platform/EventHold.h"

#include <QCoreApplication>
#include <QPointer>

#include <deque>

namespace scoutrel {

namespace {

struct Waiting {
    QPointer<QObject> context;
    std::function<void()> event;
};

int s_depth = 0;
bool s_releasePosted = false;
std::deque<Waiting> &waiting()
{
    static std::deque<Waiting> events;
    return events;
}

} // namespace

void EventHold::begin()
{
    ++s_depth;
}

void EventHold::end()
{
    if (s_depth == 0 || --s_depth > 0)
        return;
    postRelease();
}

bool EventHold::isHolding()
{
    return s_depth > 0 || !waiting().empty();
}

void EventHold::runOrHold(QObject *context, std::function<void()> event)
{
    if (!isHolding()) {
        event();
        return;
    }
    waiting().push_back(Waiting{context, std::move(event)});
}

void EventHold::postRelease()
{
    // From the event loop, never from here: end() runs inside whatever closed the dialog, and
    // a delegate is never called from inside someone else's call.
    if (s_releasePosted || waiting().empty() || !QCoreApplication::instance())
        return;
    s_releasePosted = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &EventHold::release,
                              Qt::QueuedConnection);
}

void EventHold::release()
{
    s_releasePosted = false;
    if (s_depth > 0 || waiting().empty())
        return; // held again: that hold's end releases
    Waiting next = std::move(waiting().front());
    waiting().pop_front();
    // One event per turn of the event loop: an event that runs a loop of its own (a modal run
    // or a wait) lets the rest through in their order, and what comes due meanwhile waits
    // behind them.
    postRelease();
    if (next.context)
        next.event();
}

} // namespace scoutrel
