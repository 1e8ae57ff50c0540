#pragma once
// Thumbnail loader of the capture window's strip.
#include <QMutex>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

struct PicItemData1 {
    QString picPath;
    QString picName;
};

// Loads thumbnails of the queued paths, one after the other, and hands them
// to the GUI thread through SignalSetPic.
class PicThread1 : public QThread {
    Q_OBJECT
public:
    PicThread1();
    ~PicThread1() override;

    // True asks run() to end (it wakes the thread when it waits).
    void setClose(bool close);
    // Called from the GUI thread.
    void SlotAddPic(QString path);

    static constexpr int kThumbSize = 30;

signals:
    void SignalSetPic(QPixmap pix, QString picPath, QString picName);

protected:
    void run() override;

private:
    int mstart = -1;
    int mend = -1;
    QStringList mpathList;
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_state = false;
};
