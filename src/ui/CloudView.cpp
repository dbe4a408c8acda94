#include "ui/CloudView.h"

#include "http/HttpConfig.h"
#include "http/ReplyParsers.h"
#include "http/RequestText.h"
#include "platform/SecretWipe.h"
#include "support/HMLocalization.h"
#include "ui/ModalPresenter.h"
#include "ui/ViewServices.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace scoutrel {

namespace {

QString given(const OptionalText &text)
{
    return text.value_or(QString());
}

// The language told to the portal: the window's, as a plain code ("pt-br").
QString portalLanguage()
{
    const QString active = HMLocalization::sharedInstance()->activeLanguage();
    return active.isEmpty() ? QStringLiteral("en") : active.toLower();
}

} // namespace

CloudView::CloudView(ViewServices &services, QWidget *parent)
    : RecorderView(services, QStringLiteral("cloud"), parent)
{
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("cloudRegStatus"));
    m_portalLine = new QLabel(this);
    m_portalLine->setObjectName(QStringLiteral("cloudPortal"));
    m_portalLine->setWordWrap(true);
    m_portalLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_enable = new QPushButton(this);
    m_enable->setObjectName(QStringLiteral("cloudEnable"));
    m_enable->setAutoDefault(false);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_enable);
    contentLayout()->addLayout(statusRow);
    contentLayout()->addWidget(m_portalLine);

    m_signIn = new QRadioButton(this);
    m_signIn->setObjectName(QStringLiteral("cloudSignIn"));
    m_signIn->setChecked(true);
    m_signUp = new QRadioButton(this);
    m_signUp->setObjectName(QStringLiteral("cloudSignUp"));
    auto *modeRow = new QHBoxLayout;
    modeRow->addWidget(m_signIn);
    modeRow->addWidget(m_signUp);
    modeRow->addStretch(1);
    contentLayout()->addLayout(modeRow);

    auto *form = new QFormLayout;
    const auto field = [&](QLineEdit *&edit, const char *name) {
        edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        auto *label = new QLabel(this);
        label->setBuddy(edit);
        m_labels << label;
        form->addRow(label, edit);
    };
    field(m_email, "cloudEmail");
    field(m_password, "cloudPassword");
    field(m_first, "cloudFirst");
    field(m_last, "cloudLast");
    m_password->setEchoMode(QLineEdit::Password);
    contentLayout()->addLayout(form);
    contentLayout()->addStretch(1);

    m_register = new QPushButton(this);
    m_register->setObjectName(QStringLiteral("cloudRegister"));
    m_register->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_register);
    contentLayout()->addLayout(buttons);

    connect(m_enable, &QPushButton::clicked, this, &CloudView::enable);
    connect(m_register, &QPushButton::clicked, this, &CloudView::registerRecorder);
    connect(m_signUp, &QRadioButton::toggled, this, [this] { updateControls(); });
}

QString CloudView::title() const
{
    return text("Cloud");
}

void CloudView::setLanguageText()
{
    RecorderView::setLanguageText();
    m_enable->setText(text("Button Enable cloud"));
    m_signIn->setText(text("Cloud sign in"));
    m_signUp->setText(text("Cloud sign up"));
    const char *labels[] = {"Cloud email", "Cloud password", "Cloud first", "Cloud last"};
    QLineEdit *fields[] = {m_email, m_password, m_first, m_last};
    for (int i = 0; i < 4; ++i) {
        m_labels[i]->setText(text(labels[i]));
        fields[i]->setAccessibleName(m_labels[i]->text().remove(u'&'));
    }
    m_register->setText(text("Button Register"));
    showState();
}

void CloudView::clearContent()
{
    m_regStatus.clear();
    m_portal = {};
    m_portalRead = false;
    showState();
}

void CloudView::updateControls()
{
    const bool idle = hasRecorder() && !m_busy && !waitsForFormat();
    m_enable->setEnabled(idle && isLoaded() && m_regStatus != QLatin1String("1"));
    m_register->setEnabled(idle && m_portalRead);
    m_first->setEnabled(m_signUp->isChecked());
    m_last->setEnabled(m_signUp->isChecked());
}

void CloudView::showState()
{
    QString status;
    if (m_regStatus == QLatin1String("1"))
        status = text("Cloud on");
    else if (m_regStatus == QLatin1String("0"))
        status = text("Cloud off");
    else
        status = m_regStatus;
    m_status->setText(m_regStatus.isEmpty() ? QString() : text("Cloud status").arg(status));
    m_portalLine->setText(
        m_portalRead
            ? text("Portal line").arg(given(m_portal.portal_url), given(m_portal.portal_number))
            : QString());
    updateControls();
}

void CloudView::load()
{
    const TKelvaroReply record = *recorder();
    runOpen([record](HttpConfig &client) { client.startGetRegStatusWithDeviceList({record}); },
            [this](const HttpOutcome &outcome) {
                if (!outcome.finished) {
                    showStatus(problemText(outcome, text("Thing cloud")), true);
                    return;
                }
                m_regStatus = services().run().client().getRegStatusList().value(0);
                showState();
                loadPortal();
            });
}

