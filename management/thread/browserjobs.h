#pragma once
// Batch jobs on the browser's pictures: joining them into one PDF and
// turning them by a quarter turn. Each worker is moved to its own QThread
// and runs once, from the thread's started().
#include <QObject>
#include <QStringList>

// Number of the next "(n)" suffix of a merged file; shared by every merge in
// the life of the process.
extern int g_nMergeIndex;

// Files that a running job works on. A job claims all its files or none, so
// a second job on the same files cannot start while the first runs.
class BatchFileClaims {
public:
    static bool tryClaim(const QStringList& paths);
    static void release(const QStringList& paths);
    static bool isClaimed(const QString& path);
};

class MergePDFThread : public QObject {
    Q_OBJECT
public:
    MergePDFThread(QStringList list, QString name, QStringList filelist, bool IsCover,
                   QObject* parent = nullptr);

    // The PDF file written for fileList (a.jpg gives a.pdf; "(n)" before the
    // suffix when the name is taken). Advances g_nMergeIndex per collision.
    static QString outputPath(const QString& firstPicture, QString* reportedName = nullptr,
                              const QString& name = QString());

public slots:
    void startMerge();

signals:
    // Once at the end: the name written and the files left out.
    void signalOver(QString name, QStringList list);
    // Before signalOver when the PDF library failed: its result code.
    void signalMergeFailed(QString name, int result);
    void signalSingleFileMergeOver(QString, int);

private:
    QStringList fileList;
    bool IsCoverName;
    QString filename;
    QStringList nullFileList;
};

class CMaskThread : public QObject {
    Q_OBJECT
public:
    // rotation 0: a quarter turn clockwise, otherwise anticlockwise.
    CMaskThread(QStringList list, int rotation);

    // Pause after each file, in microseconds (one second unless set).
    void setPauseMicroseconds(unsigned long us) { m_pauseUs = us; }

    // Turns one picture in place through a temporary file; false when it
    // cannot be read or written, when the user may not write it, when it
    // declares more than browser::kMaxPicturePixels pixels, and when it
    // holds more than the picture written back: more than one page or
    // frame, an animated PNG, bytes after its picture, or a picture whose
    // reader does not tell where it ends (the file then keeps its old
    // content, with the reason in the log).
    static bool rotateFile(const QString& path, int rotation);

public slots:
    void startMerge();

signals:
    void RefreshSigleItem_CMaskThread(QString path);
    // Once at the end: the paths that did not exist.
    void signalOver(QStringList list);
    // Before signalOver: pictures that were not turned (rotateFile false).
    void signalRotateFailed(QStringList list);
    void signalSingleFileMergeOver(QString, int);

private:
    QStringList selectList;
    int rotation;
    unsigned long m_pauseUs = 1000000;
};
