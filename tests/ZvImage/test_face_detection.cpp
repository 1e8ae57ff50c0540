// Face search: the executable's folder, the cascade store, Debian's cascades
// on face-free pages, and hand-written cascades run through a probe copied
// into folders of its own.
#include "Face/CascadeStore.h"
#include "Face/FaceDetection.h"
#include "Helper/zv_codecs.h"
#include "ZvImage/ZvImageApi.h"
#include "repair_scenes.h"
#include "scene_kit.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <sstream>

namespace {

// Tests face search at three levels: path and cascade-store calls made in this process, the image
// API on a drawn page, and a separate probe program. The search takes its cascades from the folder
// of the running executable, so a probe copied into a temporary folder sees just the cascades
// placed there. Probe tests that need cascades call writeFixtures first, then runProbe, which
// saves the picture, starts the copy and parses its printed faces. Expected faces come from
// running OpenCV directly in reference.
const char* kFace = "haarcascade_frontalface_alt2.xml";
const char* kEye = "haarcascade_eye.xml";

struct ProbeRun {
    int status = -1;
    std::string out;
    // Stays -1 when the probe prints no "faces " line, so a run without a result differs from one
    // that found 0 faces.
    int faces = -1;
    // Each entry is four x, y pairs; the entry at the same index in angles belongs to the same
    // face.
    std::vector<std::array<int, 8>> corners;
    std::vector<float> angles;
};

// Copies the probe into `dir` and runs it there on `picture`.
ProbeRun runProbe(const zvtest::TempDir& dir, const cv::Mat& picture, int calls = 1)
{
    const std::string png = dir.file("picture.png");
    EXPECT_TRUE(zvutil::codecs::imwrite(png, picture));
    ProbeRun r;
    r.out = zvtest::runCopiedProgram(ZV_FACE_PROBE, dir.path(), {png, std::to_string(calls)}, &r.status);
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("faces ", 0) == 0) {
            // Each "faces" line overwrites this count, while corners and angles keep growing over
            // all such lines.
            r.faces = std::stoi(line.substr(6));
            // The count is tested before getline, so the line after the last face is left for the
            // outer loop.
            for (int i = 0; i < r.faces && std::getline(in, line); ++i) {
                std::istringstream l(line);
                std::array<int, 8> c{};
                // A line that ends after its eight corner numbers leaves -1 here, which the check
                // for angle 0 rejects.
                float a = -1;
                for (int& v : c) l >> v;
                l >> a;
                r.corners.push_back(c);
                r.angles.push_back(a);
            }
        }
    }
    return r;
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    // Moving on by one character counts overlapping matches too: "aa" occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The search done directly with OpenCV and the same settings and eye rule.
std::vector<cv::Rect> reference(const cv::Mat& picture, const std::string& folder, std::vector<int>* eyesPerFace)
{
    cv::CascadeClassifier face(folder + "/" + kFace), eye(folder + "/" + kEye);
    EXPECT_FALSE(face.empty());
    EXPECT_FALSE(eye.empty());
    cv::Mat grey;
    if (picture.channels() == 3)
        cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    else
        grey = picture;
    std::vector<cv::Rect> faces, kept;
    face.detectMultiScale(grey, faces, 1.1, 2, cv::CASCADE_SCALE_IMAGE, {80, 80});
    for (const cv::Rect& f : faces) {
        // An eye must be at least 15% of the face width, never under 20 pixels, and at most 2.4
        // times that minimum. A face 210 wide gives 31 to 74; one 100 wide gives 15, raised to 20,
        // so 20 to 48.
        const int e = std::max(20, static_cast<int>(f.width * 0.15));
        const int m = static_cast<int>(e * 2.4);
        std::vector<cv::Rect> eyes;
        eye.detectMultiScale(grey(f), eyes, 1.1, 2, cv::CASCADE_SCALE_IMAGE, {e, e}, {m, m});
        // Recorded before the eye rule is applied, so dropped faces have an entry too and the
        // indexes do not match the returned list.
        if (eyesPerFace) eyesPerFace->push_back(static_cast<int>(eyes.size()));
        if (eyes.size() == 1 || eyes.size() == 2) kept.push_back(f);
    }
    return kept;
}

