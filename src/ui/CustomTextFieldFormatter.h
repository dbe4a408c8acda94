#pragma once

#include <QValidator>

#include <limits>

// The edit rule of the octet fields: a field holds at most maxLength characters that form one
// whole number (white space around it allowed, an optional sign). An edit that would break
// the rule is refused and the field keeps its text; a refusal for anything but length plays
// the alert sound. The range of an octet is not checked here, only at Apply.
// As a QValidator it rules on typing, pasting and dropping alike.
class CustomTextFieldFormatter : public QValidator {
    Q_OBJECT

public:
    explicit CustomTextFieldFormatter(QObject *parent = nullptr);

    void setMaximumLength(int maxLength);
    int maximumLength() const { return maxLength; }

    // Rules on the text a field would hold after an edit; plays the sound where the rule says.
    bool isPartialStringValid(const QString &partialString) const;

    // The rule without the sound.
    static bool holdsOneInteger(const QString &text);

    State validate(QString &input, int &pos) const override;

private:
    int maxLength = std::numeric_limits<int>::max();
};
