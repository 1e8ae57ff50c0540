/*
 * Drives the capture window against a fake camera SDK that records its calls, and checks what
 * starts a capture, what becomes of the picture, and how the window opens, resizes and closes. The
 * three suites share one fixture class, which owns the window, so a test gets a plain pointer to
 * it. A typical test opens the window, clears the recorded calls, acts, lets the event loop run
 * until the capture has been saved, and then compares the calls, the files and the strip. Captures
 * and camera callbacks run off the GUI thread, so results are waited for and not read at once. The
 * helpers at the top read thread times and states from /proc and deliver mouse clicks through the
 * platform window.
 */
#include <QMouseEvent>
#include <QWindow>
#include <QSignalSpy>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "camstripdelegate.h"
#include "camstripthread.h"
#include "imageset.h"
#include "modal_closer.h"
#include "poll_until.h"
#include "test_capture_fixture.h"
#include "titlebar.h"

namespace {

using CaptureTriggers = CaptureWindowTest;
using CaptureResults = CaptureWindowTest;
using CaptureLifecycle = CaptureWindowTest;

// A picture is taken by one of two SDK calls, one for single images and one for books. Counting
// both makes the number independent of the crop method.
int captures() { return fakesdk::callsOf({"camCaptureImageFile", "camCaptureBookEx"}).size(); }

// The folders in /proc/self/task of this process's threads of a name.
QStringList threadsNamed(const std::string& name)
{
    QStringList found;
    for (const QString& tid : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::string task = "/proc/self/task/" + tid.toStdString();
        std::string comm;
        // The kernel keeps at most 15 characters of a thread's name, so a longer name would never
        // match here. A thread that ends between the listing and this read leaves the text empty
        // and is passed over.
        std::getline(std::ifstream(task + "/comm"), comm);
        if (comm == name)
            found << QString::fromStdString(task);
    }
    return found;
}

// Time this process's threads of a name have run, from the scheduler's
// account; -1 without such a thread.
double threadRunSeconds(const std::string& name)
{
    // The total stays -1 until a first reading succeeds, which keeps "no such thread" apart from
    // "a thread that has not run yet".
    double total = -1;
    for (const QString& task : threadsNamed(name)) {
        long long ns = 0;
        // The first number in schedstat is the time spent on the processor, in nanoseconds.
        if (std::ifstream(task.toStdString() + "/schedstat") >> ns)
            total = (total < 0 ? 0 : total) + ns / 1e9;
    }
    return total;
}

// How often this process's threads of a name have left the processor, to
// wait or because they were preempted (each wake-up of a waiting thread
// ends in one); -1 without such a thread.
long long threadSwitches(const std::string& name)
{
    long long total = -1;
    for (const QString& task : threadsNamed(name)) {
        std::ifstream status(task.toStdString() + "/status");
        std::string line;
        while (std::getline(status, line)) {
            long long n = 0;
            // sscanf matches from the start of the line, so the first format doesn't also catch
            // the "nonvoluntary" line; each line is added once.
            if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %lld", &n) == 1 ||
                std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %lld", &n) == 1)
                total = (total < 0 ? 0 : total) + n;
        }
    }
    return total;
}

// Whether every thread of a name is asleep (state S: waiting on an event).
bool threadsAsleep(const std::string& name)
{
    const QStringList tasks = threadsNamed(name);
    for (const QString& task : tasks) {
        std::string stat;
        std::getline(std::ifstream(task.toStdString() + "/stat"), stat);
        // In "12 (a b) S 1" the last closing parenthesis is followed by a space and then the
        // state, hence the offset of 2. Splitting at spaces would go wrong with such a name.
        const size_t end = stat.rfind(')');  // the name, in parentheses, may hold spaces
        if (end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] != 'S')
            return false;
    }
    // Without a thread of that name the answer is no, so a caller that polls doesn't take a thread
    // not yet started for a sleeping one.
    return !tasks.isEmpty();
}

// Where a widget's centre lies in its top-level window.
QPoint centreIn(QWidget* top, QWidget* w) { return w->mapTo(top, w->rect().center()); }
// A click on the window as the platform delivers it: it reaches whichever
// widget lies at that point.
void clickAt(QWidget* top, QWidget* w)
{
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, centreIn(top, w));
}
// childAt returns null where no child takes the mouse; that counts as not inside.
bool inside(QWidget* w, QWidget* outer) { return w && (w == outer || outer->isAncestorOf(w)); }

// What the window hands back when it closes, in the order it does.
struct HandBack {
    // The connections last as long as the window, but the slots write into this record. So the
    // window must have sent its last hand-back before the record goes out of scope.
    explicit HandBack(MainWindow* w)
    {
        QObject::connect(w, &MainWindow::signalUpdateCameraParam, w, [this](CAMIMAGESET i, WATERPARAM, int n, int, int) {
            order << "param";
            info = i;
            number = n;
        });
        QObject::connect(w, &MainWindow::signalCameraopen, w, [this] { order << "open"; });
        // The visibility is noted at the moment of the signal: the window has to be hidden before
        // the main interface is asked to show itself, and a wrong order turns up as another word
        // in the list.
        QObject::connect(w, &MainWindow::signalShowADFUI, w,
                         [this, w](bool, QPoint, QStringList) { order << (w->isVisible() ? "show-while-visible" : "show"); });
    }
    QStringList order;
    CAMIMAGESET info{};
    int number = -1;
};

TEST_F(CaptureTriggers, ReturnCapturesKeypadEnterDoesNot)
{
    MainWindow* w = openDefault();
    QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    handlePosted();
    EXPECT_FALSE(saving());  // a capture started would be under way
    EXPECT_EQ(captures(), 0);
    QTest::keyClick(w, Qt::Key_Return);
    // Both conditions are needed: the strip gets its row by way of the loader, which may finish at
    // another moment than the saving.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saving() && w->listview->count() == 1; }, 10000));
    EXPECT_EQ(captures(), 1);
    EXPECT_EQ(files(), QStringList{"Img_1.jpg"});
}

