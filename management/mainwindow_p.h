#pragma once
// State the capture window's source files share: the process-wide frame, the
// window the static callbacks reach, the choice texts and small helpers.
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPoint>
#include <QString>
#include <atomic>

class MainWindow;

namespace capwin {
// Process-wide state of the capture window (one is current at a time).
inline QMutex m_imageMutex;
inline QImage* g_Camimage = nullptr;
inline QMutex MutexCamDataBuffLock;
// The window the static callbacks reach; guarded by g_selfMutex.
inline QMutex g_selfMutex;
inline MainWindow* g_Camself = nullptr;
inline long g_count = 1;
inline QPoint g_StaticStart, g_StaticMove;
inline int g_CurrentTimerNumber = 0;
inline int g_TimerMaxNumber = 0;
inline int g_idCardNumber = 0;
inline long ISupportLight = 0;
inline QDateTime closeStartTime;
inline std::atomic<bool> Bool_UsbKeyEvent{true};
inline std::atomic<bool> AI_return{false};
inline std::atomic<bool> AI_RE{false};
// Cameras whose SDK state may still hold the paging halves as crop
// rectangles: a later manual crop then ends its list with an empty one.
inline QList<long> g_pagingCameras;

inline const QString kNoCrop = QStringLiteral("不裁切");
inline const QString kSingleCrop = QStringLiteral("单图裁切");
inline const QString kMultiCrop = QStringLiteral("多图裁切");
inline const QString kBookCrop = QStringLiteral("拍书");
inline const QString kManualCrop = QStringLiteral("手动裁切");
inline const QString kPagingCrop = QStringLiteral("分页裁切");
inline const QString kManualMode = QStringLiteral("手动");
inline const QString kAutoMode = QStringLiteral("自动");
inline const QString kNone = QStringLiteral("无");
inline const QString kFinger = QStringLiteral("去除手指");
inline const QString kHole = QStringLiteral("去除装订孔");
// Save folders of this length or longer are refused.
inline constexpr int kMaxFolderLength = 71;
// Where captures go instead, when the user agrees: a folder of the user's
// own that grants others nothing (zvfiles::ownFolderPath).
inline const QString kFallbackFolderName = QStringLiteral("captures");

inline QString rgb(const QColor& c) { return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue()); }

// Appends p, dropping the first element when the list then holds more than g_count.
inline void pushCapped(QList<QPoint>& list, const QPoint& p)
{
    list.append(p);
    while (list.size() > g_count)
        list.removeFirst();
}
// Drops the first element when the list is full, then appends p.
inline void replaceCapped(QList<QPoint>& list, const QPoint& p)
{
    if (list.size() >= g_count && !list.isEmpty())
        list.removeFirst();
    list.append(p);
}
}  // namespace capwin
