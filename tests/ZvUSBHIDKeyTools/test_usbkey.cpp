// USB capture key library against the simulated key.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZvUSBHIDKeyTools.h"
#include "hidlib/hidapi_key.h"
#include "hidlib/key_platform.h"
#include "poll_until.h"
#include "sim/sim_key.h"

using zvkey::sim::Model;
using zvkey::sim::SimKey;
using Bytes = std::vector<unsigned char>;

namespace {

SimKey& sim() { return SimKey::instance(); }

// who tells the recording callbacks apart: 1 for onKey and closeFromCallback, 2 for onKeyOther.
// thread is the thread the callback ran on, so a test can show that delivery does not happen on
// the registering thread.
struct Event {
    int who;
    long value;
    std::thread::id thread;
};

// Guards g_events, which callbacks fill from the polling thread while the test thread reads or
// clears it.
std::mutex g_m;
std::condition_variable g_cv;
std::vector<Event> g_events;

void record(int who, long v) {
    std::lock_guard<std::mutex> lock(g_m);
    g_events.push_back({who, v, std::this_thread::get_id()});
    g_cv.notify_all();
}
void onKey(long v) { record(1, v); }
void onKeyOther(long v) { record(2, v); }

// Waits until n events have arrived; returns them.
std::vector<Event> waitEvents(std::size_t n, int timeoutMs = 30000) {
    std::unique_lock<std::mutex> lock(g_m);
    // The result of the wait is ignored: on a timeout the caller gets fewer than n events and its
    // own comparison fails, and more than n may come back if others arrived meanwhile. The count
    // runs from the last clear, not from this call, so waitEvents(2) after waitEvents(1) waits for
    // one more event.
    g_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return g_events.size() >= n; });
    return g_events;
}

std::vector<long> values(const std::vector<Event>& ev) {
    std::vector<long> v;
    for (const auto& e : ev) v.push_back(e.value);
    return v;
}

// Expected LED reports for Model A: the first goes with a press (event 1), the second with a
// release (event 0). In hidapi the first byte of a written report is the report number, 0 where
// reports are not numbered.
const Bytes kG61 = {0x00, 0x02, 0x01};
const Bytes kR61 = {0x00, 0x02, 0x02};
// Puts the leading zero byte before the characters and leaves out the terminator, so 16 characters
// give 17 bytes: "0010000000000000" becomes 0x00, 0x30, 0x30, 0x31 and then thirteen times 0x30.
Bytes ascii17(const char* s) {
    Bytes b{0x00};
    for (const char* p = s; *p; ++p) b.push_back(static_cast<unsigned char>(*p));
    return b;
}
const Bytes kG62 = ascii17("0010000000000000");
const Bytes kR62 = ascii17("0100000000000000");

std::vector<Bytes> ledBytes() {
    std::vector<Bytes> out;
    for (const auto& w : sim().ledWrites()) out.push_back(w.bytes);
    return out;
}

bool eventually(const std::function<bool(const SimKey&)>& pred) { return sim().waitFor(pred, 30000); }

// Each test starts with a reset simulator installed as the platform and an empty event list. Tests
// may end with the key still registered, because the teardown closes it and then checks that
// nothing stayed open.
class UsbKey : public ::testing::Test {
protected:
    void SetUp() override {
        sim().reset();
        zvkey::setPlatform(&sim().platform());
        std::lock_guard<std::mutex> lock(g_m);
        g_events.clear();
    }
    void TearDown() override {
        sim().holdPauses(false);  // a failed test may have left the poller held
        // Unregistering has to come before the counts below: until then a registered key rightly
        // holds handles, and its poller is still running.
        EXPECT_EQ(RegCallBackUsbKeyEvent(nullptr), 0);
        EXPECT_EQ(sim().openHandles(), 0);
        EXPECT_EQ(sim().enumerationsOpen(), 0);
        EXPECT_EQ(sim().listsOpen(), 0);
        EXPECT_EQ(sim().usbSessionsOpen(), 0);
        EXPECT_EQ(sim().badHandleUses(), 0);
        // Given back last, since the close above must run against the same platform that opened
        // the handles.
        zvkey::setPlatform(nullptr);
    }
};