TEST_F(CaptureTriggers, HeldReturnTakesOnePicture)
{
    MainWindow* w = openDefault();
    // The events are sent by hand because keyClick would add a release at once, and here the key
    // has to stay down while the picture is saved.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saving() && w->listview->count() == 1; }, 10000));
    // The key's repeats, after the picture is saved.
    for (int i = 0; i < 3; ++i) {
        // The last argument marks the event as an auto-repeat. No capture is running any more, so
        // only that mark can keep the repeats from taking further pictures.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(w, &repeat);
        handlePosted();
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    handlePosted();
    EXPECT_FALSE(saving());
    EXPECT_EQ(captures(), 1);
    EXPECT_EQ(files(), QStringList{"Img_1.jpg"});
}

TEST_F(CaptureTriggers, UsbKeyPressReachesTheGuiThreadQueued)
{
    MainWindow* w = openDefault();
    // The spy records in the thread that emits, so it has counted the press as soon as the key
    // thread is joined, although the window's own slot still waits in the GUI thread's queue.
    QSignalSpy pressed(w, &MainWindow::UsbKeyEvent);
    // Presses and a release on the key's own thread, while nothing is processed here.
    std::thread key([] {
        // 0 is a release and is ignored. The first 1 emits the signal and disarms the key, so the
        // second 1 finds it disarmed and is dropped: one signal from three calls.
        MainWindow::m_CallBackUsbKeyEvent(0);
        MainWindow::m_CallBackUsbKeyEvent(1);
        MainWindow::m_CallBackUsbKeyEvent(1);  // disarmed: ignored
    });
    key.join();
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_FALSE(MainWindow::usbKeyArmed());
    EXPECT_EQ(captures(), 0);  // nothing ran on the key thread
    // Only now does the event loop run and deliver the queued press. The key is armed again once
    // the thumbnail is in the strip, which is why the strip is part of the condition.
    ASSERT_TRUE(QTest::qWaitFor([&] { return captures() == 1 && !saving() && w->listview->count() == 1; }, 10000));
    EXPECT_TRUE(MainWindow::usbKeyArmed());
    // The first press after the thumbnail starts the next capture.
    std::thread again([] { MainWindow::m_CallBackUsbKeyEvent(1); });
    again.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return captures() == 2 && !saving(); }, 10000));
}

TEST_F(CaptureTriggers, KeyPressDuringACaptureIsIgnored)
{
    MainWindow* w = openDefault();
    {
        // The press reaches the window while the capture is in the SDK call.
        fakesdk::CaptureHold hold;
        w->onButtonCaptureClicked();  // by button: the key stays armed
        ASSERT_TRUE(hold.waitUntilInside(30000));
        MainWindow::m_CallBackUsbKeyEvent(1);
        handlePosted();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saving() && w->listview->count() == 1; }, 30000));
    handlePosted();
    EXPECT_FALSE(saving());
    EXPECT_EQ(captures(), 1);
    // The press that was ignored must not leave the key disarmed, or the key would be dead from
    // then on.
    EXPECT_TRUE(MainWindow::usbKeyArmed());
}

TEST_F(CaptureTriggers, KeyNeverReachesAClosingWindow)
{
    MainWindow* w = openDefault();
    QSignalSpy pressed(w, &MainWindow::UsbKeyEvent);
    // Closing cuts the key off at once, while the window object still exists; the press from the
    // other thread must not even emit the signal.
    w->onButtonCloseClicked();
    std::thread key([] { MainWindow::m_CallBackUsbKeyEvent(1); });
    key.join();
    handlePosted();  // a press it let through is posted by now
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_EQ(captures(), 0);
    win.reset();
    MainWindow::m_CallBackUsbKeyEvent(1);  // no window at all
    // A press that finds no window must not use up the armed state, as the next window would then
    // start with a dead key.
    EXPECT_TRUE(MainWindow::usbKeyArmed());
}

TEST_F(CaptureTriggers, TimedModeRestartsAfterEachPicture)
{
    MainWindow* w = openDefault();
    // A frame has to be painted first, because the countdown doesn't start before one is shown.
    paintFrame();
    w->uninterruptedmodlecombo->setCurrentText("定时(5秒)");
    EXPECT_TRUE(w->captureTimer->isActive());
    EXPECT_EQ(w->TimerNumberLabel->text(), "5");
    // While the countdown runs, the choices that shape a picture are locked; going back to manual
    // unlocks them.
    EXPECT_FALSE(w->cutmethodcombo->isEnabled());
    EXPECT_FALSE(w->fileformatcombo->isEnabled());
    // Two pictures from one choice of the mode show that the countdown begins again by itself
    // after a picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->listview->count() >= 2; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->captureTimer->isActive(); }, 30000));
    w->uninterruptedmodlecombo->setCurrentText("手动");
    EXPECT_FALSE(w->captureTimer->isActive());
    EXPECT_TRUE(w->cutmethodcombo->isEnabled());
    // No timer left to start one and none under way: no more captures come.
    handlePosted();
    const int n = captures();
    EXPECT_FALSE(w->captureTimer->isActive());
    EXPECT_FALSE(saving());
    EXPECT_EQ(captures(), n);
}

TEST_F(CaptureTriggers, CountdownStartsOnlyOnceAFrameIsShown)
{
    MainWindow* w = openDefault();
    w->uninterruptedmodlecombo->setCurrentText("定时(7秒)");
    // The mode is chosen but no frame has been shown, so the choice is only remembered.
    EXPECT_FALSE(w->captureTimer->isActive());
    // The first painted frame applies the stored mode (queued).
    paintFrame();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->captureTimer->isActive(); }, 30000));
    EXPECT_EQ(w->TimerNumberLabel->text(), "7");
}

