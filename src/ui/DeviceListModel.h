#pragma once

#include "discovery/TKelvaroReply.h"

#include <QAbstractTableModel>
#include <QList>

// The recorders of the main window's list, one row each in list order, in four columns
// named "0" to "3": name, IP address, netmask, gateway. While a search runs every cell is
// empty. A model, so that 500 rows cost only what is on screen.
namespace scoutrel {

class DeviceListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kColumns = 4;

    explicit DeviceListModel(QObject *parent = nullptr);

    // The text of `identifier` ("0" to "3") for one record; "" for any other identifier.
    static QString cellText(const TKelvaroReply &record, const QString &identifier);
    static QString columnIdentifier(int column) { return QString::number(column); }

    void setRecords(const QList<TKelvaroReply> &records);
    const QList<TKelvaroReply> &records() const { return m_records; }
    void setSearching(bool searching);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<TKelvaroReply> m_records;
    bool m_searching = false;
};

}  // namespace scoutrel
