#pragma once

#include <QSortFilterProxyModel>
#include <QString>

// The list as the user sorts and filters it: rows whose name, address, MAC, model or note
// holds the filter text (any case); sorted by DeviceListModel::kSortRole once a header is clicked,
// in the model's own order before that.
namespace scoutrel {

class RecorderFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit RecorderFilterModel(QObject *parent = nullptr);

    void setFilterText(const QString &text);
    // Columns of the model under it whose text counts as well (the user's notes).
    void setTextColumns(const QList<int> &columns) { m_textColumns = columns; }
    const QString &filterText() const { return m_text; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_text;
    QList<int> m_textColumns;
};

} // namespace scoutrel