TEST_F(CaptureTriggers, AutomaticModeCountsDownAfterAChange)
{
    MainWindow* w = openDefault();
    paintFrame();
    fakesdk::reset();
    w->uninterruptedmodlecombo->setCurrentText("自动");
    EXPECT_EQ(fakesdk::callsOf({"camStartAutoCapture"}), QStringList{"camStartAutoCapture(0,0,6,1)"});
    EXPECT_TRUE(w->TimerNumberLabel->isHidden());
    EXPECT_FALSE(w->TimerAutoTipLabel->isHidden());
    EXPECT_FALSE(w->captureTimer->isActive());
    // The fake keeps the callback that the window registered. The test calls it from threads of
    // its own, as the SDK would, so the window has to pass the news on to the GUI thread.
    callBackAutoCapture cb = fakesdk::state().autoCallback;
    ASSERT_TRUE(cb);
    // 1 reports an unchanged picture and must start nothing; 0, further down, reports a change and
    // leads to a capture.
    std::thread still([cb] { cb(1); });
    still.join();
    handlePosted();  // what the call posted
    EXPECT_FALSE(w->captureTimer->isActive());
    std::thread changed([cb] { cb(0); });
    changed.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->listview->count() == 1; }, 10000));
    // Waiting for the next change.
    EXPECT_FALSE(w->TimerAutoTipLabel->isHidden());
    EXPECT_FALSE(w->captureTimer->isActive());
    // Another mode pauses the SDK's detection.
    w->uninterruptedmodlecombo->setCurrentText("定时(5秒)");
    EXPECT_TRUE(fakesdk::calls().contains("camPauseAutoCapture(0,1)"));
    EXPECT_TRUE(w->captureTimer->isActive());
    EXPECT_EQ(w->TimerNumberLabel->text(), "5");
}

TEST_F(CaptureTriggers, AiModeForcesSingleCropAndKeepsTheOverlay)
{
    // The window starts with crop method 0, so the switch to "单图裁切" below can only come from
    // ticking the box.
    MainWindow* w = openDefault("jpg", 0);
    w->UpdateAIMode(true);
    w->show();
    paintFrame();
    fakesdk::reset();
    w->AItakephotocheck->setChecked(true);
    EXPECT_EQ(w->cutmethodcombo->currentText(), "单图裁切");
    EXPECT_TRUE(w->capture->isHidden());
    EXPECT_FALSE(w->uninterruptedmodlecombo->isEnabled());
    EXPECT_TRUE(w->maskWidget->isVisible());
    // The overlay covers just the preview rectangle. It stays after a picture, since the mode goes
    // on waiting for the next page, and goes away only when the box is cleared.
    EXPECT_EQ(w->maskWidget->geometry(), w->m_ImageRect);
    const QStringList starts = fakesdk::callsOf({"camStartAutoCapture"});
    ASSERT_EQ(starts.size(), 1);
    // The callback is copied into the lambda, so the thread doesn't reach into the fake's state
    // while the window uses it.
    std::thread changed([cb = fakesdk::state().autoCallback] { cb(0); });
    changed.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->listview->count() == 1; }, 10000));
    EXPECT_TRUE(w->maskWidget->isVisible());
    w->AItakephotocheck->setChecked(false);
    EXPECT_FALSE(w->capture->isHidden());
    EXPECT_FALSE(w->maskWidget->isVisible());
    EXPECT_TRUE(w->uninterruptedmodlecombo->isEnabled());
    EXPECT_TRUE(fakesdk::calls().contains("camPauseAutoCapture(0,1)"));
}

TEST_F(CaptureTriggers, CropHandlerAdaptsTheDependentBoxes)
{
    MainWindow* w = openDefault("jpg", 1);
    fakesdk::reset();
    w->cutmethodcombo->setCurrentText("不裁切");
    // The SDK has to be told of the new method before the dependent boxes are changed, hence the
    // check on the first call.
    EXPECT_EQ(fakesdk::calls().first(), "camSetImageAutoCrop(0,0)");
    EXPECT_FALSE(w->edgemendingcombo->isEnabled());
    // The box is not only locked but also set back to 0, so a choice made earlier doesn't act on
    // uncropped pictures.
    EXPECT_EQ(w->edgemendingcombo->currentIndex(), 0);
    EXPECT_FALSE(w->foreignmattercombo->isEnabled());
    EXPECT_FALSE(w->idcardmodecombo->isEnabled());
    w->cutmethodcombo->setCurrentText("单图裁切");
    EXPECT_TRUE(w->edgemendingcombo->isEnabled());
    EXPECT_TRUE(w->foreignmattercombo->isEnabled());
    EXPECT_TRUE(w->idcardmodecombo->isEnabled());
    QStringList foreign;
    for (int i = 0; i < w->foreignmattercombo->count(); ++i)
        foreign << w->foreignmattercombo->itemText(i);
    // The list depends on the crop method: with single crop entry 1 is the binding holes, with the
    // book method it is the fingers. An index means nothing without the method.
    EXPECT_EQ(foreign, (QStringList{"无", "去除装订孔"}));
    // Turns the picture first, so that the reset of the rotation by the book method can be seen.
    w->rightrotation->click();
    fakesdk::reset();
    w->cutmethodcombo->setCurrentText("拍书");
    EXPECT_EQ(fakesdk::calls().first(), "camSetImageAutoCrop(0,0)");
    EXPECT_EQ(w->foreignmattercombo->itemText(1), "去除手指");
    EXPECT_EQ(w->rotation, 0);
    // The counter rests at 4 and not at 0; 4 stands for no turn, just as 0 does.
    EXPECT_EQ(w->rotationindex, 4);
    EXPECT_TRUE(fakesdk::calls().contains("camSetImageRotateMode(0,0)"));
}