TEST_F(UsbKey, NoKeyAttached) {
    sim().plugOther(0x1d6b, 0x0002);
    sim().plugOther(0x0461, 0x4e70);  // same vendor, other product
    // The outputs start with values a scan would not leave by chance, so the checks show that
    // without a key only has is written, while vid, pid and pipe keep what the caller put in.
    bool has = true, pipe = true;
    WORD vid = 7, pid = 9;
    EXPECT_EQ(HasSupportUsbKey(has, vid, pid, pipe), 0);
    EXPECT_FALSE(has);
    EXPECT_EQ(vid, 7);
    EXPECT_EQ(pid, 9);
    EXPECT_TRUE(pipe);

    EXPECT_EQ(RegCallBackUsbKeyEvent(onKey), 0);
    // Registration answers 0 with or without a key, so only the simulator's counters can show that
    // nothing was opened.
    EXPECT_EQ(sim().hidOpenCalls(), 0);
    EXPECT_EQ(sim().openHandles(), 0);
}

TEST_F(UsbKey, ScanFindsEachModel) {
    struct Case { Model model; WORD vid, pid; };
    for (const Case& c : {Case{Model::A, 0x0461, 0x4e6f}, Case{Model::B, 0x2e5a, 0x2015}}) {
        // Takes the previous model away, so the second round cannot succeed by finding the first
        // key again.
        sim().reset();
        sim().plugOther(0x1d6b, 0x0003);
        sim().plug(c.model);
        bool has = false, pipe = false;
        WORD vid = 0, pid = 0;
        EXPECT_EQ(HasSupportUsbKey(has, vid, pid, pipe), 0);
        EXPECT_TRUE(has);
        EXPECT_EQ(vid, c.vid);
        EXPECT_EQ(pid, c.pid);
        EXPECT_EQ(sim().listsOpen(), 0);
        EXPECT_EQ(sim().usbSessionsOpen(), 0);
    }
}

TEST_F(UsbKey, ScanFailuresReturnMinusOneAndReleaseEverything) {
    // fault points to the simulator switch that makes one step of the scan fail. The rows fail at
    // different depths, so each leaves a different amount to release: the descriptor row, for
    // instance, fails once a device list is already held.
    struct Case { const char* name; void (SimKey::*fault)(bool); };
    for (const Case& c : {Case{"init", &SimKey::failUsbInit}, Case{"list", &SimKey::failDeviceList},
                          Case{"descriptor", &SimKey::failDescriptor}}) {
        SCOPED_TRACE(c.name);
        sim().reset();
        sim().plug(Model::A);
        (sim().*c.fault)(true);
        // Starts as true, so the check below proves that a failing scan still writes false.
        bool has = true, pipe = false;
        WORD vid = 0, pid = 0;
        EXPECT_EQ(HasSupportUsbKey(has, vid, pid, pipe), -1);
        EXPECT_FALSE(has);
        EXPECT_EQ(sim().listsOpen(), 0);
        EXPECT_EQ(sim().usbSessionsOpen(), 0);
        // Registration still answers 0 and opens nothing.
        EXPECT_EQ(RegCallBackUsbKeyEvent(onKey), 0);
        EXPECT_EQ(sim().hidOpenCalls(), 0);
    }
}

