#pragma once

#include <QSortFilterProxyModel>
#include <QString>

// The list as the user sorts and filters it: rows whose name, address, MAC or model holds the
// filter text (any case); sorted by DeviceListModel::kSortRole once a header is clicked, in
// the model's own order before that.
namespace scoutrel {

class RecorderFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit RecorderFilterModel(QObject *parent = nullptr);

    void setFilterText(const QString &text);
    const QString &filterText() const { return m_text; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_text;
};

}  // namespace scoutrel
