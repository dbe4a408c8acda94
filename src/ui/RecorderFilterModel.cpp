/*
 * Narrows the recorder list to the rows that hold the filter text, which is kept trimmed; an empty
 * text lets every row through.
 */
#include "ui/RecorderFilterModel.h"

#include "ui/DeviceListModel.h"

#include <QAbstractProxyModel>

namespace scoutrel {

RecorderFilterModel::RecorderFilterModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(DeviceListModel::kSortRole);
    setDynamicSortFilter(true);
}

void RecorderFilterModel::setFilterText(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Typing a space after "cam" leaves the trimmed text as it was, so the rows are not tested
    // again.
    if (trimmed == m_text)
        return;
    m_text = trimmed;
    invalidateRowsFilter();
}

bool RecorderFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_text.isEmpty())
        return true;
    // The records are those of the DeviceListModel under any proxies that keep its rows.
    const QAbstractItemModel *below = sourceModel();
    // Walks down to the model that holds the records; sourceRow is then used on it directly,
    // without mapping.
    while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(below))
        below = proxy->sourceModel();
    const auto *model = qobject_cast<const DeviceListModel *>(below);
    if (!model || sourceParent.isValid() || sourceRow >= model->records().size())
        return false;
    // These columns are read through sourceModel(), since a proxy in between may add columns that
    // the records lack.
    for (const int column : std::as_const(m_textColumns)) {
        if (sourceModel()
                ->index(sourceRow, column)
                .data(Qt::EditRole)
                .toString()
                .contains(m_text, Qt::CaseInsensitive))
            return true;
    }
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

} // namespace scoutrel
