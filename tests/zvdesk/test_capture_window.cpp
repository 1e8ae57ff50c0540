/*
 * Drives the capture window against a fake camera SDK that records its calls as text, and checks
 * the widgets, the preview and the files a capture leaves. The three suite names are aliases of
 * one fixture, so the tests share its helpers and differ only in what they look at. A test usually
 * opens a window from settings and stored choices, changes widgets or fake results, then captures
 * and compares the recorded calls with the files on disk. Clearing the record after opening leaves
 * only the calls of the step under test. The last tests run the saving worker by itself, without a
 * window.
 */
#include <QImage>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "getscannerinfothread.h"
#include "message_log.h"
#include "modal_closer.h"
#include "scoped_env.h"
#include "test_capture_fixture.h"
#include "titlebar.h"

namespace {

// Collects the item texts in list order, so one comparison covers a combo box's wording, order and
// number of entries.
QStringList entries(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

void mouse(QWidget* w, QEvent::Type type, QPoint p)
{
    // The button state of a mouse event is the state after the event: a release of the only button
    // leaves none held, while press and move still carry the left one.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, held, Qt::NoModifier);
    // sendEvent delivers at once rather than through the queue, so the caller can check the
    // widget's state as soon as this returns.
    QApplication::sendEvent(w, &e);
}
// Plays press, move and release as one gesture. The release point is separate from the last move
// so that a test can let go somewhere else, such as outside the picture.
void drag(QWidget* w, QPoint from, QPoint to, QPoint release)
{
    mouse(w, QEvent::MouseButtonPress, from);
    // Equal points mean a plain click: the widget then sees press and release with no move between
    // them.
    if (to != from)
        mouse(w, QEvent::MouseMove, to);
    mouse(w, QEvent::MouseButtonRelease, release);
}

using CaptureConstruction = CaptureWindowTest;
using CapturePreview = CaptureWindowTest;
using CaptureRequest = CaptureWindowTest;

TEST_F(CaptureConstruction, WidgetTreeAndInitialChoices)
{
    // The stored values avoid the first entry of their lists: png is third, crop index 1 and
    // effect index 3 are past the start, and 640x480 is the second size. A window that ignored
    // them would show entry 0 and fail below.
    CAMIMAGESET c = choices("png", 1);
    c.imageIndex = 3;
    c.resolution = "640x480";
    MainWindow* w = open(settings(), c);
    EXPECT_EQ(w->size(), QSize(900, 600));
    EXPECT_EQ(w->minimumSize(), QSize(900, 600));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(entries(w->fileformatcombo), (QStringList{"jpg", "bmp", "png", "tiff", "pdf"}));
    EXPECT_EQ(entries(w->resolvingcombo), (QStringList{"1600x1200", "640x480"}));
    EXPECT_EQ(entries(w->uninterruptedmodlecombo), (QStringList{"手动", "自动", "定时(5秒)", "定时(7秒)"}));
    EXPECT_EQ(entries(w->edgemendingcombo), (QStringList{"不填充", "自动填充白色", "自动填充周边色"}));
    EXPECT_EQ(entries(w->idcardmodecombo), (QStringList{"无", "正反面(左右横拍)", "正反面(上下竖拼)"}));
    EXPECT_EQ(w->imageeffectcombo->count(), 7);
    EXPECT_EQ(w->fileformatcombo->currentText(), "png");
    EXPECT_EQ(w->resolvingcombo->currentText(), "640x480");
    EXPECT_EQ(w->cutmethodcombo->currentText(), "单图裁切");
    EXPECT_EQ(w->imageeffectcombo->currentIndex(), 3);
    EXPECT_EQ(w->devName->text(), "设备名称：\nSimCam");
    EXPECT_EQ(w->fileformatcombo->size(), QSize(200, 26));
    EXPECT_EQ(w->capture->minimumSize(), QSize(140, 40));
    EXPECT_EQ(w->leftrotation->size(), QSize(40, 40));
    EXPECT_FALSE(w->capture->isEnabled());  // no frame yet
    EXPECT_TRUE(w->leftcenterwidget[10]->isHidden());  // no laser on this camera
    // The number is kept both as text and as an integer. The text stays "0" until a capture
    // succeeds; after a first picture numbered 1 it reads "2", the next number to use.
    EXPECT_EQ(w->ImageIndex, "0");
    EXPECT_EQ(w->nImageIndex, 0);
    // The camera opened as MJPG at 5 frames per second, at the stored size.
    EXPECT_TRUE(fakesdk::calls().contains("camOpenDev(0,2,640,480,5)"));
    EXPECT_TRUE(fakesdk::calls().contains("camRegCallBackPreviewImage(0)"));
}

TEST_F(CaptureConstruction, UnknownStoredChoicesSelectTheFirstEntry)
{
    // None of these values is in its list: gif is not a format offered, 42 is past the last crop
    // entry, and neither the size nor the mode text matches. Each combo must then fall back to
    // entry 0 instead of having no selection.
    CAMIMAGESET c = choices("gif", 42);
    c.resolution = "7x7";
    c.takemodleformat = "never";
    MainWindow* w = open(settings(), c);
    EXPECT_EQ(w->fileformatcombo->currentIndex(), 0);
    EXPECT_EQ(w->resolvingcombo->currentIndex(), 0);
    EXPECT_EQ(w->uninterruptedmodlecombo->currentIndex(), 0);
    EXPECT_EQ(w->cutmethodcombo->currentText(), "不裁切");
}

TEST_F(CaptureConstruction, OpenResultsAndStartingRotation)
{
    // Each row gives the SDK's open result, the stored rotation index and the rotation expected.
    // The expected values equal the index without its sign, modulo 4: 4 gives 0, 5 gives 1, 7
    // gives 3 and -1 gives 1. The last row repeats index 5 with a failing open, and the rotation
    // is still worked out.
    const struct {
        long open;
        int rotateIndex;
        int rotation;
    } cases[] = {{0, 4, 0}, {0, 5, 1}, {0, -1, 1}, {0, 7, 3}, {257, 5, 1}};
    for (const auto& c : cases) {
        // Clearing comes before the open result is set and the window is made, so the calls
        // searched below belong to this row alone.
        fakesdk::reset();
        fakesdk::state().openResult = c.open;
        MainWindow* w = open(settings(), choices(), c.rotateIndex);
        EXPECT_EQ(w->rotation, c.rotation);
        const bool turned = fakesdk::calls().contains(QStringLiteral("camSetImageRotateMode(0,%1)").arg(c.rotation));
        // The rotation is applied only to a camera that opened.
        EXPECT_EQ(turned, c.open == 0) << c.rotateIndex;
        // Asked again after opening, the method still reports the outcome: 0 for an open camera,
        // 257 for the row whose open failed.
        EXPECT_EQ(w->initCameraDev(), c.open == 0 ? 0 : 257);
        // The window is destroyed before the next row, so each row starts from a fresh one.
        win.reset();
    }
}

TEST_F(CaptureConstruction, WithoutShowTheCameraIsNotOpened)
{
    open(settings(), choices(), 4, false);
    // callsOf matches by the start of the call text, so a bare function name finds its calls
    // whatever their arguments are.
    EXPECT_TRUE(fakesdk::callsOf({"camOpenDev", "camLightSupport"}).isEmpty());
}

TEST_F(CaptureConstruction, LaserRowFollowsTheCamera)
{
    // Both sides are set: the fake camera reports a light and the stored choice has it on. The row
    // must then be visible and ticked, and the choice must reach the camera during opening.
    fakesdk::state().lightSupport = 1;
    CAMIMAGESET c = choices();
    c.supportLight = 1;
    MainWindow* w = open(settings(), c);
    EXPECT_FALSE(w->leftcenterwidget[10]->isHidden());
    EXPECT_TRUE(w->LightSupporthotocheck->isChecked());
    EXPECT_TRUE(fakesdk::calls().contains("camSetLightCtrl(0,2,1)"));
}

TEST_F(CaptureConstruction, CropListRefill)
{
    MainWindow* w = open(settings(), choices());
    // The three flags add the book, manual and paging entries in that order, after the three
    // entries that stay in each list here. With false, true, true the book entry is left out and
    // the other two follow.
    w->UpdateCutting(false, true, true);
    EXPECT_EQ(entries(w->cutmethodcombo), (QStringList{"不裁切", "单图裁切", "多图裁切", "手动裁切", "分页裁切"}));
    // Index 3 was the manual entry in the list just checked. Without that entry the same index
    // lands on paging, so a stored index has meaning only together with the list it is applied to.
    w->ImageInfo.cropIndex = 3;
    w->UpdateCutting(false, false, true);
    // Stored indexes are positions in the refilled list.
    EXPECT_EQ(entries(w->cutmethodcombo), (QStringList{"不裁切", "单图裁切", "多图裁切", "分页裁切"}));
    EXPECT_EQ(w->cutmethodcombo->currentText(), "分页裁切");
    // Index 9 is past the end of the four-entry list, so the selection falls back to entry 0.
    w->ImageInfo.cropIndex = 9;
    w->UpdateCutting(true, false, false);
    EXPECT_EQ(entries(w->cutmethodcombo), (QStringList{"不裁切", "单图裁切", "多图裁切", "拍书"}));
    EXPECT_EQ(w->cutmethodcombo->currentIndex(), 0);
}

TEST_F(CaptureConstruction, FeatureRows)
{
    MainWindow* w = open(settings(), choices());
    w->UpdateAIMode(false);
    EXPECT_TRUE(w->leftcenterwidget[9]->isHidden());
    w->UpdateAIMode(true);
    EXPECT_FALSE(w->leftcenterwidget[9]->isHidden());
    EXPECT_FALSE(w->AItakephotocheck->isChecked());
    // Book support is switched off first, so that the row is seen to follow the hole argument in
    // both directions.
    w->bIsSupportBook = false;
    w->UpdateRemoveHole(false);
    EXPECT_TRUE(w->leftcenterwidget[7]->isHidden());
    w->UpdateRemoveHole(true);
    EXPECT_FALSE(w->leftcenterwidget[7]->isHidden());
    w->UpdateImageSetting(false);
    EXPECT_TRUE(w->colorBtn->isHidden());
    w->UpdateImageSetting(true);
    EXPECT_FALSE(w->colorBtn->isHidden());
    w->ImageInfo.idCardModeIndex = 2;
    w->UpdateIDCardMode();  // icon.ini supports ID cards
    EXPECT_EQ(w->idcardmodecombo->currentIndex(), 2);
    EXPECT_FALSE(w->idcardmodecombo->isHidden());
}

TEST_F(CaptureConstruction, HiddenProcessingTurnsAutomaticCropOff)
{
    MainWindow* w = open(settings(), choices("jpg", 1));
    // The stored crop index is 1, so opening may already have sent crop settings. Clearing them
    // lets the next check demand exactly one call, the one that turns automatic cropping off.
    fakesdk::reset();
    w->b_IsHideImageAlgorithm = true;
    w->UpdateIsHideImageAlgorithm();
    EXPECT_EQ(fakesdk::calls(), QStringList{"camSetImageAutoCrop(0,0)"});
}

TEST_F(CaptureConstruction, ComboStyleCarriesTheIconIniColours)
{
    MainWindow* w = open(settings(), choices());
    const CToolHelper& t = w->toolHelper();
    const QString style = w->fileformatcombo->styleSheet();
    EXPECT_TRUE(style.startsWith(QStringLiteral("QComboBox QAbstractItemView{background:rgba(%1,%2,%3,1);")
                                     .arg(t.comboBoxBackcolor.red())
                                     .arg(t.comboBoxBackcolor.green())
                                     .arg(t.comboBoxBackcolor.blue())));
    EXPECT_TRUE(style.endsWith(QStringLiteral("QComboBox::down-arrow {image:url(%1)}").arg(t.comboBoxdownarrowpath)));
    // A remaining percent sign would be a placeholder that no argument filled, which would leave
    // the style sheet broken.
    EXPECT_FALSE(style.contains('%'));
}

// Preview.

TEST_F(CapturePreview, FrameIsLetterboxedAndRedStaysRed)
{
    MainWindow* w = openDefault();
    const QImage shot = paintFrame();
    EXPECT_EQ(w->topleftwidget->size(), QSize(560, 420));
    // The picture keeps the 4:3 shape of the frame inside the 560 x 420 widget: 544 wide gives 544
    // * 3 / 4 = 408 high. The rectangle is in window coordinates, which is why it does not start
    // near 0.
    EXPECT_EQ(w->m_ImageRect, QRect(24, 63, 544, 408));
    EXPECT_TRUE(w->m_bIsShowImage);
    EXPECT_TRUE(w->capture->isEnabled());
    const QPoint centre = w->m_ImageRect.center();
    // The test frame is red in the middle and white near its corner. If the red and blue channels
    // were swapped on the way to the screen, this pixel would come out as 0, 0, 255.
    EXPECT_EQ(shot.pixelColor(centre), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(w->m_ImageRect.topLeft() + QPoint(5, 5)), QColor(255, 255, 255));
    // Outside the picture the window background shows.
    EXPECT_EQ(shot.pixelColor(20, 300), w->toolHelper().camerabackgroundcolor);
}

TEST_F(CapturePreview, FramesFromAnotherThreadRepaintQueued)
{
    MainWindow* w = openDefault();
    w->show();
    // The window has to be on screen first, since a hidden widget gets no paint events and the
    // wait below would run out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    std::thread t([] { feed(640, 480); });
    // The main thread handles no events while it joins, so feeding a frame must return without
    // waiting for it. The repaint can only happen afterwards, when qWaitFor runs the event loop.
    t.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->m_bIsShowImage; }, 30000));
    EXPECT_EQ(w->m_ImageRect, QRect(24, 63, 544, 408));
}

