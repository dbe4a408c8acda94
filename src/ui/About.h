#pragma once

#include <QDialog>

#include <memory>

class HMLocalization;
class QLabel;
class QPushButton;
namespace Ui {
class About;
}

// The About window: the product title, the copyright notice and the version. OK ends the
// modal run; so do the window's own close control and Escape.
class About : public QDialog {
    Q_OBJECT

public:
    explicit About(QWidget *parent = nullptr);
    ~About() override;

    void setLanguageText();
    void btOK();

    // Outlets.
    QLabel *lbMessage1 = nullptr;
    QLabel *lbMessage2 = nullptr;
    QLabel *lbMessage3 = nullptr;
    QPushButton *lbOK = nullptr;

private:
    void windowDidLoad();

    std::unique_ptr<Ui::About> m_ui;
    HMLocalization *localization = nullptr;
};
