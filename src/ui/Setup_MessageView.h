#pragma once

#include <QWidget>

#include <memory>

class HMLocalization;
class QLabel;
namespace Ui {
class Setup_MessageView;
}
namespace scoutrel {
class BusySpinner;
}

// The busy panel the main window shows while it searches: a busy image and a message on
// light grey. An empty message shows the text of "Waiting".
class Setup_MessageView : public QWidget {
    Q_OBJECT

public:
    explicit Setup_MessageView(QWidget *parent = nullptr);
    ~Setup_MessageView() override;

    void updateMessageText(const QString &text);
    void showMessage(const QString &text);
    void hideMessage();
    void showTitle(const QString &text);

    static QColor backgroundColor() { return {232, 232, 232}; }

    // Outlets.
    scoutrel::BusySpinner *imgProgress = nullptr;
    QLabel *lbMessage = nullptr;
    QLabel *lbTitle = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void awakeFromNib();

    std::unique_ptr<Ui::Setup_MessageView> m_ui;
    HMLocalization *localization = nullptr;
};
