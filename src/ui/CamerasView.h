#pragma once

#include "http/Records.h"
#include "ui/RecorderView.h"

#include <QList>

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The cameras the recorder sees on its network (brand, model, address, MAC, protocol, added
// or not; passwords as dots, with a button that shows the selected one), and its camera
// slots: Add puts the selected camera into the chosen slot with its user name and password as
// discovered or as typed; Empty slot empties the chosen slot after a question. The recorder
// does not say which slot holds which camera, so the slot is chosen by number.
namespace scoutrel {

class CamerasView : public RecorderView {
    Q_OBJECT
public:
    explicit CamerasView(ViewServices &services, QWidget *parent = nullptr);

    QString title() const override;
    void setLanguageText() override;
    const QList<TCameraInfo> &cameras() const { return m_cameras; }
    void addCamera();
    void deleteCamera();

protected:
    void load() override;
    void clearContent() override;
    void updateControls() override;

private:
    void showCameras();
    void cameraSelected();
    void changeEnded(const HttpOutcome &outcome, const QString &done, const QString &thing);

    QTableWidget *m_table = nullptr;
    QPushButton *m_showPassword = nullptr;
    QSpinBox *m_slot = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_delete = nullptr;
    QList<TCameraInfo> m_cameras;
    int m_shownPassword = -1; // the row whose password shows
    bool m_changing = false;
    QString m_result; // said after the next read
};

} // namespace scoutrel
