// Extension-unit controllers against the simulated camera's extension unit.
#include <gtest/gtest.h>
#include <linux/usb/video.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "IXuCtrl.h"
#include "XuCtrlMC.h"
#include "XuCtrlRV1126.h"
#include "sim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

zvsim::SimCameraConfig cameraWithIds(uint16_t vid, uint16_t pid) {
    auto cfg = zvsim::defaultCameraConfig();
    cfg.vid = vid;
    cfg.pid = pid;
    return cfg;
}

// Copies the characters without a closing zero byte, so the code under test has to find the end of
// the text by itself.
Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Controllers made and released per test.
class XuTest : public SimTest {
protected:
    void TearDown() override {
        // Controllers are released while the simulator still exists, because the base clean-up
        // runs after this loop.
        for (IXuCtrl* c : made) IXuCtrl::Release(c);
        SimTest::TearDown();
    }
    template <class T>
    T* keep(T* c) {
        // Stores the controller for release and returns it with its own type, so a test can wrap
        // the creation in one expression and still call the derived methods.
        made.push_back(c);
        return c;
    }
    // Requests the camera got since the last call.
    std::vector<zvsim::SimXuRequest> newRequests(const std::shared_ptr<zvsim::SimCamera>& cam) {
        // Works as a cursor into the camera's full log: with 2 seen and 5 logged it returns the
        // last 3 and moves on to 5. Tests also call it and drop the result to clear old entries.
        // There is one cursor per test, so it suits one camera at a time.
        auto all = cam->xuRequests();
        std::vector<zvsim::SimXuRequest> out(all.begin() + static_cast<long>(seen), all.end());
        seen = all.size();
        return out;
    }
    std::vector<IXuCtrl*> made;
    size_t seen = 0;
};

TEST_F(XuTest, CreateGivesNoControllerForFamiliesWithoutOne) {
    const std::pair<int, int> ids[] = {{0x2E5A, 0xE011}, {0x2E5A, 0xE206}, {0x2E5A, 0xE287},
                                       {0x0115, 0x1DF3}, {0x2E5A, 0xE101}, {0x2E5A, 0x2066},
                                       {0x2E5A, 0xE841}, {0x1234, 0x5678}, {0, 0}};
    auto cam = sim.addCamera();
    for (const auto& id : ids) {
        SCOPED_TRACE(id.second);
        EXPECT_EQ(IXuCtrl::Create(id.first, id.second, cam->capturePath()), nullptr);
    }
    // The decision is made from the ids alone. A probe sent to an unsupported camera would show
    // here.
    EXPECT_TRUE(cam->xuRequests().empty());
    // Releasing a null pointer has to be harmless, since Create returns one for these ids.
    IXuCtrl::Release(nullptr);
}

struct ProbeCase {
    const char* name;
    std::vector<std::pair<int, Bytes>> sdkReplies;  // (selector on unit 105, reply)
    const char* expected;                           // WVN, new, tork
    // The number of probes expected before the choice is made: 1 when the first answer fits,
    // otherwise 2.
    size_t probes;
};

class RV1126Probe : public XuTest, public ::testing::WithParamInterface<ProbeCase> {};

// Create asks selector 10 first and then selector 105, and takes the variant whose reply contains
// the expected text. If neither fits it falls back to the tork variant without a third query, so a
// camera that does not answer still gets a controller.
TEST_P(RV1126Probe, PicksTheVariantWhoseFirmwareAnswers) {
    auto cam = sim.addCamera(cameraWithIds(0x2E5A, 0xE861));
    for (const auto& r : GetParam().sdkReplies) cam->setXuValue(105, r.first, r.second);
    IXuCtrl* c = keep(IXuCtrl::Create(0x2E5A, 0xE861, cam->capturePath()));
    ASSERT_NE(c, nullptr);
    std::string kind = dynamic_cast<CXuCtrlRV1126_WVN*>(c)                          ? "WVN"
                       : dynamic_cast<CXuCtrlRV1126_new::CXuCtrlRV1126_new*>(c) ? "new"
                       : dynamic_cast<CXuCtrlRV1126*>(c)                            ? "tork"
                                                                                    : "?";
    EXPECT_EQ(kind, GetParam().expected);
    EXPECT_EQ(c->GetCameraType(), CAMERA_TYPE_RV1126);
    auto reqs = cam->xuRequests();
    ASSERT_EQ(reqs.size(), GetParam().probes);
    EXPECT_EQ(reqs[0].selector, 10);  // WVN first
    // A match on the first probe ends the search, so a second request exists only in the other
    // cases.
    if (reqs.size() > 1) {
        EXPECT_EQ(reqs[1].selector, 105);
    }
    for (const auto& r : reqs) {
        EXPECT_EQ(r.unit, 105);
        EXPECT_EQ(r.query, UVC_GET_CUR);
    }
}

Bytes full32(const std::string& tail) {
    // Fills the front with x so that the text ends exactly at byte 32: a tail of 13 characters
    // gets 19 of them. The tail must not be longer than 32, because the subtraction is unsigned.
    std::string s(32 - tail.size(), 'x');
    return textBytes(s + tail);
}

