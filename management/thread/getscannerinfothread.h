#pragma once
// Save worker of one capture: runs the SDK's blocking capture on a thread of
// its own, converts to PDF when asked, and reports the files written.
#include <QObject>
#include <QString>
#include <QStringList>

class GetScannerInfoThread : public QObject {
    Q_OBJECT
public:
    // Why a capture did not give the files asked for.
    enum Failure { NoFailure = 0, CaptureFailed = 1, ConvertFailed = 2, JoinFailed = 3 };

    GetScannerInfoThread(QString _filePath, QString _FilePDFPath, int _nFormatType, int _devIndex, int _IsSupportBook,
                         int _bookType, QObject* parent = nullptr);
    ~GetScannerInfoThread() override;

    // Private folder for intermediate files (the JPEG behind a PDF).
    void setWorkDir(const QString& dir) { m_workDir = dir; }
    // True: a file that exists is never replaced, a free "-k" name is taken.
    void setKeepExisting(bool keep) { m_keepExisting = keep; }
    // Back side of an identity card: after the capture, join front and back
    // (mode 1 side by side, 2 one above the other) into target.
    void setIdCardJoin(const QString& front, const QString& target, int mode);

    QString filePath;
    QString FilePDFPath;
    int nFormatType;
    int nDevIndex;
    int nIsBook;
    int bookType;
    volatile bool isStop = false;

signals:
    // Failure (if any) comes first, then the files written, ";"-separated.
    void signalCaptureFailed(int failure);
    void signalOver(QString paths);

public slots:
    void slotSaveImg();

private:
    bool captureFile(const QString& target, QStringList& written);
    bool capturePdf(QStringList& written);
    bool replaceOnRequest(QStringList& written);
    bool captureBook(QStringList& written);
    bool joinIdCard(const QString& back, QStringList& written);
    // Converts one JPEG into a one-page PDF in folder; the JPEG is removed
    // only once the PDF exists, else it is kept in folder.
    bool toPdf(const QString& jpg, const QString& folder, QStringList& written);
    QString finalName(const QString& path) const;
    QString scratchPath(const QString& name) const;

    QString m_workDir;
    bool m_keepExisting = true;
    QString m_idFront, m_idTarget;
    int m_idMode = 0;
    int m_failure = NoFailure;
};
