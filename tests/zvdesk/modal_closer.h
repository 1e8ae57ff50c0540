#pragma once
// Answers the modal dialogs a window opens while a test drives it: records
// each message box's title and text and presses the chosen button; file and
// colour dialogs are cancelled.
#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

class ModalCloser {
public:
    explicit ModalCloser(QMessageBox::StandardButton answer = QMessageBox::Ok) : m_answer(answer)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(10);
    }

    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    QStringList texts;
    QStringList titles;
    QList<Qt::WindowFlags> flags;
    int dialogs = 0;

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            titles << box->windowTitle();
            texts << box->text();
            flags << box->windowFlags();
            QAbstractButton* b = box->button(m_answer);
            if (!b && !box->buttons().isEmpty())
                b = box->buttons().first();
            if (b)
                b->click();
            else
                box->reject();
        } else if (auto* d = qobject_cast<QDialog*>(w)) {
            ++dialogs;
            d->reject();
        }
    }

    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};