TEST_F(CapturePreview, ZoomButtons)
{
    ModalCloser closer;
    MainWindow* w = openDefault();
    // Nine clicks are more than enough to reach the limit: 400 is not a multiple of 9, so equal
    // whole steps alone could not end there.
    for (int i = 0; i < 9; ++i)
        w->onBtnEnlargeClicked();
    EXPECT_EQ(w->nVideoScaleSize, 400);
    w->onBtnImgrestoreClicked();
    EXPECT_EQ(w->nVideoScaleSize, 0);
    w->onBtnNarrowClicked();
    // Zero is the lower limit, and shrinking at the limit is ignored without a message. Restoring
    // at zero, tried next, does bring a tip.
    EXPECT_EQ(w->nVideoScaleSize, 0);
    EXPECT_TRUE(closer.texts.isEmpty());
    w->onBtnImgrestoreClicked();
    EXPECT_EQ(closer.texts, QStringList{w->toolHelper().restoreOver});
    // A value other than zero, even one the buttons do not produce, is restored to 0 without a
    // tip, so the number of messages stays at 1.
    w->nVideoScaleSize = -999;
    w->onBtnImgrestoreClicked();
    EXPECT_EQ(w->nVideoScaleSize, 0);
    EXPECT_EQ(closer.texts.size(), 1);
    w->cutmethodcombo->setCurrentText("手动裁切");
    // 100 lies between both limits, so either button would change it if the manual crop did not
    // refuse. An unchanged value therefore proves two refusals.
    w->nVideoScaleSize = 100;
    w->onBtnEnlargeClicked();
    w->onBtnNarrowClicked();
    EXPECT_EQ(w->nVideoScaleSize, 100);
    EXPECT_EQ(closer.texts.mid(1),
              (QStringList{w->toolHelper().cropNotSupportEnlarge, w->toolHelper().cropNotSupportNarrow}));
}

