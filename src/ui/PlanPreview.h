#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/MacText.h"
#include "flow/PlanWriter.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <optional>

// The address plan the window is about to apply, one row a recorder: who it is, its settings
// now, the settings it is to have (DHCP, or a fixed address, netmask and gateway, each of
// them editable) and the status of the row's change. Main thread only.
namespace scoutrel {

struct PreviewRow {
    MacAddress mac{};
    QString name;
    std::optional<TKelvaroReply> now; // as the search found it; none for a plan's unknown MAC
    bool dhcp = false;
    QString ip, netmask, gateway; // dotted quads as typed
    QString status;
};

class PlanPreview : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Recorder, Mac, Now, Dhcp, Ip, Netmask, Gateway, Status, ColumnCount };

    explicit PlanPreview(QObject *parent = nullptr);

    void setRows(const QList<PreviewRow> &rows);
    const QList<PreviewRow> &rows() const { return m_rows; }
    void setStatus(int row, const QString &status);
    void clearStatuses();
    // The plan as a file holds it (PlanWriter.h).
    QList<PlanFileRow> fileRows() const;
    // While a plan runs its rows take no edits.
    void setLocked(bool locked) { m_locked = locked; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Texts from the shared text table.
    void setLanguageText();

signals:
    // The user edited a row.
    void edited();

private:
    QList<PreviewRow> m_rows;
    QStringList m_headers;
    bool m_locked = false;
};

} // namespace scoutrel