void CloudView::loadPortal()
{
    const TKelvaroReply record = *recorder();
    runWithAccount(
        [record](HttpConfig &client, const RecorderAccount &account) {
            client.startGetCirrovaInfo(record, account.user, account.password);
        },
        [this](const HttpOutcome &outcome) {
            markLoaded();
            if (!outcome.finished) {
                showState();
                showStatus(problemText(outcome, text("Thing portal")), true);
                return;
            }
            m_portal = services().run().client().getCirrovaInfo();
            m_portalRead = http::anythingRead(m_portal);
            showState();
            if (!m_portalRead)
                showStatus(text("View nothing read").arg(recorderTitle(*recorder())), true);
            else if (!m_result.isEmpty())
                showStatus(std::exchange(m_result, QString()));
            else
                clearStatus();
        });
}

void CloudView::enable()
{
    if (!hasRecorder())
        return;
    const TKelvaroReply record = *recorder();
    m_busy = true;
    updateControls();
    runWithAccount(
        [record](HttpConfig &client, const RecorderAccount &account) {
            client.startSetRegistStatus(record, account.user, account.password);
        },
        [this](const HttpOutcome &outcome) {
            m_busy = false;
            if (!outcome.finished) {
                updateControls();
                showStatus(problemText(outcome, text("Thing cloud enable")), true);
                return;
            }
            m_result = text("Cloud enabled");
            load();
        },
        {}, true);
    if (!services().run().isRunning()) {
        m_busy = false;
        updateControls();
    }
}

void CloudView::registerRecorder()
{
    if (!hasRecorder() || !m_portalRead)
        return;
    const bool newAccount = m_signUp->isChecked();
    if (m_email->text().trimmed().isEmpty() || m_password->text().isEmpty() ||
        (newAccount &&
         (m_first->text().trimmed().isEmpty() || m_last->text().trimmed().isEmpty()))) {
        showStatus(text("Cloud fill"), true);
        return;
    }
    if (const std::optional<QString> problem = http::portalHostProblem(m_portal.portal_url)) {
        showStatus(text("Portal host refused").arg(*problem), true);
        return;
    }
    const QString portal = *m_portal.portal_url;
    if (!services().presenter().askQuestion(window(), text("Portal question").arg(portal),
                                            text("Button Send"), text("Button Cancel"))) {
        showStatus(text("Portal declined"));
        return;
    }
    const TCirrovaInfo info = m_portal;
    const QString wizard = QCoreApplication::applicationVersion();
    const QString lang = portalLanguage();
    const QString mail = m_email->text().trimmed();
    QString password = m_password->text();
    const QString first = m_first->text().trimmed();
    const QString last = m_last->text().trimmed();
    m_busy = true;
    updateControls();
    showStatus(text("Portal sending").arg(portal));
    runOpen(
        [=](HttpConfig &client) {
            if (newAccount)
                client.startCirrovaNewAccount(info, wizard, lang, mail, password, password, first,
                                              last);
            else
                client.startCirrovaSignin(info, wizard, lang, mail, password);
        },
        [this, portal](const HttpOutcome &outcome) { signedIn(outcome, portal); });
    wipe(password);
    if (!services().run().isRunning()) {
        m_busy = false;
        updateControls();
    }
}

QString CloudView::portalProblem(const HttpOutcome &outcome) const
{
    if (outcome.badStatus)
        return text("Portal bad status").arg(outcome.badStatus);
    return problemText(outcome, text("Thing portal"));
}

void CloudView::signedIn(const HttpOutcome &outcome, const QString &portal)
{
    HttpConfig &client = services().run().client();
    if (!outcome.finished || !client.getCirrovaRespStatus()) {
        m_busy = false;
        updateControls();
        showStatus(outcome.finished ? text("Portal refused").arg(client.getCirrovaRespKey())
                                    : portalProblem(outcome),
                   true);
        return;
    }
    const QString key = client.getCirrovaRespKey();
    const TCirrovaInfo info = m_portal;
    const QString wizard = QCoreApplication::applicationVersion();
    const QString lang = portalLanguage();
    // The portal checks the recorder's own password: the one that read its portal information.
    runWithAccount(
        [=](HttpConfig &engine, const RecorderAccount &account) {
            engine.startCirrovaAdd(info, wizard, lang, account.password, key);
        },
        [this, portal](const HttpOutcome &result) { added(result, portal); }, {}, true);
    if (!services().run().isRunning()) {
        m_busy = false;
        updateControls();
    }
}

void CloudView::added(const HttpOutcome &outcome, const QString &portal)
{
    m_busy = false;
    updateControls();
    HttpConfig &client = services().run().client();
    if (!outcome.finished || !client.getCirrovaRespStatus()) {
        showStatus(outcome.finished ? text("Portal add refused").arg(client.getCirrovaRespKey())
                                    : portalProblem(outcome),
                   true);
        return;
    }
    m_password->clear();
    m_result =
        text("Registered").arg(recorderTitle(*recorder()), portal, client.getCirrovaRespKey());
    load();
}

} // namespace scoutrel
