/*
 * Fills the generated About form: the constructor builds it, points the public outlets at its
 * widgets and enlarges the title. windowDidLoad() comes last because setLanguageText() needs both
 * the outlets and the localization it fetches; after that, setLanguageText() can be called again
 * to replace the texts.
 */
#include "ui/About.h"

#include "support/HMLocalization.h"
#include "ui/AppIcon.h"
#include "ui_About.h"

#include <QFont>

#include <ScoutrelVersion.h>

About::About(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::About>())
{
    m_ui->setupUi(this);
    lbMessage1 = m_ui->lbMessage1;
    lbMessage2 = m_ui->lbMessage2;
    lbMessage3 = m_ui->lbMessage3;
    lbOK = m_ui->lbOK;
    m_ui->imgIcon->setPixmap(scoutrel::AppIcon::icon().pixmap(64, 64));
    QFont titleFont = lbMessage1->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    lbMessage1->setFont(titleFont);
    connect(lbOK, &QPushButton::clicked, this, &About::btOK);
    windowDidLoad();
}

// Defined here, where ui_About.h makes Ui::About a complete type; the unique_ptr cannot delete it
// otherwise.
About::~About() = default;

void About::windowDidLoad()
{
    localization = HMLocalization::sharedInstance();
    setLanguageText();
}

void About::setLanguageText()
{
    setWindowTitle(localization->localizedStringForKey(QStringLiteral("About")));
    lbMessage1->setText(localization->localizedStringForKey(QStringLiteral("Kelvaro Scoutrel")));
    lbMessage2->setText(localization->localizedStringForKey(QStringLiteral("Copyright Notice")));
    lbMessage3->setText(
        localization->localizedStringForKey(QStringLiteral("Verson : " SCOUTREL_VERSION)));
    lbOK->setText(localization->localizedStringForKey(QStringLiteral("Button Ok")));
}

void About::btOK()
{
    accept();
}
