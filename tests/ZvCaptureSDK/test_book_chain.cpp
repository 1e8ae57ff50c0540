// The book chain and the joining of two files: call order and page files
// with the recording image library, pixels with the staged one.
#include <dirent.h>
#include <sys/stat.h>

#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "Helper/zv_codecs.h"
#include "chain_fixture.h"

namespace {

using zvchain::countOf;
using zvchain::exists;
using zvchain::frame;
using zvchain::hasLine;
using zvchain::pathBuffer;
using zvchain::stepNames;

// Width stored in a file of the recording library ("REC w h ...").
int recordedWidth(const std::string& path) {
    const std::string b = zvtest::readFile(path);
    int w = 0, h = 0, c = 0, x = 0, y = 0, q = 0;
    // All six numbers must parse, otherwise the result is -1, which matches no expected width.
    if (std::sscanf(b.c_str(), "REC %d %d %d %d %d %d", &w, &h, &c, &x, &y, &q) != 6) return -1;
    return w;
}

size_t entries(const std::string& folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        // readdir also reports the folder itself and its parent, so these two are left out and an
        // empty folder counts as 0. A folder that cannot be opened gives 0 as well.
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
        closedir(d);
    }
    return n;
}

class BookChain : public zvchain::RecordFixture {
protected:
    void SetUp() override {
        zvchain::RecordFixture::SetUp();
        // Temporary page folders go below the test's own folder.
        const char* old = std::getenv("TMPDIR");
        // The value is copied because the setenv below may invalidate the pointer that getenv
        // returned. hadTmp is kept apart from it, so that TearDown can tell an unset variable from
        // one set to an empty text.
        oldTmp = old ? old : "";
        hadTmp = old != nullptr;
        tmp = dir.file("tmp");
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    // Puts TMPDIR back before the base class cleans up, so later tests in the same process do not
    // inherit a path inside this test's folder.
    void TearDown() override {
        if (hadTmp)
            setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        zvchain::RecordFixture::TearDown();
    }
    // Runs the chain on a plain picture and returns its code, where 0 is success. Both path
    // buffers are input and output: the chain rewrites them to name the files it wrote, and l()
    // and r() read them after the call. Each run fills them afresh.
    long run(const ImageParam& p, const std::string& a, const std::string& b, int w = 100, int h = 40) {
        std::vector<unsigned char> px = frame(w, h);
        left = pathBuffer(a, CKImageHelper::kBookPathSize);
        right = pathBuffer(b, CKImageHelper::kBookPathSize);
        return helper.captureBookImage(px.data(), w, h, static_cast<long>(px.size()), p, left.data(), right.data());
    }
    static ImageParam book(int index) {
        ImageParam p;
        p.nCropType = CROP_BOOK;
        p.nBookIndex = index;
        // Differs from the quality of 50 that the log shows for other file types and for merged
        // pages, so a test can see whether this value was used.
        p.nJpgQuality = 55;
        return p;
    }
    std::string l() const { return left.data(); }
    std::string r() const { return right.data(); }

    std::vector<char> left, right;
    std::string tmp, oldTmp;
    bool hadTmp = false;
};

TEST_F(BookChain, PagesOverlapInTheMiddleFifth) {
    const std::string b = dir.file("b.jpg"), c = dir.file("c.jpg");
    ASSERT_EQ(run(book(0), b, c, 4000, 10), 0);
    const std::string lg = log();
    // The left page ends at 3/5 of the width, 4000 * 3 / 5 = 2400, and the right one starts at
    // 2/5, which is 1600. Both contain columns 1600 to 2400, 800 pixels or one fifth. The corners
    // are listed top left, top right, bottom left, bottom right.
    EXPECT_TRUE(hasLine(lg, "yktCutR2(4000x10x3,[0,0 2400,0 0,10 2400,10],0)")) << lg;
    EXPECT_TRUE(hasLine(lg, "yktCutR2(4000x10x3,[1600,0 4000,0 1600,10 4000,10],0)")) << lg;
    EXPECT_EQ(recordedWidth(b), 2400);
    EXPECT_EQ(recordedWidth(c), 2400);
}

TEST_F(BookChain, StepsOfOnePage) {
    // Index 3 keeps only the left page, so every step appears once in the log and the order can be
    // compared as one list.
    ImageParam p = book(3);
    p.nColorStyle = COLOR_STYLE_BLACK_WHILE;
    p.nImageAdjust = ADJUST_COLOR_ENHANCE;
    char text[] = "w", font[] = "f";
    zvchain::allSharedSteps(&p, 3, 1, text, font);
    p.nXDPI = 240;
    p.nYDPI = 240;
    p.nShowWidth = 50;  // no scaling in the book chain
    p.nShowHeight = 20;
    const std::string b = dir.file("b.jpg");
    ASSERT_EQ(run(p, b, dir.file("c.jpg")), 0);
    const std::string lg = log();
    EXPECT_EQ(stepNames(lg),
              (std::vector<std::string>{"yktCutR2", "yktBookStretch_Getlandamarks", "yktBookStretch_landamarksStretch",
                                        "yktBookStretch_FingerRemoval", "yktBookStretch_inpaint", "yktRotateImage",
                                        "yktBrightBalance", "yktColorEnhance", "yktFillBorder", "yktNoise",
                                        "yktAdjustSkew", "yktWaterMark2", "yktSaveImage"}))
        << lg;
    // The sizes show the order as well: the page is 60x40 until the turn by 270 degrees and 40x60
    // from then on, so the border fill and the save must see the swapped size.
    zvchain::expectLines(lg, {"yktBookStretch_Getlandamarks(60x40x3,null,info,info)",
                              "yktBookStretch_landamarksStretch(60x40x3,null,1,1,0)",
                              "yktBookStretch_FingerRemoval(60x40x3,0)", "yktBookStretch_inpaint(60x40x3,0)",
                              "yktRotateImage(60x40x3,270)", "yktFillBorder(40x60x3,4,40,-1,255,255,255)",
                              "yktSaveImage(" + b + ",40x60x3,240,240,55,1)"});
    EXPECT_EQ(l(), b);
    EXPECT_EQ(r(), "");  // no file was written there
}

TEST_F(BookChain, FingerRemovalSkippedForGreyAndDocumentBlackWhite) {
    for (int adjust : {ADJUST_COLOR_GRAY, ADJUST_DOCUMENT_BW, ADJUST_GRAY}) {
        rec.reset();
        ImageParam p = book(3);
        p.nForeignRemovalType = REMOVE_FINGER;
        p.nImageAdjust = static_cast<AdjustType>(adjust);
        ASSERT_EQ(run(p, dir.file("b.jpg"), dir.file("c.jpg")), 0);
        // Of the three modes only ADJUST_GRAY still runs the finger removal; the other two must
        // log no call.
        EXPECT_EQ(countOf(log(), "yktBookStretch_FingerRemoval"), adjust == ADJUST_GRAY ? 1 : 0) << adjust;
    }
    rec.reset();
    ImageParam p = book(3);
    // The punch hole setting has no effect in this chain: the run succeeds without calling the
    // step.
    p.nForeignRemovalType = REMOVE_PUNCH_HOLD;
    ASSERT_EQ(run(p, dir.file("b.jpg"), dir.file("c.jpg")), 0);
    EXPECT_EQ(countOf(log(), "yktPunchHold"), 0);
}

TEST_F(BookChain, FingerRemovalSearchesEachPagesOuterEdge) {
    // 101 pixels wide: the left page is 60 wide, the right one 61. The left
    // page is searched at its left border (mode 0), the right page at its
    // right border (mode 2), whichever file each page goes to.
    struct Case {
        int index;
        bool left, right;
    };
    // With 101 columns, 101 * 3 / 5 gives 60 for the left page, and the right page starts at 101 *
    // 2 / 5 = 40, which leaves 61. The odd width thus lets the log tell the pages apart. Index 1
    // swaps the target files but must log the same two calls as index 0.
    const Case cases[] = {{0, true, true}, {1, true, true}, {3, true, false}, {4, false, true}};
    for (const Case& c : cases) {
        rec.reset();
        ImageParam p = book(c.index);
        p.nForeignRemovalType = REMOVE_FINGER;
        ASSERT_EQ(run(p, dir.file("b.jpg"), dir.file("c.jpg"), 101, 40), 0) << c.index;
        const std::string lg = log();
        EXPECT_EQ(hasLine(lg, "yktBookStretch_FingerRemoval(60x40x3,0)"), c.left) << c.index << "\n" << lg;
        EXPECT_EQ(hasLine(lg, "yktBookStretch_FingerRemoval(61x40x3,2)"), c.right) << c.index << "\n" << lg;
        // The total rules out extra calls with another size or mode, which the two line checks
        // above would not notice.
        EXPECT_EQ(countOf(lg, "yktBookStretch_FingerRemoval"), int(c.left) + int(c.right)) << c.index;
    }
}

TEST_F(BookChain, PageWithoutOutlineForTheBorderFillLogsNoError) {
    // The fill is tried on both pages and fails on both. The pages must still be saved under the
    // requested names, with return code 0 and no error line on standard output.
    rec.fail("yktFillBorder");
    ImageParam p = book(0);
    p.nFillType = 1;
    zvchain::DebugLogSetting setting(false);
    // Starts at a value other than 0, so the check below passes only if the call really stored a
    // success.
    long rc = -1;
    const std::string out = zvchain::stdoutOf([&] { rc = run(p, dir.file("b.jpg"), dir.file("c.jpg")); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(countOf(log(), "yktFillBorder"), 2);
    EXPECT_EQ(l(), dir.file("b.jpg"));
    EXPECT_EQ(r(), dir.file("c.jpg"));
    EXPECT_EQ(out.find("[ERROR]"), std::string::npos) << out;
}

TEST_F(BookChain, PageIndexChoosesPagesAndTargets) {
    struct Case {
        int index;
        int bWidth;  // width of the page in b.jpg, 0 for none
        int cWidth;
    };
    // 100 pixels wide: both pages are 60 wide; the right one is marked by
    // its first column (the recording cut keeps pixels).
    const Case cases[] = {{0, 60, 60}, {1, 60, 60}, {3, 60, 0}, {4, 0, 60}, {7, 60, 60}};
    for (const Case& c : cases) {
        rec.reset();
        const std::string b = dir.file("b" + std::to_string(c.index) + ".jpg");
        const std::string cc = dir.file("c" + std::to_string(c.index) + ".jpg");
        ASSERT_EQ(run(book(c.index), b, cc), 0) << c.index;
        EXPECT_EQ(exists(b), c.bWidth > 0) << c.index;
        EXPECT_EQ(exists(cc), c.cWidth > 0) << c.index;
        EXPECT_EQ(l(), c.bWidth ? b : "") << c.index;
        EXPECT_EQ(r(), c.cWidth ? cc : "") << c.index;
        const std::string lg = log();
        if (c.index == 1) {
            // Left page into the second path.
            const size_t leftCut = lg.find("yktCutR2(100x40x3,[0,0");
            // The left page is saved first, so with index 1 the second path must appear in the log
            // before the first one. The width cannot show the swap, as both pages are 60 wide.
            const size_t saveC = lg.find("yktSaveImage(" + cc);
            const size_t saveB = lg.find("yktSaveImage(" + b);
            ASSERT_NE(leftCut, std::string::npos);
            EXPECT_LT(saveC, saveB) << lg;
        }
    }
}

TEST_F(BookChain, OnePathWithIndexTwoMergesThePages) {
    const std::string b = dir.file("b.jpg");
    // Index 2 merges only when the second path is empty; with two paths it writes two files
    // instead.
    ImageParam p = book(2);
    p.nXDPI = 150;
    p.nYDPI = 150;
    ASSERT_EQ(run(p, b, ""), 0);
    EXPECT_EQ(l(), b);
    EXPECT_EQ(r(), "");
    const std::string lg = log();
    EXPECT_TRUE(hasLine(lg, "yktMergerImage(60x40x3,60x40x3,0,0)")) << lg;
    // The merged picture is 60 + 60 columns plus 2 more, 122 in all. It is saved with the
    // requested 150 dpi but with quality 50, not the 55 set in book().
    EXPECT_TRUE(hasLine(lg, "yktSaveImage(" + b + ",122x40x3,150,150,50,0)")) << lg;
    // Pages went through a private folder, never fixed names in /tmp.
    EXPECT_EQ(lg.find("/tmp/left.jpg"), std::string::npos);
    EXPECT_NE(lg.find(tmp + "/zvbook-"), std::string::npos) << lg;
    EXPECT_EQ(entries(tmp), 0u);  // pages and their folder removed
    EXPECT_EQ(recordedWidth(b), 122);
}

TEST_F(BookChain, OnePathWithoutMergeHandsThePrivatePagesBack) {
    // Without a merge there is no place for two pages in one path, so both buffers are overwritten
    // with the names of page files in the private folder. These files stay on disk after the call,
    // and the requested file is not created.
    ASSERT_EQ(run(book(0), dir.file("b.jpg"), ""), 0);
    EXPECT_EQ(l().rfind(tmp + "/zvbook-", 0), 0u) << l();
    EXPECT_EQ(r().rfind(tmp + "/zvbook-", 0), 0u) << r();
    EXPECT_NE(l(), r());
    EXPECT_TRUE(exists(l()));
    EXPECT_TRUE(exists(r()));
    EXPECT_FALSE(exists(dir.file("b.jpg")));
}

TEST_F(BookChain, BothPathsWithIndexTwoKeepTwoFiles) {
    ASSERT_EQ(run(book(2), dir.file("b.jpg"), dir.file("c.jpg")), 0);
    EXPECT_EQ(l(), dir.file("b.jpg"));
    EXPECT_EQ(r(), dir.file("c.jpg"));
    EXPECT_EQ(countOf(log(), "yktMergerImage"), 0);
}

TEST_F(BookChain, FileTypes) {
    struct Case {
        std::string ext;
        long rc;
        int quality;  // of the saved page
    };
    // The ending is compared without regard to case. Only the JPG endings use the quality of 55
    // from the request; the other accepted types are saved with 50. An ending that is not
    // supported gives 8 before anything is saved, and the path comes back empty.
    const Case cases[] = {{"jpg", 0, 55}, {"JPG", 0, 55}, {"jpeg", 0, 55}, {"png", 0, 50}, {"bmp", 0, 50},
                          {"tif", 0, 50}, {"tiff", 0, 50}, {"pdf", 8, 0},  {"gif", 8, 0}};
    for (const Case& c : cases) {
        rec.reset();
        const std::string b = dir.file("t." + c.ext);
        EXPECT_EQ(run(book(3), b, dir.file("u." + c.ext)), c.rc) << c.ext;
        if (c.rc == 0) {
            EXPECT_TRUE(hasLine(log(), "yktSaveImage(" + b + ",60x40x3,96,96," + std::to_string(c.quality) + ",1)"))
                << log();
            EXPECT_EQ(l(), b);
        } else {
            EXPECT_EQ(countOf(log(), "yktSaveImage"), 0) << c.ext;
            EXPECT_EQ(l(), "");
            EXPECT_FALSE(exists(b));
        }
    }
    // A dot in a folder name does not decide the type.
    const std::string folder = dir.file("v1.pdf");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    rec.reset();
    // The folder ends in .pdf, which alone would be refused with 8, so success shows that the type
    // comes from the file name.
    EXPECT_EQ(run(book(3), folder + "/page.png", folder + "/page2.png"), 0);
    EXPECT_TRUE(exists(folder + "/page.png"));
}

TEST_F(BookChain, UserFilesAreKeptUntilReplaced) {
    const std::string b = dir.file("b.jpg"), c = dir.file("c.jpg");
    // The short text serves as a marker: if it is still there after a run, the file was not
    // replaced.
    ASSERT_TRUE(zvtest::writeFile(b, "old b"));
    ASSERT_TRUE(zvtest::writeFile(c, "old c"));
    // Only the left page: the right path's file stays as it was.
    ASSERT_EQ(run(book(3), b, c), 0);
    EXPECT_NE(zvtest::readFile(b), "old b");
    EXPECT_EQ(zvtest::readFile(c), "old c");
    // A failed save leaves the old file and reports failure.
    ASSERT_TRUE(zvtest::writeFile(b, "old b"));
    rec.fail("yktSaveImage");
    // Index 0 tries to write both files, so both old ones are at stake. The return value is 1 and
    // both buffers are emptied, so the caller is not pointed to the old contents as if they were
    // new.
    EXPECT_EQ(run(book(0), b, c), 1);
    EXPECT_EQ(zvtest::readFile(b), "old b");
    EXPECT_EQ(zvtest::readFile(c), "old c");
    EXPECT_EQ(l(), "");
    EXPECT_EQ(r(), "");
}

TEST_F(BookChain, FailedMergeKeepsThePages) {
    rec.fail("yktMergerImage");
    // After a successful merge the page files are deleted. When the merge fails they are kept and
    // their names are returned in the buffers, so the scanned pages are not lost even though the
    // result is 1.
    EXPECT_EQ(run(book(2), dir.file("b.jpg"), ""), 1);
    EXPECT_FALSE(exists(dir.file("b.jpg")));
    EXPECT_TRUE(exists(l())) << l();
    EXPECT_TRUE(exists(r())) << r();
}

TEST_F(BookChain, FlatteningStepsWithoutResultKeepThePage) {
    for (const char* step : {"yktBookStretch_landamarksStretch", "yktBookStretch_inpaint", "yktRotateImage",
                             "yktAdjustSkew"}) {
        rec.reset();
        rec.fail(step);
        ImageParam p = book(0);
        p.nRotate = 1;
        p.nOffsetCorrection = 1;
        ASSERT_EQ(run(p, dir.file("b.jpg"), dir.file("c.jpg")), 0) << step;
        // Two saves, one for each page: a step that returns nothing is passed over and the page
        // from before it is used.
        EXPECT_EQ(countOf(log(), "yktSaveImage"), 2) << step;
        // A single null is a normal argument of the landmark calls, so the search is for a pair,
        // as a call with a missing picture would log.
        EXPECT_EQ(log().find("null,null"), std::string::npos) << log();
    }
}

TEST_F(BookChain, RefusedRequests) {
    ImageParam p = book(0);
    p.nCropType = CROP_NONE;
    EXPECT_EQ(run(p, dir.file("b.jpg"), dir.file("c.jpg")), 6);
    // A request with the wrong crop type leaves the path buffers as they were, unlike a file type
    // that is not supported, which empties them.
    EXPECT_EQ(l(), dir.file("b.jpg"));  // nothing done
    EXPECT_EQ(run(book(0), "", dir.file("c.jpg")), 7);
    EXPECT_EQ(run(book(0), dir.file("noext"), ""), 7);
    std::vector<unsigned char> px = frame(10, 10);
    // The first buffer has no terminating zero within kBookPathSize, so the path must be refused
    // with 7 and not read past its end.
    std::vector<char> full(CKImageHelper::kBookPathSize, 'a'), other(CKImageHelper::kBookPathSize, '\0');
    EXPECT_EQ(helper.captureBookImage(px.data(), 10, 10, 300, book(0), full.data(), other.data()), 7);
    std::vector<char> a = pathBuffer(dir.file("x.jpg"), CKImageHelper::kBookPathSize);
    EXPECT_EQ(helper.captureBookImage(px.data(), 10, 10, 300, book(0), a.data(), nullptr), 5);
    // 10 * 10 * 3 = 300 bytes are needed, so 299 is one too few and gives 6. The null buffer above
    // gives 5.
    EXPECT_EQ(helper.captureBookImage(px.data(), 10, 10, 299, book(0), a.data(), other.data()), 6);
    EXPECT_EQ(countOf(log(), "yktSaveImage"), 0);
}

// ---- joining two files ----------------------------------------------------

class Combine : public zvchain::RealFixture {
protected:
    std::string write(const std::string& name, int w, int h, cv::Scalar colour) {
        const std::string p = dir.file(name);
        // cv::Mat takes rows before columns, hence h before w, and the colour is in the order
        // blue, green, red.
        zvutil::codecs::imwrite(p, cv::Mat(h, w, CV_8UC3, colour));
        return p;
    }
    long combine(const std::string& a, const std::string& b, const std::string& out, long type, long ox = 0,
                 long oy = 0, long w2 = 0, long h2 = 0) {
        // combineImage takes writable character pointers, so it gets copies and the caller's
        // strings stay constant. It returns 1 for success and 0 for failure, the reverse of
        // captureBookImage, where 0 is success.
        std::string x = a, y = b, z = out;
        return helper.combineImage(&x[0], &y[0], &z[0], type, ox, oy, w2, h2);
    }
};

TEST_F(Combine, LayoutsPlaceBothPictures) {
    const cv::Vec3b red(0, 0, 255), blue(255, 0, 0), white(255, 255, 255);
    const std::string a = write("a.png", 100, 50, cv::Scalar(0, 0, 255));
    const std::string b = write("b.png", 60, 80, cv::Scalar(255, 0, 0));
    struct Case {
        long type;
        cv::Size canvas;
        cv::Point at1, at2;
    };
    // Side by side the canvas is 100 + 60 = 160 wide and as high as the taller picture, 80.
    // Stacked it is 100 wide and 50 + 80 = 130 high. The types differ in order and alignment: in
    // type 8 the first picture sits at y = 80 - 50 = 30, on the lower edge, and in type 3 the
    // second sits at x = 100 - 60 = 40, on the right edge.
    const Case cases[] = {
        {1, {160, 80}, {60, 0}, {0, 0}},   {2, {100, 130}, {0, 80}, {0, 0}}, {3, {100, 130}, {0, 80}, {40, 0}},
        {4, {160, 80}, {0, 0}, {100, 0}},  {5, {160, 80}, {0, 30}, {100, 0}}, {6, {100, 130}, {0, 0}, {40, 50}},
        {7, {100, 130}, {0, 0}, {0, 50}},  {8, {160, 80}, {60, 30}, {0, 0}},
    };
    for (const Case& c : cases) {
        const std::string out = dir.file("out" + std::to_string(c.type) + ".png");
        ASSERT_EQ(combine(a, b, out, c.type), 1) << c.type;
        cv::Mat m = zvutil::codecs::imread(out, cv::IMREAD_COLOR);
        ASSERT_EQ(m.size(), c.canvas) << c.type;
        EXPECT_EQ(m.at<cv::Vec3b>(c.at1 + cv::Point(1, 1)), red) << c.type;
        // One pixel inside the far corner of the 100 x 50 picture. Together with the near corner
        // it shows that the picture was neither scaled nor cut.
        EXPECT_EQ(m.at<cv::Vec3b>(c.at1 + cv::Point(98, 48)), red) << c.type;
        EXPECT_EQ(m.at<cv::Vec3b>(c.at2 + cv::Point(1, 1)), blue) << c.type;
        EXPECT_EQ(m.at<cv::Vec3b>(c.at2 + cv::Point(58, 78)), blue) << c.type;
        // The part neither covers is white.
        cv::Mat cover(m.size(), CV_8U, cv::Scalar(0));
        cover(cv::Rect(c.at1, cv::Size(100, 50))) = 255;
        cover(cv::Rect(c.at2, cv::Size(60, 80))) = 255;
        // On the 160 x 80 canvas this leaves 12800 - 5000 - 4800 = 3000 pixels to check, on the
        // 100 x 130 one 13000 - 9800 = 3200.
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x)
                if (!cover.at<uchar>(y, x)) {
                    ASSERT_EQ(m.at<cv::Vec3b>(y, x), white) << c.type << " " << x << "," << y;
                }
    }
}

TEST_F(Combine, OverlayCutsTheSecondPictureToFit) {
    const std::string a = write("a.png", 100, 50, cv::Scalar(0, 0, 255));
    const std::string b = write("b.png", 60, 80, cv::Scalar(255, 0, 0));
    const std::string out = dir.file("o.png");
    // Type 0 keeps the size of the first picture. From offset (90, 40) only 100 - 90 = 10 columns
    // and 50 - 40 = 10 rows are left for the second one.
    ASSERT_EQ(combine(a, b, out, 0, 90, 40), 1);
    cv::Mat m = zvutil::codecs::imread(out, cv::IMREAD_COLOR);
    ASSERT_EQ(m.size(), cv::Size(100, 50));
    cv::Mat blue;
    cv::inRange(m, cv::Scalar(250, 0, 0), cv::Scalar(255, 5, 5), blue);
    EXPECT_EQ(cv::countNonZero(blue), 100);  // 10 x 10
    EXPECT_EQ(m.at<cv::Vec3b>(45, 95), cv::Vec3b(255, 0, 0));
    // The arguments of at() are row, then column: this point is in the overlaid columns but five
    // rows above the overlay, so the first picture must show.
    EXPECT_EQ(m.at<cv::Vec3b>(35, 95), cv::Vec3b(0, 0, 255));
}

TEST_F(Combine, OverlayScaledSecondPicture) {
    const std::string a = write("a.png", 100, 50, cv::Scalar(0, 0, 255));
    const std::string b = write("b.png", 60, 80, cv::Scalar(255, 0, 0));
    // Type 12 scales the second picture to the last two arguments, 20 x 15. At (10, 10) it fits
    // completely, so 20 * 15 = 300 pixels are blue.
    ASSERT_EQ(combine(a, b, dir.file("s.png"), 12, 10, 10, 20, 15), 1);
    cv::Mat m = zvutil::codecs::imread(dir.file("s.png"), cv::IMREAD_COLOR);
    cv::Mat blue;
    cv::inRange(m, cv::Scalar(250, 0, 0), cv::Scalar(255, 5, 5), blue);
    EXPECT_EQ(cv::countNonZero(blue), 300);
}

TEST_F(Combine, OffsetOutsideThePictureIsAFailure) {
    const std::string a = write("a.png", 100, 50, cv::Scalar(0, 0, 255));
    const std::string b = write("b.png", 10, 10, cv::Scalar(255, 0, 0));
    // 100 and 50 are the first offsets past the right and lower edges, since the last column is 99
    // and the last row 49. Negative offsets are refused as well, and no output file may be left
    // behind.
    for (auto off : {std::pair<long, long>{100, 0}, {0, 50}, {-1, 0}, {0, -5}}) {
        const std::string out = dir.file("x.png");
        EXPECT_EQ(combine(a, b, out, 0, off.first, off.second), 0) << off.first << "," << off.second;
        EXPECT_FALSE(exists(out));
    }
}

TEST_F(Combine, MissingInputs) {
    const std::string a = write("a.png", 10, 10, cv::Scalar(0, 0, 255));
    EXPECT_EQ(combine(a, dir.file("none.png"), dir.file("o.png"), 4), 0);
    EXPECT_EQ(combine(dir.file("none.png"), a, dir.file("o.png"), 4), 0);
    EXPECT_FALSE(exists(dir.file("o.png")));
    // Null paths must give the failure value 0, not a crash.
    EXPECT_EQ(helper.combineImage(nullptr, nullptr, nullptr, 4, 0, 0, 0, 0), 0);
}

TEST_F(Combine, IdentityCardOnAnA4Page) {
    // Two JPG sides at 100 dpi.
    cv::Mat front(200, 320, CV_8UC3, cv::Scalar(0, 0, 255)), back(200, 320, CV_8UC3, cv::Scalar(255, 0, 0));
    std::string fa = dir.file("front.jpg"), fb = dir.file("back.jpg");
    ImageParam p;
    p.nXDPI = 100;
    p.nYDPI = 100;
    p.bIsCoverFile = true;
    // The sides are saved through captureImage so that the files carry the 100 dpi the page layout
    // is based on.
    for (auto& side : {std::make_pair(&front, &fa), std::make_pair(&back, &fb)}) {
        std::vector<char> buf = pathBuffer(*side.second, CKImageHelper::kStillPathSize);
        ASSERT_EQ(helper.captureImage(side.first->data, 320, 200, 320 * 200 * 3, p, buf.data()), 1);
    }
    const std::string out = dir.file("card.jpg");
    ASSERT_EQ(combine(fa, fb, out, 9), 1);
    cv::Mat m = zvutil::codecs::imread(out, cv::IMREAD_COLOR);
    // At 100 dpi this is 8.3 by 11.7 inches, an A4 page upright.
    ASSERT_EQ(m.size(), cv::Size(830, 1170));
    // Cards of 353 x 222 at (176, 222) and (176, 666).
    const cv::Vec3b top = m.at<cv::Vec3b>(222 + 111, 176 + 176), bottom = m.at<cv::Vec3b>(666 + 111, 176 + 176);
    // JPG changes colours slightly, so the middle of each card is tested against limits and not
    // for exact values.
    EXPECT_GT(top[2], 200);
    EXPECT_LT(top[0], 60);
    EXPECT_GT(bottom[0], 200);
    EXPECT_LT(bottom[2], 60);
    EXPECT_GT(m.at<cv::Vec3b>(50, 50)[1], 240);  // white page
    // Bytes 14 to 17 of a JFIF file hold the horizontal and vertical density, high byte first:
    // 0x0064 is 100. The length 4 is given because the text starts with a zero byte, which would
    // otherwise end it.
    EXPECT_EQ(zvtest::readFile(out).substr(14, 4), std::string("\x00\x64\x00\x64", 4));
}

// ---- the book chain through the staged library ----------------------------

TEST_F(Combine, BookPagesOnDisk) {
    cv::Mat spread(200, 400, CV_8UC3, cv::Scalar(0, 0, 255));
    spread(cv::Rect(200, 0, 200, 200)) = cv::Scalar(255, 0, 0);  // right half blue
    ImageParam p;
    p.nCropType = CROP_BOOK;
    p.nXDPI = 200;
    p.nYDPI = 200;
    std::vector<char> a = pathBuffer(dir.file("left.jpg"), CKImageHelper::kBookPathSize);
    std::vector<char> b = pathBuffer(dir.file("right.png"), CKImageHelper::kBookPathSize);
    // The two paths have different types on purpose: each page is written in the format of its own
    // ending, and both names come back unchanged.
    ASSERT_EQ(helper.captureBookImage(spread.data, 400, 200, 400 * 200 * 3, p, a.data(), b.data()), 0);
    EXPECT_EQ(std::string(a.data()), dir.file("left.jpg"));
    EXPECT_EQ(std::string(b.data()), dir.file("right.png"));
    cv::Mat l = zvutil::codecs::imread(dir.file("left.jpg"), cv::IMREAD_COLOR);
    cv::Mat r = zvutil::codecs::imread(dir.file("right.png"), cv::IMREAD_COLOR);
    ASSERT_FALSE(l.empty());
    ASSERT_FALSE(r.empty());
    // 3/5 of 400 columns is 240; the margin of 4 allows for small changes in width.
    EXPECT_NEAR(l.cols, 240, 4);
    EXPECT_NEAR(r.cols, 240, 4);
    // The left page starts red, the right page ends blue.
    EXPECT_GT(l.at<cv::Vec3b>(l.rows / 2, 10)[2], 200);
    // Ten columns in from the right edge, to stay clear of the border. Index 0 of the pixel is
    // blue.
    EXPECT_GT(r.at<cv::Vec3b>(r.rows / 2, r.cols - 10)[0], 200);
    // The density bytes again, now 0x00C8 = 200, as set in the request.
    EXPECT_EQ(zvtest::readFile(dir.file("left.jpg")).substr(14, 4), std::string("\x00\xC8\x00\xC8", 4));
}

}  // namespace