// The text may stand anywhere in the reply, even at its very end without a zero byte, but not
// behind a zero byte. A reply with another id is passed over and the next probe is tried.
INSTANTIATE_TEST_SUITE_P(
    Variants, RV1126Probe,
    ::testing::Values(
        ProbeCase{"wvn", {{10, textBytes("v2.1 tavrin_rv1126 b7")}}, "WVN", 1},
        ProbeCase{"wvnFullUnterminated", {{10, full32("tavrin_rv1126")}}, "WVN", 1},
        ProbeCase{"newOnly", {{105, textBytes("tavrin_rv1126")}}, "new", 2},
        ProbeCase{"wrongIdThenNew",
                  {{10, textBytes("tork_rv1126")}, {105, textBytes("tavrin_rv1126")}}, "new", 2},
        ProbeCase{"idAfterZeroByte", {{10, Bytes{'a', 0, 't', 'a', 'v', 'r', 'i', 'n', '_', 'r',
                                                  'v', '1', '1', '2', '6'}}},
                  "tork", 2},
        ProbeCase{"noneAnswers", {}, "tork", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XuTest, CreateMakesTheMcControllersWithoutQueries) {
    auto cam = sim.addCamera();
    // These two families are chosen by product id alone, so creating them must leave the camera's
    // request log empty.
    IXuCtrl* a = keep(IXuCtrl::Create(0x2E5A, 0xE932, cam->capturePath()));
    IXuCtrl* b = keep(IXuCtrl::Create(0x2E5A, 0xEA14, cam->capturePath()));
    ASSERT_NE(dynamic_cast<CXuCtrlMC5932G*>(a), nullptr);
    ASSERT_NE(dynamic_cast<CXuCtrlMC13876*>(b), nullptr);
    EXPECT_EQ(a->GetCameraType(), CAMERA_TYPE_MC5932G);
    EXPECT_EQ(b->GetCameraType(), CAMERA_TYPE_MC13876);
    EXPECT_TRUE(cam->xuRequests().empty());
}

// A controller that keeps every default.
struct BareXu : IXuCtrl {
    BareXu() : IXuCtrl(0x2E5A, 0xE206) { m_cameraType = CAMERA_TYPE_HISILICON; }
};

// The defaults answer false, and getters also clear their output, so a caller that ignores the
// return value sees 0 or false and not an old value.
TEST(IXuCtrlDefaults, AnswerNotSupported) {
    auto* x = new BareXu;
    EXPECT_TRUE(x->IsWork());
    EXPECT_EQ(x->GetStreamCount(), 3);
    EXPECT_EQ(x->GetMultipleStreamType(), MULTIPLE_STREAM_XU_AFTER_OPEN);
    // Starts at 7 so that the 0 below proves the getter wrote to it.
    int r = 7;
    EXPECT_FALSE(x->GetRotation(&r));
    EXPECT_EQ(r, 0);
    bool on = true;
    EXPECT_FALSE(x->GetFlip(&on, 0));
    EXPECT_FALSE(on);
    // Set to true again, because the call before it has already cleared the flag.
    on = true;
    EXPECT_FALSE(x->GetAutoFraming(&on));
    EXPECT_FALSE(on);
    // A null output must be accepted, so the clearing of the output has to check the pointer
    // first.
    EXPECT_FALSE(x->GetMirror(nullptr, 0));
    unsigned char buf[64] = {};
    const std::vector<std::function<bool()>> calls = {
        [&] { return x->Start(1); }, [&] { return x->SetBps(1, 0); },
        [&] { return x->RequestKey(0); }, [&] { return x->AddInfo(true); },
        [&] { return x->SetFlip(true, 0); }, [&] { return x->GetSN(buf, 64); },
        [&] { return x->GetVersion(buf, 0); }, [&] { return x->SetDfuMode(); },
        [&] { return x->IsSupportDfuUpdate(); }, [&] { return x->IsSupportFlip(0); },
        [&] { return x->IsSupportGetSN(); }, [&] { return x->IsSupportLED(); },
        [&] { return x->IsSupportFwUpdate(); }, [&] { return x->UpdateFW(); }};
    // The index is printed with a failure because the lambdas in the list have no names of their
    // own.
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_FALSE(calls[i]()) << i;
    EXPECT_EQ(x->GetAddInfoLen(), 0);
    IXuCtrl::Release(x);
}

// ---- RV1126 protocol, the same over the three variants --------------------------

struct Variant {
    const char* name;
    std::function<IXuCtrl*(const std::string&)> make;
    int unit;
    // These are selectors, and -1 means that the variant has no such control. The table below
    // fills them by position, so a new field has to be added at the same place in each row.
    int framing, mic, flipMirror, encode, sn, version, sdk, resolution, format, fps, sub, bps, gop,
        addInfo;
    bool fwUpdate;
};

// The sdk selectors of the last two rows, 105 and 10, are the ones that RV1126Probe sees Create
// ask. The tork row differs in its unit, 6, and has -1 for encode.
const Variant kVariants[] = {
    {"tork", [](const std::string& p) { return new CXuCtrlRV1126(0x2E5A, 0xE861, p); }, 6, 31, 32,
     12, -1, 28, 26, 29, 16, 21, 17, 18, 15, 13, 30, false},
    {"new",
     [](const std::string& p) { return new CXuCtrlRV1126_new::CXuCtrlRV1126_new(0x2E5A, 0xE861, p); },
     105, 117, 118, 119, 108, 115, 106, 105, 109, 107, 112, 110, 111, 113, 116, true},
    {"wvn", [](const std::string& p) { return new CXuCtrlRV1126_WVN(0x2E5A, 0xE861, p); }, 105, 22,
     23, 24, 13, 20, 11, 10, 14, 12, 17, 15, 16, 18, 21, false},
};

class RV1126Protocol : public XuTest, public ::testing::WithParamInterface<Variant> {
protected:
    void SetUp() override {
        XuTest::SetUp();
        cam = sim.addCamera(cameraWithIds(0x2E5A, 0xE861));
        // The controller is made directly and not through Create, so no probe requests enter the
        // log. The cast reaches the methods shared by the RV1126 family, while keep holds the base
        // pointer for release.
        x = dynamic_cast<CXuCtrlRV1126Family*>(keep(GetParam().make(cam->capturePath())));
        ASSERT_NE(x, nullptr);
    }
    // The operation sent exactly one SET_CUR of these bytes to selector.
    void expectSet(const std::function<bool()>& op, int selector, const Bytes& data) {
        // Clears what earlier calls logged, so that the count of one below belongs to this
        // operation alone.
        newRequests(cam);
        EXPECT_TRUE(op());
        auto reqs = newRequests(cam);
        // An ASSERT here leaves only this helper, so the remaining cases in the caller's loop
        // still run.
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].unit, GetParam().unit);
        EXPECT_EQ(reqs[0].selector, selector);
        EXPECT_EQ(reqs[0].query, UVC_SET_CUR);
        EXPECT_EQ(reqs[0].data, data);
    }
    std::shared_ptr<zvsim::SimCamera> cam;
    CXuCtrlRV1126Family* x = nullptr;
};

