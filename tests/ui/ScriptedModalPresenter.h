#pragma once

#include "ui/ModalPresenter.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <QtTest>

#include <deque>
#include <functional>

// A presenter that answers every alert at once and every dialog by script, and records what
// it was shown, so that window tests run without anyone at the keyboard.
namespace scoutrel::test {

struct Shown {
    QString kind;    // "warning", or the dialog's class name
    QString message; // the warning's text, or the dialog's lbMessage1 text
    QString button;  // the warning's one button
    QWidget *window = nullptr;
    QDialog *dialog = nullptr; // the dialog shown; valid only while it is open
};

class ScriptedModalPresenter : public ModalPresenter {
public:
    using Answer = std::function<int(QDialog *)>;

    void showWarning(QWidget *window, const QString &message, const QString &buttonTitle) override
    {
        shown.push_back({QStringLiteral("warning"), message, buttonTitle, window});
        if (whenShown)
            whenShown(shown.back());
    }

    int runModal(QDialog *dialog) override
    {
        const QLabel *line = dialog->findChild<QLabel *>(QStringLiteral("lbMessage1"));
        shown.push_back({QString::fromLatin1(dialog->metaObject()->className()),
                         line ? line->text() : QString(), QString(), dialog->parentWidget(),
                         dialog});
        if (whenShown)
            whenShown(shown.back());
        dialog->show();
        Answer answer = answers.empty() ? cancel() : std::move(answers.front());
        if (!answers.empty())
            answers.pop_front();
        const int result = answer(dialog);
        dialog->hide();
        return result;
    }

    bool askQuestion(QWidget *window, const QString &message, const QString &goOn,
                     const QString &goBack) override
    {
        shown.push_back({QStringLiteral("question"), message, goOn + u'/' + goBack, window});
        const bool answer = !questionAnswers.empty() && questionAnswers.front();
        if (!questionAnswers.empty())
            questionAnswers.pop_front();
        return answer;
    }

    QString askSaveFile(QWidget *window, const QString &title, const QString &suggested,
                        const QString &filter) override
    {
        shown.push_back({QStringLiteral("saveFile"), title, suggested + u'|' + filter, window});
        const QString path = saveAnswers.empty() ? QString() : saveAnswers.front();
        if (!saveAnswers.empty())
            saveAnswers.pop_front();
        return path;
    }

    QString askOpenFile(QWidget *window, const QString &title, const QString &filter) override
    {
        shown.push_back({QStringLiteral("openFile"), title, filter, window});
        const QString path = openAnswers.empty() ? QString() : openAnswers.front();
        if (!openAnswers.empty())
            openAnswers.pop_front();
        return path;
    }

    // Types the two texts and presses OK; `meanwhile` runs while the dialog is still open.
    static Answer ok(const QString &user, const QString &password,
                     std::function<void()> meanwhile = {})
    {
        return [=](QDialog *dialog) {
            if (meanwhile)
                meanwhile();
            dialog->findChild<QLineEdit *>(QStringLiteral("edUserName"))->setText(user);
            dialog->findChild<QLineEdit *>(QStringLiteral("edPassword"))->setText(password);
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("lbOK")),
                              Qt::LeftButton);
            return dialog->result();
        };
    }
    static Answer cancel()
    {
        return [](QDialog *dialog) {
            if (auto *button = dialog->findChild<QPushButton *>(QStringLiteral("lbCancel")))
                QTest::mouseClick(button, Qt::LeftButton);
            else
                dialog->close();
            return dialog->result();
        };
    }

    QStringList kinds() const
    {
        QStringList out;
        for (const Shown &s : shown)
            out << s.kind;
        return out;
    }
    int count(const QString &kind) const { return int(kinds().count(kind)); }

    std::deque<Answer> answers;
    std::deque<bool> questionAnswers;             // true: go on; when they run out, go back
    std::deque<QString> saveAnswers;              // files chosen; when they run out, Cancel
    std::deque<QString> openAnswers;              // files chosen to read; when they run out, Cancel
    std::function<void(const Shown &)> whenShown; // runs as each alert or dialog opens
    QList<Shown> shown;
};

} // namespace scoutrel::test
