/*
 * Turns a selection, a show event or a press of Reload into one read of the recorder, and carries
 * the result back to the status line and heading. Each path goes through reload(), which calls the
 * derived view's load(); that view can send commands with runWithAccount() or runOpen() and finish
 * with markLoaded(), showStatus() or clearStatus(). Two members tie this together: m_loadWanted
 * remembers a read that is still owed, and m_generation lets a late answer for an earlier recorder
 * be recognised. The engine is shared between views, so each command first records this view as
 * its owner in ViewServices.
 */
#include "ui/RecorderView.h"

#include "http/CertificatePins.h"
#include "http/HttpFailureText.h"
#include "platform/SecretWipe.h"
#include "support/HMLocalization.h"
#include "support/RecorderChangeLock.h"
#include "support/UtilMethod.h"
#include "ui/ModalPresenter.h"
#include "ui/ViewServices.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace scoutrel {

// Builds the frame but sets no label texts: they need title(), which is pure virtual and cannot be
// called until the derived view is constructed. setLanguageText() supplies them later.
RecorderView::RecorderView(ViewServices &services, const QString &prefix, QWidget *parent)
    : QWidget(parent), m_services(services)
{
    setObjectName(prefix + QStringLiteral("View"));
    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    m_heading = new QLabel(this);
    m_heading->setObjectName(prefix + QStringLiteral("Heading"));
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    m_heading->setWordWrap(true);
    m_reload = new QPushButton(this);
    m_reload->setObjectName(prefix + QStringLiteral("Reload"));
    // In a dialog an auto-default button would be pressed by Return typed in another field, which
    // here would start a read.
    m_reload->setAutoDefault(false);
    top->addWidget(m_heading, 1);
    top->addWidget(m_reload);
    outer->addLayout(top);
    m_loaded = new QLabel(this);
    m_loaded->setObjectName(prefix + QStringLiteral("Loaded"));
    outer->addWidget(m_loaded);

    m_neutral = new QLabel(this);
    m_neutral->setObjectName(prefix + QStringLiteral("Neutral"));
    m_neutral->setAlignment(Qt::AlignCenter);
    m_neutral->setWordWrap(true);
    m_neutral->setEnabled(false);
    // m_neutral and m_body have the same stretch, and setNeutral() shows one of them at a time, so
    // whichever is visible takes the whole middle of the view.
    outer->addWidget(m_neutral, 1);

    m_body = new QWidget(this);
    m_content = new QVBoxLayout(m_body);
    m_content->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_body, 1);

    m_status = new QLabel(this);
    m_status->setObjectName(prefix + QStringLiteral("Status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(m_status);

    connect(m_reload, &QPushButton::clicked, this, &RecorderView::reload);
    // With `this` as context object the connection ends with the view, so the lambda cannot run on
    // a destroyed one.
    connect(&services, &ViewServices::formattingChanged, this, [this] {
        updateHeading();
        updateControls();
    });
    setNeutral(true);
}

// ViewServices holds a plain pointer to the owner, so it must not outlive the view. Ownership that
// has passed to another view is left alone.
RecorderView::~RecorderView()
{
    if (m_services.commandOwner() == this)
        m_services.setCommandOwner(nullptr);
}

QString RecorderView::text(const char *key)
{
    return HMLocalization::sharedInstance()->localizedStringForKey(QLatin1String(key));
}

void RecorderView::setLanguageText()
{
    m_reload->setText(text("Button Reload"));
    m_reload->setToolTip(text("Reload tip"));
    m_neutral->setText(text("No recorder selected"));
    m_status->setAccessibleName(text("View status"));
    setAccessibleName(title());
    updateHeading();
}

void RecorderView::setNeutral(bool neutral)
{
    m_neutral->setVisible(neutral);
    m_body->setVisible(!neutral);
    m_body->setEnabled(!neutral);
    m_reload->setEnabled(!neutral);
}

// A fresh reply from the recorder already shown only replaces m_record; content, load time and
// running commands stay valid. Anything else, including a change to or from no recorder, empties
// the view and outdates what is still running: a read started at generation 4 finds 5 when it ends
// and is dropped.
void RecorderView::setRecorder(const std::optional<TKelvaroReply> &record)
{
    const bool same = record && m_record && sameRecorder(*record, *m_record);
    m_record = record;
    if (same)
        return;
    ++m_generation;
    m_loadedAt = QDateTime();
    // Must come before clearStatus(), which would otherwise put the previous recorder's
    // certificate note back on the line.
    m_pinNote.clear();
    clearStatus();
    clearContent();
    setNeutral(!record);
    updateHeading();
    updateControls();
    m_loadWanted = record.has_value();
    // A hidden view sends nothing; m_loadWanted stays set and showEvent() starts the read.
    if (m_loadWanted && isVisible())
        reload();
}

void RecorderView::reload()
{
    if (!m_record)
        return;
    // Cleared before load(), so that a show event during the read does not start a second one. The
    // branch below and readAbandoned() set it again when the read is still owed.
    m_loadWanted = false;
    if (waitsForFormat()) {
        showStatus(text("Format running").arg(recorderTitle(*m_services.formatting())));
        m_loadWanted = true;
        return;
    }
    m_pinNote.clear();
    showStatus(text("View loading"));
    load();
}

void RecorderView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loadWanted)
        reload();
}