TEST_P(RV1126Protocol, StreamSettingsByteLayouts) {
    const Variant& v = GetParam();
    struct Case {
        std::function<bool()> op;
        int selector;
        Bytes data;
    };
    // The first byte is the stream and numbers follow low byte first. 1920 is 0x0780 and goes out
    // as 80 07, 1080 is 0x0438 and goes out as 38 04, and a GOP of 300 is 0x012C, sent as 2C 01.
    // The bit rate is a 32-bit value at offset 4 after three zero bytes: 4000000 is 0x003D0900,
    // sent as 00 09 3D 00. H265 is sent as 7, while H264 and MJPG are both sent as 5. A key frame
    // request uses the GOP selector with a length of 0.
    const Case cases[] = {
        {[&] { return x->RV1126SetResolution(1920, 1080, 1); }, v.resolution, {1, 0x80, 7, 0x38, 4}},
        {[&] { return x->RV1126SetFormat(MEDIA_TYPE_H264, 1); }, v.format, {1, 5}},
        {[&] { return x->RV1126SetFormat(MEDIA_TYPE_H265, 2); }, v.format, {2, 7}},
        {[&] { return x->RV1126SetFormat(MEDIA_TYPE_MJPG, 0); }, v.format, {0, 5}},
        {[&] { return x->RV1126SetFps(30, 2); }, v.fps, {2, 30}},
        {[&] { return x->SetFps(25, 0); }, v.fps, {0, 25}},
        {[&] { return x->Start(1); }, v.sub, {1, 1}},
        {[&] { return x->Stop(2); }, v.sub, {2, 0}},
        {[&] { return x->SetBps(4000000, 0); }, v.bps, {0, 0, 0, 0, 0x00, 0x09, 0x3D, 0x00}},
        {[&] { return x->SetGop(300, 1); }, v.gop, {1, 0x2C, 0x01}},
        {[&] { return x->RequestKey(2); }, v.gop, {2, 0, 0}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        expectSet(cases[i].op, cases[i].selector, cases[i].data);
    }
}

TEST_P(RV1126Protocol, CaptureSizeStopsAtTheFirstFailure) {
    const Variant& v = GetParam();
    // One call sends three requests in a fixed order: resolution, format, frame rate.
    EXPECT_TRUE(x->SetCaptureSize(MEDIA_TYPE_H265, 640, 360, 15, 2));
    auto reqs = newRequests(cam);
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].selector, v.resolution);
    EXPECT_EQ(reqs[1].selector, v.format);
    EXPECT_EQ(reqs[1].data, (Bytes{2, 7}));
    EXPECT_EQ(reqs[2].selector, v.fps);
    EXPECT_EQ(reqs[2].data, (Bytes{2, 15}));

    // Failing the middle request shows where the sequence stops. The resolution sent before it is
    // not taken back, so after a false result the camera may hold a mixed state.
    cam->failXu(v.unit, v.format, UVC_SET_CUR, EPIPE);
    EXPECT_FALSE(x->SetCaptureSize(MEDIA_TYPE_H264, 640, 360, 15, 1));
    reqs = newRequests(cam);
    ASSERT_EQ(reqs.size(), 2u);  // no frame rate after the failed format
    EXPECT_EQ(reqs[1].selector, v.format);
}