TEST_F(CapturePreview, RefusalsAreSilentWithTipsOff)
{
    ModalCloser closer;
    MainWindow* w = openDefault("jpg", 0, false);
    w->cutmethodcombo->setCurrentText("手动裁切");
    w->onBtnEnlargeClicked();
    w->cutmethodcombo->setCurrentText("拍书");
    w->onBtnleftrotationClicked();
    // Posted events are run before looking, so that a box opened late through the queue would be
    // noticed as well.
    handlePosted();
    // A tip is a modal box, open while it waits for its answer: none is.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(closer.texts.isEmpty());
}

TEST_F(CapturePreview, RotationButtons)
{
    ModalCloser closer;
    MainWindow* w = openDefault();
    fakesdk::reset();
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        w->onBtnrightrotationClicked();
        seen.push_back(w->rotation);
        // This index is kept apart from the rotation, which stays within 0 to 3. It is checked by
        // magnitude, and no click may take it past 7.
        EXPECT_LE(std::abs(w->rotationindex), 7);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(fakesdk::callsOf({"camSetImageRotateMode"}),
              (QStringList{"camSetImageRotateMode(0,1)", "camSetImageRotateMode(0,2)", "camSetImageRotateMode(0,3)",
                           "camSetImageRotateMode(0,0)"}));
    // The left turns start from rotation 0, where the fourth right turn ended, so the first of
    // them has to wrap round to 3.
    seen.clear();
    for (int i = 0; i < 5; ++i) {
        w->onBtnleftrotationClicked();
        seen.push_back(w->rotation);
        EXPECT_LE(std::abs(w->rotationindex), 7);
    }
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1, 0, 3}));
    // Book pages are captured unturned: choosing the book resets, the buttons refuse.
    w->cutmethodcombo->setCurrentText("拍书");
    // The last left turn ended at 3, so a 0 here can only come from choosing the book.
    EXPECT_EQ(w->rotation, 0);
    w->onBtnrightrotationClicked();
    EXPECT_EQ(w->rotation, 0);
    // One tip in all: it belongs to the refused button, and the reset caused by choosing the book
    // is made without a message.
    EXPECT_EQ(closer.texts, QStringList{w->toolHelper().cropNotSupportRotation});
}

TEST_F(CapturePreview, ManualRectangleByMouse)
{
    MainWindow* w = openDefault();
    w->cutmethodcombo->setCurrentText("手动裁切");
    paintFrame();
    paintFrame();
    const QRect r = w->m_ImageRect;
    // Default: a 100 x 100 square at the picture's corner.
    ASSERT_EQ(w->m_StartPosition, QList<QPoint>{r.topLeft()});
    EXPECT_EQ(w->m_EndPosition, QList<QPoint>{r.topLeft() + QPoint(100, 100)});
    // A drag of 10 x 50 becomes a 30 x 30 square from the press point.
    const QPoint p = r.topLeft() + QPoint(200, 100);
    // One short side is enough to trigger the replacement: the width of 10 is too small, and the
    // height of 50 is given up too, although it is longer than 30.
    drag(w, p, p + QPoint(10, 50), p + QPoint(10, 50));
    EXPECT_EQ(w->m_EndPosition, QList<QPoint>{p + QPoint(30, 30)});
    // A click restores the previous rectangle.
    const QPoint c = r.topLeft() + QPoint(300, 300);
    // Start and end are the same, so no move is sent. The press alone must not lose the rectangle
    // drawn before.
    drag(w, c, c, c);
    EXPECT_EQ(w->m_StartPosition, QList<QPoint>{p});
    EXPECT_EQ(w->m_EndPosition, QList<QPoint>{p + QPoint(30, 30)});
    // Release outside the picture ends at the last drag point.
    const QPoint q = r.topLeft() + QPoint(50, 50);
    // The point 5, 5 lies left of and above the picture, which starts at 24, 63. The end must stay
    // at the last move, 100 x 80 from the press point.
    drag(w, q, q + QPoint(100, 80), QPoint(5, 5));
    EXPECT_EQ(w->m_EndPosition, QList<QPoint>{q + QPoint(100, 80)});
    // Turning the picture pins the rectangle to the default square.
    w->onBtnrightrotationClicked();
    paintFrame();
    // The comparison uses the rectangle of the new paint and not r, which was taken before the
    // turn and may no longer fit the picture.
    EXPECT_EQ(w->m_StartPosition, QList<QPoint>{w->m_ImageRect.topLeft()});
    // Leaving the manual crop clears the points at the next paint.
    w->cutmethodcombo->setCurrentText("不裁切");
    paintFrame();
    EXPECT_TRUE(w->m_StartPosition.isEmpty());
}