bool RecorderView::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        setLanguageText();
    return QWidget::event(event);
}

// The exception is the view whose own command is running on the engine. Having been the last owner
// is not enough: once that command has ended, the owner waits like the others.
bool RecorderView::waitsForFormat() const
{
    // One engine serves every view: while a format polls, no view may start a command.
    return m_services.formatting().has_value() &&
           !(m_services.commandOwner() == this && m_services.run().isRunning());
}

void RecorderView::readAbandoned()
{
    // Another view took the one engine: this one reads again when it is shown next. A newer
    // read of this view's own abandons the older one: nothing to do then.
    if (m_services.commandOwner() == this && m_services.run().isRunning())
        return;
    m_loadWanted = true;
    // Clears the label directly, not through clearStatus(), so the loading text goes without a pin
    // note taking its place.
    m_status->clear();
}

// A valid m_loadedAt is what isLoaded() tests. It survives a reload that fails and is reset only
// when another recorder is set.
void RecorderView::markLoaded()
{
    m_loadedAt = QDateTime::currentDateTime();
    updateHeading();
}

void RecorderView::updateHeading()
{
    m_heading->setText(m_record ? recorderTitle(*m_record) : title());
    m_loaded->setText(
        m_loadedAt.isValid()
            ? text("View loaded at").arg(QLocale().toString(m_loadedAt.time(), QLocale::LongFormat))
            : QString());
}

QString RecorderView::statusText() const
{
    return m_status->text();
}