// Bit 0 holds mirror and bit 1 holds flip, so each setter has to read the byte, change its own bit
// and write the result back.
TEST_P(RV1126Protocol, FlipAndMirrorShareOneByte) {
    const Variant& v = GetParam();
    struct Case {
        uint8_t current;
        bool flip;  // else mirror
        bool on;
        uint8_t sent;
    };
    // From 0x05, flip on keeps bit 0, sets bit 1 and drops the higher bit, which gives 0x03. From
    // 0x03, mirror off leaves 0x02 and flip off leaves 0x01. From 0xFC, flip on gives 0x02, since
    // bits above the lowest two are not carried over.
    const Case cases[] = {{0x05, true, true, 0x03},  {0x03, false, false, 0x02},
                          {0x03, true, false, 0x01}, {0x00, false, true, 0x01},
                          {0xFC, true, true, 0x02}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.current));
        cam->setXuValue(v.unit, v.flipMirror, {c.current});
        newRequests(cam);
        EXPECT_TRUE(c.flip ? x->SetFlip(c.on, 0) : x->SetMirror(c.on, 0));
        auto reqs = newRequests(cam);
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[0].query, UVC_GET_CUR);
        EXPECT_EQ(reqs[1].data, (Bytes{c.sent}));
    }
    cam->setXuValue(v.unit, v.flipMirror, {0x02});
    // The starting values are the opposite of what 0x02 means, so each getter has to write its
    // output to pass.
    bool flip = false, mirror = true;
    EXPECT_TRUE(x->GetFlip(&flip, 0));
    EXPECT_TRUE(x->GetMirror(&mirror, 0));
    EXPECT_TRUE(flip);
    EXPECT_FALSE(mirror);

    // A failing read sends nothing and reports nothing.
    cam->failXu(v.unit, v.flipMirror, UVC_GET_CUR, EIO);
    newRequests(cam);
    EXPECT_FALSE(x->SetFlip(true, 0));
    flip = false;
    EXPECT_FALSE(x->GetFlip(&flip, 0));
    EXPECT_FALSE(flip);
    // After a failed read the other setting is unknown, and writing a guess could switch it. That
    // is why no set request may appear here.
    for (const auto& r : newRequests(cam)) EXPECT_EQ(r.query, UVC_GET_CUR);
}

TEST_P(RV1126Protocol, FramingAndMicrophoneSwitches) {
    const Variant& v = GetParam();
    // The two switches follow the same protocol on different selectors, so one loop body checks
    // both and picks the method by the selector.
    for (int sel : {v.framing, v.mic}) {
        SCOPED_TRACE(sel);
        bool framing = sel == v.framing;
        cam->setXuValue(v.unit, sel, {0});
        newRequests(cam);
        EXPECT_TRUE(framing ? x->SetAutoFraming(true) : x->SetMicalgorithm(true));
        // The last request is the write, since a read comes before it. Switching on turns 0 into
        // 3, and switching off then turns 3 into 2: bit 0 follows the switch while bit 1 is set in
        // both writes.
        EXPECT_EQ(newRequests(cam).back().data, Bytes{3});
        EXPECT_TRUE(framing ? x->SetAutoFraming(false) : x->SetMicalgorithm(false));
        EXPECT_EQ(cam->xuValue(v.unit, sel), Bytes{2});
        bool on = false;
        EXPECT_TRUE(framing ? x->GetAutoFraming(&on) : x->GetMicalgorithm(&on));
        EXPECT_TRUE(on);  // the camera answers 2
        cam->setXuValue(v.unit, sel, {0});
        EXPECT_TRUE(framing ? x->GetAutoFraming(&on) : x->GetMicalgorithm(&on));
        EXPECT_FALSE(on);
        // With the read failing there is no value to build on, so the setter must give up before
        // it writes.
        cam->failXu(v.unit, sel, UVC_GET_CUR, EIO);
        newRequests(cam);
        EXPECT_FALSE(framing ? x->SetAutoFraming(true) : x->SetMicalgorithm(true));
        EXPECT_EQ(newRequests(cam).size(), 1u);  // the read only
    }
}

