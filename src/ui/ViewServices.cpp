#include "ui/ViewServices.h"

#include "config/ProtocolSettings.h"
#include "discovery/DeviceRecord.h"
#include "platform/SecretWipe.h"
#include "support/UtilMethod.h"
#include "ui/ModalPresenter.h"
#include "ui/ReConfirmPassword.h"
#include "ui/RecorderView.h"
#include "ui/confirmPassword.h"

#include <QLineEdit>

#include <cstring>

namespace scoutrel {

QString recorderTitle(const TKelvaroReply &record)
{
    const QString name = textField(record.nvrName);
    const QString mac = UtilMethod::macToString(record.mac);
    return name.isEmpty() ? mac : QStringLiteral("%1 (%2)").arg(name, mac);
}

bool sameRecorder(const TKelvaroReply &a, const TKelvaroReply &b)
{
    return std::memcmp(a.mac, b.mac, sizeof a.mac) == 0;
}

ViewServices::ViewServices(QWidget *window, ModalPresenter &presenter, Timing timing,
                           QObject *parent)
    : QObject(parent), m_window(window), m_presenter(presenter), m_timing(timing), m_run(timing)
{
    connect(m_run.client().httpget(), &HttpGet::certificatePinned, this,
            [this](const QString &, const QByteArray &sha256, bool) {
                if (m_owner)
                    m_owner->certificatePinned(sha256);
            });
}

ViewServices::~ViewServices()
{
    m_owner = nullptr;
    m_run.abandon();
}

std::optional<RecorderAccount> ViewServices::askAccount(const TKelvaroReply &record, bool refused)
{
    std::unique_ptr<confirmPassword> dialog;
    if (refused)
        dialog = std::make_unique<ReConfirmPassword>(m_window);
    else
        dialog = std::make_unique<confirmPassword>(m_window);
    dialog->setRecorder(textField(record.nvrName), UtilMethod::ipToString(record.ip),
                        UtilMethod::macToString(record.mac));
    const std::optional<RecorderAccount> kept = m_passwords.accountFor(record);
    dialog->setUserName(kept ? kept->user : ProtocolSettings::shared().defaultUserName());
    dialog->edPassword->setFocus();
    if (m_presenter.runModal(dialog.get()) != QDialog::Accepted)
        return std::nullopt;
    RecorderAccount account{dialog->UserName, dialog->PassWord};
    wipe(dialog->PassWord);
    dialog->edPassword->clear();
    return account;
}

bool ViewServices::isFormatting(const TKelvaroReply &record) const
{
    return m_formatting && sameRecorder(*m_formatting, record);
}

void ViewServices::setFormatting(const std::optional<TKelvaroReply> &record)
{
    m_formatting = record;
    emit formattingChanged();
}

} // namespace scoutrel
