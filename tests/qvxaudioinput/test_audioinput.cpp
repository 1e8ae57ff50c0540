/*
 * Drives the exported audio-capture functions against a simulated ALSA, and also checks the
 * loudness calculation and one init on the machine's own sound system. A test adds cards to the
 * simulator, calls init to list them, registers a callback and starts a recording, whose read
 * thread then hands periods to that callback. The callback is a plain function, so it finds the
 * current test's record through one global pointer, and the test thread waits on that record's
 * condition variable. Stop returns while the read thread may still be finishing, whereas uninit
 * waits for it, so tests that check the final state call uninit first.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "SimAlsa.h"
#include "qvxaudioinput.h"

using namespace qvxaudio::sim;

namespace {

// What the data callback saw.
struct Received {
    // Guards the fields below, which the read thread writes while the test thread waits on them.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<long> lengths;
    // onData pushes to this and to lengths together, so equal indices belong to the same period.
    std::vector<long> devIds;
    // Calls with null data, which mark the end of a recording.
    int finals = 0;
    bool nullWithLength = false;

    // Counts periods since the fixture was built, not since this call. Returns false after 30
    // seconds, so a recording that delivers nothing fails the test and does not hang it.
    bool waitFor(std::size_t periods) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return lengths.size() >= periods; });
    }
    bool waitFinal() {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return finals > 0; });
    }
};

// Set only between SetUp and TearDown; the callbacks dereference it without a check.
Received* g_received = nullptr;

// Runs on the read thread. Null data is the final call and must carry length 0; a violation is
// only flagged here and judged later on the test thread.
void onData(long devId, unsigned char* data, long len) {
    std::lock_guard<std::mutex> lock(g_received->mutex);
    if (!data) {
        if (len != 0) g_received->nullWithLength = true;
        ++g_received->finals;
    } else {
        g_received->lengths.push_back(len);
        g_received->devIds.push_back(devId);
    }
    g_received->cv.notify_all();
}

// Sets just these four fields, so the card starts without faults; a test that wants a faulty card
// sets the error fields on the returned copy. Each PCM entry is a device number, whether it
// captures, and the error its info query gives (0 for none).
SimCard card(int number, const std::string& id, const std::string& name,
             std::vector<SimPcmDevice> pcms) {
    SimCard c;
    c.number = number;
    c.id = id;
    c.name = name;
    c.pcms = std::move(pcms);
    return c;
}

class AudioInput : public ::testing::Test {
protected:
    void SetUp() override {
        g_received = &received;
        // Paces the simulated reads; tests that must catch the thread inside a read set a longer
        // delay or hold the read.
        sim.setReadDelay(std::chrono::microseconds(300));
    }
    void TearDown() override {
        sim.holdReads(false);  // a failed test may have left a read held
        // Must come before the pointer is cleared: until uninit has waited for the read thread,
        // onData may still run and use g_received. Tests that have already called uninit are fine,
        // as a call without a module does nothing.
        qvxaudioinput_uninit();
        g_received = nullptr;
    }
    // A failed ASSERT in here leaves only this helper, so the test body would carry on after it.
    void oneCaptureCard() {
        sim.addCard(card(0, "USBMIC", "USB Microphone", {{0, true, 0}}));
        ASSERT_EQ(1, qvxaudioinput_init());
        ASSERT_EQ(1, qvxaudioinput_set_callback(onData));
    }
    static std::string captured(void (*fn)()) {
        testing::internal::CaptureStdout();
        fn();
        return testing::internal::GetCapturedStdout();
    }

    SimAlsa sim;
    Received received;
};

// Card 0 has playback devices only and is left out. Card 1 has two capture devices but gives a
// single entry, so the count is 1 and device id 0 means card number 1.
TEST_F(AudioInput, OnlyCardsWithCaptureAreListedOnce) {
    sim.addCard(card(0, "HDMI", "HDMI Output", {{0, false, 0}, {3, false, 0}}));
    sim.addCard(card(1, "USBMIC", "USB Microphone", {{0, false, 0}, {1, true, 0}, {2, true, 0}}));
    ASSERT_EQ(1, qvxaudioinput_init());
    long count = -1;
    ASSERT_EQ(1, qvxaudioinput_get_device_count(count));
    EXPECT_EQ(1, count);
    char name[QVXAUDIOINPUT_NAME_SIZE] = {};
    ASSERT_EQ(1, qvxaudioinput_get_device_name(0, name));
    EXPECT_STREQ("USB Microphone", name);

    // A second init adds only cards not yet known.
    sim.addCard(card(4, "LINE", "Line In", {{0, true, 0}}));
    // Ids are positions in the list, not card numbers: card 4 becomes id 1, and USBMIC is not
    // added a second time.
    ASSERT_EQ(1, qvxaudioinput_init());
    ASSERT_EQ(1, qvxaudioinput_get_device_count(count));
    EXPECT_EQ(2, count);
    ASSERT_EQ(1, qvxaudioinput_get_device_name(1, name));
    EXPECT_STREQ("Line In", name);
}

// Each card fails at a different step of the listing: opening the control, reading the card info,
// and querying one device. The third card still counts, because its device 1 answers and can
// capture after device 0 failed, which makes the expected count 1.
TEST_F(AudioInput, FaultyCardsAreSkippedWithTheirLogLines) {
    SimCard broken = card(0, "BROKEN", "Broken", {{0, true, 0}});
    broken.ctlOpenError = -EACCES;
    SimCard noInfo = card(1, "NOINFO", "No Info", {{0, true, 0}});
    noInfo.cardInfoError = -EIO;
    sim.addCard(broken);
    sim.addCard(noInfo);
    sim.addCard(card(2, "ODD", "Odd Card", {{0, true, -EIO}, {1, true, 0}}));
    testing::internal::CaptureStdout();
    ASSERT_EQ(1, qvxaudioinput_init());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("control open (0): "));
    EXPECT_NE(std::string::npos, out.find("control hardware info (1): "));
    EXPECT_NE(std::string::npos, out.find("control digital audio info (2): "));
    long count = 0;
    qvxaudioinput_get_device_count(count);
    EXPECT_EQ(1, count);
}

// Finding no card is not an init failure: init returns 1, the count is 0, and only asking for a
// name fails.
TEST_F(AudioInput, NoCardsIsReported) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(1, qvxaudioinput_init());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("no soundcards found..."));
    // Starts at -1 so that the 0 below must have been written by the call.
    long count = -1;
    qvxaudioinput_get_device_count(count);
    EXPECT_EQ(0, count);
    char name[QVXAUDIOINPUT_NAME_SIZE];
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, qvxaudioinput_get_device_name(0, name));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("getDeviceName no devices!"));
}

// With two cards the valid ids are 0 and 1. Id 2 is the first one past the end, 5 is well past it
// and -1 lies below the range; the null buffer is tried with a valid id, so that only the buffer
// can be the cause.
TEST_F(AudioInput, InvalidDeviceIdsAndBuffersFail) {
    sim.addCard(card(0, "A", "Card A", {{0, true, 0}}));
    sim.addCard(card(1, "B", "Card B", {{0, true, 0}}));
    ASSERT_EQ(1, qvxaudioinput_init());
    char name[QVXAUDIOINPUT_NAME_SIZE];
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, qvxaudioinput_get_device_name(5, name));
    EXPECT_EQ(0, qvxaudioinput_get_device_name(-1, name));
    EXPECT_EQ(0, qvxaudioinput_get_device_name(0, nullptr));
    EXPECT_EQ(0, qvxaudioinput_start_recording(2, 2, 48000, 16));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("getDeviceName invalid  deviceId:5  device size:2!"));
    EXPECT_NE(std::string::npos, out.find("getDeviceName name invalid !"));
    EXPECT_NE(std::string::npos, out.find("getAudioDeviceMsgByDevId invalid  deviceId:2  device size:2!"));
    // The bad id was refused before a PCM was opened.
    EXPECT_TRUE(sim.pcms().empty());
}

// The name is 10 characters longer than the documented buffer size. The array has 32 spare bytes,
// enough for the whole name and its terminator, so an unbounded copy would stay inside it and show
// up as a non-empty string.
TEST_F(AudioInput, LongCardNameDoesNotOverrunTheBuffer) {
    sim.addCard(card(0, "LONG", std::string(QVXAUDIOINPUT_NAME_SIZE + 10, 'n'), {{0, true, 0}}));
    ASSERT_EQ(1, qvxaudioinput_init());
    char name[QVXAUDIOINPUT_NAME_SIZE + 32];
    EXPECT_EQ(0, qvxaudioinput_get_device_name(0, name));
    EXPECT_STREQ("", name);
}

// Never calls init, so each function that needs the module must return 0. The version query is the
// exception and works without it, failing only on a null buffer.
TEST_F(AudioInput, WithoutModuleCallsFail) {
    long v = 0;
    char buf[QVXAUDIOINPUT_NAME_SIZE];
    EXPECT_EQ(0, qvxaudioinput_get_device_count(v));
    EXPECT_EQ(0, qvxaudioinput_get_device_name(0, buf));
    EXPECT_EQ(0, qvxaudioinput_set_callback(onData));
    EXPECT_EQ(0, qvxaudioinput_start_recording(0, 2, 48000, 16));
    EXPECT_EQ(0, qvxaudioinput_stop_recording());
    EXPECT_EQ(0, qvxaudioinput_is_recording(v));
    qvxaudioinput_uninit();  // nothing to do, no crash

    char version[QVXAUDIOINPUT_VERSION_SIZE];
    EXPECT_EQ(1, qvxaudioinput_get_version(version));
    EXPECT_STREQ("1.0.0", version);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, qvxaudioinput_get_version(nullptr));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(
                                     "qvxaudioinput_get_version invalid arg! \n\n"));
}

// Starts one recording per depth on the same device and compares what the simulator was asked for.
// The PCM name is "hw:" followed by the card's id, not its number.
TEST_F(AudioInput, SampleFormatsFollowTheBitDepth) {
    sim.addCard(card(0, "USBMIC", "USB Microphone", {{0, true, 0}}));
    ASSERT_EQ(1, qvxaudioinput_init());
    const struct {
        long bits;
        snd_pcm_format_t format;
    } cases[] = {{8, SND_PCM_FORMAT_S8},
                 {16, SND_PCM_FORMAT_S16_LE},
                 {32, SND_PCM_FORMAT_S32_LE},
                 {64, SND_PCM_FORMAT_FLOAT64_LE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        ASSERT_EQ(1, qvxaudioinput_start_recording(0, 1, 44100, c.bits));
        qvxaudioinput_stop_recording();
        // The simulator keeps one entry per opened PCM, closed ones included, so the last entry
        // belongs to the start just made.
        const SimPcmState st = sim.pcms().back();
        EXPECT_EQ(c.format, st.format);
        EXPECT_EQ("hw:USBMIC", st.name);
        EXPECT_EQ(1u, st.channels);
        EXPECT_EQ(44100u, st.rate);
        EXPECT_EQ(0, st.mode & SND_PCM_NONBLOCK);  // reads block
    }
    // Stop does not wait for the read threads to close their cards; uninit does, so the open count
    // is exact only after it.
    qvxaudioinput_uninit();
    EXPECT_EQ(0, sim.openPcmCount());
}

// 24 bits has no format in the module. The start is refused before the card is opened, which the
// empty PCM list shows, and the device is not left marked as recording.
TEST_F(AudioInput, UnsupportedBitDepthStartsNothing) {
    oneCaptureCard();
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, qvxaudioinput_start_recording(0, 2, 48000, 24));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("setRecordingParm  unsupport arg bit_per_sample:24!"));
    EXPECT_NE(std::string::npos, out.find("setRecordingParm error"));
    long rec = -1;
    qvxaudioinput_is_recording(rec);
    EXPECT_EQ(0, rec);
    EXPECT_TRUE(sim.pcms().empty());
}

// Makes the start fail at successive points: opening, setting the hardware parameters, then bad
// channel counts and a bad rate. The single open count near the end covers all of these attempts,
// so a card left open by one of them would be seen there.
TEST_F(AudioInput, OpenAndParameterFailuresCloseTheCard) {
    oneCaptureCard();
    sim.setOpenError(-EBUSY);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, qvxaudioinput_start_recording(0, 2, 48000, 16));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("can not open pcm device:hw:USBMIC"));
    // Cleared so that the next start gets past the open and fails at the hardware parameters
    // instead.
    sim.setOpenError(0);

    sim.setHwParamsError(-EINVAL);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, qvxaudioinput_start_recording(0, 2, 48000, 16));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("set hw params error:"));
    sim.setHwParamsError(0);

    // Channel counts the card cannot take and nonsense rates are refused too.
    EXPECT_EQ(0, qvxaudioinput_start_recording(0, 0, 48000, 16));
    EXPECT_EQ(0, qvxaudioinput_start_recording(0, -2, 48000, 16));
    EXPECT_EQ(0, qvxaudioinput_start_recording(0, 2, -1, 16));
    EXPECT_EQ(0, sim.openPcmCount());
    long rec = -1;
    qvxaudioinput_is_recording(rec);
    EXPECT_EQ(0, rec);
}

TEST_F(AudioInput, PeriodsOfTheGrantedSizeReachTheCallback) {
    oneCaptureCard();
    // The period is counted in frames: 1024 frames of 2 channels at 2 bytes per sample make the
    // 4096 bytes expected below.
    sim.setGrantedPeriod(1024);
    ASSERT_EQ(1, qvxaudioinput_start_recording(0, 2, 48000, 16));
    long rec = 0;
    qvxaudioinput_is_recording(rec);
    EXPECT_EQ(1, rec);
    EXPECT_EQ(0, qvxaudioinput_start_recording(0, 2, 48000, 16));  // already running
    ASSERT_TRUE(received.waitFor(3));
    EXPECT_EQ(1, qvxaudioinput_stop_recording());
    ASSERT_TRUE(received.waitFinal());
    qvxaudioinput_uninit();
    // Taken only after uninit has returned. onData needs this mutex, so holding it while uninit
    // waits for the read thread would deadlock.
    std::lock_guard<std::mutex> lock(received.mutex);
    for (long len : received.lengths) EXPECT_EQ(4096, len);
    for (long dev : received.devIds) EXPECT_EQ(0, dev);
    EXPECT_EQ(1, received.finals);
    EXPECT_FALSE(received.nullWithLength);
}

// The callback length comes from the period the card granted, even an odd one: 940 frames of 1
// channel at 4 bytes are 3760 bytes.
TEST_F(AudioInput, PeriodBytesFollowWhatTheCardGranted) {
    oneCaptureCard();
    sim.setGrantedPeriod(940);
    ASSERT_EQ(1, qvxaudioinput_start_recording(0, 1, 48000, 32));
    ASSERT_TRUE(received.waitFor(1));
    qvxaudioinput_uninit();
    std::lock_guard<std::mutex> lock(received.mutex);
    EXPECT_EQ(940 * 4, received.lengths.front());
}

TEST_F(AudioInput, OverrunsShortReadsAndErrorsAreDropped) {
    oneCaptureCard();
    // Only the two full reads give a callback, so waiting for two periods also means that the
    // three faulty reads between them have been handled.
    sim.scriptReads({ReadStep::Full, ReadStep::Overrun, ReadStep::Short, ReadStep::Error,
                     ReadStep::Full});
    testing::internal::CaptureStdout();
    ASSERT_EQ(1, qvxaudioinput_start_recording(0, 2, 48000, 16));
    ASSERT_TRUE(received.waitFor(2));
    qvxaudioinput_stop_recording();
    ASSERT_TRUE(received.waitFinal());
    qvxaudioinput_uninit();
    // Fetched after uninit, so the read thread's log lines are all in the captured text.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("overrun occurred!"));
    EXPECT_NE(std::string::npos, out.find("read 512 less than frames[1024]"));
    EXPECT_NE(std::string::npos, out.find("read error: "));
    const std::vector<SimPcmState> pcms = sim.pcms();
    ASSERT_EQ(1u, pcms.size());
    // The one overrun leads to one prepare; the short read and the read error add none.
    EXPECT_EQ(1, pcms[0].prepares);
    EXPECT_TRUE(pcms[0].drained);
    EXPECT_TRUE(pcms[0].closed);
    std::lock_guard<std::mutex> lock(received.mutex);
    for (long len : received.lengths) EXPECT_EQ(4096, len);  // never a partial period
}

TEST_F(AudioInput, StopReturnsAtOnceAndTheFinalCallbackFollows) {
    oneCaptureCard();
    // The read does not end until the test lets it: a stop that waited for
    // the read thread could not return before that.
    sim.holdReads(true);
    ASSERT_EQ(1, qvxaudioinput_start_recording(0, 2, 48000, 16));
    ASSERT_TRUE(sim.waitHeldReads(1, std::chrono::seconds(30)));
    // Stop runs on its own thread, so a stop that blocks shows up as a timeout here and does not
    // hang the test.
    auto stop = std::async(std::launch::async, [] { return qvxaudioinput_stop_recording(); });
    EXPECT_EQ(std::future_status::ready, stop.wait_for(std::chrono::seconds(30)))
        << "stop waited for the read";
    // The read is still held, so stop returned while the thread was inside it.
    EXPECT_EQ(1, sim.heldReads());
    {
        std::lock_guard<std::mutex> lock(received.mutex);
        EXPECT_EQ(0, received.finals);  // the thread is still in its read
    }
    long rec = 1;
    qvxaudioinput_is_recording(rec);
    EXPECT_EQ(0, rec);
    // Has to come before stop.get(): if stop did wait for the read, get() would otherwise never
    // return.
    sim.holdReads(false);
    EXPECT_EQ(1, stop.get());
    ASSERT_TRUE(received.waitFinal());
}

TEST_F(AudioInput, UninitWaitsForTheReadThread) {
    oneCaptureCard();
    // Long enough that uninit is called while the thread is still in a read.
    sim.setReadDelay(std::chrono::milliseconds(20));
    ASSERT_EQ(1, qvxaudioinput_start_recording(0, 2, 48000, 16));
    ASSERT_TRUE(sim.waitReadsStarted(1, std::chrono::seconds(30)));  // in its first read
    qvxaudioinput_uninit();
    {
        std::lock_guard<std::mutex> lock(received.mutex);
        // Checked without waiting: the final callback must have run by the time uninit returned.
        EXPECT_EQ(1, received.finals);
    }
    EXPECT_EQ(0, sim.openPcmCount());
    EXPECT_TRUE(sim.pcms().at(0).closed);
}

TEST_F(AudioInput, RestartWhileTheOldThreadClosesKeepsTheNewCardOpen) {
    oneCaptureCard();
    // Keeps the old thread in its read while the second recording starts, so two read threads
    // overlap for a moment.
    sim.setReadDelay(std::chrono::milliseconds(15));
    ASSERT_EQ(1, qvxaudioinput_start_recording(0, 2, 48000, 16));
    ASSERT_TRUE(sim.waitReadsStarted(1, std::chrono::seconds(30)));
    qvxaudioinput_stop_recording();
    ASSERT_EQ(1, qvxaudioinput_start_recording(0, 2, 48000, 16));
    // The old thread has done all it does once its card is closed; the new
    // one has begun to read.
    sim.waitPcms([](const std::vector<SimPcmState>& p) { return p.size() == 2 && p[0].closed && p[1].reads > 0; },
                 std::chrono::seconds(30));
    const std::vector<SimPcmState> pcms = sim.pcms();
    // Entry 0 is the first recording's PCM, entry 1 the second's. The wait above ignores its
    // result, so these checks decide, and the size check also protects the use of index 1 below.
    ASSERT_EQ(2u, pcms.size());
    EXPECT_TRUE(pcms[0].closed);
    EXPECT_FALSE(pcms[1].closed);
    long rec = 0;
    qvxaudioinput_is_recording(rec);
    EXPECT_EQ(1, rec);
    // Reads must go on rising after the old thread has gone, which shows that its cleanup did not
    // end the new recording.
    const long readsBefore = pcms[1].reads;
    sim.waitPcms([&](const std::vector<SimPcmState>& p) { return p[1].reads > readsBefore; }, std::chrono::seconds(30));
    EXPECT_GT(sim.pcms()[1].reads, readsBefore);
    qvxaudioinput_uninit();
    EXPECT_EQ(0, sim.openPcmCount());
}

TEST_F(AudioInput, WithoutCallbackPeriodsAreReadAndDropped) {
    sim.addCard(card(0, "USBMIC", "USB Microphone", {{0, true, 0}}));
    ASSERT_EQ(1, qvxaudioinput_init());
    // A null callback is accepted. The thread must go on reading without calling it, and still
    // close the card at the end.
    ASSERT_EQ(1, qvxaudioinput_set_callback(nullptr));
    ASSERT_EQ(1, qvxaudioinput_start_recording(0, 2, 48000, 16));
    // The read thread may start late on a loaded machine: wait for its first read.
    sim.waitPcms([](const std::vector<SimPcmState>& p) { return !p.empty() && p[0].reads > 0; },
                 std::chrono::seconds(30));
    qvxaudioinput_uninit();
    EXPECT_GT(sim.pcms().at(0).reads, 0);
    EXPECT_TRUE(sim.pcms().at(0).closed);
}

// A callback may start the next recording from the final call: it must not
// wait for its own thread.
void restartFromCallback(long, unsigned char* data, long) {
    if (!data) {
        std::lock_guard<std::mutex> lock(g_received->mutex);
        // Here lengths holds the result of the start, not a byte count.
        g_received->lengths.push_back(qvxaudioinput_start_recording(0, 2, 48000, 16));
        ++g_received->finals;
        g_received->cv.notify_all();
    }
}

// The final call runs on the read thread, and a start there would have to wait for that same
// thread to end. It must return 0 at once, so the one stored result is 0.
TEST_F(AudioInput, StartFromTheReadThreadIsRefusedNotDeadlocked) {
    sim.addCard(card(0, "USBMIC", "USB Microphone", {{0, true, 0}}));
    ASSERT_EQ(1, qvxaudioinput_init());
    qvxaudioinput_set_callback(restartFromCallback);
    ASSERT_EQ(1, qvxaudioinput_start_recording(0, 2, 48000, 16));
    qvxaudioinput_stop_recording();
    ASSERT_TRUE(received.waitFinal());
    qvxaudioinput_uninit();
    std::lock_guard<std::mutex> lock(received.mutex);
    ASSERT_EQ(1u, received.lengths.size());
    EXPECT_EQ(0, received.lengths[0]);
}

// The bytes are little-endian 16-bit samples: 0x64 0x00 is 100 and 0x9C 0xFF is -100. Their plain
// sum is 0, yet 14 is expected, so opposite signs must not cancel out. Lengths 0 and 1 hold no
// whole sample and give 0.
TEST(AudioVolume, LoudnessOfKnownBlocks) {
    unsigned char silence[256] = {};
    unsigned char pair[] = {0x64, 0x00, 0x9C, 0xFF};
    unsigned char loud[] = {0xFF, 0x7F, 0x00, 0x80};  // 32767 and -32768
    const struct {
        unsigned char* pcm;
        long len;
        long expected;
    } cases[] = {{silence, sizeof silence, 0}, {pair, 4, 14},     {pair, 0, 0},
                 {pair, 1, 0},                 {loud, 4, 39}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.len);
        long volume = -1;
        ASSERT_EQ(1, qvxaudioinput_calculate_volume(c.pcm, c.len, volume));
        EXPECT_EQ(c.expected, volume);
    }
    long volume = 7;
    EXPECT_EQ(0, qvxaudioinput_calculate_volume(nullptr, 4, volume));
}

// Installs no simulator, so the result depends on the machine and only a count that is not
// negative can be required.
TEST(AudioRealAlsa, InitWorksWithTheSystemSoundCards) {
    // This machine may have no card at all; the real table must still work.
    ASSERT_EQ(1, qvxaudioinput_init());
    long count = -1;
    ASSERT_EQ(1, qvxaudioinput_get_device_count(count));
    EXPECT_GE(count, 0);
    qvxaudioinput_uninit();
}

}  // namespace