TEST_P(RV1126Protocol, SerialNumber) {
    const Variant& v = GetParam();
    unsigned char buf[64];
    // 0x7E marks bytes that the call has not touched, which the later checks rely on.
    std::memset(buf, 0x7E, sizeof buf);
    // The field is 32 bytes long, so a length of 31 is refused before a request is sent, for
    // reading as well as for writing.
    EXPECT_FALSE(x->GetSN(buf, 31));
    EXPECT_FALSE(x->SetSN(buf, 31));
    EXPECT_TRUE(newRequests(cam).empty());

    // A full field has no terminator of its own.
    cam->setXuValue(v.unit, v.sn, Bytes(32, 'A'));
    // A buffer longer than 32 bytes gets a zero right after the field, at index 32. Index 33 must
    // keep its marker.
    ASSERT_TRUE(x->GetSN(buf, 64));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), std::string(32, 'A'));
    EXPECT_EQ(buf[33], 0x7E);

    // With exactly 32 bytes there is no room for a terminator. A caller that passes such a buffer
    // must not treat it as a C string.
    unsigned char exact[32];
    ASSERT_TRUE(x->GetSN(exact, 32));
    EXPECT_EQ(exact[31], 'A');

    cam->setXuValue(v.unit, v.sn, textBytes("SN-1"));
    ASSERT_TRUE(x->GetSN(buf, 64));
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "SN-1");
    // A short serial number is followed by zeros to the end of the field, so the A left at this
    // index by the first read is gone.
    EXPECT_EQ(buf[31], 0);

    cam->failXu(v.unit, v.sn, UVC_GET_CUR, EIO);
    std::memset(buf, 0x7E, sizeof buf);
    EXPECT_FALSE(x->GetSN(buf, 64));
    EXPECT_EQ(buf[0], 0x7E);

    unsigned char out[40];
    std::memset(out, 'B', sizeof out);
    newRequests(cam);
    // The length given is 40 but 32 bytes are sent: the field size sets the length of the request,
    // and the rest of the input is ignored.
    EXPECT_TRUE(x->SetSN(out, 40));
    auto reqs = newRequests(cam);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].data, Bytes(32, 'B'));
}

TEST_P(RV1126Protocol, VersionText) {
    const Variant& v = GetParam();
    // The text does not follow the byte order: bytes 6 and 7 give the 5.6 in the middle and bytes
    // 2 and 3 give the end. The leading 256 is larger than a byte can hold, so it is joined from
    // two.
    cam->setXuValue(v.unit, v.version, {0x00, 0x01, 0x02, 0x03, 0x01, 0x00, 0x05, 0x06});
    unsigned char buf[30];
    std::memset(buf, 0x7E, sizeof buf);
    // A length of 0 does not mean an empty buffer. The call then writes 22 bytes, so the caller
    // has to provide at least that many.
    ASSERT_TRUE(x->GetVersion(buf, 0));
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "256.5.6.1.2.3");
    EXPECT_EQ(buf[21], 0);     // 22 bytes written
    EXPECT_EQ(buf[22], 0x7E);  // and no more
    EXPECT_EQ(newRequests(cam).back().data.size(), 22u);

    // A smaller buffer is honoured: the text when it fits, else nothing.
    unsigned char small[14];
    std::memset(small, 0x7E, sizeof small);
    // The text has 13 characters and needs 14 bytes with its terminator. At 13 the call fails and
    // writes nothing, so a cut version is not returned.
    EXPECT_FALSE(x->GetVersion(small, 13));
    EXPECT_EQ(small[0], 0x7E);
    ASSERT_TRUE(x->GetVersion(small, 14));
    EXPECT_STREQ(reinterpret_cast<char*>(small), "256.5.6.1.2.3");

    // The longest text is cut to 21 characters.
    cam->setXuValue(v.unit, v.version, Bytes(22, 0xFF));
    ASSERT_TRUE(x->GetVersion(buf, 0));
    // Six numbers at their largest would take 25 characters, as in 65535 followed by five times
    // .255. The cut to 21 drops the last number whole, and the terminator fills byte 22.
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "65535.255.255.255.255");

    cam->failXu(v.unit, v.version, UVC_GET_CUR, EIO);
    std::memset(buf, 0x7E, sizeof buf);
    EXPECT_FALSE(x->GetVersion(buf, 0));
    EXPECT_EQ(buf[0], 0x7E);
    EXPECT_FALSE(x->GetVersion(nullptr, 0));
}

TEST_P(RV1126Protocol, SdkVersionTrailerSwitchAndEncodeProfile) {
    const Variant& v = GetParam();
    unsigned char buf[32];
    EXPECT_FALSE(x->GetSDKVersion(buf, 31));
    // The reply is three bytes without a terminator, so the string comparison passes only if zeros
    // follow them in the buffer.
    cam->setXuValue(v.unit, v.sdk, textBytes("sdk"));
    ASSERT_TRUE(x->GetSDKVersion(buf, 32));
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "sdk");

    cam->setXuValue(v.unit, v.addInfo, {0});
    newRequests(cam);
    EXPECT_TRUE(x->AddInfo(true));
    auto reqs = newRequests(cam);
    // The switch takes three requests: read the current value, write the new one, read it back to
    // confirm.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].query, UVC_GET_CUR);
    EXPECT_EQ(reqs[1].data, Bytes{1});
    EXPECT_EQ(reqs[2].query, UVC_GET_CUR);
    // The read-back fails: the switch is not confirmed.
    cam->queueXuReply(v.unit, v.addInfo, {1});
    // The queued replies answer the two reads in turn. The first read succeeds, the write goes out
    // and the second read fails, so false here does not mean that the camera was left unchanged.
    cam->queueXuReply(v.unit, v.addInfo, {}, EIO);
    EXPECT_FALSE(x->AddInfo(false));

    newRequests(cam);
    // The tork variant has no encode control, so it must answer false without sending a request.
    if (v.encode < 0) {
        EXPECT_FALSE(x->SetEncodeProfile(1, 2, 3));
        EXPECT_TRUE(newRequests(cam).empty());
    } else {
        EXPECT_TRUE(x->SetEncodeProfile(1, 2, 3));
        reqs = newRequests(cam);
        // The profile bytes are written as given, and a read follows the write.
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[0].selector, v.encode);
        EXPECT_EQ(reqs[0].data, (Bytes{1, 2, 3}));
        EXPECT_EQ(reqs[1].query, UVC_GET_CUR);
    }
}