// The right and bottom values lie one past the last pixel: a face at 10, 20 of 80 x 80 gives
// 10,20, 90,20, 90,100, 10,100.
std::array<int, 8> cornersOf(const cv::Rect& f)
{
    return {f.x, f.y, f.x + f.width, f.y, f.x + f.width, f.y + f.height, f.x, f.y + f.height};
}

// The fixtures take the names of the real cascades, because the search looks files up by name. A
// failed ASSERT leaves only this helper, not the calling test.
void writeFixtures(const zvtest::TempDir& dir)
{
    ASSERT_TRUE(zvtest::writeFile(dir.file(kFace), zvtest::edgeFaceCascadeXml()));
    ASSERT_TRUE(zvtest::writeFile(dir.file(kEye), zvtest::barEyeCascadeXml()));
}

// Four fixture faces with 0, 1, 2 and 3 eyes.
cv::Mat fixtureScene()
{
    cv::Mat img(420, 1000, CV_8UC3, cv::Scalar::all(216));
    // The loop index serves both as the horizontal step (180, 420, 660, 900) and as the number of
    // eyes.
    for (int i = 0; i < 4; ++i) zvtest::drawFixtureFace(img, 180 + 240 * i, 140, 140, i);
    return img;
}

TEST(FaceFolder, FolderOfAPath)
{
    EXPECT_EQ(zv::folderOf("/opt/app/zvdesk"), "/opt/app");
    // The root keeps its slash, whereas other paths lose everything from the last slash on; a name
    // without a slash comes back unchanged.
    EXPECT_EQ(zv::folderOf("/zvdesk"), "/");
    EXPECT_EQ(zv::folderOf("zvdesk"), "zvdesk");
    EXPECT_EQ(zv::folderOf("/a/b/"), "/a/b");
}

TEST(FaceFolder, AppPathIsTheFolderOfThisProgram)
{
    char link[4096] = {};
    // readlink adds no terminator; the zeroed buffer and the byte held back provide it.
    ASSERT_GT(readlink("/proc/self/exe", link, sizeof link - 1), 0);
    const std::string exe(link);
    EXPECT_EQ(CFace_Detection::GetAppPath(), exe.substr(0, exe.rfind('/')));
}

TEST(FaceCascades, DebianCascadesFindNoFaceOnAPage)
{
    ASSERT_FALSE(CFace_Detection::GetAppPath().empty());
    // Without this check, missing cascades would also give 0 faces and the test would pass without
    // searching.
    ASSERT_TRUE(zv::CascadeStore::get(CFace_Detection::GetAppPath(), kFace)) << "cascades beside the test program";
    zvtest::SceneParams sp;
    sp.size = {1280, 720};
    cv::Mat page = zvtest::drawScene(sp).image;
    cv::Mat grey;
    cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
    for (cv::Mat* m : {&page, &grey}) {
        KImage* h = yktCreateImageFromArray(m->cols, m->rows, m->channels(), reinterpret_cast<char*>(m->data), false);
        const KRectRArray r = yktFace_detection(h);
        EXPECT_EQ(r.m_nCount, 0);
        yktReleaseImage(&h);
    }
    EXPECT_EQ(yktFace_detection(nullptr).m_nCount, 0);
    EXPECT_EQ(CFace_Detection::face_detection(cv::Mat(100, 100, CV_16UC1)).m_nCount, 0);
}

