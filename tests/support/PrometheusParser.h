/*
 * Turns exposition text into a list of samples and tells through a flag whether the whole text
 * kept the rules. The lines are read once, from top to bottom: TYPE lines fill a table of
 * families, and a sample line is taken apart from left to right at a moving position. The finished
 * sample is then looked up in that table and in the set of those already seen. The first broken
 * line ends the parse with an empty list.
 */
#pragma once

// The Prometheus text exposition format read back strictly, as a scraper would: HELP and TYPE
// lines, samples with labels whose values hold only the three escapes the format allows,
// every sample's family declared by a TYPE line before it, no sample twice.
#include <QByteArray>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace scoutrel::test {

struct PrometheusSample {
    QString name;
    QString type; // of its family
    // Values are stored with their escapes already resolved.
    QMap<QString, QString> labels;
    double value = 0;
};

// The flag must not be null. It is false until the last line has passed, so an empty list with a
// true flag means valid text without samples, such as a lone newline.
inline QList<PrometheusSample> parsePrometheus(const QByteArray &text, bool *ok)
{
    *ok = false;
    QList<PrometheusSample> samples;
    QMap<QString, QString> types;
    QSet<QString> seen;
    static const QRegularExpression typeLine(QStringLiteral(
        "^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped)$"));
    static const QRegularExpression helpLine(
        QStringLiteral("^# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) (.*)$"));
    static const QRegularExpression metricName(QStringLiteral("^[a-zA-Z_:][a-zA-Z0-9_:]*"));
    static const QRegularExpression labelName(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*"));
    if (!text.endsWith('\n'))
        return samples;
    const QString all = QString::fromUtf8(text);
    // Decoding replaces invalid bytes with a substitute character, so such text does not encode
    // back to the same bytes.
    if (all.toUtf8() != text)
        return samples; // not UTF-8
    for (const QString &line : all.split(u'\n')) {
        if (line.isEmpty())
            continue;
        if (line.startsWith(QStringLiteral("# TYPE"))) {
            const auto match = typeLine.match(line);
            // A family may be declared once only; a second TYPE line fails even if it names the
            // same type.
            if (!match.hasMatch() || types.contains(match.captured(1)))
                return {};
            types.insert(match.captured(1), match.captured(2));
            continue;
        }
        if (line.startsWith(QStringLiteral("# HELP"))) {
            if (!helpLine.match(line).hasMatch())
                return {};
            continue;
        }
        if (line.startsWith(u'#'))
            continue;
        PrometheusSample sample;
        const auto name = metricName.match(line);
        if (!name.hasMatch())
            return {};
        sample.name = name.captured(0);
        qsizetype at = name.capturedLength();
        if (at < line.size() && line.at(at) == u'{') {
            ++at;
            while (at < line.size() && line.at(at) != u'}') {
                const auto label = labelName.match(line.mid(at));
                if (!label.hasMatch())
                    return {};
                at += label.capturedLength();
                if (line.mid(at, 2) != QLatin1String("=\""))
                    return {};
                at += 2;
                QString value;
                for (;;) {
                    // The line ended before the closing quote.
                    if (at >= line.size())
                        return {};
                    const QChar c = line.at(at++);
                    if (c == u'"')
                        break;
                    if (c != u'\\') {
                        value += c;
                        continue;
                    }
                    if (at >= line.size())
                        return {};
                    const QChar e = line.at(at++);
                    if (e == u'\\')
                        value += u'\\';
                    else if (e == u'"')
                        value += u'"';
                    else if (e == u'n')
                        value += u'\n';
                    else
                        return {};
                }
                if (sample.labels.contains(label.captured(0)))
                    return {};
                sample.labels.insert(label.captured(0), value);
                if (at < line.size() && line.at(at) == u',')
                    ++at;
            }
            if (at >= line.size())
                return {};
            ++at; // '}'
        }
        if (at >= line.size() || line.at(at) != u' ')
            return {};
        // Splitting keeps empty parts, so two spaces before the value make the first part empty,
        // and the number check then refuses it.
        const QStringList rest = line.mid(at + 1).split(u' ');
        if (rest.isEmpty() || rest.size() > 2)
            return {};
        bool number = false;
        sample.value = rest.first().toDouble(&number);
        if (!number)
            return {};
        if (!types.contains(sample.name))
            return {};
        sample.type = types.value(sample.name);
        // The map sorts labels by name, so {a="1",b="2"} and {b="2",a="1"} give the same key and
        // count as one sample twice. The value is left out of the key, so a different value does
        // not make a repeat acceptable. The separator keeps label a with value bc apart from label
        // ab with value c.
        QString key = sample.name;
        for (auto it = sample.labels.cbegin(); it != sample.labels.cend(); ++it)
            key += u'\x1f' + it.key() + u'\x1f' + it.value();
        if (seen.contains(key))
            return {};
        seen.insert(key);
        samples << sample;
    }
    *ok = true;
    return samples;
}

} // namespace scoutrel::test
