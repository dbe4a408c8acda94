#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/HttpCommandRun.h"
#include "flow/KeptPasswords.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// One view of the selected recorder beside its LAN settings (Storage, Cameras, Cloud): a
// heading that names the recorder and when the view was read, a Reload button, the view's own
// controls and a status line for what went wrong. With no recorder selected it shows a
// neutral, disabled panel. It loads when it is shown, and when another recorder is selected
// while it shows.
//
// Its commands go through the window's one engine (ViewServices), with the recorder's
// account: the kept one, else the credential dialog; a refused password asks again and says
// so, and a password that worked is kept for the recorder. A changed HTTPS certificate shows
// both fingerprints and offers to trust the new one. A refusal (401), a missing command (404),
// a time-out and a TLS failure each have their own text; none counts as success.
namespace scoutrel {

class ViewServices;

class RecorderView : public QWidget {
    Q_OBJECT
public:
    // `prefix` names the common controls: "storage" gives storageReload, storageStatus and
    // storageHeading.
    RecorderView(ViewServices &services, const QString &prefix, QWidget *parent = nullptr);
    ~RecorderView() override;

    // The recorder the view shows; none for the neutral panel. A shown view loads at once.
    void setRecorder(const std::optional<TKelvaroReply> &record);
    const std::optional<TKelvaroReply> &recorder() const { return m_record; }
    // Reads the recorder again (Reload).
    void reload();
    // Whether the view's content reflects its recorder (read since it was selected).
    bool isLoaded() const { return m_loadedAt.isValid(); }
    // The view's tab text.
    virtual QString title() const = 0;
    virtual void setLanguageText();
    // The text of the status line, for tests and screen readers.
    QString statusText() const;

    // A certificate was pinned during this view's command.
    void certificatePinned(const QByteArray &sha256);

signals:
    // The status line got a text screen readers should say now.
    void noteShown(QWidget *line);

protected:
    // Reads the recorder into the view's controls; called with a recorder only.
    virtual void load() = 0;
    // Empties the controls (another recorder, or none).
    virtual void clearContent() = 0;
    // Switches the view's own controls on or off beyond the panel as a whole.
    virtual void updateControls() {}

    QVBoxLayout *contentLayout() const { return m_content; }
    ViewServices &services() const { return m_services; }
    bool hasRecorder() const { return m_record.has_value(); }
    // Whether the view's recorder is being formatted (by another view): it waits.
    bool waitsForFormat() const;

    using Command = std::function<void(HttpConfig &, const RecorderAccount &)>;
    using Done = std::function<void(const HttpOutcome &)>;
    // Runs `command` with the recorder's account (asked when none is kept); `done` runs only
    // for a command that ended for this recorder, with a refusal already asked about again.
    // `changes`: hold the recorder's change claim while the command runs.
    void runWithAccount(const Command &command, Done done, HttpCommandRun::Progress progress = {},
                        bool changes = false);
    // The same without credentials (the registration status).
    void runOpen(const std::function<void(HttpConfig &)> &command, Done done);

    void markLoaded();
    void showStatus(const QString &text, bool problem = false);
    void clearStatus();
    // The status text for an outcome that is not success; `thing` names what was asked for
    // ("storage information"), for a recorder that does not offer it.
    QString problemText(const HttpOutcome &outcome, const QString &thing) const;
    static QString text(const char *key);

    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void attempt(const Command &command, const RecorderAccount &account, Done done,
                 HttpCommandRun::Progress progress, bool changes, quint64 generation);
    bool trustAgain(const HttpOutcome &outcome);
    void readAbandoned();
    void updateHeading();
    void setNeutral(bool neutral);

    ViewServices &m_services;
    std::optional<TKelvaroReply> m_record;
    QLabel *m_heading = nullptr;
    QLabel *m_loaded = nullptr;
    QPushButton *m_reload = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_neutral = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_content = nullptr;
    QDateTime m_loadedAt;
    QString m_pinNote; // a certificate pinned by the last read
    bool m_loadWanted = false;
    quint64 m_generation = 0; // outdates commands of an earlier recorder
};

} // namespace scoutrel
