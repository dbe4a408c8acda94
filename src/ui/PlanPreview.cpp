/*
 * Serves a list of planned address changes as a flat, editable table. setRows() replaces the rows
 * whole; after that the user's edits come in through setData(), which emits edited(), and progress
 * comes in through setStatus(), which emits only dataChanged(). The lock stops the edits but not
 * the status updates, so a running plan can still report on its rows.
 */
#include "ui/PlanPreview.h"

#include "flow/PlanReport.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"

namespace scoutrel {

PlanPreview::PlanPreview(QObject *parent) : QAbstractTableModel(parent)
{
    setLanguageText();
}

void PlanPreview::setRows(const QList<PreviewRow> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void PlanPreview::setStatus(int row, const QString &status)
{
    // An unchanged status sends no signal, so clearStatuses() makes views redraw only the rows
    // that had one.
    if (row < 0 || row >= m_rows.size() || m_rows[row].status == status)
        return;
    m_rows[row].status = status;
    emit dataChanged(index(row, Status), index(row, Status));
}

void PlanPreview::clearStatuses()
{
    for (int row = 0; row < m_rows.size(); ++row)
        setStatus(row, QString());
}

QList<PlanFileRow> PlanPreview::fileRows() const
{
    QList<PlanFileRow> out;
    // The addresses go out for DHCP rows too, although data() shows them blank there. They are
    // trimmed here because setRows() stores them as given.
    for (const PreviewRow &row : m_rows)
        out << PlanFileRow{UtilMethod::macToString(row.mac.data()),
                           row.name,
                           row.dhcp,
                           row.ip.trimmed(),
                           row.netmask.trimmed(),
                           row.gateway.trimmed()};
    return out;
}

int PlanPreview::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PlanPreview::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PlanPreview::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const PreviewRow &row = m_rows[index.row()];
    // Has to come before the role test below, which would turn the check state away and leave the
    // column without its box.
    if (role == Qt::CheckStateRole && index.column() == Dhcp)
        return row.dhcp ? Qt::Checked : Qt::Unchecked;
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case Recorder:
        return row.name.isEmpty() ? UtilMethod::macToString(row.mac.data()) : row.name;
    case Mac:
        return UtilMethod::macToString(row.mac.data());
    case Now:
        return row.now ? settingsText(*row.now) : localText("Plan not found");
    case Dhcp:
        return row.dhcp ? localText("Combo DHCP") : localText("Combo Fixed IP");
    case Ip:
        return row.dhcp ? QString() : row.ip;
    case Netmask:
        return row.dhcp ? QString() : row.netmask;
    case Gateway:
        return row.dhcp ? QString() : row.gateway;
    case Status:
        return row.status;
    default:
        return {};
    }
}

bool PlanPreview::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The lock needs its own test, as flags() still reports a locked row as enabled.
    if (!index.isValid() || index.row() >= m_rows.size() || !(flags(index) & Qt::ItemIsEnabled) ||
        m_locked)
        return false;
    PreviewRow &row = m_rows[index.row()];
    if (index.column() == Dhcp && role == Qt::CheckStateRole) {
        row.dhcp = value.toInt() == Qt::Checked;
        // The tick also decides what the address columns show and whether they take edits, so the
        // signal covers columns 3 (Dhcp) to 6 (Gateway).
        emit dataChanged(this->index(index.row(), Dhcp), this->index(index.row(), Gateway));
        emit edited();
        return true;
    }
    if (role != Qt::EditRole)
        return false;
    QString *field = index.column() == Ip        ? &row.ip
                     : index.column() == Netmask ? &row.netmask
                     : index.column() == Gateway ? &row.gateway
                                                 : nullptr;
    // The same rule as in flags(), held here too because setData() can be called without a view
    // asking for the flags first.
    if (!field || row.dhcp)
        return false;
    *field = value.toString().trimmed();
    emit dataChanged(index, index);
    emit edited();
    return true;
}

Qt::ItemFlags PlanPreview::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_locked)
        return flags;
    if (index.column() == Dhcp)
        flags |= Qt::ItemIsUserCheckable;
    const bool addressColumn =
        index.column() == Ip || index.column() == Netmask || index.column() == Gateway;
    // value() gives a default row when the index is past the end, where operator[] would not be
    // valid.
    if (addressColumn && !m_rows.value(index.row()).dhcp)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant PlanPreview::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_headers.value(section);
}

void PlanPreview::setLanguageText()
{
    // In the order of the Column enum, since headerData() looks a caption up by its section
    // number.
    m_headers = {localText("Column Name"),       localText("Column MAC"),
                 localText("Plan column now"),   localText("Column DHCP"),
                 localText("Column IP Address"), localText("Column Netmask"),
                 localText("Column Gateway"),    localText("Plan column status")};
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

} // namespace scoutrel