TEST(FaceCascades, StoreKeepsReloadsAndForgets)
{
    zvtest::TempDir dir;
    // This miss must not be remembered, since the same folder and name have to load once the files
    // are written.
    EXPECT_EQ(zv::CascadeStore::get(dir.path(), kFace), nullptr);
    writeFixtures(dir);
    zv::Cascade* a = zv::CascadeStore::get(dir.path(), kFace);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(zv::CascadeStore::get(dir.path(), kFace), a);
    // A broken file: none; the file back: loaded again.
    ASSERT_TRUE(zvtest::writeFile(dir.file(kFace), "<opencv_storage></opencv_storage>"));
    EXPECT_EQ(zv::CascadeStore::get(dir.path(), kFace), nullptr);
    ASSERT_TRUE(zvtest::writeFile(dir.file(kFace), zvtest::edgeFaceCascadeXml()));
    // Only non-null is required: a reload may give another address, so the earlier pointer is not
    // compared.
    EXPECT_NE(zv::CascadeStore::get(dir.path(), kFace), nullptr);
    std::remove(dir.file(kFace).c_str());
    EXPECT_EQ(zv::CascadeStore::get(dir.path(), kFace), nullptr);
    EXPECT_EQ(zv::CascadeStore::get("", kFace), nullptr);
}

TEST(FaceProbe, WithoutCascadesNothingIsFoundAndTheProgramGoesOn)
{
    zvtest::TempDir dir;
    // Three calls in one process give the single PATH line checked below its meaning.
    const ProbeRun r = runProbe(dir, fixtureScene(), 3);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.faces, 0) << r.out;
    EXPECT_EQ(count(r.out, "PATH=: " + dir.path() + "\n"), 1) << r.out;
    EXPECT_EQ(count(r.out, "PATH=: "), 1) << "once per process: " << r.out;

    // Only one of the two files: still nothing.
    ASSERT_TRUE(zvtest::writeFile(dir.file(kFace), zvtest::edgeFaceCascadeXml()));
    EXPECT_EQ(runProbe(dir, fixtureScene()).faces, 0);
}

TEST(FaceProbe, FixtureFacesMatchADirectCascadeRunWithTheEyeRule)
{
    zvtest::TempDir dir;
    writeFixtures(dir);
    const cv::Mat scene = fixtureScene();
    std::vector<int> eyes;
    const std::vector<cv::Rect> want = reference(scene, dir.path(), &eyes);
    // The scene exercises the rule: faces with 0 and 3 eyes are seen and
    // dropped, faces with 1 or 2 kept.
    ASSERT_GE(want.size(), 2u);
    EXPECT_NE(std::find(eyes.begin(), eyes.end(), 0), eyes.end());
    EXPECT_NE(std::find_if(eyes.begin(), eyes.end(), [](int n) { return n >= 3; }), eyes.end());

    const ProbeRun r = runProbe(dir, scene);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(r.faces, static_cast<int>(want.size())) << r.out;
    // Faces are compared index by index, so the probe must also report them in the detector's
    // order.
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(r.corners[i], cornersOf(want[i])) << i;  // clockwise from the top-left
        EXPECT_EQ(r.angles[i], 0.0f);
    }

    // The grey picture is searched as it is, with the same result.
    cv::Mat grey;
    cv::cvtColor(scene, grey, cv::COLOR_BGR2GRAY);
    const ProbeRun g = runProbe(dir, grey);
    EXPECT_EQ(g.corners, r.corners);
}

TEST(FaceProbe, FacesBelow80PixelsAreNeverFound)
{
    zvtest::TempDir dir;
    writeFixtures(dir);
    cv::Mat small(300, 400, CV_8UC3, cv::Scalar::all(216));
    zvtest::drawFixtureFace(small, 150, 100, 40, 1);
    // The face cascade alone finds it when allowed smaller windows.
    cv::CascadeClassifier face(dir.file(kFace));
    std::vector<cv::Rect> found;
    // Shows that the face cascade matches this drawing; otherwise the probe's 0 could just mean an
    // unrecognisable face.
    face.detectMultiScale(small, found, 1.1, 2, cv::CASCADE_SCALE_IMAGE, {20, 20});
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(runProbe(dir, small).faces, 0);
}

}  // namespace