TEST_F(CaptureTriggers, CropHandlerLeavesACaptureInFlightAlone)
{
    MainWindow* w = openDefault("jpg", 3);
    fakesdk::reset();
    w->onButtonCaptureClicked();
    // The first frame applies the stored mode, which reruns the crop handler.
    w->comboboxCurrentIndexChangedCutmethod(w->cutmethodcombo->currentIndex());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saving(); }, 10000));
    EXPECT_EQ(fakesdk::callsOf({"camSetImageAutoCrop"}), QStringList{"camSetImageAutoCrop(0,3)"});
}

TEST_F(CaptureTriggers, LaserBox)
{
    // Set before the window is opened, so that the window already finds a camera with a light when
    // it is built.
    fakesdk::state().lightSupport = 1;
    MainWindow* w = openDefault();
    fakesdk::reset();
    w->LightSupporthotocheck->setChecked(true);
    w->LightSupporthotocheck->setChecked(false);
    EXPECT_EQ(fakesdk::calls(), (QStringList{"camSetLightCtrl(0,2,1)", "camSetLightCtrl(0,2,0)"}));
    // A capture switches the laser off for the picture and on again after it.
    w->LightSupporthotocheck->setChecked(true);
    // Clears the call that ticking the box has just made; what follows belongs to the capture
    // alone.
    fakesdk::reset();
    ASSERT_TRUE(captureAndWait(1));
    const QStringList light = fakesdk::callsOf({"camSetLightCtrl", "camCapture"});
    // The laser must be off before the picture is taken and on again only after it: the first
    // recorded call is the off switch, the last one the on switch.
    EXPECT_EQ(light.first(), "camSetLightCtrl(0,2,0)");
    EXPECT_EQ(light.last(), "camSetLightCtrl(0,2,1)");
}

// Results and strip.

TEST_F(CaptureResults, CollisionSuffixKeepsTheNumbering)
{
    // The name the first capture would take is already on disk, so the picture becomes
    // Img_1-1.jpg. The number after it is read as 1, without the suffix, and so the next picture
    // is Img_2.jpg and not a second suffix.
    fakesdk::writePicture(folder + "/Img_1.jpg");
    MainWindow* w = openDefault();
    ASSERT_TRUE(captureAndWait(1));
    EXPECT_EQ(w->listViewImagePath, QStringList{folder + "/Img_1-1.jpg"});
    EXPECT_EQ(w->ImageIndex, "2");
    ASSERT_TRUE(captureAndWait(1));
    EXPECT_EQ(w->listViewImagePath.last(), folder + "/Img_2.jpg");
}

TEST_F(CaptureResults, MultiDocumentAddsEveryPicture)
{
    MainWindow* w = openDefault("jpg", 2);
    // The counter is set by hand, so that the two pictures start at a number other than the first.
    w->ImageIndex = "5";
    fakesdk::state().regions = 2;
    ASSERT_TRUE(captureAndWait(2));
    EXPECT_EQ(w->listViewImagePath, (QStringList{folder + "/Img_5.jpg", folder + "/Img_6.jpg"}));
    EXPECT_EQ(w->ImageIndex, "7");
    // The counter exists as text and as a number; both have to move on by the two pictures, from 5
    // to 7.
    EXPECT_EQ(w->nImageIndex, 7);
    // Thumbnails of at most 30 x 30, the last one selected.
    auto* label = w->listview->itemWidget(w->listview->item(1))->findChild<QLabel*>();
    ASSERT_TRUE(label);
    EXPECT_LE(label->pixmap(Qt::ReturnByValue).width(), 30);
    EXPECT_EQ(w->listview->currentRow(), 1);
}