TEST_F(CapturePreview, GuidesOfBookAndPaging)
{
    MainWindow* w = openDefault();
    const CToolHelper& t = w->toolHelper();
    w->cutmethodcombo->setCurrentText("拍书");
    QImage shot = paintFrame();
    const QRect r = w->m_ImageRect;
    // The probe lies one pixel inside the left edge of a band of rectwidth centred on the picture.
    // For a picture 544 wide starting at x 24 the centre is x 296, and the row is 20 below the
    // top, where the frame is white.
    const QPoint band(r.x() + r.width() / 2 - t.rectwidth / 2 + 1, r.y() + 20);
    EXPECT_NE(shot.pixelColor(band), QColor(255, 255, 255));
    w->cutmethodcombo->setCurrentText("不裁切");
    shot = paintFrame();
    // The same pixel is white without a guide, so the other colours seen before and after this
    // step come from the guides and not from the frame.
    EXPECT_EQ(shot.pixelColor(band), QColor(255, 255, 255));
    w->cutmethodcombo->setCurrentText("分页裁切");
    shot = paintFrame();
    EXPECT_NE(shot.pixelColor(r.x() + r.width() / 2, r.y() + 20), QColor(255, 255, 255));
}

// Capture request.

TEST_F(CaptureRequest, PlainCaptureSendsTheChoicesInOrder)
{
    MainWindow* w = openDefault("jpg", 0);
    // A fill is chosen although nothing is cropped. The expected calls show it sent as 0, so the
    // combo box counts only together with a crop; the next test sends it for a single crop.
    w->edgemendingcombo->setCurrentIndex(1);
    fakesdk::reset();
    ASSERT_TRUE(captureAndWait(1));
    const QString target = folder + "/Img_1.jpg";
    // The whole list is compared because order matters: the camera gets its settings before the
    // capture call that uses them. Settings that are off are sent as zeros too, so nothing is left
    // over from an earlier capture.
    EXPECT_EQ(fakesdk::calls(), (QStringList{"camSetImageAutoCrop(0,0)", "camSetImageAdjust(0,0)",
                                              "camSetImagePunchHold(0,0)", "camSetImageFillBorder(0,0)",
                                              "camSetImageRotateMode(0,0)",
                                              "camSetImageWaterMark(0,,0,0,,0,0,0,0,0,0,0,0,0)",
                                              "camCaptureImageFile(0," + target + ")"}));
    EXPECT_EQ(files(), QStringList{"Img_1.jpg"});
    // The list of paths and the list widget have to stay in step. Each item carries its file name
    // in the first custom role and its full path in the second.
    EXPECT_EQ(w->listViewImagePath, QStringList{target});
    EXPECT_EQ(w->listview->item(0)->data(Qt::UserRole + 1).toString(), "Img_1.jpg");
    EXPECT_EQ(w->listview->item(0)->data(Qt::UserRole + 2).toString(), target);
    // The picture took number 1, so the text now holds 2, ready for the next name.
    EXPECT_EQ(w->ImageIndex, "2");
    EXPECT_FALSE(w->maskWidget->isVisible());
    // The next name uses the new number.
    ASSERT_TRUE(captureAndWait(1));
    EXPECT_EQ(files(), (QStringList{"Img_1.jpg", "Img_2.jpg"}));
}

TEST_F(CaptureRequest, SingleCropWithEffectFillAndHoles)
{
    MainWindow* w = openDefault("png", 1);
    w->imageeffectcombo->setCurrentIndex(2);
    w->edgemendingcombo->setCurrentIndex(2);
    w->foreignmattercombo->setCurrentText("去除装订孔");
    w->rightrotation->click();
    // The rotation button has already sent its own call by now. Clearing the record makes sure
    // that the rotation found below was sent by the capture itself.
    fakesdk::reset();
    ASSERT_TRUE(captureAndWait(1));
    // Entry positions are not what the SDK receives: effect entry 2 is sent as 22, fill entry 2 as
    // 3, and the hole choice as 2. Only the first five calls are taken, which leaves out the
    // watermark call after them.
    EXPECT_EQ(fakesdk::callsOf({"camSetImage", "camSetRemove"}).mid(0, 5),
              (QStringList{"camSetImageAutoCrop(0,1)", "camSetImageAdjust(0,22)", "camSetImagePunchHold(0,2)",
                           "camSetImageFillBorder(0,3)", "camSetImageRotateMode(0,1)"}));
    EXPECT_EQ(files(), QStringList{"Img_1.png"});
}

