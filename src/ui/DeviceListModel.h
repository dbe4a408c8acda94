#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/LocalNetwork.h"
#include "flow/RecordExport.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// The recorders of the main window's list, one row each, in columns named "0" to "9": name,
// IP address, netmask, gateway (the four first, in this order), then MAC, model, protocol
// version, DHCP, HTTP port, the interface of this computer the recorder answered on, and its
// cloud registration (read after each search), and whether it still takes the default
// account (once checked). The address cell of a recorder with marks (flow/LocalNetwork.h:
// not reachable from this computer, reached by unicast, an address shared) carries an icon,
// and the marks as its tip and accessible description.
// While a search runs every cell is empty. Rows keep their order
// across searches: recorders seen before come in the order they had, new ones after them in
// the order they answered. A model, so that 1,000 rows cost only what is on screen.
namespace scoutrel {

class DeviceListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column : int {
        kName,
        kAddress,
        kNetmask,
        kGateway,
        kMac,
        kModel,
        kVersion,
        kDhcp,
        kHttpPort,
        kInterface,
        kCloud,
        kDefaultAccount,
    };
    static constexpr int kColumns = 12;
    // What a sort compares: numbers for addresses and ports, so 10.77.0.9 comes before
    // 10.77.0.10; the text for the others.
    static constexpr int kSortRole = Qt::UserRole;

    explicit DeviceListModel(QObject *parent = nullptr);

    // The text of `identifier` ("0" to "8") for one record; "" for any other identifier (the
    // interface is not the record's own: the model keeps it beside the record).
    static QString cellText(const TKelvaroReply &record, const QString &identifier);
    static QString columnIdentifier(int column) { return QString::number(column); }
    // `incoming` in the order of `previous` (by MAC) for the recorders it holds, the others
    // after them as they came.
    static QList<TKelvaroReply> keepOrder(const QList<QByteArray> &previous,
                                          const QList<TKelvaroReply> &incoming);

    // `originOf` tells the interface each recorder answered on; without it that column is empty.
    // Rows that stay are changed in place, not reset, so they keep their selection.
    void setRecords(const QList<TKelvaroReply> &records, const OriginLookup &originOf = {});
    QString interfaceOf(const TKelvaroReply &record) const;
    const QList<TKelvaroReply> &records() const { return m_records; }
    void setSearching(bool searching);
    bool isSearching() const { return m_searching; }
    // The Cloud column: the registration status read for the recorder with `record`'s MAC,
    // or why it could not be read (`problem`, shown as "?" with the reason as its tip).
    // Kept for the recorders that stay in the list, until read again.
    void setCloudStatus(const TKelvaroReply &record, const QString &status,
                        const QString &problem = QString());
    QString cloudStatusOf(const TKelvaroReply &record) const;
    // The Default account column: what a check of the default account found for the
    // recorder with `record`'s MAC. Kept across searches, as the recorders' accounts are.
    void setDefaultAccount(const TKelvaroReply &record, const QString &answer);
    QString defaultAccountOf(const TKelvaroReply &record) const;
    // The marks of `records`, one each in order, kept by MAC until the next list.
    void setMarks(const QList<TKelvaroReply> &records, const QList<RecordMarks> &marks);
    RecordMarks marksOf(const TKelvaroReply &record) const;
    // What the list says of `marks`, in the user's language; empty for none.
    static QStringList markLabels(const RecordMarks &marks);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    // The interfaces, the order and the Cloud column for the list `records`.
    void takeOrigins(const QList<TKelvaroReply> &records, const OriginLookup &originOf);

    QList<TKelvaroReply> m_records;
    QList<QByteArray> m_order;               // MACs of the last list that held any recorder
    QHash<QByteArray, QString> m_interfaces; // by MAC
    struct Cloud {
        QString status;
        QString problem;
    };
    QHash<QByteArray, Cloud> m_cloud;            // by MAC
    QHash<QByteArray, QString> m_defaultAccount; // by MAC
    QHash<QByteArray, RecordMarks> m_marks;      // by MAC
    bool m_searching = false;
};

} // namespace scoutrel
