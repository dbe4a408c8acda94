#include "ui/Setup_MessageView.h"

#include "support/HMLocalization.h"
#include "ui/BusySpinner.h"
#include "ui_Setup_MessageView.h"

#include <QPaintEvent>
#include <QPainter>

Setup_MessageView::Setup_MessageView(QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::Setup_MessageView>())
{
    m_ui->setupUi(this);
    imgProgress = m_ui->imgProgress;
    lbMessage = m_ui->lbMessage;
    lbTitle = m_ui->lbTitle;
    localization = HMLocalization::sharedInstance();
    // The labels paint over our own grey, never a palette colour of the style.
    setAutoFillBackground(false);
    awakeFromNib();
}

Setup_MessageView::~Setup_MessageView() = default;

void Setup_MessageView::awakeFromNib()
{
    lbTitle->setText(QString());
    lbMessage->setText(QString());
    hideMessage();
}

void Setup_MessageView::updateMessageText(const QString &text)
{
    lbMessage->setText(
        text.isEmpty() ? localization->localizedStringForKey(QStringLiteral("Waiting")) : text);
}

void Setup_MessageView::showMessage(const QString &text)
{
    updateMessageText(text);
    imgProgress->show();
    lbMessage->show();
}

void Setup_MessageView::hideMessage()
{
    imgProgress->hide();
    lbMessage->hide();
}

void Setup_MessageView::showTitle(const QString &text)
{
    lbTitle->setText(text);
}

void Setup_MessageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), backgroundColor());
}