TEST_P(RV1126Protocol, CapabilitiesAndClean) {
    EXPECT_EQ(x->IsSupportFwUpdate(), GetParam().fwUpdate);
    // False for each variant, including the one that reports firmware update support.
    EXPECT_FALSE(x->UpdateFW());
    EXPECT_EQ(x->GetStreamCount(), 3);
    EXPECT_EQ(x->GetAddInfoLen(), 28);
    EXPECT_EQ(x->GetMultipleStreamType(), MULTIPLE_STREAM_XU_BEFORE_OPEN);
    EXPECT_TRUE(x->IsSupportFlip(2) && x->IsSupportMirror(1) && x->IsSupportGetSN() &&
                x->IsSupportSetSN() && x->IsSupportGetVersion() && x->IsSupportSetBps() &&
                x->IsSupportSetGop() && x->IsSupportForceIFrame() && x->IsSupportSetFps() &&
                x->IsSupportAutoFraming() && x->IsSupportMicalgorithm() && x->IsSupportAddInfo());
    EXPECT_FALSE(x->IsSupportLED() || x->IsSupportRotation() || x->IsSupportDfuUpdate() ||
                 x->SetDfuMode() || x->IsNeedRestartAfterSetAutoFraming() ||
                 x->SetIframeMInQP(1, 2) || x->SetLED_ONOFF(0, true));
    // After clean the controller no longer works: IsWork turns false and a setter that succeeded
    // before now fails without reaching the camera.
    x->clean();
    newRequests(cam);
    EXPECT_FALSE(x->SetGop(30, 0));
    EXPECT_FALSE(x->IsWork());
    EXPECT_TRUE(newRequests(cam).empty());
}

