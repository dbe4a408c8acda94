#include "ui/DeviceListModel.h"

#include "discovery/DeviceRecord.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"

#include <QApplication>
#include <QHash>
#include <QSet>
#include <QStyle>

#include <algorithm>

namespace scoutrel {

namespace {

QByteArray macKey(const TKelvaroReply &record)
{
    return QByteArray(reinterpret_cast<const char *>(record.mac), 6);
}

quint64 number(const quint8 *bytes, int count)
{
    quint64 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace

DeviceListModel::DeviceListModel(QObject *parent) : QAbstractTableModel(parent) {}

QString DeviceListModel::cellText(const TKelvaroReply &record, const QString &identifier)
{
    bool ok = false;
    const int column = identifier.toInt(&ok);
    if (!ok || identifier != QString::number(column))
        return QString();
    switch (column) {
    case kName:
        return textField(record.nvrName);
    case kAddress:
        return UtilMethod::ipToString(record.ip);
    case kNetmask:
        return UtilMethod::ipToString(record.netmask);
    case kGateway:
        return UtilMethod::ipToString(record.gateway);
    case kMac:
        return UtilMethod::macToString(record.mac);
    case kModel:
        return textField(record.modelName);
    case kVersion:
        return isVersion15(record) ? QStringLiteral("1.5") : QStringLiteral("1");
    case kDhcp:
        return record.dhcp == 1 ? localText("List DHCP") : localText("List fixed");
    case kHttpPort:
        return QString::number(UtilMethod::bytesToInt(record.httpPort));
    default:
        return QString();
    }
}

QList<TKelvaroReply> DeviceListModel::keepOrder(const QList<QByteArray> &previous,
                                                const QList<TKelvaroReply> &incoming)
{
    QHash<QByteArray, qsizetype> place;
    for (qsizetype i = 0; i < previous.size(); ++i)
        place.insert(previous[i], i);
    // Newcomers rank after every known recorder; the stable sort keeps them as they came.
    const auto rank = [&](const TKelvaroReply &r) {
        return place.value(macKey(r), previous.size());
    };
    QList<TKelvaroReply> result = incoming;
    std::stable_sort(
        result.begin(), result.end(),
        [&](const TKelvaroReply &a, const TKelvaroReply &b) { return rank(a) < rank(b); });
    return result;
}

void DeviceListModel::setRecords(const QList<TKelvaroReply> &records, const OriginLookup &originOf)
{
    QList<TKelvaroReply> next = keepOrder(m_order, records);
    takeOrigins(next, originOf);
    // In place, rather than by a reset: rows that stay keep their selection and their
    // place in the view, so a list searched again and again does not jump under the user.
    // keepOrder keeps the rows that stay in the order they had and puts newcomers after
    // them, so the change is some rows removed, the others changed, and rows appended.
    QSet<QByteArray> kept;
    kept.reserve(next.size());
    for (const TKelvaroReply &record : std::as_const(next))
        kept.insert(macKey(record));
    for (int row = int(m_records.size()) - 1; row >= 0;) {
        if (kept.contains(macKey(m_records.at(row)))) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !kept.contains(macKey(m_records.at(first - 1))))
            --first;
        beginRemoveRows({}, first, row);
        m_records.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
    const qsizetype staying = m_records.size();
    if (staying > next.size() || !std::equal(m_records.cbegin(), m_records.cend(), next.cbegin(),
                                             [](const TKelvaroReply &a, const TKelvaroReply &b) {
                                                 return macKey(a) == macKey(b);
                                             })) {
        // Not the shape above (two records of one MAC): start afresh.
        beginResetModel();
        m_records = next;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < staying; ++i)
        m_records[i] = next.at(i);
    if (staying > 0)
        emit dataChanged(index(0, 0), index(int(staying) - 1, kColumns - 1));
    if (next.size() > staying) {
        beginInsertRows({}, int(staying), int(next.size()) - 1);
        m_records.append(next.mid(staying));
        endInsertRows();
    }
}

void DeviceListModel::takeOrigins(const QList<TKelvaroReply> &records, const OriginLookup &originOf)
{
    m_interfaces.clear();
    m_marks.clear(); // set again for the new list
    QHash<QByteArray, Cloud> cloud;
    for (const TKelvaroReply &record : records) {
        const QByteArray key = macKey(record);
        if (originOf) {
            if (const std::optional<ReplyOrigin> origin = originOf(record))
                m_interfaces.insert(key, origin->interfaceName);
        }
        if (const auto it = m_cloud.constFind(key); it != m_cloud.constEnd())
            cloud.insert(key, *it);
    }
    m_cloud = std::move(cloud);
    if (!records.isEmpty()) {
        m_order.clear();
        for (const TKelvaroReply &record : records)
            m_order.append(macKey(record));
    }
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

void DeviceListModel::setCloudStatus(const TKelvaroReply &record, const QString &status,
                                     const QString &problem)
{
    const QByteArray key = macKey(record);
    m_cloud.insert(key, {status, problem});
    for (int row = 0; row < m_records.size(); ++row) {
        if (macKey(m_records.at(row)) == key)
            emit dataChanged(index(row, kCloud), index(row, kCloud));
    }
}

void DeviceListModel::setDefaultAccount(const TKelvaroReply &record, const QString &answer)
{
    const QByteArray key = macKey(record);
    m_defaultAccount.insert(key, answer);
    for (int row = 0; row < m_records.size(); ++row) {
        if (macKey(m_records.at(row)) == key)
            emit dataChanged(index(row, kDefaultAccount), index(row, kDefaultAccount));
    }
}

QString DeviceListModel::defaultAccountOf(const TKelvaroReply &record) const
{
    return m_defaultAccount.value(macKey(record));
}

QString DeviceListModel::cloudStatusOf(const TKelvaroReply &record) const
{
    const auto it = m_cloud.constFind(macKey(record));
    if (it == m_cloud.constEnd())
        return QString();
    const auto text = [](const char *key) {
        return HMLocalization::sharedInstance()->localizedStringForKey(QLatin1String(key));
    };
    if (!it->problem.isEmpty())
        return QStringLiteral("?");
    if (it->status == QLatin1String("1"))
        return text("List cloud on");
    if (it->status == QLatin1String("0"))
        return text("List cloud off");
    return it->status;
}

void DeviceListModel::setMarks(const QList<TKelvaroReply> &records, const QList<RecordMarks> &marks)
{
    m_marks.clear();
    for (qsizetype i = 0; i < records.size() && i < marks.size(); ++i)
        m_marks.insert(macKey(records[i]), marks[i]);
    if (!m_records.isEmpty())
        emit dataChanged(index(0, kAddress), index(int(m_records.size()) - 1, kAddress));
}

RecordMarks DeviceListModel::marksOf(const TKelvaroReply &record) const
{
    return m_marks.value(macKey(record));
}

QStringList DeviceListModel::markLabels(const RecordMarks &marks)
{
    QStringList labels;
    // Reached by unicast it is reachable, through a router or not.
    if (marks.reachedByUnicast)
        labels << localText("Mark unicast");
    else if (!marks.onLocalNetwork)
        labels << localText("Mark not reachable");
    if (marks.sharedAddress)
        labels << localText("Mark shared");
    return labels;
}

QString DeviceListModel::interfaceOf(const TKelvaroReply &record) const
{
    return m_interfaces.value(macKey(record));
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
    const TKelvaroReply &record = m_records.at(index.row());
    if (role == kSortRole) {
        switch (index.column()) {
        case kAddress:
            return number(record.ip, 4);
        case kNetmask:
            return number(record.netmask, 4);
        case kGateway:
            return number(record.gateway, 4);
        case kMac:
            return number(record.mac, 6);
        case kHttpPort:
            return UtilMethod::bytesToInt(record.httpPort);
        case kInterface:
            return interfaceOf(record).toLower();
        case kCloud:
            return cloudStatusOf(record).toLower();
        case kDefaultAccount:
            return defaultAccountOf(record).toLower();
        default:
            return cellText(record, columnIdentifier(index.column())).toLower();
        }
    }
    if (index.column() == kAddress && (role == Qt::DecorationRole || role == Qt::ToolTipRole ||
                                       role == Qt::AccessibleDescriptionRole)) {
        const RecordMarks marks = marksOf(record);
        const QStringList labels = markLabels(marks);
        if (role == Qt::DecorationRole && !labels.isEmpty()) {
            // A warning where something stands in the way, else a note.
            const bool warn = !marks.onLocalNetwork || marks.sharedAddress;
            return QApplication::style()->standardIcon(warn ? QStyle::SP_MessageBoxWarning
                                                            : QStyle::SP_MessageBoxInformation);
        }
        if (role == Qt::AccessibleDescriptionRole || !labels.isEmpty())
            return labels.isEmpty() ? QVariant() : QVariant(labels.join(QStringLiteral("; ")));
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    if (index.column() == kInterface)
        return interfaceOf(record);
    if (index.column() == kDefaultAccount)
        return defaultAccountOf(record);
    if (index.column() == kCloud) {
        const auto it = m_cloud.constFind(macKey(record));
        if (role == Qt::ToolTipRole && it != m_cloud.constEnd() && !it->problem.isEmpty())
            return it->problem;
        return cloudStatusOf(record);
    }
    return cellText(record, columnIdentifier(index.column()));
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const keys[kColumns] = {
        "Column Name",      "Column IP Address", "Column Netmask",  "Column Gateway",
        "Column MAC",       "Column Model",      "Column Protocol", "Column DHCP",
        "Column HTTP Port", "Column Interface",  "Column Cloud",    "Column Default account"};
    if (section < 0 || section >= kColumns)
        return {};
    return HMLocalization::sharedInstance()->localizedStringForKey(QLatin1String(keys[section]));
}

} // namespace scoutrel
