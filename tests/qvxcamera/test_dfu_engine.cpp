/*
 * Runs the DFU engine against a simulated USB bus, from its lookup tables and descriptor parsing
 * up to whole firmware transfers. A test describes a device and adds it to the bus; probe_devices
 * then builds the global list dfu_root, and an opened entry of that list is passed to the engine.
 * Results are checked on both sides, as return codes and progress values and as what the simulated
 * device recorded. The list and the match filters are global state, so a test that probes more
 * than once has to clear them in between.
 */
#include <vector>

#include "test_dfu_support.h"

using namespace dfutest;

namespace {

class DfuEngine : public SimBusTest {};

// Quirks are bit flags that can be combined, as in 4 | 8 | 16 for 0x28E9:0x0189. The device
// version can matter too: 0x1EAF:0x0003 has its quirk at 0x0200 but not at 0x0201.
TEST(DfuTables, QuirksByVendorAndProduct) {
    struct Case {
        uint16_t vid, pid, bcd, quirks;
    } cases[] = {
        {0x1D50, 0x5117, 0, 1}, {0x1457, 0x5126, 0, 1}, {0x1D50, 0x5127, 0, 0},
        {0x16C0, 0x076B, 0, 1}, {0x16C0, 0x0762, 0, 1}, {0x16C0, 0x076C, 0, 1},
        {0x1EAF, 0x0003, 0x0200, 2}, {0x1EAF, 0x0003, 0x0201, 0}, {0x0908, 0x02C4, 0, 1},
        {0x0908, 0x02C5, 1, 0}, {0x0763, 0x2806, 0, 1}, {0x28E9, 0x0189, 0, 4 | 8 | 16},
        {0x2E5A, 0xE932, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get_quirks(c.vid, c.pid, c.bcd), c.quirks) << std::hex << c.vid << ":" << c.pid;
}

// The two lookups treat numbers past their end differently: state 11 gives nullptr, so callers
// must test for it before printing, while status 16 gives a printable text.
TEST(DfuTables, StateAndStatusNames) {
    EXPECT_STREQ(dfu_state_to_string(0), "appIDLE");
    EXPECT_STREQ(dfu_state_to_string(8), "dfuMANIFEST-WAIT-RESET");
    EXPECT_STREQ(dfu_state_to_string(10), "dfuERROR");
    EXPECT_EQ(dfu_state_to_string(11), nullptr);
    EXPECT_STREQ(dfu_status_to_string(0), "No error condition is present");
    EXPECT_STREQ(dfu_status_to_string(15), "Device stalled an unexpected request");
    EXPECT_STREQ(dfu_status_to_string(16), "INVALID");
}

TEST(DfuTables, FindDescriptor) {
    // Two descriptors, each led by its length: one of 4 bytes, then a 9-byte functional descriptor
    // of type 0x21. Its bytes 5 and 6 are the transfer size, low byte first, so 0 and 4 mean
    // 0x0400, or 1024.
    const uint8_t list[] = {4, 0x24, 1, 2, 9, 0x21, 0x0B, 0xFF, 0, 0, 4, 0x1A, 1};
    uint8_t out[9] = {};
    EXPECT_EQ(find_descriptor(list, sizeof list, 0x21, out, sizeof out), 9);
    EXPECT_EQ(out[5], 0);
    EXPECT_EQ(out[6], 4);
    // Cut at the list end.
    EXPECT_EQ(find_descriptor(list, 9, 0x21, out, sizeof out), 5);
    // A single byte is too short for a header, and 4 bytes hold just the first descriptor, so
    // neither finds type 0x21.
    EXPECT_EQ(find_descriptor(list, 1, 0x21, out, sizeof out), -1);
    EXPECT_EQ(find_descriptor(list, 4, 0x21, out, sizeof out), -1);
    // A length of 0 would never move the search forward, so it must end there with -1 instead of
    // looping.
    const uint8_t zero[] = {0, 0x24, 9, 0x21};
    EXPECT_EQ(find_descriptor(zero, sizeof zero, 0x21, out, sizeof out), -1);
}

TEST_F(DfuEngine, ClassRequestsUseTheFixedFormat) {
    bus.add(SimUsbBus::dfuDevice(0x07B4, 0x0109, 256, 0x0110, {"fw"}));
    dfu_if* d = probeAndOpen();
    ASSERT_NE(d, nullptr);
    // Probing and opening may cause transfers of their own; clearing the log makes index 0 the
    // download below.
    bus.transfers.clear();
    unsigned char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(dfu_download(d->usbHandle, 0, 4, 7, data), 4);
    EXPECT_GE(dfu_get_state(d->usbHandle, 0), 0);
    dfu_status st;
    EXPECT_EQ(dfu_get_status(d, &st), 6);
    EXPECT_EQ(dfu_abort(d->usbHandle, 0), 0);
    EXPECT_EQ(dfu_clear_status(d->usbHandle, 0), 0);
    EXPECT_EQ(dfu_detach(d->usbHandle, 0, 1000), 0);
    // Type 0x21 goes to the device and 0xA1 comes back from it, both as class requests to an
    // interface. The value field changes its meaning with the request: block number 7 for the
    // download, the timeout of 1000 for the detach.
    struct Want {
        uint8_t rt, rq;
        uint16_t value, length;
    } want[] = {{0x21, 1, 7, 4}, {0xA1, 5, 0, 1}, {0xA1, 3, 0, 6},
                {0x21, 6, 0, 0}, {0x21, 4, 0, 0}, {0x21, 0, 1000, 0}};
    ASSERT_EQ(bus.transfers.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(bus.transfers[i].requestType, want[i].rt) << i;
        EXPECT_EQ(bus.transfers[i].request, want[i].rq) << i;
        EXPECT_EQ(bus.transfers[i].value, want[i].value) << i;
        EXPECT_EQ(bus.transfers[i].length, want[i].length) << i;
        EXPECT_EQ(bus.transfers[i].index, 0) << i;
        EXPECT_EQ(bus.transfers[i].timeout, 5000u) << i;
    }
}

TEST_F(DfuEngine, GetStatusDefaultsAndPollQuirk) {
    SimUsbDevice dev = SimUsbBus::dfuDevice(0x1D50, 0x5118, 256, 0x0110, {"fw"});
    // The device asks for 900 ms, but the quirk makes the engine ignore that and use 5 ms.
    dev.pollTimeoutMs = 900;
    bus.add(dev);
    dfu_if* d = probeAndOpen();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->quirkBits, QUIRK_POLLTIMEOUT);
    dfu_status st;
    EXPECT_EQ(dfu_get_status(d, &st), 6);
    EXPECT_EQ(st.bwPollTimeout, 5u);
    EXPECT_EQ(st.bState, DFU_STATE_dfuIDLE);

    // st still holds the idle state from the previous call. The engine must overwrite it with an
    // error status and state 10 (dfuERROR) even though no answer arrives, so that a lost device
    // cannot pass for an idle one.
    bus.devices()[0]->present = false;  // unplugged: the defaults stay
    EXPECT_LT(dfu_get_status(d, &st), 0);
    EXPECT_EQ(st.bStatus, 14);
    EXPECT_EQ(st.bwPollTimeout, 0u);
    EXPECT_EQ(st.bState, 10);
    EXPECT_EQ(st.iString, 0);
}

TEST_F(DfuEngine, ProbeListsInterfacesWithNamesAndFilters) {
    SimUsbDevice dfu = SimUsbBus::dfuDevice(0x07B4, 0x0109, 512, 0x0110, {"Flash", ""});
    dfu.bcdDevice = 0x0203;
    dfu.address = 5;
    dfu.ports = {2, 3};
    bus.add(dfu);
    bus.add(SimUsbBus::runtimeDevice(0x2E5A, 0xE932));
    SimUsbDevice locked = SimUsbBus::dfuDevice(0x1111, 0x2222, 64, 0x0110, {"x"});
    locked.openFails = true;
    bus.add(locked);

    // Three devices are on the bus but the list gets two entries, both from the first device: one
    // for each alternate setting. The runtime-mode camera and the device that cannot be opened are
    // left out, and the empty interface name is replaced by UNKNOWN.
    probe_devices(usbCtx);
    ASSERT_NE(dfu_root, nullptr);
    dfu_if* a = dfu_root;
    ASSERT_NE(a->nextIf, nullptr);
    dfu_if* b = a->nextIf;
    EXPECT_EQ(b->nextIf, nullptr);  // the locked device is skipped
    EXPECT_STREQ(a->interfaceName, "Flash");
    EXPECT_STREQ(b->interfaceName, "UNKNOWN");
    EXPECT_STREQ(a->serialNumber, "SIM0001");
    EXPECT_EQ(+a->funcDesc.wTransferSize, 512);
    EXPECT_EQ(+a->funcDesc.bcdDFUVersion, 0x0110);
    EXPECT_EQ(a->ifFlags, DFU_IF_MODE_DFU | DFU_IF_HAS_ALT);
    EXPECT_EQ(b->altSetting, 1);
    EXPECT_EQ(a->deviceAddress, 5);
    EXPECT_EQ(a->bcdDevice, 0x0203);
    EXPECT_STREQ(get_path(a->usbDevice), "1-2.3");
    EXPECT_TRUE(dfuse_multiple_alt(a));
    EXPECT_EQ(list_dfu_interfaces(), 2);
    disconnect_devices();
    EXPECT_EQ(dfu_root, nullptr);

    // The filters are globals in which -1 means no filter. Each is reset right after the probe and
    // before the checks, because a failed ASSERT leaves the test at once and would pass the filter
    // on to later tests.
    match_iface_alt_index = 1;
    probe_devices(usbCtx);
    match_iface_alt_index = -1;
    ASSERT_NE(dfu_root, nullptr);
    EXPECT_EQ(dfu_root->altSetting, 1);
    EXPECT_EQ(dfu_root->nextIf, nullptr);
    disconnect_devices();

    match_vendor_dfu = 0x9999;
    probe_devices(usbCtx);
    match_vendor_dfu = -1;
    EXPECT_EQ(dfu_root, nullptr);
}

// With no functional descriptor to read, the engine assumes DFU 1.0 and leaves the transfer size
// at 0, so a size has to come from elsewhere before a download.
TEST_F(DfuEngine, DeviceWithoutFunctionalDescriptorIsDfu10) {
    SimUsbDevice dev = SimUsbBus::dfuDevice(0x07B4, 0x0109, 512, 0x0110, {"fw"});
    dev.configs[0].interfaces[0].alts[0].extra.clear();
    bus.add(dev);
    probe_devices(usbCtx);
    ASSERT_NE(dfu_root, nullptr);
    EXPECT_EQ(+dfu_root->funcDesc.bcdDFUVersion, 0x0100);
    EXPECT_EQ(+dfu_root->funcDesc.wTransferSize, 0);
}

TEST_F(DfuEngine, DirectDescriptorRequestIsUsed) {
    SimUsbDevice dev = SimUsbBus::dfuDevice(0x07B4, 0x0109, 512, 0x0110, {"fw"});
    dev.configs[0].interfaces[0].alts[0].extra.clear();
    // The descriptor is missing from the configuration data and can be had only by asking the
    // device for it. Bytes 5 and 6 (00 08) give size 0x0800, and the last two (10 01) give version
    // 0x0110.
    dev.funcDescriptor = {9, 0x21, 0x0B, 0xFF, 0, 0x00, 0x08, 0x10, 0x01};
    bus.add(dev);
    probe_devices(usbCtx);
    ASSERT_NE(dfu_root, nullptr);
    EXPECT_EQ(+dfu_root->funcDesc.wTransferSize, 0x0800);
    EXPECT_EQ(+dfu_root->funcDesc.bcdDFUVersion, 0x0110);
}

// Pairing rule handed to is_given_device_online: it takes the camera's ids and those of a device
// on the bus, and says whether the second is the camera's DFU form.
bool partnerOf(int cameraVid, int cameraPid, int vendor, int product) {
    return cameraVid == 0x2E5A && cameraPid == 0xE932 && vendor == 0x07B4 && product == 0x0109;
}

TEST_F(DfuEngine, OnlineChecks) {
    bus.add(SimUsbBus::runtimeDevice(0x2E5A, 0xE932));
    EXPECT_TRUE(check_given_device_online(usbCtx, 0x2E5A, 0xE932));
    EXPECT_FALSE(check_given_device_online(usbCtx, 0x07B4, 0x0109));
    // The camera in its normal mode does not count as online here, and openFailed keeps its 7.
    // Once the partner is present the result is true, even if it cannot be opened; openFailed then
    // becomes 1.
    long openFailed = 7;
    EXPECT_FALSE(is_given_device_online(usbCtx, 0x2E5A, 0xE932, openFailed, partnerOf));
    EXPECT_EQ(openFailed, 7);
    SimUsbDevice* partner = bus.add(SimUsbBus::dfuDevice(0x07B4, 0x0109, 256, 0x0110, {"fw"}));
    EXPECT_TRUE(is_given_device_online(usbCtx, 0x2E5A, 0xE932, openFailed, partnerOf));
    EXPECT_EQ(openFailed, 0);
    partner->openFails = true;
    EXPECT_TRUE(is_given_device_online(usbCtx, 0x2E5A, 0xE932, openFailed, partnerOf));
    EXPECT_EQ(openFailed, 1);
}

struct DownloadResult {
    int rc;
    std::vector<int> percents;
};

class DfuDownload : public SimBusTest {
protected:
    SimUsbDevice* dev = nullptr;
    // Adds the device, opens it and downloads the bytes from a memory file, collecting progress in
    // call order. dev is kept so that the test can look at what the device received.
    DownloadResult run(const SimUsbDevice& proto, const std::vector<uint8_t>& bytes, int xfer) {
        dev = bus.add(proto);
        dfu_if* d = probeAndOpen();
        EXPECT_NE(d, nullptr);
        MemFile file(bytes);
        DownloadResult r;
        r.rc = dfuload_do_dnload(d, xfer, &file.f, [&](int p) { r.percents.push_back(p); });
        return r;
    }
};

TEST_F(DfuDownload, ProgressOfPlainDownload) {
    std::vector<uint8_t> payload = pattern(1000);
    DownloadResult r = run(SimUsbBus::dfuDevice(0x07B4, 0x0109, 256, 0x0110, {"fw"}),
                           withSuffix(payload, 0x07B4, 0x0109), 256);
    EXPECT_GE(r.rc, 0);
    // Sending the data takes progress up to 95, and the rest is kept for the manifestation phase,
    // so 100 appears only at the end.
    EXPECT_EQ(r.percents, (std::vector<int>{0, 19, 38, 58, 77, 95, 100}));
    EXPECT_EQ(dev->received, payload);  // the suffix is not sent
    // An empty download packet tells a DFU device that the data is complete, so exactly one is
    // expected.
    EXPECT_EQ(dev->completionPackets, 1);
}

TEST_F(DfuDownload, ManifestationPercents) {
    SimUsbDevice proto = SimUsbBus::dfuDevice(0x07B4, 0x0109, 256, 0x0110, {"fw"});
    // Each of the three status reads during manifestation adds one percent: 96, 97, 98. With eight
    // reads the same count would pass 100, hence the limit of 99 in the next test.
    proto.manifestReads = 3;
    DownloadResult r = run(proto, pattern(100), 256);
    EXPECT_GE(r.rc, 0);
    EXPECT_EQ(r.percents, (std::vector<int>{0, 47, 95, 96, 97, 98, 100}));
}

TEST_F(DfuDownload, LongManifestationStopsAt99) {
    SimUsbDevice proto = SimUsbBus::dfuDevice(0x07B4, 0x0109, 256, 0x0110, {"fw"});
    proto.manifestReads = 8;
    DownloadResult r = run(proto, pattern(10), 256);
    ASSERT_GE(r.percents.size(), 3u);
    EXPECT_EQ(r.percents.back(), 100);
    // Skips the first two values and the final 100, so that the limit is checked on what lies
    // between.
    for (size_t i = 2; i + 1 < r.percents.size(); ++i) EXPECT_LE(r.percents[i], 99);
}

TEST_F(DfuDownload, WaitResetResetsTheDevice) {
    SimUsbDevice proto = SimUsbBus::dfuDevice(0x07B4, 0x0109, 256, 0x0110, {"fw"});
    proto.waitReset = true;
    bool reset = false;
    // Removing the device during the reset imitates one that comes back under another identity.
    // The reset then reports "not found", which becomes the result although the download itself
    // reached 100 percent.
    proto.onReset = [&](SimUsbBus& b) {
        reset = true;
        b.remove(b.devices()[0]);
    };
    DownloadResult r = run(proto, pattern(300), 256);
    EXPECT_TRUE(reset);
    EXPECT_EQ(r.rc, DFU_USB_ERROR_NOT_FOUND);  // re-enumerated as another device
    EXPECT_EQ(r.percents.back(), 100);
}

TEST_F(DfuDownload, Failures) {
    struct Case {
        const char* what;
        int stall, vanish, error;
    } cases[] = {{"stall", 2, -1, -1}, {"vanish", -1, 1, -1}, {"write error", -1, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own bus, put in place of the fixture's, so handle and reference
        // counts start at zero. The fixture's bus is installed again at the end of the round.
        SimUsbBus local;
        local.install();
        SimUsbDevice proto = SimUsbBus::dfuDevice(0x07B4, 0x0109, 256, 0x0110, {"fw"});
        proto.stallAtBlock = c.stall;
        proto.vanishAtBlock = c.vanish;
        proto.errorAtBlock = c.error;
        local.add(proto);
        probe_devices(nullptr);
        ASSERT_NE(dfu_root, nullptr);
        ASSERT_EQ(dfuUsbSeam().open(dfuUsbSeam().ctx, dfu_root->usbDevice, &dfu_root->usbHandle), 0);
        MemFile file(pattern(1000));
        std::vector<int> percents;
        int rc = dfuload_do_dnload(dfu_root, 256, &file.f, [&](int p) { percents.push_back(p); });
        EXPECT_LT(rc, 0);
        EXPECT_TRUE(percents.empty() || percents.back() < 95);
        dfuUsbSeam().close(dfuUsbSeam().ctx, dfu_root->usbHandle);
        // The handle was closed by hand just before, so it is cleared to keep disconnect_devices
        // from meeting a stale one.
        dfu_root->usbHandle = nullptr;
        disconnect_devices();
        EXPECT_EQ(local.openHandles(), 0);
        EXPECT_EQ(local.deviceRefs(), 0);
        local.uninstall();
        bus.install();
    }
}

TEST_F(DfuDownload, StuckDeviceIsBounded) {
    SimUsbDevice proto = SimUsbBus::dfuDevice(0x07B4, 0x0109, 256, 0x0110, {"fw"});
    proto.busyReads = 1 << 30;  // never leaves dfuDNBUSY
    // The largest value the three-byte timeout field can hold, 16777215 ms or more than four hours
    // for each read. The engine must give up with DfuFatal rather than wait as long as the device
    // asks.
    proto.pollTimeoutMs = 0xFFFFFF;
    dev = bus.add(proto);
    dfu_if* d = probeAndOpen();
    ASSERT_NE(d, nullptr);
    MemFile file(pattern(10));
    EXPECT_THROW(dfuload_do_dnload(d, 256, &file.f, nullptr), DfuFatal);
}

TEST_F(DfuDownload, AbortToIdle) {
    dev = bus.add(SimUsbBus::dfuDevice(0x07B4, 0x0109, 256, 0x0110, {"fw"}));
    dfu_if* d = probeAndOpen();
    ASSERT_NE(d, nullptr);
    // The result on success is the 6 bytes of the status reply that confirms the idle state.
    EXPECT_EQ(dfu_abort_to_idle(d), 6);
    dev->state = DFU_STATE_dfuERROR;  // abort is stalled in dfuERROR
    EXPECT_THROW(dfu_abort_to_idle(d), DfuFatal);
}

TEST_F(DfuDownload, Upload) {
    SimUsbDevice proto = SimUsbBus::dfuDevice(0x07B4, 0x0109, 256, 0x0110, {"fw"});
    proto.uploadData = pattern(600);
    dev = bus.add(proto);
    dfu_if* d = probeAndOpen();
    ASSERT_NE(d, nullptr);
    FILE* tmp = std::tmpfile();
    ASSERT_NE(tmp, nullptr);
    // 600 bytes in blocks of 256 arrive as 256, 256 and 88. The data is written through the
    // descriptor, so the stream is rewound before reading, and the 700-byte buffer would reveal
    // extra bytes.
    EXPECT_EQ(dfuload_do_upload(d, 256, 600, fileno(tmp)), 0);
    std::vector<uint8_t> got(700);
    std::rewind(tmp);
    got.resize(std::fread(got.data(), 1, got.size(), tmp));
    std::fclose(tmp);
    EXPECT_EQ(got, pattern(600));
}

}  // namespace