INSTANTIATE_TEST_SUITE_P(Variants, RV1126Protocol, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- frame trailer ---------------------------------------------------------------

std::vector<char> trailer(uint8_t stream, uint32_t w, uint32_t h, uint8_t fourth, uint8_t ref,
                          uint32_t sixth) {
    // Builds the 28-byte trailer: four magic bytes, the stream at 4, width at 8, height at 12,
    // then single bytes at 16 and 20 and a 32-bit value at 24. Bytes not set stay 0.
    std::vector<char> t(28, 0);
    const uint8_t magic[4] = {0x55, 0x66, 0xAA, 0xBB};
    std::memcpy(t.data(), magic, 4);
    t[4] = static_cast<char>(stream);
    auto put = [&](size_t at, uint32_t v) {
        // Writes the low byte first whatever the host's byte order: 1280 is 0x0500 and becomes 00
        // 05 00 00.
        for (int i = 0; i < 4; ++i) t[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(8, w);
    put(12, h);
    t[16] = static_cast<char>(fourth);
    t[20] = static_cast<char>(ref);
    put(24, sixth);
    return t;
}

TEST(RV1126Trailer, GetDataInfo) {
    int s = -9, w = -9, h = -9, ref = -9, sixth = -9;
    unsigned fourth = 99;
    auto t = trailer(2, 1280, 720, 7, 3, 0x01020304);
    // One byte short of a trailer gives -1, and the outputs have to keep their -9 marks.
    EXPECT_EQ(CXuCtrlRV1126::GetDataInfo(t.data(), 27, &s, &w, &h, &fourth, &ref, &sixth), -1);
    EXPECT_EQ(s, -9);
    EXPECT_EQ(CXuCtrlRV1126::GetDataInfo(nullptr, 28, &s, &w, &h, &fourth, &ref, &sixth), -1);
    ASSERT_EQ(CXuCtrlRV1126::GetDataInfo(t.data(), 28, &s, &w, &h, &fourth, &ref, &sixth), 0);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(fourth, 7u);
    EXPECT_EQ(ref, 3);
    EXPECT_EQ(sixth, 0x01020304);

    // The trailer is read from the end of a longer frame; outputs may be null.
    std::vector<char> frame(100, 0x55);
    // This width does not fit in 16 bits, so reading half of the field would give 1.
    auto t2 = trailer(1, 0x00020001, 2, 0, 0, 0);
    std::copy(t2.begin(), t2.end(), frame.end() - 28);
    EXPECT_EQ(CXuCtrlRV1126::GetDataInfo(frame.data(), 100, &s, &w, nullptr, nullptr, nullptr,
                                         nullptr),
              0);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(w, 0x00020001);

    // Changes the last magic byte from 0xBB to 0xBC. A wrong magic gives -2, which tells a plain
    // frame from the -1 for bad arguments, and again no output is written.
    t[3] = static_cast<char>(0xBC);
    s = -9;
    EXPECT_EQ(CXuCtrlRV1126::GetDataInfo(t.data(), 28, &s, &w, &h, &fourth, &ref, &sixth), -2);
    EXPECT_EQ(s, -9);
}

// Builds a device by hand with three streams and a tork controller. No camera is added to the
// simulator, because routing is tested on frame bytes alone.
class FrameRoute : public XuTest {
protected:
    void SetUp() override {
        XuTest::SetUp();
        auto stream = [](long id, MediaType type, long w, long h) {
            auto* s = new CameraStreamInfo;
            s->id = id;
            s->mediaType = type;
            s->width = w;
            s->height = h;
            return s;
        };
        dev.streams = {stream(0, MEDIA_TYPE_H264, 1920, 1080), stream(1, MEDIA_TYPE_H264, 640, 360),
                       stream(2, MEDIA_TYPE_H265, 320, 180)};
        dev.xuCtrl = keep(new CXuCtrlRV1126(0x2E5A, 0xE861, "/dev/video0"));
    }
    CameraDevice dev;
};

TEST_F(FrameRoute, TrailerChoosesAKnownStream) {
    std::vector<unsigned char> frame(64, 0);
    auto put = [&](uint8_t stream) {
        auto t = trailer(stream, 640, 352, 0, 1, 0);
        // Puts the trailer into the last 28 bytes of the 64-byte frame, which leaves 36 bytes of
        // picture data.
        std::memcpy(frame.data() + 36, t.data(), 28);
    };
    XuFrameRoute r;
    put(1);
    ASSERT_TRUE(routeXuFrame(dev, 0, frame.data(), 64, r));
    // The stream, size and reference mode come from the trailer, not from the stream the frame
    // arrived on: the height is 352 although stream 1 is set up with 360. The length drops to 36,
    // so the trailer is not passed on as picture data.
    EXPECT_EQ(r.stream, 1);
    EXPECT_EQ(r.type, MEDIA_TYPE_H264);
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 352);
    EXPECT_EQ(r.refmode, 1);
    EXPECT_EQ(r.length, 36);

    // A stream the device lacks: handled as a frame without a trailer.
    for (uint8_t bad : {3, 200}) {
        // 3 is the first index past the three streams, and 200 would be negative if the byte were
        // read as signed. In both cases the arrival stream's own size is used, refmode is -1 and
        // the length stays 64.
        put(bad);
        ASSERT_TRUE(routeXuFrame(dev, 0, frame.data(), 64, r));
        EXPECT_EQ(r.stream, 0);
        EXPECT_EQ(r.width, 1920);
        EXPECT_EQ(r.refmode, -1);
        EXPECT_EQ(r.length, 64);
    }

    // Byte 36 is the first magic byte. With it gone the frame stays on its arrival stream, here
    // stream 2, at full length.
    frame[36] = 0;  // no magic
    ASSERT_TRUE(routeXuFrame(dev, 2, frame.data(), 64, r));
    EXPECT_EQ(r.stream, 2);
    EXPECT_EQ(r.type, MEDIA_TYPE_H265);
    EXPECT_EQ(r.length, 64);

    // Without a usable trailer the arrival stream decides, so an index outside the list, above or
    // below, has to be refused.
    EXPECT_FALSE(routeXuFrame(dev, 3, frame.data(), 64, r));
    EXPECT_FALSE(routeXuFrame(dev, -1, frame.data(), 64, r));
}

TEST_F(FrameRoute, OtherFramesStayOnTheirStream) {
    std::vector<unsigned char> frame(28);
    auto t = trailer(1, 640, 360, 0, 1, 0);
    // The frame consists of a trailer for stream 1 and nothing else, so each result below shows
    // whether the trailer was looked at.
    std::memcpy(frame.data(), t.data(), 28);
    XuFrameRoute r;
    // A frame arriving on an MJPG stream is not searched for a trailer, so it keeps its stream and
    // its 28 bytes.
    dev.streams[0]->mediaType = MEDIA_TYPE_MJPG;
    ASSERT_TRUE(routeXuFrame(dev, 0, frame.data(), 28, r));
    EXPECT_EQ(r.stream, 0);
    EXPECT_EQ(r.length, 28);
    dev.streams[0]->mediaType = MEDIA_TYPE_H264;
    IXuCtrl* ctrl = dev.xuCtrl;
    // Without a controller the same bytes are an ordinary frame, even though the stream is H264
    // again.
    dev.xuCtrl = nullptr;
    ASSERT_TRUE(routeXuFrame(dev, 0, frame.data(), 28, r));
    EXPECT_EQ(r.stream, 0);
    EXPECT_EQ(r.refmode, -1);
    dev.xuCtrl = ctrl;
    // The counter-check: with H264 and a controller in place the same bytes go to stream 1. The
    // length of 0 is what remains once the trailer is taken off, so callers have to cope with an
    // empty picture.
    ASSERT_TRUE(routeXuFrame(dev, 0, frame.data(), 28, r));
    EXPECT_EQ(r.stream, 1);
    EXPECT_EQ(r.length, 0);
    dev.xuCtrl = nullptr;  // released by the fixture
}

// ---- MC5932G and MC13876 ---------------------------------------------------------

TEST_F(XuTest, MC5932GProbeAndSwitch) {
    auto cam = sim.addCamera();
    auto* x = keep(new CXuCtrlMC5932G(0x2E5A, 0xE932, cam->capturePath()));
    EXPECT_FALSE(x->IsSupportDfuUpdate());  // the control does not answer
    // Support is judged by whether the control answers. Before this value was set the same call
    // gave false, and these bytes are arbitrary.
    cam->setXuValue(5, 2, {0x12, 0x34});
    newRequests(cam);
    EXPECT_TRUE(x->IsSupportDfuUpdate());
    auto reqs = newRequests(cam);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].data.size(), 2u);

    EXPECT_TRUE(x->SetDfuMode());
    reqs = newRequests(cam);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].unit, 5);
    EXPECT_EQ(reqs[0].selector, 2);
    EXPECT_EQ(reqs[0].query, UVC_SET_CUR);
    // The switch is a plain write of two bytes, without a read before it.
    EXPECT_EQ(reqs[0].data, (Bytes{1, 0}));

    cam->failXu(5, 2, UVC_SET_CUR, EPIPE);
    EXPECT_FALSE(x->SetDfuMode());
}

