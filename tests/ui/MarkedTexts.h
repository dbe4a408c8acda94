#pragma once

#include "support/HMLocalization.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A text table whose every text differs from its key, so a test can tell a looked-up text
// from a key written into a control directly.
namespace scoutrel::test {

inline QString marked(const QString &key)
{
    return QStringLiteral("[") + key + QStringLiteral("]");
}

inline void loadMarkedTexts(const QStringList &keys)
{
    QByteArray contents;
    for (const QString &key : keys)
        contents += '"' + key.toUtf8() + "\" = \"" + marked(key).toUtf8() + "\";\n";
    HMLocalization::sharedInstance()->loadFromContents(contents);
}

} // namespace scoutrel::test
