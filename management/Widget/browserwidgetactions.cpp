// The browser's file actions on its selection and its batch jobs.
#include "browserwidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QUrl>

#include "browserjobs.h"
#include "browserwatcher.h"

// ---- actions ---------------------------------------------------------------

void GImageWidget::slotDoubleClicked(const QModelIndex& index)
{
    // The signal names the clicked row, while slotMenuOpenFile() goes by the selection and not by
    // index.
    emit signalItemDoubleClicked(getFullPath(index));
    slotMenuOpenFile();
}

void GImageWidget::slotContextMenu(QPoint pos)
{
    // The menu is reached through getMenu(); nothing is shown here.
    const QModelIndex idx = currentView()->indexAt(pos);
    if (idx.isValid())
        qDebug() << "context menu on" << getFullPath(idx);
}

void GImageWidget::slotMenuOpenFile()
{
    const QStringList paths = selectedFiles();
    if (paths.isEmpty()) {
        qDebug() << "NULL....";
        return;
    }
    for (const QString& p : paths)
        QDesktopServices::openUrl(QUrl::fromLocalFile(p));
}

void GImageWidget::slotMenuOpenFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_filepath + QLatin1Char('/')));
}

void GImageWidget::slotMenuEmailFile()
{
    if (selectedFiles().isEmpty()) {
        qDebug() << "NULL....";
        return;
    }
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:?subject=文件发送&body=扫描软件")));
}

// Each character is tested by itself: the forbidden signs, then the control characters below 0x20
// and 0x7f. An empty name passes, because no character fails, so slotMenuRenameFile() deals with
// an empty text before it asks here.
bool GImageWidget::isValidFileName(const QString& newName)
{
    static const QString kForbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : newName)
        if (kForbidden.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

// Files are renamed one after another, and each new name is tested against the folder as the
// earlier renames left it. With newName "x", a.jpg, b.jpg and c.pdf become x.jpg, x_1.jpg and
// x.pdf: the number starts again for each file and the extension is part of the comparison. A
// failed file is noted and the others go on.
QStringList GImageWidget::renameFiles(const QStringList& paths, const QString& newName)
{
    QStringList failed;
    for (const QString& path : paths) {
        const QFileInfo fi(path);
        // The extension is the file's real one: the text after its last dot.
        const QString ext = fi.isDir() ? QString() : fi.suffix();
        const QString dir = fi.absolutePath() + QLatin1Char('/');
        auto target = [&](const QString& base) { return dir + base + (ext.isEmpty() ? QString() : "." + ext); };
        QString to = target(newName);
        // exists() follows a link and is false when its target is gone, so isSymLink() is asked
        // too; otherwise a broken link's name would pass as free.
        for (int n = 1; QFileInfo::exists(to) || QFileInfo(to).isSymLink(); ++n)
            to = target(newName + QLatin1Char('_') + QString::number(n));
        if (!QFile::rename(path, to)) {
            qWarning("rename %s to %s failed", qUtf8Printable(path), qUtf8Printable(to));
            failed << path;
        }
    }
    if (!failed.isEmpty())
        emit signalRenameFailed(failed);
    return failed;
}

void GImageWidget::slotMenuRenameFile()
{
    const QStringList paths = selectedFiles();
    if (paths.isEmpty()) {
        qDebug() << "NULL....";
        return;
    }
    // The dialog lives on the stack and exec() returns only when it is closed, so the click
    // handler below may hold the local variables by reference.
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("renameDialog"));
    dlg.setWindowTitle(QStringLiteral("重命名"));
    dlg.resize(290, 100);
    auto* label = new QLabel(QStringLiteral("输入新名字:"), &dlg);
    label->setGeometry(0, 20, 100, 30);
    auto* edit = new QLineEdit(&dlg);
    edit->setGeometry(100, 20, 180, 30);
    // The old name is only a hint behind the empty field, cut at the first dot: "a.b.jpg" shows
    // "a". Confirming without typing leaves the text empty, which closes the dialog and renames
    // nothing.
    if (paths.size() == 1)
        edit->setPlaceholderText(QFileInfo(paths.first()).fileName().section(QLatin1Char('.'), 0, 0));
    auto* ok = new QPushButton(QStringLiteral("确定"), &dlg);
    ok->setGeometry(160, 60, 60, 30);
    auto* cancel = new QPushButton(QStringLiteral("取消"), &dlg);
    cancel->setGeometry(220, 60, 60, 30);
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    connect(ok, &QPushButton::clicked, &dlg, [&] {
        const QString name = edit->text();
        if (name.isEmpty()) {
            dlg.accept();
            return;
        }
        if (!isValidFileName(name)) {
            QMessageBox::information(&dlg, QStringLiteral("提示"),
                                     QStringLiteral("文件名中不能包含以下字符：\\ / : * ? \" < > |"));
            dlg.reject();
            return;
        }
        const QStringList failed = renameFiles(paths, name);
        dlg.accept();
        // The dialog has been accepted by now, so the message belongs to the browser and not to
        // dlg.
        if (!failed.isEmpty())
            QMessageBox::information(this, QStringLiteral("提示"),
                                     QStringLiteral("重命名失败：\n") + failed.join(QLatin1Char('\n')));
    });
    dlg.exec();
}

