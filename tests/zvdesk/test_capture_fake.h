/*
 * Tests preset results in one shared State, and the entries of table() read them: an entry logs
 * its call as text, then returns a preset or 0, fills output arguments, or writes pictures. A
 * still capture also stops at the Gate, which a test closes with CaptureHold. The state lives as
 * long as the process, so reset() is needed between tests that must not see each other's calls.
 * The log and the gate have separate locks, so calls can still be logged and read while a capture
 * is held.
 */
#pragma once
// A recording stand-in for the capture SDK: every call of the capture window
// is logged with its arguments; captures write small pictures at the names
// the real SDK would use. PDF calls go to the real library unless a result
// is forced.
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWaitCondition>
#include <cerrno>
#include <cstring>

#include "ZvConvert.h"
#include "capturerules.h"
#include "capturesdk.h"

namespace fakesdk {

// Holds both what a test presets (results, regions, errors) and what the calls leave behind
// (calls, manual, autoCallback). The defaults describe an SDK where opening and capturing succeed
// with one picture.
struct State {
    QStringList calls;
    long openResult = 0;
    // Non-zero makes both capture functions return this value before any picture is written.
    long captureResult = 0;
    long lightSupport = 0;
    int regions = 1;          // pictures written per still capture
    int saveError = 0;        // non-zero: the SDK's reason (errno) for the pictures after the first not saved
    long convertResult = -1;  // -1: the real ConvertToPDF
    QVector<int> manual;      // last manual crop array
    // Kept from camStartAutoCapture so that a test can fire it; nothing in this header calls it.
    callBackAutoCapture autoCallback = nullptr;
    long resolutionCount = 0;
};

// A static inside an inline function is one object for the whole program, however many sources
// include this header.
inline QMutex& mutex()
{
    static QMutex m;
    return m;
}
inline State& state()
{
    static State s;
    return s;
}
// Forced results, logged calls and the stored callback all go back to their defaults together.
inline void reset() { state() = State(); }
inline void log(const QString& call)
{
    // The mutex is not recursive, so a caller must not already hold it when logging.
    QMutexLocker lock(&mutex());
    state().calls << call;
}
inline QStringList calls()
{
    QMutexLocker lock(&mutex());
    // The copy is made under the lock, so a test can walk it while other threads go on logging.
    return state().calls;
}
// The calls whose text starts with one of the prefixes, in order.
inline QStringList callsOf(const QStringList& prefixes)
{
    QStringList out;
    // A call that matches two of the prefixes is listed twice, so prefixes should not overlap.
    for (const QString& c : calls())
        for (const QString& p : prefixes)
            if (c.startsWith(p))
                out << c;
    return out;
}

// A red picture on white, as a capture of the page.
inline bool writePicture(const QString& path, int w = 80, int h = 60)
{
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(Qt::white);
    // At the default 80x60 the red block covers x 20 to 39 and y 15 to 29.
    for (int y = h / 4; y < h / 2; ++y)
        for (int x = w / 4; x < w / 2; ++x)
            img.setPixelColor(x, y, Qt::red);
    // The file format follows from the suffix of the path; false means the picture could not be
    // written.
    return img.save(path);
}

// While a CaptureHold lives, a still capture waits inside the SDK call, so a
// test can look at the window in the middle of a capture.
struct Gate {
    QMutex mutex;
    QWaitCondition changed;
    bool held = false;
    bool inside = false;
};
inline Gate& gate()
{
    static Gate g;
    return g;
}
inline void passGate()
{
    // Announces the arrival first, which wakes waitUntilInside, and then sleeps until held is
    // cleared. The loop checks held again after each wake, because the same condition also signals
    // arrivals. With no hold in place it passes straight through.
    Gate& g = gate();
    QMutexLocker lock(&g.mutex);
    g.inside = true;
    g.changed.wakeAll();
    while (g.held)
        g.changed.wait(&g.mutex);
    g.inside = false;
}
// The hold is a single flag, not a count, so letting go of one hold opens the gate for all. Create
// it before the capture is triggered, or the capture may already have passed.
class CaptureHold {
public:
    CaptureHold()
    {
        QMutexLocker lock(&gate().mutex);
        gate().held = true;
    }
    ~CaptureHold() { letGo(); }
    CaptureHold(const CaptureHold&) = delete;
    CaptureHold& operator=(const CaptureHold&) = delete;
    // Whether a capture reached the SDK call within ms milliseconds.
    bool waitUntilInside(unsigned long ms)
    {
        Gate& g = gate();
        QMutexLocker lock(&g.mutex);
        // One deadline covers the whole wait, so repeated wakes do not extend it.
        QDeadlineTimer deadline(static_cast<qint64>(ms));
        while (!g.inside)
            if (!g.changed.wait(&g.mutex, deadline))
                return g.inside;
        return true;
    }
    // Can be called early to let the capture finish; the destructor then repeats it without
    // effect.
    void letGo()
    {
        QMutexLocker lock(&gate().mutex);
        gate().held = false;
        gate().changed.wakeAll();
    }
};

// filePath is both input and output: it brings the wanted name and takes back the written names
// joined by semicolons. The caller's buffer must have room for all of them plus the final null.
inline long captureImageFile(long dev, char* filePath)
{
    // Logged before the gate, so the call is already visible while the capture is held.
    log(QStringLiteral("camCaptureImageFile(%1,%2)").arg(dev).arg(QString::fromUtf8(filePath)));
    passGate();
    // A forced failure leaves the caller's buffer as it was and clears errno, so no old save error
    // is read as its reason.
    if (state().captureResult != 0) {
        errno = 0;
        return state().captureResult;
    }
    const QString path = QString::fromUtf8(filePath);
    QStringList written;
    if (state().regions <= 1) {
        // The name from freeName, not the requested one, is written and reported back.
        const QString name = zvcapture::freeName(path);
        // With one region a save error means no picture at all: the buffer becomes an empty
        // string, yet the call returns 0 and only errno tells.
        if (state().saveError == 0) {
            writePicture(name);
            written << name;
        }
    } else {
        // Numbered names of several regions: prefix_(number + n).
        const QString ext = QFileInfo(path).suffix();
        // For Doc_3.jpg the stem is Doc_3, the prefix Doc and the number 3, so two regions ask for
        // Doc_3.jpg and Doc_4.jpg. A stem without an underscore counts from 1.
        QString stem = path.left(path.size() - ext.size() - 1);
        const int under = stem.lastIndexOf(QLatin1Char('_'));
        const int number = under >= 0 ? stem.mid(under + 1).toInt() : 1;
        const QString prefix = under >= 0 ? stem.left(under) : stem;
        for (int n = 0; n < state().regions; ++n) {
            const QString name = zvcapture::freeName(QStringLiteral("%1_%2.%3").arg(prefix).arg(number + n).arg(ext));
            // The first region is saved even when an error is set, which gives a partly successful
            // capture.
            if (n > 0 && state().saveError != 0)
                break;
            writePicture(name);
            written << name;
        }
    }
    const QByteArray back = written.join(QLatin1Char(';')).toUtf8();
    // The extra byte copies the terminating null.
    std::memcpy(filePath, back.constData(), size_t(back.size()) + 1);
    // As the SDK: the reason of a picture not saved, else 0.
    errno = state().saveError;
    return 0;
}

// Mask 2 writes one double-width picture at p1, mask 3 only p1, and mask 4 only p2. Other masks
// write both, with mask 1 starting at p2. The names are used as given and not changed, and this
// call does not stop at the gate.
inline long captureBookEx(long dev, char* p1, char* p2, const int& mask)
{
    log(QStringLiteral("camCaptureBookEx(%1,%2,%3,%4)").arg(dev).arg(QString::fromUtf8(p1), QString::fromUtf8(p2)).arg(mask));
    errno = 0;
    if (state().captureResult != 0)
        return state().captureResult;
    const QString a = QString::fromUtf8(p1), b = QString::fromUtf8(p2);
    if (mask == 2) {
        writePicture(a, 160, 60);
    } else {
        if (mask != 4)
            writePicture(mask == 1 ? b : a);
        if (mask != 3)
            writePicture(mask == 1 ? a : b);
    }
    // Writing the pictures may itself set errno, so it is cleared again before reporting success.
    errno = 0;
    return 0;
}

// The entries are matched to CaptureSdk by position, so their order must follow its declaration.
inline const CaptureSdk& table()
{
    static const CaptureSdk t = {
        [](long dev, long sub, long& count) -> long {
            log(QStringLiteral("camGetResolutionCount(%1,%2)").arg(dev).arg(sub));
            count = state().resolutionCount;
            return 0;
        },
        [](long dev, long sub, long index, long& w, long& h) -> long {
            log(QStringLiteral("camGetResolution(%1,%2,%3)").arg(dev).arg(sub).arg(index));
            // Sizes grow with the index: 0 gives 640x480, 1 gives 1280x960. The index is not
            // checked against resolutionCount.
            w = 640 * (index + 1);
            h = 480 * (index + 1);
            return 0;
        },
        [](long dev, callBackPreviewImage) -> long {
            // The callback is dropped, so no preview frames come from this table.
            log(QStringLiteral("camRegCallBackPreviewImage(%1)").arg(dev));
            return 0;
        },
        [](long dev, long sub, long w, long h, long fps) -> long {
            log(QStringLiteral("camOpenDev(%1,%2,%3,%4,%5)").arg(dev).arg(sub).arg(w).arg(h).arg(fps));
            return state().openResult;
        },
        [](long dev) -> long {
            log(QStringLiteral("camCloseDev(%1)").arg(dev));
            return 0;
        },
        [](long dev, long& support) -> long {
            log(QStringLiteral("camLightSupport(%1)").arg(dev));
            support = state().lightSupport;
            return 0;
        },
        [](long dev, long light, long model) -> long {
            log(QStringLiteral("camSetLightCtrl(%1,%2,%3)").arg(dev).arg(light).arg(model));
            return 0;
        },
        [](long dev, long crop) -> long {
            log(QStringLiteral("camSetImageAutoCrop(%1,%2)").arg(dev).arg(crop));
            return 0;
        },
        [](long dev, int* pos, int n) -> long {
            QStringList v;
            QVector<int> a;
            for (int i = 0; i < n; ++i) {
                v << QString::number(pos[i]);
                a << pos[i];
            }
            // Kept as numbers too, so a test can compare coordinates without parsing the log text.
            state().manual = a;
            log(QStringLiteral("camSetImageManualCrop(%1,{%2},%3)").arg(dev).arg(v.join(',')).arg(n));
            return 0;
        },
        [](long dev, long mode) -> long {
            log(QStringLiteral("camSetImageRotateMode(%1,%2)").arg(dev).arg(mode));
            return 0;
        },
        [](long dev, long type) -> long {
            log(QStringLiteral("camSetImageAdjust(%1,%2)").arg(dev).arg(type));
            return 0;
        },
        [](long dev, long type) -> long {
            log(QStringLiteral("camSetImageFillBorder(%1,%2)").arg(dev).arg(type));
            return 0;
        },
        [](long dev, char* msg, long type, long size, char* font, bool italic, bool underline, bool weight,
           float angle, float transparent, long r, long g, long b, bool on) -> long {
            // The two halves join into one entry of fourteen arguments; each half numbers its
            // placeholders from %1.
            log(QStringLiteral("camSetImageWaterMark(%1,%2,%3,%4,%5,%6,%7,%8,%9,")
                    .arg(dev)
                    .arg(QString::fromUtf8(msg))
                    .arg(type)
                    .arg(size)
                    .arg(QString::fromUtf8(font))
                    .arg(italic)
                    .arg(underline)
                    .arg(weight)
                    .arg(double(angle)) +
                QStringLiteral("%1,%2,%3,%4,%5)").arg(double(transparent)).arg(r).arg(g).arg(b).arg(on));
            return 0;
        },
        [](long dev, long type) -> long {
            log(QStringLiteral("camSetImagePunchHold(%1,%2)").arg(dev).arg(type));
            return 0;
        },
        [](long dev, long param) -> long {
            log(QStringLiteral("camSetRemoveFinger(%1,%2)").arg(dev).arg(param));
            return 0;
        },
        captureImageFile,
        captureBookEx,
        [](long dev, long type, long param, callBackAutoCapture fun, bool detection) -> long {
            log(QStringLiteral("camStartAutoCapture(%1,%2,%3,%4)").arg(dev).arg(type).arg(param).arg(detection));
            // Taken only after log() has released the same mutex; locking earlier would deadlock.
            QMutexLocker lock(&mutex());
            state().autoCallback = fun;
            return 0;
        },
        [](long dev, long pause) -> long {
            log(QStringLiteral("camPauseAutoCapture(%1,%2)").arg(dev).arg(pause));
            return 0;
        },
        [](long type) -> long {
            log(QStringLiteral("ClearConvert(%1)").arg(type));
            return ::ClearConvert(type);
        },
        [](char* path) -> long {
            log(QStringLiteral("AddFileToPDFList(%1)").arg(QString::fromUtf8(path)));
            return ::AddFileToPDFList(path);
        },
        [](char* path, int quality) -> long {
            log(QStringLiteral("ConvertToPDF(%1,%2)").arg(QString::fromUtf8(path)).arg(quality));
            // A forced result returns before the real library is called, so no PDF is written.
            // Since -1 selects the real conversion, it cannot itself be forced.
            if (state().convertResult != -1)
                return state().convertResult;
            return ::ConvertToPDF(path, quality);
        },
    };
    return t;
}

}  // namespace fakesdk
