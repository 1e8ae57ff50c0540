#pragma once
// Pieces of the browser family that nothing constructs yet: a PDF page
// viewer with its page source, an OCR worker and a picture loader.
#include <QImage>
#include <QMap>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <atomic>

#include "ctoolhelper.h"

// Page source of the viewer. This one reads nothing: no pages, an invalid
// page size and null pictures.
class PdfUtils {
public:
    explicit PdfUtils(QString path = QString());
    virtual ~PdfUtils() = default;

    virtual void getPdfInfo() {}
    virtual int getNumPages() const { return numPages; }
    virtual QSize getPageSize() const { return pageSize; }
    virtual QImage getPdfImage(int page, int width, int height);

protected:
    QString filePath;
    int numPages = 0;
    QSize pageSize;
};

class MyPdfCanvas : public QWidget {
    Q_OBJECT
public:
    explicit MyPdfCanvas(QWidget* parent = nullptr);
    ~MyPdfCanvas() override;

    bool setPath(QString path);
    bool getPdfImage(int page);
    bool setPage(int page);
    bool showClipImage(int page, int x, int y, int w, int h);
    void cancelClip();
    int getNumPages() const { return numPages; }
    float getScaledRatio() const;
    void setMaxCachedNum(int n) { maxCachedNum = n; }
    void reachTop();
    void reachBottom();

    // State, for the owner and for tests.
    int page() const { return currentPage; }
    int offsetY() const { return imageY; }
    int minOffsetY() const { return imageMinY; }
    bool clipped() const { return isClip; }
    const QImage& shownImage() const { return image; }

signals:
    void pageChanged(int page);
    void needLocateSignArea();

protected:
    // The page source for a document; a real renderer plugs in here.
    virtual PdfUtils* createPdfUtils(const QString& path);

    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QSize pdfActualSize;
    PdfUtils* pdfUtils = nullptr;
    QString pdfPath;
    int maxCachedNum = 0;
    QMap<int, QImage> cachedImageMap;
    int currentPage = 0;
    int numPages = 0;
    bool isMouseDown = false;
    int lastMouseY = 0;
    QImage image;
    int imageX = 0;
    int imageY = 0;
    int imageMinY = 0;
    bool isClip = false;
};

class OCRThread : public QObject {
    Q_OBJECT
public:
    OCRThread(int type, int IsCombine, QStringList list, QObject* parent = nullptr);

    int type() const { return m_nType; }
    int isCombine() const { return m_bIscombine; }
    QStringList selectList() const { return m_selectList; }
    const char* fileName() const { return m_fileName; }

public slots:
    void slotStartOCRThread() {}

signals:
    void signalOCRThreadOver(int);

private:
    int m_nType;
    int m_bIscombine;
    char m_fileName[256] = {};
    QStringList m_selectList;
};

class LoadImageThread : public QObject {
    Q_OBJECT
public:
    LoadImageThread(QStringList nameList, QStringList pathList, QObject* parent = nullptr);

    // Stops the loading before its next picture; safe from any thread.
    void requestStop() { m_bIsChanged = true; }

public slots:
    void slotStartLoad();

signals:
    // The picture of entry index (oriented as the file says).
    void signalSinglePic(int index, QString name, const QImage& picture);
    void signalOver();

private:
    QStringList m_picNameList;
    QStringList m_picPathList;
    CToolHelper m_toolhelper;
    std::atomic<bool> m_bIsChanged{false};
};
