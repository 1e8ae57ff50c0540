#pragma once
// Drives the modal dialogs of the browser: records message boxes and clicks
// the button with the chosen text; fills the rename dialog's line edit.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

class BrowserModalDriver {
public:
    BrowserModalDriver()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_busy.setSingleShot(true);
        m_timer.start(10);
    }
    QString boxButton = "Delete";     // clicked in message boxes
    QString renameText;               // typed into the rename dialog
    QString renameButton = "确定";
    QStringList boxTexts;
    QStringList boxTitles;
    QStringList placeholders;

private:
    static QAbstractButton* buttonWithText(QWidget* w, const QString& text)
    {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->text().remove('&') == text)
                return b;
        return nullptr;
    }
    // Clicked from the event loop, so that a dialog the click opens is
    // answered by the next poll (timers do not fire inside their own slot).
    static void later(QAbstractButton* b)
    {
        QTimer::singleShot(0, b, [b] { b->click(); });
    }
    void poll()
    {
        if (m_busy.isActive())
            return;
        m_busy.start(30);
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxTexts << box->text();
            boxTitles << box->windowTitle();
            QAbstractButton* b = buttonWithText(box, boxButton);
            if (!b && !box->buttons().isEmpty())
                b = box->buttons().first();
            if (b)
                later(b);
            return;
        }
        if (auto* d = qobject_cast<QDialog*>(w)) {
            auto* edit = d->findChild<QLineEdit*>();
            if (edit) {
                placeholders << edit->placeholderText();
                edit->setText(renameText);
            }
            if (QAbstractButton* b = buttonWithText(d, renameButton))
                later(b);
            else
                d->reject();
        }
    }
    QTimer m_timer;
    QTimer m_busy; // one answer per dialog
};