void RecorderView::showStatus(const QString &line, bool problem)
{
    QPalette palette = m_status->palette();
    // The normal colour is read from the Text role because WindowText may still be red from an
    // earlier problem; reading WindowText back would keep it red.
    palette.setColor(QPalette::WindowText,
                     problem ? QColor(Qt::red) : palette.color(QPalette::Text));
    m_status->setPalette(palette);
    m_status->setText(line);
    // Only problems are announced, and only after setText(), so that a screen reader finds the new
    // line.
    if (problem) {
        QAccessibleEvent alert(m_status, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        emit noteShown(m_status);
    }
}

void RecorderView::clearStatus()
{
    // A certificate pinned during the read stays said once the read is over.
    if (!m_pinNote.isEmpty())
        showStatus(m_pinNote);
    else
        m_status->clear();
}

// The note is stored as well as shown: after a successful read, clearStatus() brings it back in
// place of the loading text.
void RecorderView::certificatePinned(const QByteArray &sha256)
{
    if (!m_record)
        return;
    m_pinNote =
        text("Certificate pinned").arg(recorderTitle(*m_record), http::fingerprintText(sha256));
    showStatus(m_pinNote);
}

// An empty result means there is nothing to report: the command succeeded, was abandoned or was
// stopped. Failed leaves the switch for the general text at the end.
QString RecorderView::problemText(const HttpOutcome &outcome, const QString &thing) const
{
    const QString who = m_record ? recorderTitle(*m_record) : QString();
    switch (outcome.kind()) {
    case HttpOutcome::Kind::Done:
    case HttpOutcome::Kind::Abandoned:
    case HttpOutcome::Kind::Stopped:
        return QString();
    case HttpOutcome::Kind::Refused:
        return text("View refused").arg(who);
    case HttpOutcome::Kind::NotOffered:
        return text("View not offered").arg(thing);
    case HttpOutcome::Kind::BadStatus:
        return text("View bad status").arg(who).arg(outcome.badStatus);
    case HttpOutcome::Kind::TimedOut:
        return text("View timed out").arg(who, http::describeFailure(outcome.error, outcome.cmd));
    case HttpOutcome::Kind::Tls:
    case HttpOutcome::Kind::Trust:
        return text("View TLS failed").arg(who, http::describeFailure(outcome.error, outcome.cmd));
    case HttpOutcome::Kind::Failed:
        break;
    }
    return text("View failed").arg(who, http::describeFailure(outcome.error, outcome.cmd));
}

// `done` is not called when no command is sent: without a recorder, without an account, or when
// attempt() cannot get the change claim. Callers should not count on it to undo what they set up
// beforehand.
void RecorderView::runWithAccount(const Command &command, Done done,
                                  HttpCommandRun::Progress progress, bool changes)
{
    if (!m_record)
        return;
    std::optional<RecorderAccount> account = m_services.passwords().accountFor(*m_record);
    if (!account)
        account = m_services.askAccount(*m_record, false);
    if (!account) {
        showStatus(text("View no password"));
        return;
    }
    attempt(command, *account, std::move(done), std::move(progress), changes, m_generation);
}

// Unlike attempt(), this takes no change claim and does not retry: a refusal goes to `done` like
// other outcomes. Results for an earlier recorder are dropped first, so they cannot mark this
// one's read as owed.
void RecorderView::runOpen(const std::function<void(HttpConfig &)> &command, Done done)
{
    const quint64 generation = m_generation;
    m_services.setCommandOwner(this);
    m_services.run().run(command,
                         [this, generation, done = std::move(done)](const HttpOutcome &outcome) {
                             if (generation != m_generation)
                                 return;
                             if (outcome.abandoned) {
                                 readAbandoned();
                                 return;
                             }
                             done(outcome);
                         });
}

// Sends the command once and calls itself again after a new password or a newly accepted
// certificate. For example, a refused password is forgotten, the user types another, and the same
// command runs with it under the same generation; if the user cancels, `done` gets the refusal.
void RecorderView::attempt(const Command &command, const RecorderAccount &given, Done done,
                           HttpCommandRun::Progress progress, bool changes, quint64 generation)
{
    // A copy, because the selection can change while the command runs; passwords are then
    // forgotten or kept for the recorder that was actually asked.
    const TKelvaroReply record = *m_record;
    // The claim goes with the command: it is let go when the command's end has been handled.
    std::shared_ptr<RecorderChangeLock> claim;
    // Reads leave `claim` null. For a change, copies of the callback share the one claim, which is
    // released with the last of them or by an explicit reset().
    if (changes) {
        claim = std::make_shared<RecorderChangeLock>(
            RecorderChangeLock::tryTake({record.mac[0], record.mac[1], record.mac[2], record.mac[3],
                                         record.mac[4], record.mac[5]}));
        if (!claim->held()) {
            showStatus(claim->state() == RecorderChangeLock::State::Busy
                           ? text("Change claimed").arg(recorderTitle(record))
                           : text("Claim failed").arg(recorderTitle(record), claim->reason()),
                       true);
            return;
        }
    }
    m_services.setCommandOwner(this);
    const RecorderAccount account = given;
    m_services.run().run(
        [command, account](HttpConfig &client) { command(client, account); },
        [this, command, account, done, progress, changes, generation, record,
         claim](const HttpOutcome &outcome) mutable {
            // A change always hears its end, so that what it holds is let go; a read of an
            // earlier recorder is dropped.
            if (!changes && generation != m_generation)
                return;
            if (!changes && outcome.abandoned) {
                readAbandoned();
                return;
            }
            // A change that ends after another recorder was selected skips both dialogs below and
            // goes straight to `done`.
            const bool current = generation == m_generation;
            if (current && outcome.kind() == HttpOutcome::Kind::Refused) {
                m_services.passwords().forget(record);
                emit m_services.passwordsChanged();
                // The retry takes a claim of its own, so this one is let go first; it is also not
                // held while the credential dialog is open.
                claim.reset();
                std::optional<RecorderAccount> again = m_services.askAccount(record, true);
                if (!again) {
                    done(outcome);
                    return;
                }
                attempt(command, *again, done, progress, changes, generation);
                return;
            }
            if (current && outcome.kind() == HttpOutcome::Kind::Trust && trustAgain(outcome)) {
                claim.reset();
                attempt(command, account, done, progress, changes, generation);
                return;
            }
            // A password is kept only once a command has finished with it, so a time-out or TLS
            // failure stores nothing.
            if (outcome.finished) {
                m_services.passwords().keep(record, account);
                emit m_services.passwordsChanged();
            }
            done(outcome);
        },
        std::move(progress));
}

// True only if the failure was a changed certificate, the user accepted it and the old pin was
// removed. On false, attempt() hands the original outcome to `done`.
bool RecorderView::trustAgain(const HttpOutcome &outcome)
{
    if (outcome.error.code != http::kCertificateChanged || !m_record)
        return false;
    http::CertificatePins &pins = m_services.run().client().pins();
    // Pins are looked up by MAC, not by address, so a recorder keeps its pin when its address
    // changes.
    const QString key = UtilMethod::macToString(m_record->mac);
    const std::optional<http::CertificatePin> pin = pins.pinFor(key);
    const QByteArray presented = m_services.run().client().httpget()->presentedSha256();
    // A question mark stands in for a fingerprint that is not available, so the question can still
    // be asked.
    const QString message =
        text("Certificate changed")
            .arg(recorderTitle(*m_record),
                 pin ? http::fingerprintText(pin->sha256) : QStringLiteral("?"),
                 presented.isEmpty() ? QStringLiteral("?") : http::fingerprintText(presented));
    if (!m_services.presenter().askQuestion(window(), message, text("Button Trust new"),
                                            text("Button Cancel")))
        return false;
    QString why;
    // Whether there was a pin does not matter here; a trust file that cannot be written does.
    [[maybe_unused]] const bool hadPin = pins.forget(key, &why);
    if (!why.isEmpty()) {
        showStatus(text("Pin not forgotten").arg(why), true);
        return false;
    }
    return true;
}

} // namespace scoutrel