TEST_F(UsbKey, ModelAPressAndReleaseOnInterfaceOne) {
    sim().plug(Model::A, L"A1");
    // The first byte is a length and the second the data: 01 01 is a press, 01 00 a release. The
    // script is queued before registration, so it is complete when polling begins. The empty read
    // between the two yields no event for this model, unlike Model B, where it would mean a
    // release.
    sim().queueReport({0x01, 0x01, 0, 0, 0, 0, 0, 0});
    sim().queueEmpty();
    sim().queueReport({0x01, 0x00, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(RegCallBackUsbKeyEvent(onKey), 0);
    auto ev = waitEvents(2);
    EXPECT_EQ(values(ev), (std::vector<long>{1, 0}));
    for (const auto& e : ev) EXPECT_NE(e.thread, std::this_thread::get_id());
    // Read right after the events arrive with no wait of its own, so this relies on the LED being
    // written before the callback of the same round runs.
    EXPECT_EQ(ledBytes(), (std::vector<Bytes>{kG61, kR61}));
    for (const auto& w : sim().ledWrites()) EXPECT_EQ(w.interfaceNumber, 0);
    EXPECT_EQ(sim().openHandles(), 2);  // interface 0 for the LED, 1 for reading
    EXPECT_EQ(sim().readsOnWrongInterface(), 0);
    EXPECT_EQ(sim().blockingReads(), 0);
    // This is the pause the poller asks for between rounds, 0.4 seconds.
    EXPECT_EQ(sim().lastPauseRequestUs(), 400000u);
}

TEST_F(UsbKey, ModelAReportForms) {
    // Each report is followed by a press 01 01 that marks its end.
    struct Case { const char* name; Bytes report; std::vector<long> events; std::vector<Bytes> leds; };
    // A report counts only if its length byte fits the bytes read: 05 01 claims five data bytes
    // but brings one, so it is dropped without event or LED write. In 03 01 07 08 the length fits
    // and only the first data byte decides, giving a press. Any other data value is a release, and
    // so is length 0, even with 01 behind it.
    const std::vector<Case> cases = {
        {"length larger than read", {0x05, 0x01}, {}, {}},
        {"length 63 of a 2-byte read", {0x3f, 0x01}, {}, {}},
        {"zero length is a release", {0x00, 0x01}, {0}, {kR61}},
        {"data byte 2 is a release", {0x01, 0x02}, {0}, {kR61}},
        {"longer data, first byte 1", {0x03, 0x01, 0x07, 0x08}, {1}, {kG61}},
        {"full 64-byte report", Bytes(64, 0x01), {1}, {kG61}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The poller of the previous case is still running and must be stopped before the script
        // is reset and the events are cleared, or it could take this case's reports or add a late
        // event.
        ASSERT_EQ(RegCallBackUsbKeyEvent(nullptr), 0);
        sim().reset();
        {
            std::lock_guard<std::mutex> lock(g_m);
            g_events.clear();
        }
        sim().plug(Model::A);
        sim().queueReport(c.report);
        sim().queueReport({0x01, 0x01});
        ASSERT_EQ(RegCallBackUsbKeyEvent(onKey), 0);
        // One more than the case expects, for the marker press. Where the report is dropped, the
        // marker arriving alone proves that the report was consumed, without waiting for a timeout
        // to show that nothing came.
        auto ev = waitEvents(c.events.size() + 1);
        auto want = c.events;
        want.push_back(1);
        EXPECT_EQ(values(ev), want);
        auto leds = c.leds;
        leds.push_back(kG61);
        EXPECT_EQ(ledBytes(), leds);
    }
}

TEST_F(UsbKey, ModelBPressThenReleaseOnFirstEmptyPoll) {
    sim().plug(Model::B);
    sim().queueReport(Bytes(8, 0x00));  // content is not looked at
    sim().queueEmpty();
    sim().queueEmpty();
    ASSERT_EQ(RegCallBackUsbKeyEvent(onKey), 0);
    // Four reads cover the report, both empty polls and one more. Waiting for them before
    // comparing gives a wrongly repeated release time to show up; waiting for two events alone
    // would miss it.
    EXPECT_TRUE(eventually([](const SimKey& s) { return s.scriptDone() && s.reads() >= 4; }));
    EXPECT_EQ(values(waitEvents(2)), (std::vector<long>{1, 0}));
    EXPECT_EQ(ledBytes(), (std::vector<Bytes>{kG62, kR62}));
    EXPECT_EQ(kG62.size(), 17u);
    // Model B is read and written through one handle, where Model A needs two.
    EXPECT_EQ(sim().openHandles(), 1);
}

TEST_F(UsbKey, ModelBHeldKeyReportsPressEachRound) {
    sim().plug(Model::B);
    sim().queueReport({0x01});
    sim().queueReport({0x01});
    sim().queueEmpty();
    ASSERT_EQ(RegCallBackUsbKeyEvent(onKey), 0);
    auto ev = waitEvents(3);
    // Presses are not reduced to changes: two reports give two presses, each with its LED write,
    // and the one empty poll after them gives the single release.
    EXPECT_EQ(values(ev), (std::vector<long>{1, 1, 0}));
    EXPECT_EQ(ledBytes(), (std::vector<Bytes>{kG62, kG62, kR62}));
}

TEST_F(UsbKey, UnregisterStopsWithinOneRoundAndCloses) {
    sim().plug(Model::A);
    ASSERT_EQ(RegCallBackUsbKeyEvent(onKey), 0);
    // Makes sure that polling is really under way, so that the stop below has a running poller to
    // end.
    ASSERT_TRUE(eventually([](const SimKey& s) { return s.reads() >= 2; }));
    // The stop comes while the poller is held in its pause: let go, it ends
    // that round without another read.
    sim().holdPauses(true);
    ASSERT_TRUE(eventually([](const SimKey& s) { return s.heldPauses() == 1; }));
    // Taken while the poller is held, so neither number can move before the stop is requested.
    const int before = sim().reads();
    const int exits = sim().hidExitCalls();
    // Unregistering waits for the poller to end, and the poller is held by this test. On this
    // thread the call would never return, so it runs on another one, leaving this thread free to
    // let the pause go.
    auto stop = std::async(std::launch::async, [] { return RegCallBackUsbKeyEvent(nullptr); });
    // The pause may be released only once the stop has been signalled; released earlier, the
    // poller could start another round and the read count would change.
    EXPECT_TRUE(zvtest::pollUntil([] { return !zvkey::pollingLocked(); })) << "no stop was given";
    sim().holdPauses(false);
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(stop.get(), 0);
    EXPECT_EQ(sim().reads(), before);
    EXPECT_EQ(sim().openHandles(), 0);
    EXPECT_EQ(sim().enumerationsOpen(), 0);
    EXPECT_EQ(sim().hidExitCalls(), exits + 1);
    // No poller is left, in its pause or reading the closed key.
    EXPECT_EQ(sim().pausesUnderWay(), 0);
    EXPECT_EQ(sim().badHandleUses(), 0);
    // Closing again, with nothing open, only ends hidapi.
    EXPECT_EQ(RegCallBackUsbKeyEvent(nullptr), 0);
    EXPECT_EQ(hidApi_Close(), 0);
    // One exit from the stop above and one from each of the two repeated closes.
    EXPECT_EQ(sim().hidExitCalls(), exits + 3);
}

TEST_F(UsbKey, ReadErrorClosesKeyAndLaterRegistrationReopens) {
    sim().plug(Model::A);
    sim().queueReport({0x01, 0x01});
    sim().queueReadError();
    ASSERT_EQ(RegCallBackUsbKeyEvent(onKey), 0);
    EXPECT_EQ(values(waitEvents(1)), (std::vector<long>{1}));
    // Nobody unregistered here: after the read error the poller closes the key by itself. Waiting
    // for that keeps the new registration from meeting a key that is still open.
    ASSERT_TRUE(eventually([](const SimKey& s) { return s.openHandles() == 0; }));

    sim().plug(Model::A);
    sim().queueReport({0x01, 0x00});
    // The registration first ends what the lost key left behind: polling had
    // ended, nothing read the closed key meanwhile.
    ASSERT_EQ(RegCallBackUsbKeyEvent(onKey), 0);
    EXPECT_EQ(sim().badHandleUses(), 0);
    // One open for each registration. The second handle of Model A, for interface 1, is not in
    // this count.
    EXPECT_EQ(sim().hidOpenCalls(), 2);
    // The press from before the error is still in the list, so the second event is the release
    // read through the reopened key.
    EXPECT_EQ(values(waitEvents(2)), (std::vector<long>{1, 0}));
    EXPECT_EQ(sim().openHandles(), 2);
}

TEST_F(UsbKey, SecondRegistrationKeepsTheOpenKey) {
    sim().plug(Model::A);
    ASSERT_EQ(RegCallBackUsbKeyEvent(onKey), 0);
    ASSERT_EQ(RegCallBackUsbKeyEvent(onKeyOther), 0);
    EXPECT_EQ(sim().hidOpenCalls(), 1);
    EXPECT_EQ(sim().openHandles(), 2);
    // Queued only after both registrations, so the event can show that the later callback replaced
    // the earlier one.
    sim().queueReport({0x01, 0x01});
    auto ev = waitEvents(1);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].who, 2);
    EXPECT_EQ(ev[0].value, 1);
    // Opening through the key layer beside the open key is refused.
    EXPECT_EQ(hidApi_Init(onKey, 0x0461, 0x4e6f, nullptr), -1);
    EXPECT_EQ(sim().hidOpenCalls(), 1);
}

TEST_F(UsbKey, OpenFailures) {
    sim().plug(Model::A);
    sim().failOpen(true);
    // Registration hides the failed open behind its 0, while hidApi_Init reports it as -1.
    EXPECT_EQ(RegCallBackUsbKeyEvent(onKey), 0);
    EXPECT_EQ(hidApi_Init(onKey, 0x0461, 0x4e6f, nullptr), -1);
    EXPECT_EQ(sim().openHandles(), 0);
    // No read at all shows that no poller was started for a key that failed to open.
    EXPECT_EQ(sim().reads(), 0);
    sim().failOpen(false);

    // Here the open itself works and the step after it fails, so the handle already obtained has
    // to be closed again.
    sim().failNonblocking(true);
    EXPECT_EQ(hidApi_Init(onKey, 0x0461, 0x4e6f, nullptr), -1);
    EXPECT_EQ(sim().openHandles(), 0);
    EXPECT_EQ(sim().enumerationsOpen(), 0);
    EXPECT_EQ(sim().reads(), 0);
    sim().failNonblocking(false);

    // Interface 1 cannot be opened: the key still opens and reads interface 0.
    sim().failOpenPath(true);
    EXPECT_EQ(hidApi_Init(onKey, 0x0461, 0x4e6f, nullptr), 0);
    EXPECT_EQ(sim().openHandles(), 1);
    // With interface 1 out of reach, reads on the wrong interface are what is expected; elsewhere
    // this counter must stay 0.
    EXPECT_TRUE(eventually([](const SimKey& s) { return s.readsOnWrongInterface() > 0; }));
}

TEST_F(UsbKey, OpenBySerialNumber) {
    sim().plug(Model::A, L"FIRST");
    sim().plug(Model::A, L"SECOND");
    wchar_t serial[] = L"SECOND";
    ASSERT_EQ(hidApi_Init(onKey, 0x0461, 0x4e6f, serial), 0);
    // Both keys share vendor and product, so only the serial number separates them. Two handles
    // means that interface 1 was found as well.
    EXPECT_EQ(sim().openHandles(), 2);
    EXPECT_EQ(sim().readsOnWrongInterface(), 0);
    wchar_t missing[] = L"THIRD";
    // Without this close the next call would be refused because a key is open, and its -1 would
    // say nothing about the missing serial number.
    ASSERT_EQ(hidApi_Close(), 0);
    EXPECT_EQ(hidApi_Init(onKey, 0x0461, 0x4e6f, missing), -1);
}

TEST_F(UsbKey, FailedLedWritesDoNotStopReports) {
    sim().plug(Model::B);
    sim().failWrites(true);
    sim().queueReport({0x01});
    ASSERT_EQ(RegCallBackUsbKeyEvent(onKey), 0);
    // Only one report is queued. The release comes from the empty poll after it, so polling went
    // on past the failed LED write.
    EXPECT_EQ(values(waitEvents(2)), (std::vector<long>{1, 0}));
    EXPECT_TRUE(sim().ledWrites().empty());
}

TEST_F(UsbKey, WriteNeedsAnOpenKeyAndData) {
    unsigned char report[3] = {0x00, 0x02, 0x01};
    EXPECT_EQ(hidApi_Write(report, 3), -1);
    sim().plug(Model::B);
    ASSERT_EQ(hidApi_Init(onKey, 0x2e5a, 0x2015, nullptr), 0);
    EXPECT_EQ(hidApi_Write(nullptr, 3), -1);
    EXPECT_EQ(hidApi_Write(report, 3), 0);
    // A single entry shows that the null call wrote nothing and that the bytes went out exactly as
    // given.
    EXPECT_EQ(ledBytes(), (std::vector<Bytes>{kG61}));
}

// Runs on the polling thread. Closing waits for that thread to end, so from here it would wait for
// itself; hidApi_Close therefore refuses with -1, while registration keeps to its usual 0.
void closeFromCallback(long v) {
    record(1, v);
    EXPECT_EQ(hidApi_Close(), -1);
    EXPECT_EQ(RegCallBackUsbKeyEvent(nullptr), 0);
}

TEST_F(UsbKey, CloseFromInsideTheCallbackIsRefusedWithoutDeadlock) {
    sim().plug(Model::B);
    sim().queueReport({0x01});
    ASSERT_EQ(RegCallBackUsbKeyEvent(closeFromCallback), 0);
    // The release arrives after the callback has tried to close and unregister, which shows that
    // polling and the callback both survived the refusal.
    EXPECT_EQ(values(waitEvents(2)), (std::vector<long>{1, 0}));
    EXPECT_EQ(sim().openHandles(), 1);  // still open; the fixture closes it
}

TEST_F(UsbKey, DataReceiveWithoutCallbackIsHarmless) {
    hidApi_DataReceive(1);
    std::lock_guard<std::mutex> lock(g_m);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(UsbKey, VersionAndInertEntries) {
    int version = 0;
    EXPECT_EQ(hidGetVersion(version), 0);
    EXPECT_EQ(version, 1231);
    bool has = true;
    EXPECT_EQ(hidDeviceDetect(has), 0);
    unsigned char buf[4] = {1, 2, 3, 4};
    int len = 4;
    EXPECT_EQ(hidWriteData(buf, len), 0);
    EXPECT_EQ(hidReadData(buf, len), 0);
    // len is passed by reference; the read entry answers 0 and leaves it as it was.
    EXPECT_EQ(len, 4);
}

TEST(UsbKeyPaths, InterfaceOneOfTheSameDevice) {
    // Builds a list entry that only borrows its strings; the casts are there because hidapi
    // declares these fields as pointers to non-const. next starts as null and is linked later.
    auto entry = [](const char* path, int iface, const wchar_t* serial) {
        hid_device_info e{};
        e.path = const_cast<char*>(path);
        e.interface_number = iface;
        e.serial_number = const_cast<wchar_t*>(serial);
        return e;
    };
    struct Case {
        const char* name;
        std::vector<hid_device_info> list;
        const wchar_t* serial;
        std::string want;
    };
    // An empty want means that no path was found. With 1-3:1.0 and 1-5:1.1 in the list, the first
    // device has no interface 1 and the other device's must not be taken for it.
    const std::vector<Case> cases = {
        {"ports form", {entry("1-3:1.0", 0, L"X"), entry("1-3:1.1", 1, L"X")}, nullptr, "1-3:1.1"},
        {"older form", {entry("0001:0004:00", 0, L"X"), entry("0001:0004:01", 1, L"X")}, nullptr, "0001:0004:01"},
        {"hub ports", {entry("2-1.4:1.0", 0, L"X"), entry("2-1.4:1.1", 1, L"X")}, nullptr, "2-1.4:1.1"},
        {"by serial",
         {entry("1-3:1.0", 0, L"X"), entry("1-3:1.1", 1, L"X"), entry("1-5:1.0", 0, L"Y"),
          entry("1-5:1.1", 1, L"Y")},
         L"Y", "1-5:1.1"},
        {"other device's interface 1 only", {entry("1-3:1.0", 0, L"X"), entry("1-5:1.1", 1, L"Y")}, nullptr, ""},
        {"no interface 1", {entry("1-3:1.0", 0, L"X")}, nullptr, ""},
        {"serial not found", {entry("1-3:1.0", 0, L"X"), entry("1-3:1.1", 1, L"X")}, L"Z", ""},
        {"empty list", {}, nullptr, ""},
    };
    // Copied on purpose: the next pointers must point into this copy's own vector, and the table
    // is const. Writing i + 1 < size keeps the empty list out of the loop, where size() - 1 would
    // wrap around. The last entry keeps its null next and so ends the list.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i + 1 < c.list.size(); ++i) c.list[i].next = &c.list[i + 1];
        EXPECT_EQ(zvkey::interfaceOnePath(c.list.empty() ? nullptr : &c.list[0], c.serial), c.want);
    }
}

TEST(UsbKeyEnvironment, SimulationOnlyWhenAskedFor) {
    EXPECT_FALSE(zvkey::simulationRequested(nullptr));
    EXPECT_FALSE(zvkey::simulationRequested(""));
    EXPECT_FALSE(zvkey::simulationRequested("0"));
    EXPECT_FALSE(zvkey::simulationRequested("yes"));
    // Only the exact string "1" counts, not anything that begins with it.
    EXPECT_FALSE(zvkey::simulationRequested("11"));
    EXPECT_TRUE(zvkey::simulationRequested("1"));

    unsetenv("ZV_SIMULATED_USBKEY");
    // Follows each change of the variable, because the platform is chosen anew after the override
    // is cleared.
    zvkey::setPlatform(nullptr);
    EXPECT_EQ(&zvkey::platform(), &zvkey::realPlatform());
    setenv("ZV_SIMULATED_USBKEY", "0", 1);
    zvkey::setPlatform(nullptr);
    EXPECT_EQ(&zvkey::platform(), &zvkey::realPlatform());
    unsetenv("ZV_SIMULATED_USBKEY");
    zvkey::setPlatform(nullptr);
}

TEST(UsbKeyEnvironment, SimulatedKeyAtRunTime) {
    setenv("ZV_SIMULATED_USBKEY", "1", 1);
    zvkey::setPlatform(nullptr);
    bool has = false, pipe = false;
    WORD vid = 0, pid = 0;
    EXPECT_EQ(HasSupportUsbKey(has, vid, pid, pipe), 0);
    // The run-time choice gives the very simulator the tests hold, so the pause set below reaches
    // the poller.
    EXPECT_EQ(&zvkey::platform(), &sim().platform());
    EXPECT_TRUE(has);
    EXPECT_EQ(vid, 0x0461);
    EXPECT_EQ(pid, 0x4e6f);

    // The demonstration key presses once every 25 rounds; shorten the rounds.
    sim().setPauseUs(200);
    {
        // This test does not use the fixture, so it must clear events left by earlier tests and do
        // its own closing and restoring at the end.
        std::lock_guard<std::mutex> lock(g_m);
        g_events.clear();
    }
    ASSERT_EQ(RegCallBackUsbKeyEvent(onKey), 0);
    // The key goes on pressing while the waiter wakes (slow on a loaded
    // machine), so more than two may have come: each press is followed by
    // its release.
    std::vector<long> got = values(waitEvents(2));
    ASSERT_GE(got.size(), 2u);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i % 2 == 0 ? 1 : 0) << "event " << i;
    EXPECT_EQ(RegCallBackUsbKeyEvent(nullptr), 0);
    EXPECT_EQ(sim().openHandles(), 0);
    unsetenv("ZV_SIMULATED_USBKEY");
    zvkey::setPlatform(nullptr);
}

}  // namespace