TEST_F(CaptureResults, PdfShowsTheFileTypeIcon)
{
    MainWindow* w = openDefault("pdf");
    ASSERT_TRUE(captureAndWait(1));
    auto* label = w->listview->itemWidget(w->listview->item(0))->findChild<QLabel*>();
    ASSERT_TRUE(label);
    // A PDF has no picture to scale down, so the row gets an icon; without one it would be blank.
    EXPECT_FALSE(label->pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(CaptureResults, IdentityCardTwoSteps)
{
    CAMIMAGESET c = choices("jpg", 1);
    c.idCardModeIndex = 1;
    MainWindow* w = open(settings(), c);
    // The mode is chosen in the box as well as in the record, since the box decides what a capture
    // does.
    w->idcardmodecombo->setCurrentIndex(1);
    w->show();
    paintFrame();
    // Front side by the USB key: a prompt, no picture, the key stays disarmed.
    MainWindow::m_CallBackUsbKeyEvent(1);
    // The strip can't be waited for here: the front side adds no row. The end of the saving and
    // the one SDK call are the only signs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return captures() == 1 && !saving(); }, 30000));
    handlePosted();
    EXPECT_EQ(w->maskLabel->text(), "请翻背面，再点击拍摄按钮...");
    EXPECT_TRUE(w->maskWidget->isVisible());
    EXPECT_EQ(w->listview->count(), 0);
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(MainWindow::usbKeyArmed());
    const QString front = fakesdk::callsOf({"camCaptureImageFile"})[0];
    // The front side goes to a file a.jpg, but not to a fixed one directly in /tmp, and it leaves
    // the output folder empty until both sides are there.
    EXPECT_FALSE(front.contains("(0,/tmp/a.jpg)"));
    EXPECT_TRUE(front.endsWith("/a.jpg)"));
    // With the key disarmed the back side can't be taken by a second press, perhaps before the
    // card is turned; the button is needed.
    MainWindow::m_CallBackUsbKeyEvent(1);
    handlePosted();
    EXPECT_FALSE(saving());
    EXPECT_EQ(captures(), 1);
    // Back side by the button: both sides joined into the named picture.
    ASSERT_TRUE(captureAndWait(1));
    EXPECT_TRUE(fakesdk::callsOf({"camCaptureImageFile"})[1].endsWith("/b.jpg)"));
    EXPECT_EQ(files(), QStringList{"Img_1.jpg"});
    const QImage card(folder + "/Img_1.jpg");
    // Each side is 80 x 60, so side by side they make 160 x 60, and one above the other, further
    // down, 80 x 120.
    EXPECT_EQ(card.size(), QSize(160, 60));  // side by side
    EXPECT_TRUE(MainWindow::usbKeyArmed());
    EXPECT_FALSE(w->maskWidget->isVisible());
    EXPECT_EQ(w->ImageIndex, "2");
    // One above the other.
    w->idcardmodecombo->setCurrentIndex(2);
    // The argument is the number of rows expected in the strip: none for the front side, one for
    // the finished card.
    ASSERT_TRUE(captureAndWait(0));
    ASSERT_TRUE(captureAndWait(1));
    EXPECT_EQ(QImage(folder + "/Img_2.jpg").size(), QSize(80, 120));
}

TEST_F(CaptureResults, FailedFrontSideStartsAgainAtTheFront)
{
    // Must exist before the failing capture: the error message is modal and would hold the test
    // until someone closes it. The closer also keeps its text.
    ModalCloser closer;
    CAMIMAGESET c = choices("jpg", 1);
    c.idCardModeIndex = 1;
    MainWindow* w = open(settings(), c);
    w->idcardmodecombo->setCurrentIndex(1);
    fakesdk::state().captureResult = 11;
    ASSERT_TRUE(captureAndWait());
    EXPECT_EQ(closer.texts.size(), 1);
    fakesdk::state().captureResult = 0;
    ASSERT_TRUE(captureAndWait(0));
    // A failed front side must not count as taken. Otherwise the next capture would be stored as
    // the back side, b.jpg, and joined with a front that doesn't exist.
    EXPECT_TRUE(fakesdk::callsOf({"camCaptureImageFile"}).last().endsWith("/a.jpg)"));
}

TEST_F(CaptureResults, DeleteFromTheStrip)
{
    MainWindow* w = openDefault();
    ASSERT_TRUE(captureAndWait(1));
    ASSERT_TRUE(captureAndWait(1));
    w->listview->setCurrentRow(1);
    w->slotTableViewMenuDelFile();
    // One deletion has to change three things together: the file on disk, the row in the strip and
    // the stored path at the same index.
    EXPECT_EQ(files(), QStringList{"Img_1.jpg"});
    EXPECT_EQ(w->listview->count(), 1);
    EXPECT_EQ(w->listViewImagePath, QStringList{folder + "/Img_1.jpg"});
    // The only one, already gone from disk: the strip is cleared.
    QFile::remove(folder + "/Img_1.jpg");
    w->listview->setCurrentRow(0);
    w->slotTableViewMenuDelFile();
    EXPECT_EQ(w->listview->count(), 0);
    EXPECT_TRUE(w->listViewImagePath.isEmpty());
}

TEST_F(CaptureResults, ArrowKeysMoveTheSelection)
{
    MainWindow* w = openDefault();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(captureAndWait(1));
    // A new picture is selected when it arrives, so after three the selection is at row 2, the
    // last.
    EXPECT_EQ(w->listview->currentRow(), 2);
    QTest::keyClick(w, Qt::Key_Left);
    EXPECT_EQ(w->listview->currentRow(), 1);
    QTest::keyClick(w, Qt::Key_Left);
    EXPECT_EQ(w->listview->currentRow(), 0);
    QTest::keyClick(w, Qt::Key_Right);
    QTest::keyClick(w, Qt::Key_Right);
    // The third press has nowhere to go: the selection stops at the last row and doesn't run round
    // to the first.
    QTest::keyClick(w, Qt::Key_Right);
    EXPECT_EQ(w->listview->currentRow(), 2);
}

TEST_F(CaptureResults, LoaderWaitsWithoutSpinning)
{
    PicThread1 loader;
    // Has to be set before start, because QThread hands the object's name to the system when the
    // thread begins. It is short enough for the kernel not to cut it.
    loader.setObjectName("stripLoader");  // the name of its system thread
    QSignalSpy got(&loader, &PicThread1::SignalSetPic);
    loader.start();
    ASSERT_TRUE(QTest::qWaitFor([] { return threadRunSeconds("stripLoader") >= 0; }, 30000)) << "no loader thread";
    ASSERT_TRUE(zvtest::pollUntil([] { return threadsAsleep("stripLoader"); })) << "the loader never waits";
    // While a thread that spins gets 300 ms of processor time, the idle
    // loader, which has the same chances to run, is not woken once (a loop
    // that sleeps and looks again would be, every few milliseconds) and
    // gets next to none (measured at the same time as the spinner's).
    std::atomic<bool> stop{false};
    std::atomic<long long> spunNs{0};
    std::thread spinner([&] {
        timespec t{};
        while (!stop) {
            // This clock counts the processor time of the calling thread only, so a slow machine
            // lengthens the wait but doesn't change what is compared.
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            spunNs = t.tv_sec * 1000000000LL + t.tv_nsec;
        }
    });
    // The readings before and after enclose the spinner's share. They are taken once the loader is
    // asleep, so its start-up isn't counted.
    const double before = threadRunSeconds("stripLoader");
    const long long switchesBefore = threadSwitches("stripLoader");
    const bool spun = QTest::qWaitFor([&] { return spunNs >= 300000000LL; }, 60000);
    const long long switches = threadSwitches("stripLoader") - switchesBefore;
    const double after = threadRunSeconds("stripLoader");
    // Stopped and joined before the first assertion: ASSERT leaves the function, and destroying a
    // std::thread that is still joinable ends the whole program.
    stop = true;
    spinner.join();
    ASSERT_TRUE(spun);
    EXPECT_EQ(switches, 0) << "the idle loader was woken";
    // A twentieth of the spinner's time is allowed, at 300 ms that is 15 ms, which leaves room for
    // coarse accounting.
    EXPECT_LT(after - before, spunNs / 1e9 / 20) << "the idle loader ran " << after - before << " s";
    fakesdk::writePicture(folder + "/x.jpg", 300, 100);
    loader.SlotAddPic(folder + "/x.jpg");
    loader.SlotAddPic(folder + "/missing.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.count() == 2; }, 30000));
    // Scaled to fit 30 x 30 with the proportions kept: 300 x 100 becomes 30 x 10.
    EXPECT_EQ(got[0][0].value<QPixmap>().size(), QSize(30, 10));
    EXPECT_EQ(got[0][2].toString(), "x.jpg");
    // A file that can't be read is still answered, with an empty picture, so whoever asked doesn't
    // wait for ever.
    EXPECT_TRUE(got[1][0].value<QPixmap>().isNull());
    loader.setClose(true);
    // The thread has to be over before the loader goes out of scope, since destroying a running
    // QThread aborts the program.
    EXPECT_TRUE(loader.wait(30000));
}

// Lifecycle.

TEST_F(CaptureLifecycle, CloseOrderAndHandBack)
{
    MainWindow* w = openDefault("png", 1);
    paintFrame();
    w->uninterruptedmodlecombo->setCurrentText("自动");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(captureAndWait(1));
    w->rightrotation->click();
    QStringList order;
    QStringList callsAtSignal;
    CAMIMAGESET info{};
    int number = 0, rotationIndex = 0;
    QStringList names;
    QObject::connect(w, &MainWindow::signalUpdateCameraParam, w,
            [&](CAMIMAGESET i, WATERPARAM, int n, int, int r) {
                order << "param";
                // The calls are copied inside the slot, so the list shows what had happened before
                // the first signal and nothing the window does later.
                callsAtSignal = fakesdk::calls();
                info = i;
                number = n;
                rotationIndex = r;
            });
    QObject::connect(w, &MainWindow::signalCameraopen, w, [&] { order << "open"; });
    QObject::connect(w, &MainWindow::signalShowADFUI, w, [&](bool, QPoint, QStringList n) {
        order << (w->isVisible() ? "show-while-visible" : "show");
        names = n;
    });
    fakesdk::reset();
    w->show();
    w->onButtonCloseClicked();
    EXPECT_EQ(order, (QStringList{"param", "open", "show"}));
    // Detection paused, then the camera closed, before the records go back.
    EXPECT_EQ(callsAtSignal.mid(0, 2), (QStringList{"camPauseAutoCapture(0,1)", "camCloseDev(0)"}));
    EXPECT_EQ(info.fileformat, "png");
    EXPECT_EQ(info.cropIndex, 1);
    EXPECT_EQ(info.takemodleformat, "自动");
    EXPECT_EQ(info.resolution, "1600x1200");
    // Three pictures, numbered 1 to 3, so 4 is the number to go on with. The rotation counter has
    // gone from 4 to 5 by the one click.
    EXPECT_EQ(number, 4);
    EXPECT_EQ(rotationIndex, 5);
    EXPECT_EQ(names, (QStringList{"Img_1.png", "Img_2.png", "Img_3.png"}));
    EXPECT_TRUE(w->bIsClose);
}

TEST_F(CaptureLifecycle, HotPlugClosesTheWindow)
{
    MainWindow* w = openDefault();
    QSignalSpy shown(w, &MainWindow::signalShowADFUI);
    // True reports a camera that has appeared and is ignored; false reports that it has gone and
    // closes the window.
    w->hotPlugsChanged(true);
    EXPECT_EQ(shown.count(), 0);
    w->hotPlugsChanged(false);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(fakesdk::calls().contains("camCloseDev(0)"));
}

TEST_F(CaptureLifecycle, CloseWaitsForTheCaptureInFlight)
{
    MainWindow* w = openDefault();
    QStringList names;
    QObject::connect(w, &MainWindow::signalShowADFUI, w, [&](bool, QPoint, QStringList n) { names = n; });
    w->onButtonCaptureClicked();
    // Nothing lets the event loop run between the two calls, so closing itself has to wait for the
    // capture. The file is checked right after it for the same reason.
    w->onButtonCloseClicked();
    EXPECT_EQ(files(), QStringList{"Img_1.jpg"});
    EXPECT_FALSE(saving());
}

TEST_F(CaptureLifecycle, ResolutionChangeReopensTheCamera)
{
    // Crop method 4 is the manual one; after the painted frames it has a rectangle, which the
    // change of resolution has to clear.
    MainWindow* w = openDefault("jpg", 4);
    paintFrame();
    paintFrame();
    ASSERT_FALSE(w->m_StartPosition.isEmpty());
    fakesdk::reset();
    w->resolvingcombo->setCurrentText("640x480");
    // The camera must be closed before it can be opened with another size, and cropping is
    // switched off in between.
    EXPECT_EQ(fakesdk::calls(),
              (QStringList{"camCloseDev(0)", "camSetImageAutoCrop(0,0)", "camOpenDev(0,2,640,480,5)"}));
    EXPECT_EQ(w->resolvingwidth, 640);
    // The rectangle belonged to the old frame, and its positions would mean other pixels in the
    // new size.
    EXPECT_TRUE(w->m_StartPosition.isEmpty());
    EXPECT_FALSE(w->m_bIsShowImage && w->grab().isNull());
    // With automatic capture running it starts again.
    w->uninterruptedmodlecombo->setCurrentText("自动");
    fakesdk::reset();
    w->resolvingcombo->setCurrentText("1600x1200");
    EXPECT_EQ(fakesdk::callsOf({"camPauseAutoCapture", "camStartAutoCapture"}),
              (QStringList{"camPauseAutoCapture(0,1)", "camStartAutoCapture(0,0,6,1)"}));
    // A failed reopen reports 257.
    fakesdk::state().openResult = 257;
    EXPECT_EQ(w->ResetCameraResolution(0), 257);
    EXPECT_EQ(w->RestartCamera(), 257);
}

TEST_F(CaptureLifecycle, UpdateCameraResolutionRereadsTheSizes)
{
    MainWindow* w = openDefault();
    fakesdk::state().resolutionCount = 3;
    w->UpdateCameraResolution(0);
    EXPECT_EQ(w->ListCameraResolvings, (QStringList{"640x480", "1280x960", "1920x1440"}));
    EXPECT_EQ(w->resolvingcombo->count(), 3);
    // Of the three sizes read anew, the camera is opened with the first.
    EXPECT_TRUE(fakesdk::calls().contains("camOpenDev(0,2,640,480,5)"));
}

TEST_F(CaptureLifecycle, MaximiseAndRestoreClearTheRectangle)
{
    MainWindow* w = openDefault("jpg", 4);
    w->show();
    paintFrame();
    paintFrame();
    ASSERT_FALSE(w->m_StartPosition.isEmpty());
    w->onButtonMaxClicked();
    EXPECT_TRUE(w->m_IsmaxScreen);
    EXPECT_EQ(w->m_WindowState, 2);
    // The preview has another scale and place in the larger window, so a rectangle drawn on the
    // old one would mark the wrong part. Restoring clears it for the same reason.
    EXPECT_TRUE(w->m_StartPosition.isEmpty());
    paintFrame();
    paintFrame();
    w->onButtonRestoreClicked();
    EXPECT_FALSE(w->m_IsmaxScreen);
    EXPECT_EQ(w->size(), QSize(900, 600));
    EXPECT_TRUE(w->m_StartPosition.isEmpty());
}

TEST_F(CaptureLifecycle, TitleBarCloseButtonTakesTheClosePath)
{
    MainWindow* w = openDefault("png", 1);
    // Changed after opening, so the record handed back must come from the boxes and not from the
    // values the window was built with.
    w->imageeffectcombo->setCurrentIndex(2);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    TitleBar* bar = w->titleBar();
    // The bar's buttons lie on top of the central widget.
    for (QPushButton* b : {bar->m_pButtonMin, bar->m_pButtonMax, bar->m_pButtonClose})
        EXPECT_EQ(w->childAt(centreIn(w, b)), b);
    HandBack back(w);
    fakesdk::reset();
    clickAt(w, bar->m_pButtonClose);
    EXPECT_EQ(back.order, (QStringList{"param", "open", "show"}));
    EXPECT_EQ(back.info.fileformat, "png");
    EXPECT_EQ(back.info.cropIndex, 1);
    EXPECT_EQ(back.info.imageIndex, 2);
    EXPECT_TRUE(fakesdk::calls().contains("camCloseDev(0)"));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->bIsClose);
}

TEST_F(CaptureLifecycle, TitleBarMinimisesMaximisesAndRestores)
{
    MainWindow* w = openDefault();
    w->move(120, 80);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    TitleBar* bar = w->titleBar();
    // Read back after the window is shown, since the window manager may place it elsewhere than
    // asked. Restoring must return to this place.
    const QPoint normal = w->pos();

    clickAt(w, bar->m_pButtonMin);
    EXPECT_TRUE(w->isMinimized());
    EXPECT_EQ(w->m_WindowState, 1);
    // Brought back by the desktop: the normal window again.
    w->showNormal();
    EXPECT_FALSE(w->isMinimized());
    // The state is 0 for normal, 1 for minimised and 2 for maximised; a return through the desktop
    // and not through the bar has to reset it too.
    EXPECT_EQ(w->m_WindowState, 0);
    EXPECT_EQ(w->size(), QSize(900, 600));

    clickAt(w, bar->m_pButtonMax);
    EXPECT_TRUE(w->isMaximized());
    EXPECT_TRUE(w->m_IsmaxScreen);
    EXPECT_EQ(w->pos(), QPoint(0, 0));
    EXPECT_EQ(w->NormalPosition, normal);
    // Lets the bar exchange its maximise button for the restore button, which is clicked next.
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar->m_pButtonMax->isHidden());
    EXPECT_EQ(w->childAt(centreIn(w, bar->m_pButtonRestore)), bar->m_pButtonRestore);

    clickAt(w, bar->m_pButtonRestore);
    EXPECT_FALSE(w->isMaximized());
    EXPECT_FALSE(w->m_IsmaxScreen);
    EXPECT_EQ(w->size(), QSize(900, 600));
    EXPECT_EQ(w->pos(), normal);
    EXPECT_FALSE(bar->m_pButtonMax->isHidden());
}

TEST_F(CaptureLifecycle, DragOnTheTitleBarMovesTheWindow)
{
    MainWindow* w = openDefault();
    w->move(100, 100);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QPoint start = w->pos();
    // A free spot of the bar, between the title and the buttons.
    const QPoint p(450, 20);
    ASSERT_EQ(w->childAt(p), w->titleBar());
    QWindow* handle = w->windowHandle();
    // Positions in the window: once it has followed the pointer, the pointer
    // is over the pressed spot again.
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseMove(handle, p + QPoint(40, 25));
    EXPECT_EQ(w->pos(), start + QPoint(40, 25));
    // The window has already moved by (40, 25), so this further (10, -5) is counted from the new
    // place and the sum is (50, 20).
    QTest::mouseMove(handle, p + QPoint(10, -5));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_EQ(w->pos(), start + QPoint(50, 20));
    // Without a button held the window stays.
    QTest::mouseMove(handle, p + QPoint(60, 30));
    EXPECT_EQ(w->pos(), start + QPoint(50, 20));
}

TEST_F(CaptureLifecycle, OverlaysStayAboveTheBarAndThePreview)
{
    MainWindow* w = openDefault();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    paintFrame();
    TitleBar* bar = w->titleBar();
    // The countdown overlay covers the preview, not the bar.
    w->uninterruptedmodlecombo->setCurrentText("定时(5秒)");
    ASSERT_TRUE(w->timerMaskWidget->isVisible());
    // childAt finds the topmost widget that takes the mouse, so it tells which overlay really lies
    // in front and not merely which one is visible.
    EXPECT_TRUE(inside(w->childAt(w->m_ImageRect.center()), w->timerMaskWidget));
    EXPECT_EQ(w->childAt(centreIn(w, bar->m_pButtonClose)), bar->m_pButtonClose);
    w->uninterruptedmodlecombo->setCurrentText("手动");
    // The busy overlay of a capture covers the whole window, bar included,
    // while the capture is in the SDK call.
    {
        // Holds the capture in the SDK call, so the busy overlay can't vanish before it has been
        // checked.
        fakesdk::CaptureHold hold;
        w->onButtonCaptureClicked();
        ASSERT_TRUE(saving());
        ASSERT_TRUE(hold.waitUntilInside(10000));
        EXPECT_TRUE(w->maskWidget->isVisible());
        EXPECT_TRUE(inside(w->childAt(centreIn(w, bar->m_pButtonClose)), w->maskWidget));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saving(); }, 30000));
    handlePosted();
    EXPECT_FALSE(w->maskWidget->isVisible());
    EXPECT_EQ(w->childAt(centreIn(w, bar->m_pButtonClose)), bar->m_pButtonClose);
}