TEST_F(XuTest, MC13876WritesTheRecordBackWithTheDfuByte) {
    auto cam = sim.addCamera();
    auto* x = keep(new CXuCtrlMC13876(0x2E5A, 0xEA14, cam->capturePath()));
    // The mode is switched by changing one byte in a record read from the camera. When that read
    // fails there is nothing to write back, so the read stays the only request.
    EXPECT_FALSE(x->SetDfuMode());  // no record: nothing written
    EXPECT_TRUE(newRequests(cam).size() == 1u);

    // Eight bytes here and fourteen more from the loop make the full 22-byte record. Byte 20
    // starts as the letter M, so the change to 1 can be seen.
    Bytes record = {0, 1, 2, 3, 0x07, 0xE9, 12, 15};
    for (int i = 8; i < 22; ++i) record.push_back(static_cast<uint8_t>('M'));  // unterminated id
    cam->setXuValue(105, 11, record);
    EXPECT_TRUE(x->IsSupportDfuUpdate());
    EXPECT_TRUE(x->SetDfuMode());
    auto reqs = newRequests(cam);
    // The first request belongs to the support check. The other two are the read and the write
    // made by SetDfuMode.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].data.size(), 22u);
    Bytes expected = record;
    // Only byte 20 may differ. The rest of the record has to go back as it was read, or the switch
    // would overwrite other data in it.
    expected[20] = 1;
    EXPECT_EQ(reqs[2].query, UVC_SET_CUR);
    EXPECT_EQ(reqs[2].unit, 105);
    EXPECT_EQ(reqs[2].selector, 11);
    EXPECT_EQ(reqs[2].data, expected);

    cam->failXu(105, 11, UVC_SET_CUR, EPIPE);
    EXPECT_FALSE(x->SetDfuMode());
    // Now the read fails as well, and the support check, which depends on the record being
    // readable, turns false.
    cam->failXu(105, 11, UVC_GET_CUR, EIO);
    EXPECT_FALSE(x->IsSupportDfuUpdate());
}

TEST_F(XuTest, McControllersKeepEveryOtherDefault) {
    auto cam = sim.addCamera();
    IXuCtrl* both[] = {keep(new CXuCtrlMC5932G(0x2E5A, 0xE932, cam->capturePath())),
                       keep(new CXuCtrlMC13876(0x2E5A, 0xEA14, cam->capturePath()))};
    for (IXuCtrl* x : both) {
        // These two answer 1 stream and no multiple-stream mode, where the bare controller above
        // answers 3 and the mode after opening.
        EXPECT_EQ(x->GetStreamCount(), 1);
        EXPECT_EQ(x->GetMultipleStreamType(), MULTIPLE_STREAM_NONE);
        EXPECT_TRUE(x->IsWork());
        EXPECT_FALSE(x->IsSupportFlip(0) || x->IsSupportGetSN() || x->IsSupportSetBps() ||
                     x->IsSupportFwUpdate() || x->IsSupportAutoFraming() || x->SetGop(1, 0));
        // clean runs before the final check, so that check also shows that cleaning up sends
        // nothing to the camera.
        x->clean();
    }
    EXPECT_TRUE(cam->xuRequests().empty());
}

}  // namespace