QStringList GImageWidget::deleteFiles(const QStringList& paths, QStringList* missing)
{
    QStringList failed;
    for (const QString& path : paths) {
        // A broken link counts as present, since exists() looks at its target, and the link itself
        // is then removed. For a path with nothing behind it the row stays, and the caller learns
        // of it only through missing.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            if (missing)
                *missing << path;
            continue;
        }
        if (!QFile::remove(path)) {
            qWarning("delete %s failed", qUtf8Printable(path));
            failed << path;
            continue;
        }
        // The row goes only once its file is gone.
        const int row = sourceRowOfPath(path);
        // The row is looked up anew for each path, because removing one row shifts those below it.
        // A negative row means the model does not list the file.
        if (row >= 0)
            m_PicItemModel->removeRow(row);
    }
    if (!failed.isEmpty())
        emit signalDeleteFailed(failed);
    return failed;
}

bool GImageWidget::confirmDelete()
{
    const int answer = QMessageBox::warning(this, tr("Warning"),
                                            tr("Are you sure you want to delete the file(s) permanently?"),
                                            tr("Delete"), tr("Cancel"));
    // This form of warning() returns the index of the pressed button in the order of the texts: 0
    // is Delete, 1 is Cancel.
    return answer == 0;
}

void GImageWidget::slotMenuDelFile()
{
    // The paths are taken before the question, so the files deleted are those selected when it was
    // asked, even if the selection changes while the box is open.
    const QStringList paths = selectedFiles();
    if (paths.isEmpty())
        return;
    if (!confirmDelete())
        return;
    const QStringList failed = deleteFiles(paths);
    if (!failed.isEmpty())
        QMessageBox::warning(this, tr("Warning"),
                             tr("The file(s) could not be deleted:") + QLatin1Char('\n') + failed.join(QLatin1Char('\n')));
}

// ---- jobs ------------------------------------------------------------------

void GImageWidget::startJob(QObject* worker, QThread* thread, const QStringList& claimed)
{
    // The caller connects the thread's started signal to the worker before this, since the thread
    // starts at the end. The worker must have no parent, or it could not be moved. The claimed
    // paths travel as a property of the thread, where finishJob() finds them to release them.
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    m_jobThreads << thread;
    thread->setProperty("claimed", claimed);
    thread->start(QThread::InheritPriority);
}

namespace {

// Ends a job whose worker reported its end: frees its files and its thread.
void finishJob(QList<QThread*>& threads, QThread* thread)
{
    // Only a thread still in the list is ended, so a second report for the same job does nothing.
    // wait() must come before delete, as a QThread may not be destroyed while it runs.
    if (!threads.removeOne(thread))
        return;
    BatchFileClaims::release(thread->property("claimed").toStringList());
    thread->quit();
    thread->wait();
    delete thread;
}

}  // namespace

bool GImageWidget::rotateFiles(const QStringList& paths, int rotation)
{
    if (!BatchFileClaims::tryClaim(paths))
        return false;
    auto* worker = new CMaskThread(paths, rotation);
    auto* thread = new QThread;
    connect(thread, &QThread::started, worker, &CMaskThread::startMerge);
    connect(worker, &CMaskThread::RefreshSigleItem_CMaskThread, this, &GImageWidget::RefreshSigleItem);
    connect(worker, &CMaskThread::signalRotateFailed, this, &GImageWidget::signalRotateFailed);
    // With this as context the handler runs in the browser's thread; run in the worker's thread,
    // finishJob() would wait for the thread it is running in. The job is ended before the signal
    // goes out, so receivers find its files released and isJobRunning() up to date.
    connect(worker, &CMaskThread::signalOver, this, [this, thread](QStringList missing) {
        finishJob(m_jobThreads, thread);
        emit signalRotateOver(missing);
    });
    startJob(worker, thread, paths);
    return true;
}

bool GImageWidget::mergeFiles(const QStringList& paths, const QString& name, const QStringList& nullFileList,
                              bool isCover)
{
    if (!BatchFileClaims::tryClaim(paths))
        return false;
    auto* worker = new MergePDFThread(paths, name, nullFileList, isCover);
    auto* thread = new QThread;
    connect(thread, &QThread::started, worker, &MergePDFThread::startMerge);
    connect(worker, &MergePDFThread::signalMergeFailed, this, &GImageWidget::signalMergeFailed);
    connect(worker, &MergePDFThread::signalOver, this, [this, thread](QString out, QStringList list) {
        finishJob(m_jobThreads, thread);
        emit signalMergeOver(out, list);
    });
    startJob(worker, thread, paths);
    return true;
}

bool GImageWidget::mergeSelected(bool isCover)
{
    const QStringList paths = selectedFiles();
    // The first selected path serves as the name; with nothing selected, value(0) gives an empty
    // one instead of failing.
    return mergeFiles(paths, paths.value(0), QStringList(), isCover);
}