TEST_F(CaptureLifecycle, WindowManagerCloseTakesTheClosePathOnce)
{
    MainWindow* w = openDefault("png", 1);
    paintFrame();
    w->imageeffectcombo->setCurrentIndex(2);
    w->edgemendingcombo->setCurrentIndex(1);
    ASSERT_TRUE(captureAndWait(1));
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    HandBack back(w);
    fakesdk::reset();
    // As the window manager's close (or Alt+F4) arrives.
    ASSERT_TRUE(w->windowHandle()->close());
    // The window manager's way must hand back the same three signals in the same order as the
    // close button, or the settings and the main interface would be lost.
    EXPECT_EQ(back.order, (QStringList{"param", "open", "show"}));
    EXPECT_EQ(back.info.fileformat, "png");
    EXPECT_EQ(back.info.cropIndex, 1);
    EXPECT_EQ(back.info.imageIndex, 2);
    EXPECT_EQ(back.info.edgeMendingIndex, 1);
    EXPECT_EQ(back.number, 2);
    EXPECT_TRUE(w->bIsClose);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(fakesdk::callsOf({"camCloseDev"}).first(), "camCloseDev(0)");
    // A later close event hands nothing back again.
    w->show();
    // The window is shown again only to receive a second close event. The count of 3 shows that
    // the first hand-back was the only one.
    w->close();
    EXPECT_EQ(back.order.size(), 3);
}