TEST_F(CaptureRequest, BookFingersAndManualRectangle)
{
    MainWindow* w = openDefault("jpg", 3);
    w->foreignmattercombo->setCurrentText("去除手指");
    fakesdk::reset();
    // The argument is the number of thumbnails to wait for: a book capture gives two, one for each
    // page.
    ASSERT_TRUE(captureAndWait(2));
    EXPECT_TRUE(fakesdk::calls().contains("camSetRemoveFinger(0,1)"));
    EXPECT_TRUE(fakesdk::calls().contains(
        QStringLiteral("camCaptureBookEx(0,%1/Img-left_1.jpg,%1/Img-right_1.jpg,0)").arg(folder)));
    EXPECT_EQ(files(), (QStringList{"Img-left_1.jpg", "Img-right_1.jpg"}));

    // Manual crop without a drawn rectangle: the whole size and zeros.
    w->cutmethodcombo->setCurrentText("手动裁切");
    // Nothing has been painted since the manual crop was chosen, and the default square appears
    // only with painting, so this capture has no rectangle to send.
    fakesdk::reset();
    ASSERT_TRUE(captureAndWait(1));
    EXPECT_EQ(fakesdk::state().manual, (QVector<int>{1600, 1200, 0, 0, 0, 0}));
    EXPECT_EQ(fakesdk::callsOf({"camSetImageAutoCrop", "camSetImageManualCrop"}).first(), "camSetImageAutoCrop(0,0)");
    // With the default square drawn: scaled to capture pixels.
    paintFrame();
    paintFrame();
    ASSERT_TRUE(captureAndWait(1));
    // The square is 100 x 100 on a picture of 544 x 408, while the capture is 1600 x 1200. 100 *
    // 1600 / 544 and 100 * 1200 / 408 both give about 294.1, cut to 294.
    EXPECT_EQ(fakesdk::state().manual, (QVector<int>{1600, 1200, 0, 0, 294, 294}));
}

