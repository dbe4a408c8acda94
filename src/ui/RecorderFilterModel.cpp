#include "ui/RecorderFilterModel.h"

#include "ui/DeviceListModel.h"

namespace scoutrel {

RecorderFilterModel::RecorderFilterModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(DeviceListModel::kSortRole);
    setDynamicSortFilter(true);
}

void RecorderFilterModel::setFilterText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_text)
        return;
    m_text = trimmed;
    invalidateRowsFilter();
}

bool RecorderFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_text.isEmpty())
        return true;
    const auto *model = qobject_cast<const DeviceListModel *>(sourceModel());
    if (!model || sourceParent.isValid() || sourceRow >= model->records().size())
        return false;
    const TKelvaroReply &record = model->records().at(sourceRow);
    for (const int column : {DeviceListModel::kName, DeviceListModel::kAddress,
                             DeviceListModel::kMac, DeviceListModel::kModel}) {
        const QString cell =
            DeviceListModel::cellText(record, DeviceListModel::columnIdentifier(column));
        if (cell.contains(m_text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

}  // namespace scoutrel