TEST_F(CaptureLifecycle, WindowBuiltWithoutCameraHandsNothingBackOnClose)
{
    // The last argument says that no camera was opened. Closing then sends no signals, but the SDK
    // is still asked to close the device.
    MainWindow* w = open(settings(), choices(), 4, false);
    w->show();
    HandBack back(w);
    fakesdk::reset();
    w->close();
    EXPECT_TRUE(back.order.isEmpty());
    EXPECT_EQ(fakesdk::calls(), QStringList{"camCloseDev(0)"});
    EXPECT_FALSE(w->isVisible());
}

TEST_F(CaptureLifecycle, ImageSettingsWindowHoldsTheTitleBarUntilItCloses)
{
    MainWindow* w = openDefault();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    TitleBar* bar = w->titleBar();
    HandBack back(w);
    w->onBtnImageSetClicked();
    ImageSet* set = w->imagesetui;
    ASSERT_TRUE(set);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(set));
    // Clicks on the bar reach nothing while the settings window is open.
    EXPECT_EQ(w->childAt(centreIn(w, bar->m_pButtonClose)), nullptr);
    clickAt(w, bar->m_pButtonClose);
    clickAt(w, bar->m_pButtonMax);
    EXPECT_TRUE(back.order.isEmpty());
    EXPECT_FALSE(w->isMaximized());
    EXPECT_TRUE(w->isVisible());
    // Its own close button gives the bar back.
    clickAt(set, set->titleBar()->m_pButtonClose);
    EXPECT_FALSE(w->m_IsOpenImageSetting);
    EXPECT_EQ(w->childAt(centreIn(w, bar->m_pButtonClose)), bar->m_pButtonClose);
    clickAt(w, bar->m_pButtonClose);
    EXPECT_EQ(back.order, (QStringList{"param", "open", "show"}));
}

