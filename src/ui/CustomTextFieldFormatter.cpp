#include "ui/CustomTextFieldFormatter.h"

#include "ui/AlertSound.h"

CustomTextFieldFormatter::CustomTextFieldFormatter(QObject *parent) : QValidator(parent) {}

void CustomTextFieldFormatter::setMaximumLength(int length)
{
    maxLength = length;
}

bool CustomTextFieldFormatter::holdsOneInteger(const QString &text)
{
    // White space, an optional sign, at least one decimal digit, then only white space.
    // Digits are ASCII only: the octet is later read as a plain decimal number.
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text.at(i).isSpace())
        ++i;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    const qsizetype digitsStart = i;
    while (i < n && text.at(i) >= u'0' && text.at(i) <= u'9')
        ++i;
    if (i == digitsStart)
        return false;
    while (i < n && text.at(i).isSpace())
        ++i;
    return i == n;
}

bool CustomTextFieldFormatter::isPartialStringValid(const QString &partialString) const
{
    if (partialString.size() > maxLength)
        return false; // too long: refused without a sound
    if (partialString.isEmpty())
        return true;
    if (holdsOneInteger(partialString))
        return true;
    scoutrel::AlertSound::play();
    return false;
}

QValidator::State CustomTextFieldFormatter::validate(QString &input, int &pos) const
{
    (void)pos;
    return isPartialStringValid(input) ? Acceptable : Invalid;
}
