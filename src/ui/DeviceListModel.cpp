#include "ui/DeviceListModel.h"

#include "discovery/DeviceRecord.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"

namespace scoutrel {

DeviceListModel::DeviceListModel(QObject *parent) : QAbstractTableModel(parent) {}

QString DeviceListModel::cellText(const TKelvaroReply &record, const QString &identifier)
{
    if (identifier == QLatin1String("0"))
        return textField(record.nvrName);
    if (identifier == QLatin1String("1"))
        return UtilMethod::ipToString(record.ip);
    if (identifier == QLatin1String("2"))
        return UtilMethod::ipToString(record.netmask);
    if (identifier == QLatin1String("3"))
        return UtilMethod::ipToString(record.gateway);
    return QString();
}

void DeviceListModel::setRecords(const QList<TKelvaroReply> &records)
{
    beginResetModel();
    m_records = records;
    endResetModel();
}

void DeviceListModel::setSearching(bool searching)
{
    if (m_searching == searching)
        return;
    m_searching = searching;
    if (!m_records.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_records.size()) - 1, kColumns - 1),
                         {Qt::DisplayRole, Qt::ToolTipRole});
}

int DeviceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int DeviceListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant DeviceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size() || m_searching)
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    return cellText(m_records.at(index.row()), columnIdentifier(index.column()));
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const keys[kColumns] = {"Column Name", "Column IP Address",
                                               "Column Netmask", "Column Gateway"};
    if (section < 0 || section >= kColumns)
        return {};
    return HMLocalization::sharedInstance()->localizedStringForKey(QLatin1String(keys[section]));
}

}  // namespace scoutrel