TEST_F(CaptureLifecycle, ImageSettingsWindow)
{
    MainWindow* w = openDefault();
    w->onBtnImageSetClicked();
    // A QPointer turns null if the settings window is deleted, so the comparison below can't match
    // a dead window by its address.
    QPointer<ImageSet> first = w->imagesetui;
    ASSERT_TRUE(first);
    EXPECT_TRUE(w->m_IsOpenImageSetting);
    EXPECT_TRUE(w->titleBar()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // While it is open the window ignores the mouse.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // True means that the filter swallows the event; once the settings are closed, the same event
    // has to get through with false.
    EXPECT_TRUE(w->eventFilter(w, &press));
    w->onBtnImageSetClicked();
    // A second click must not open a second settings window while the first is still there.
    EXPECT_EQ(w->imagesetui, first);
    emit first->signalUpdateBookExportParam(-1);
    EXPECT_EQ(w->BookIndex, -1);
    emit first->signalChangeStatus();
    EXPECT_FALSE(w->m_IsOpenImageSetting);
    EXPECT_FALSE(w->titleBar()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(w->eventFilter(w, &press));
    // The texts of the record are the window's own copies.
    QByteArray text("stamp");
    WATERPARAM p = water(true, "");
    p.szWaterContent = text.data();
    emit first->signalUpdateWaterMarkParam(p);
    // Overwrites the sender's buffer after the signal. Had the window kept only the pointer, it
    // would now read "xxxxx" and not "stamp".
    text.fill('x');
    EXPECT_STREQ(w->waterparam.szWaterContent, "stamp");
}

}  // namespace