TEST_F(CaptureRequest, PagingSendsTheTwoHalves)
{
    MainWindow* w = openDefault("jpg", 5);
    fakesdk::state().regions = 2;
    ASSERT_TRUE(captureAndWait(2));
    // After the full size come two rectangles as corner pairs, not as position and size. The left
    // half runs from 0, 0 to 800, 1200 and the right half from 800, 0 to 1600, 1200, where 800 is
    // half of 1600.
    EXPECT_EQ(fakesdk::state().manual, (QVector<int>{1600, 1200, 0, 0, 800, 1200, 800, 0, 1600, 1200}));
    EXPECT_EQ(w->ImageIndex, "3");
    // A later manual crop ends its list, so the second half is not read on.
    w->cutmethodcombo->setCurrentText("手动裁切");
    fakesdk::state().regions = 1;
    ASSERT_TRUE(captureAndWait(1));
    // The first four zeros after the size stand for the rectangle that was not drawn. The next
    // four take the place of 800, 0, 1600, 1200 from the paging capture.
    EXPECT_EQ(fakesdk::state().manual, (QVector<int>{1600, 1200, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(CaptureRequest, BookModes)
{
    // Each row gives the book mode, the files it leaves and the number of thumbnails: mode 0 saves
    // both pages, 2 one picture under the plain name, 3 the left page and 4 the right page.
    const struct {
        int mode;
        QStringList files;
        int thumbs;
    } cases[] = {
        {0, {"Img-left_1.jpg", "Img-right_1.jpg"}, 2},
        {2, {"Img_1.jpg"}, 1},
        {3, {"Img-left_1.jpg"}, 1},
        {4, {"Img-right_1.jpg"}, 1},
    };
    for (const auto& c : cases) {
        // The files of the previous row are removed, because each new window numbers from 1 again
        // and an existing name would get a suffix.
        for (const QString& f : files())
            QFile::remove(folder + "/" + f);
        MainWindow* w = openDefault("jpg", 3);
        w->BookIndex = c.mode;
        ASSERT_TRUE(captureAndWait(c.thumbs)) << c.mode;
        EXPECT_EQ(files(), c.files) << c.mode;
        QStringList shown;
        for (const QString& p : w->listViewImagePath)
            shown << QFileInfo(p).fileName();
        EXPECT_EQ(shown, c.files) << c.mode;
        win.reset();
    }
}

TEST_F(CaptureRequest, ExistingBookPagesAreKept)
{
    openDefault("jpg", 3);
    fakesdk::writePicture(folder + "/Img-left_1.jpg", 10, 10);
    ASSERT_TRUE(captureAndWait(2));
    // Only the page whose name is taken gets the suffix -1; the right page keeps its plain name. A
    // width of 10 below shows that the old left page was not touched, as the fake's own captures
    // are 80 wide.
    EXPECT_EQ(files(), (QStringList{"Img-left_1-1.jpg", "Img-left_1.jpg", "Img-right_1.jpg"}));
    EXPECT_EQ(QImage(folder + "/Img-left_1.jpg").width(), 10);
}

TEST_F(CaptureRequest, PdfThroughTheConverter)
{
    MainWindow* w = openDefault("pdf", 0);
    fakesdk::reset();
    ASSERT_TRUE(captureAndWait(1));
    const QStringList calls = fakesdk::callsOf({"camCapture", "ClearConvert", "AddFileToPDFList", "ConvertToPDF"});
    // This has to be an ASSERT: the lines below index into the list, and a shorter one would be
    // read past its end.
    ASSERT_EQ(calls.size(), 5);
    EXPECT_TRUE(calls[0].startsWith("camCaptureImageFile(0,"));
    EXPECT_TRUE(calls[0].endsWith("/Img_1.jpg)"));
    EXPECT_FALSE(calls[0].contains(folder));  // the JPEG goes to the private folder
    EXPECT_EQ(calls[1], "ClearConvert(1)");
    EXPECT_TRUE(calls[2].startsWith("AddFileToPDFList("));
    EXPECT_EQ(calls[3], "ConvertToPDF(" + folder + "/Img_1.pdf,75)");
    EXPECT_EQ(files(), QStringList{"Img_1.pdf"});
    EXPECT_EQ(w->listViewImagePath, QStringList{folder + "/Img_1.pdf"});
    // rfind with position 0 looks at the start of the text only, so this asks whether the file
    // begins with the PDF signature.
    EXPECT_TRUE(zvtest::readFile((folder + "/Img_1.pdf").toStdString()).rfind("%PDF", 0) == 0);
    EXPECT_EQ(w->ImageIndex, "2");
}

TEST_F(CaptureRequest, DateTimePdfLeavesNoJpeg)
{
    open(settings(true, 0), choices("pdf", 0));
    ASSERT_TRUE(captureAndWait(1));
    const QStringList f = files();
    ASSERT_EQ(f.size(), 1);
    // Fourteen digits fit a date and time: four for the year and two each for month, day, hour,
    // minute and second. The anchors also rule out a collision suffix such as -1.
    EXPECT_TRUE(QRegularExpression("^\\d{14}\\.pdf$").match(f[0]).hasMatch()) << f[0].toStdString();
}

TEST_F(CaptureRequest, MultiDocumentPdfGivesOnePdfEach)
{
    MainWindow* w = openDefault("pdf", 2);
    fakesdk::state().regions = 2;
    ASSERT_TRUE(captureAndWait(2));
    EXPECT_EQ(files(), (QStringList{"Img_1.pdf", "Img_2.pdf"}));
    // Two regions made two documents, numbered 1 and 2, so the next number is 3.
    EXPECT_EQ(w->ImageIndex, "3");
}

TEST_F(CaptureRequest, AnExistingPdfIsNotReplaced)
{
    zvtest::writeFile((folder + "/Img_1.pdf").toStdString(), "old");
    openDefault("pdf", 0);
    ASSERT_TRUE(captureAndWait(1));
    // The new PDF gives way and takes the suffix, as a picture does. The text read back below
    // shows that the old file was kept whole.
    EXPECT_EQ(files(), (QStringList{"Img_1-1.pdf", "Img_1.pdf"}));
    EXPECT_EQ(zvtest::readFile((folder + "/Img_1.pdf").toStdString()), "old");
}

TEST_F(CaptureRequest, OverwriteChoiceReplacesThePdf)
{
    zvtest::writeFile((folder + "/Img_1.pdf").toStdString(), "old");
    SETPARAM s = settings();
    // Save type 1 is the overwrite choice; the settings used by the test before this one keep an
    // existing file.
    s.saveType = 1;
    open(s, choices("pdf", 0));
    ASSERT_TRUE(captureAndWait(1));
    EXPECT_EQ(files(), QStringList{"Img_1.pdf"});
    EXPECT_NE(zvtest::readFile((folder + "/Img_1.pdf").toStdString()), "old");
}

TEST_F(CaptureRequest, OverwriteChoiceReplacesAnExistingPicture)
{
    fakesdk::writePicture(folder + "/Img_1.jpg", 10, 10);
    SETPARAM s = settings();
    s.saveType = 1;
    MainWindow* w = open(s, choices("jpg", 0));
    ASSERT_TRUE(captureAndWait(1));
    EXPECT_EQ(files(), QStringList{"Img_1.jpg"});
    // The picture written beforehand was 10 wide and a captured one is 80, so the width tells
    // which of them now holds the name.
    EXPECT_EQ(QImage(folder + "/Img_1.jpg").width(), 80);
    EXPECT_EQ(w->listViewImagePath, QStringList{folder + "/Img_1.jpg"});
}

TEST_F(CaptureRequest, FailedConversionKeepsTheJpegAndSaysSo)
{
    ModalCloser closer;
    MainWindow* w = openDefault("pdf", 0);
    fakesdk::state().convertResult = 401;
    ASSERT_TRUE(captureAndWait(1));
    // The intermediate JPEG is made outside the chosen folder. When the conversion fails it has to
    // be brought there and listed, or the user would lose the picture along with the PDF.
    EXPECT_EQ(files(), QStringList{"Img_1.jpg"});
    EXPECT_EQ(closer.texts, QStringList{w->toolHelper().captureFailedPath});
    EXPECT_EQ(w->listViewImagePath, QStringList{folder + "/Img_1.jpg"});
}

TEST_F(CaptureRequest, FailedCaptureAddsNothing)
{
    ModalCloser closer;
    MainWindow* w = openDefault("jpg", 0);
    fakesdk::state().captureResult = 11;
    ASSERT_TRUE(captureAndWait());
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(w->listview->count(), 0);
    // A failed capture uses up no number, so the text is still the starting value.
    EXPECT_EQ(w->ImageIndex, "0");
    EXPECT_EQ(closer.texts, QStringList{w->toolHelper().captureFailedPath});
    // The flag belongs to the class and not to this window. Left off after a failure, it would
    // stay off for windows opened later as well.
    EXPECT_TRUE(MainWindow::usbKeyArmed());
    // With tips off the failure is only logged.
    w->setinfo.IsErrorTip = false;
    ASSERT_TRUE(captureAndWait());
    EXPECT_EQ(closer.texts.size(), 1);
}

// A save the SDK could not make, with the system's reason: the window's
// message, and one log line with the reason. Of several pictures, those
// saved before the failure are kept and shown.
TEST_F(CaptureRequest, FailedSaveSaysWhyAndKeepsWhatWasSaved)
{
    ModalCloser closer;
    MainWindow* w = openDefault("jpg", 2);
    fakesdk::state().saveError = ENOSPC;
    // The expected reason is taken from the system at run time, so the test does not depend on the
    // wording or language of its error texts.
    const QString why = QString::fromLocal8Bit(std::strerror(ENOSPC));
    {
        // The log lives only in this block. The second capture below gets one of its own, so each
        // check finds a single line.
        MessageLog log;
        ASSERT_TRUE(captureAndWait());
        EXPECT_EQ(MessageLog::containing(why), QStringList{"GetScannerInfoThread: cannot save " + folder +
                                                           "/Img_1.jpg: " + why});
    }
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(closer.texts, QStringList{w->toolHelper().captureFailedPath});

    // The save error is still set. With three regions one picture is saved before it strikes, and
    // that one must stay in the folder and in the list although the failure is reported.
    fakesdk::state().regions = 3;
    {
        MessageLog log;
        ASSERT_TRUE(captureAndWait(1));
        const QString line =
            "GetScannerInfoThread: cannot save every picture of " + folder + "/Img_1.jpg (1 saved): " + why;
        EXPECT_EQ(MessageLog::containing(why), QStringList{line});
    }
    EXPECT_EQ(files(), QStringList{"Img_1.jpg"});
    EXPECT_EQ(w->listview->count(), 1);
    EXPECT_EQ(closer.texts.size(), 2);
    EXPECT_EQ(closer.texts.last(), w->toolHelper().captureFailedPath);
}

TEST_F(CaptureRequest, OneRequestAtATime)
{
    MainWindow* w = openDefault("jpg", 0);
    fakesdk::reset();
    w->onButtonCaptureClicked();
    w->onButtonCaptureClicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saving(); }, 30000));
    // A second request that had been queued instead of dropped would start here. That is why the
    // window is checked again before the capture calls are counted.
    handlePosted();
    EXPECT_FALSE(saving());  // no second one under way
    EXPECT_EQ(fakesdk::callsOf({"camCaptureImageFile"}).size(), 1);
}

TEST_F(CaptureRequest, FolderOfSeventyCharactersIsUsed)
{
    const QString base = QString::fromStdString(tmp.path()) + "/";
    // Pads the name so that the whole path is exactly 70 characters, the longest accepted: a base
    // of 20 gets 50 letters.
    folder = base + QString(70 - base.size(), 'f');
    // Stops the test if the temporary folder's path is itself too long to be padded to 70.
    ASSERT_EQ(folder.size(), 70);
    QDir().mkpath(folder);
    ModalCloser closer;
    openDefault();
    ASSERT_TRUE(captureAndWait(1));
    EXPECT_EQ(files(), QStringList{"Img_1.jpg"});
    EXPECT_TRUE(closer.texts.isEmpty());
}

TEST_F(CaptureRequest, TooLongFolderIsNeverReplacedSilently)
{
    const QString base = QString::fromStdString(tmp.path()) + "/";
    // One character more than the accepted 70, so this is the shortest path that is refused.
    folder = base + QString(71 - base.size(), 'f');
    QDir().mkpath(folder);
    ModalCloser closer(QMessageBox::No);
    MainWindow* w = openDefault("jpg", 0, false);  // tips off
    // The window uses this signal when it closes, so its count shows whether a refusal ended the
    // window.
    QSignalSpy closed(w, &MainWindow::signalShowADFUI);
    fakesdk::reset();
    w->onButtonCaptureClicked();
    // Asked although tips are off; "No" captures nothing and closes.
    ASSERT_EQ(closer.texts.size(), 1);
    EXPECT_TRUE(closer.texts[0].startsWith(w->toolHelper().captureSaveImagePathIsOverFlow));
    EXPECT_TRUE(fakesdk::callsOf({"camCapture"}).isEmpty());
    EXPECT_EQ(closed.count(), 1);
}

// Agreed to, the captures of a too long folder go to a folder of the user's
// own that grants others nothing, for the rest of the window's life.
TEST_F(CaptureRequest, TooLongFolderAgreedGoesToTheUsersOwnFolder)
{
    const QString state = QString::fromStdString(tmp.path()) + "/state";
    // The state folder is moved below the test's own directory before the window opens, so the
    // real one of the user is not written to. The old value comes back when the object goes out of
    // scope.
    const zvtest::ScopedEnv stateHome("XDG_STATE_HOME", state.toUtf8().constData());
    const QString own = state + "/zvdesk/captures";
    const QString base = QString::fromStdString(tmp.path()) + "/";
    const QString tooLong = base + QString(71 - base.size(), 'f');
    folder = tooLong;
    QDir().mkpath(folder);
    {
        ModalCloser closer(QMessageBox::Yes);
        // With an empty mask the system takes no permission bits away, so the mode 0700 checked
        // below has to come from the code that makes the folder.
        const mode_t old = umask(0);
        openDefault();
        ASSERT_TRUE(captureAndWait(1));
        umask(old);
        ASSERT_EQ(closer.texts.size(), 1);
        EXPECT_TRUE(closer.texts[0].endsWith("选择“是”将保存到：" + own)) << closer.texts[0].toStdString();
        ASSERT_TRUE(captureAndWait(1)); // no second question
        EXPECT_EQ(closer.texts.size(), 1);
    }
    // files() lists whatever folder names, so it is pointed at the place where the pictures went.
    // Both captures must be there, the second one without another question.
    folder = own;
    EXPECT_EQ(files(), (QStringList{"Img_1.jpg", "Img_2.jpg"}));
    struct stat st{};
    // lstat does not follow a symbolic link, so the mode and owner read here are those of the
    // entry itself. The mask 07777 includes the set-id and sticky bits.
    ASSERT_EQ(lstat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_TRUE(QDir(tooLong).isEmpty());
}

// With no folder of the user's own to be had, the agreed capture is refused.
TEST_F(CaptureRequest, TooLongFolderWithoutAnOwnFolderTakesNoPicture)
{
    const QString state = QString::fromStdString(tmp.path()) + "/state";
    // An ordinary file stands where the state folder should be, so no directory can be made below
    // it, whatever rights the user has.
    ASSERT_TRUE(zvtest::writeFile(state.toStdString(), "not a folder"));
    const zvtest::ScopedEnv stateHome("XDG_STATE_HOME", state.toUtf8().constData());
    const QString base = QString::fromStdString(tmp.path()) + "/";
    folder = base + QString(71 - base.size(), 'f');
    QDir().mkpath(folder);
    ModalCloser closer(QMessageBox::Yes);
    MainWindow* w = openDefault();
    QSignalSpy closed(w, &MainWindow::signalShowADFUI);
    fakesdk::reset();
    w->onButtonCaptureClicked();
    // First the question about the long path, answered with yes, then the message that the capture
    // failed.
    ASSERT_EQ(closer.texts.size(), 2);
    EXPECT_EQ(closer.texts[1], w->toolHelper().captureFailedPath);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(fakesdk::callsOf({"camCapture"}).isEmpty());
    EXPECT_TRUE(QDir(folder).isEmpty());
}

TEST_F(CaptureRequest, UnwritableFolderClosesTheWindow)
{
    // This folder exists and its path is short, so only the write check can refuse it. No files
    // can be created there even by root, whom ordinary permission bits would not stop.
    folder = "/proc/sys";
    ModalCloser closer;
    MainWindow* w = openDefault();
    QSignalSpy closed(w, &MainWindow::signalShowADFUI);
    w->onButtonCaptureClicked();
    EXPECT_EQ(closer.texts, QStringList{w->toolHelper().saveIamgePathIsNoWrite});
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(fakesdk::callsOf({"camCapture"}).isEmpty());
}

TEST_F(CaptureRequest, MissingFolderIsCreated)
{
    // Two levels are missing, so the parent has to be created along with the folder.
    folder += "/new/sub";
    {
        ModalCloser closer(QMessageBox::Yes);
        openDefault();
        ASSERT_TRUE(captureAndWait(1));
        // A question that names the folder it offers to create.
        ASSERT_EQ(closer.texts.size(), 1);
        EXPECT_TRUE(closer.texts[0].startsWith(win->toolHelper().captureSaveImagePathIsNotExist));
        EXPECT_TRUE(closer.texts[0].contains("“是”将新建该文件夹：" + folder)) << closer.texts[0].toStdString();
        EXPECT_EQ(files(), QStringList{"Img_1.jpg"});
    }
    win.reset();
    folder += "/quiet";
    // Tips are off and nothing is there to answer a box, so the capture can finish only if the
    // folder is created without asking.
    openDefault("jpg", 0, false);
    ASSERT_TRUE(captureAndWait(1));
    EXPECT_EQ(files(), QStringList{"Img_1.jpg"});
}

TEST_F(CaptureRequest, MissingFolderRefusedTakesNoPicture)
{
    folder += "/refused";
    ModalCloser closer(QMessageBox::No);
    MainWindow* w = openDefault();
    QSignalSpy closed(w, &MainWindow::signalShowADFUI);
    fakesdk::reset();
    w->onButtonCaptureClicked();
    // The question is answered with no and the failure message follows. The folder must not have
    // been created by then.
    ASSERT_EQ(closer.texts.size(), 2);
    EXPECT_EQ(closer.texts[1], w->toolHelper().captureFailedPath);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(saving());
    EXPECT_TRUE(fakesdk::callsOf({"camCapture"}).isEmpty());
}

TEST_F(CaptureRequest, InvalidNamingTypeAbandons)
{
    MainWindow* w = open(settings(true, 3), choices());
    fakesdk::reset();
    w->onButtonCaptureClicked();
    EXPECT_FALSE(saving());
    // The naming type is checked before the camera is touched: neither a setting nor a capture may
    // be sent, and the mask must not stay over the window.
    EXPECT_TRUE(fakesdk::callsOf({"camCapture", "camSetImage"}).isEmpty());
    EXPECT_FALSE(w->maskWidget->isVisible());
}

TEST_F(CaptureRequest, WatermarkChecksAndArgumentOrder)
{
    // Text lengths on both sides of the limits: 30 characters are accepted, while 31 and an empty
    // text are refused.
    const struct {
        int length;
        bool accepted;
    } cases[] = {{30, true}, {31, false}, {0, false}};
    for (const auto& c : cases) {
        ModalCloser closer;
        const QByteArray text(c.length, 'w');
        MainWindow* w = openDefault();
        WATERPARAM wp = water(true, text.constData());
        w->slotUpdateWaterMarkParam(wp);
        w->slotIsWaterMark(true, false);
        fakesdk::reset();
        ASSERT_TRUE(captureAndWait());
        EXPECT_EQ(!fakesdk::callsOf({"camCaptureImageFile"}).isEmpty(), c.accepted) << c.length;
        // An accepted text must appear unchanged in the SDK call with the other arguments in their
        // order. A refused one gives a single message and no capture.
        if (c.accepted)
            EXPECT_EQ(fakesdk::callsOf({"camSetImageWaterMark"}),
                      QStringList{"camSetImageWaterMark(0," + QString(text) + ",2,20,,0,0,0,0,80,255,0,0,1)"});
        else
            EXPECT_EQ(closer.texts.size(), 1);
        win.reset();
    }
}

TEST_F(CaptureRequest, ImageWatermarkNeedsItsFile)
{
    ModalCloser closer;
    MainWindow* w = openDefault();
    // The text is present and short enough, so the refusal can only be about the image.
    WATERPARAM wp = water(true, "x");
    wp.bIsWaterImage = true;
    w->slotUpdateWaterMarkParam(wp);
    w->slotIsWaterMark(true, true);
    w->onButtonCaptureClicked();
    EXPECT_EQ(closer.texts, QStringList{w->toolHelper().captureWaterImagePathIsNotExist});
    EXPECT_FALSE(saving());
}

TEST_F(CaptureRequest, WorkerReportsFilesWrittenAndFailures)
{
    // The worker alone, on the calling thread.
    GetScannerInfoThread worker(folder + "/a_5.jpg", QString(), 0, 0, 0, 0);
    QSignalSpy over(&worker, &GetScannerInfoThread::signalOver);
    QSignalSpy failed(&worker, &GetScannerInfoThread::signalCaptureFailed);
    // The target name is taken before the worker starts, which forces a collision: the path it
    // reports must be the one really written and not the one asked for.
    fakesdk::writePicture(folder + "/a_5.jpg");
    worker.slotSaveImg();
    ASSERT_EQ(over.count(), 1);
    // The SDK's collision name is what it reports.
    EXPECT_EQ(over[0][0].toString(), folder + "/a_5-1.jpg");
    EXPECT_EQ(failed.count(), 0);
    fakesdk::state().captureResult = 3;
    worker.slotSaveImg();
    // The end is signalled after a failure too, with an empty path, so a receiver waiting for it
    // is released. The failure signal comes in addition.
    EXPECT_EQ(over[1][0].toString(), QString());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toInt(), int(GetScannerInfoThread::CaptureFailed));
}

// With the overwrite choice the SDK's copy takes the name only where the
// file there may be replaced: a read-only picture stays as it is, a
// writable one is replaced and keeps its mode.
TEST_F(CaptureRequest, OverwriteKeepsAPictureThatMayNotBeReplaced)
{
    const QString target = folder + "/a_5.jpg";
    GetScannerInfoThread worker(target, QString(), 0, 0, 0, 0);
    worker.setKeepExisting(false);
    QSignalSpy over(&worker, &GetScannerInfoThread::signalOver);
    ASSERT_TRUE(fakesdk::writePicture(target, 10, 10));
    const QByteArray name = QFile::encodeName(target);
    // Renaming over a file depends on the rights of its folder, not on the file's own mode. The
    // read-only mark therefore protects the picture only if the worker looks at it.
    ASSERT_EQ(chmod(name.constData(), 0444), 0);
    worker.slotSaveImg();
    ASSERT_EQ(over.count(), 1);
    EXPECT_EQ(over[0][0].toString(), folder + "/a_5-1.jpg");
    EXPECT_EQ(QImage(target).width(), 10);
    struct stat st {};
    ASSERT_EQ(stat(name.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);

    // The copy from the first run is removed, so that the folder listing at the end can demand the
    // target and nothing else.
    ASSERT_TRUE(QFile::remove(folder + "/a_5-1.jpg"));
    // 0640 differs from the 0644 a new file usually gets, so finding it again afterwards shows
    // that the mode was carried over to the new picture.
    ASSERT_EQ(chmod(name.constData(), 0640), 0);
    worker.slotSaveImg();
    ASSERT_EQ(over.count(), 2);
    EXPECT_EQ(over[1][0].toString(), target);
    EXPECT_EQ(QImage(target).width(), 80);
    ASSERT_EQ(stat(name.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Hidden files are listed too, so a temporary file left behind under a dot name would be
    // found.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"a_5.jpg"});
}

}  // namespace
