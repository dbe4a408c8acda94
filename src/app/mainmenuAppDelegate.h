#pragma once

#include <QObject>

#include <memory>

class HMLocalization;
class SetupNvr;

// The application delegate: when launching has finished it opens the one main window, which
// lives as long as the application, and selects the user's language (English when there is
// no file for it).
class mainmenuAppDelegate : public QObject {
    Q_OBJECT

public:
    explicit mainmenuAppDelegate(QObject *parent = nullptr);
    ~mainmenuAppDelegate() override;

    void applicationDidFinishLaunching();
    void searchNvr();

    SetupNvr *window() const { return m_setupNvr.get(); }

private:
    HMLocalization *localization = nullptr;
    std::unique_ptr<SetupNvr> m_setupNvr;
};
