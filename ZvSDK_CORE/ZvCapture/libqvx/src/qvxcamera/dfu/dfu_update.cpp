/*
 * Updates a camera's firmware over USB DFU on a detached thread. qvxdfu_start_update checks its
 * arguments, stores them in file-level variables and starts runDfuUpdate, where runFlow switches
 * the camera to DFU mode, waits for its DFU partner, lists the interfaces, picks an image file for
 * them, downloads, resets the partner and waits for the camera to return. Listing, download and
 * reset share dfu_dev_vec, so an index is valid only until the next qvxdfu_device_num call. Each
 * of the three opens its own UsbSession, because the engine keeps one global interface list
 * starting at dfu_root.
 */
#include "dfu_update.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "Helper/zv_log.h"
#include "Helper/zv_strcopy.h"
#include "dfu.h"
#include "dfu_file.h"
#include "dfuse.h"

namespace {

// Size of each DfuDevice name buffer, and the size callers of qvxdfu_get_device_info must provide.
constexpr int kNameSize = 260;
// Polls are one second apart, so 30 polls with 29 pauses give the partner about 29 seconds to
// appear.
constexpr int kPartnerPolls = 30;
// 28 pauses of one second, after the 2 second wait ahead of the first poll, give the camera about
// 30 seconds to return.
constexpr int kReturnPolls = 28;

// Owns the entries and their name arrays; clearDevices frees both.
std::vector<DfuDevice*> dfu_dev_vec;

DfuOnStateChangedCallback g_DfuOnStateChangedCallback = nullptr;
std::string dfu_path;
long dfu_device_id = -1;
long camera_vid = 0, camera_pid = 0;
// Images planned and images finished. runFlow sets them and dfu_dl_callback turns them into an
// overall percentage.
int need_download_bin = 0, has_download_bin = 0;

// Receiver and arguments of the progress reports for the current download. cb_path is borrowed
// from the caller of qvxdfu_down_load_image and is null again after that call.
DfuDownloadCallback cb_callback = nullptr;
long cb_dev_id = -1;
const char* cb_path = nullptr;
long lastPersent = -1;

const DfuUsbSeam& usb() { return dfuUsbSeam(); }

void clearDevices() {
    for (DfuDevice* d : dfu_dev_vec) {
        delete[] d->name;
        delete d;
    }
    dfu_dev_vec.clear();
}

// Frees the list when the library is unloaded.
struct DeviceListCleanup {
    // The object is defined after dfu_dev_vec and so destroyed before it; the vector still exists
    // when its entries are freed.
    ~DeviceListCleanup() { clearDevices(); }
} deviceListCleanup;

// Narrows the next probe_devices to one list entry. The same ids go into the run-time and the DFU
// mode filters, and alt picks one among interfaces that share them.
void setFilters(const DfuDevice& d) {
    match_vendor = match_vendor_dfu = static_cast<int>(d.vid);
    match_product = match_product_dfu = static_cast<int>(d.pid);
    match_iface_alt_index = static_cast<int>(d.alt);
    match_config_index = -1;
}

// A USB context with the probed list; everything is released on scope exit,
// also when the engine throws.
struct UsbSession {
    void* ctx = nullptr;
    bool ok = false;
    void* handle = nullptr;
    UsbSession() {
        int rc = usb().init(usb().ctx, &ctx);
        ok = rc == 0;
        if (!ok) std::printf("unable to initialize libusb: %s\n", usb().error_name(usb().ctx, rc));
    }
    // The order matters: the handle is closed and the engine's entries lose their copy of it
    // before disconnect_devices runs. The context goes last, and only if init succeeded.
    ~UsbSession() {
        if (handle) usb().close(usb().ctx, handle);
        for (dfu_if* d = dfu_root; d; d = d->nextIf) d->usbHandle = nullptr;
        disconnect_devices();
        if (ok) usb().exit(usb().ctx, ctx);
    }
};

void dnload_callback(long percent) {
    // Repeated percentages are dropped, so the receiver sees only changes.
    if (!cb_callback || percent == lastPersent) return;
    lastPersent = percent;
    cb_callback(cb_dev_id, cb_path, percent);
}

// The engine's list must hold exactly one interface after filtering; with several, the reset could
// reach the wrong device.
bool singleInterface(const char* what) {
    if (!dfu_root) {
        dfu_warn("No DFU capable USB device available");
        return false;
    }
    (void)what;
    if (dfu_root->nextIf) {
        std::printf("More than one DFU capable USB device found! Specify the serial number or "
                    "disconnect all but one device\n");
        return false;
    }
    return true;
}

// Returns 1 on success and 0 on failure; engine exceptions pass through to qvxdfu_down_load_image.
// Locals are destroyed in reverse order, which releases the interface first, then closes the
// handle and the context, and frees the file data last.
long downloadImage(int index, const char* file) {
    if (index < 0 || index >= static_cast<int>(dfu_dev_vec.size()) || !dfu_dev_vec[index] || !file)
        return 0;
    const DfuDevice& entry = *dfu_dev_vec[index];
    setFilters(entry);

    dfu_file f;
    f.fileName = file;
    struct FreeFile {
        dfu_file& f;
        ~FreeFile() { dfu_free_file(f); }
    } freeFile{f};
    // Loaded before USB is touched, so an unreadable file ends the download here. Without a valid
    // suffix the file's ids stay 0xFFFF and match any device below.
    dfu_load_file(f, SUFFIX_OPTIONAL, PREFIX_OPTIONAL);
    std::printf("---  dfu_load_file --- total:%ld  suf:%ld \n", static_cast<long>(f.totalSize),
                static_cast<long>(f.suffixSize));

    UsbSession s;
    if (!s.ok) return 0;
    probe_devices(s.ctx);
    if (!dfu_root) {
        dfu_warn("No DFU capable USB device available");
        return 0;
    }
    // A DfuSe file carries images for several alternate settings; one
    // interface at a time cannot take it whole, so it is refused.
    if (f.bcdDFU == 0x011A && dfuse_multiple_alt(dfu_root)) {
        std::printf("Multiple alternate interfaces for DfuSe file\n");
        dfu_warn("DfuSe file %s cannot be downloaded to a single interface", file);
        return 0;
    }
    if (dfu_root->nextIf) {
        std::printf("More than one DFU capable USB device found! Specify the serial number or "
                    "disconnect all but one device\n");
        return 0;
    }
    dfu_if* dif = dfu_root;
    std::printf("Opening DFU capable USB device...\n");
    int rc = usb().open(usb().ctx, dif->usbDevice, &s.handle);
    if (rc != 0) {
        // Keeps the session's destructor from closing a handle that was never opened.
        s.handle = nullptr;
        std::printf("Cannot open device: %s\n", usb().error_name(usb().ctx, rc));
        return 0;
    }
    // dfu_get_status is given the interface entry and no handle, so the entry must carry it.
    dif->usbHandle = s.handle;
    std::printf("Device ID %04x:%04x\n", dif->vendorId, dif->productId);
    std::printf("%s", dif->interfaceNumber ? "Run-Time device" : "Device");
    std::printf(" DFU version %04x\n", static_cast<unsigned>(dif->funcDesc.bcdDFUVersion));
    // Nothing is detached here; the device must already be in DFU mode.
    if (!(dif->ifFlags & DFU_IF_MODE_DFU)) return 0;

    std::printf("Claiming USB DFU Interface...\n");
    rc = usb().claim_interface(usb().ctx, s.handle, dif->interfaceNumber);
    if (rc < 0) {
        std::printf("Cannot claim interface - %s\n", usb().error_name(usb().ctx, rc));
        return 0;
    }
    // Built only after the claim succeeded, so each return below gives the interface back.
    struct Release {
        void* h;
        int i;
        ~Release() { usb().release_interface(usb().ctx, h, i); }
    } release{s.handle, dif->interfaceNumber};
    if (dif->ifFlags & DFU_IF_HAS_ALT) {
        std::printf("Setting Alternate Interface #%d ...\n", dif->altSetting);
        rc = usb().set_interface_alt_setting(usb().ctx, s.handle, dif->interfaceNumber,
                                             dif->altSetting);
        if (rc < 0) {
            std::printf("Cannot set alternate interface: %s\n", usb().error_name(usb().ctx, rc));
            return 0;
        }
    }
    std::printf("Determining device status...\n");
    dfu_status st;
    rc = dfu_get_status(dif, &st);
    if (rc < 0) {
        std::printf("error get_status: %s\n", usb().error_name(usb().ctx, rc));
        return 0;
    }
    std::printf("DFU state(%u) = %s, status(%u) = %s\n", st.bState, dfu_state_to_string(st.bState),
                st.bStatus, dfu_status_to_string(st.bStatus));
    dfu_sleep_ms(st.bwPollTimeout);
    if (st.bStatus != DFU_STATUS_OK) {
        std::printf("WARNING: DFU Status: '%s'\n", dfu_status_to_string(st.bStatus));
        // An error status left on the device is cleared once; if it is still there afterwards, the
        // download is given up.
        if (dfu_clear_status(s.handle, dif->interfaceNumber) < 0 || dfu_get_status(dif, &st) < 0) {
            std::printf("USB communication error\n");
            return 0;
        }
        if (st.bStatus != DFU_STATUS_OK) {
            std::printf("Status is not OK: %d\n", st.bStatus);
            return 0;
        }
        dfu_sleep_ms(st.bwPollTimeout);
    }
    uint16_t version = dif->funcDesc.bcdDFUVersion;
    std::printf("DFU mode device DFU version %04x\n", version);
    bool dfuseDevice = version == 0x011A;

    int xfer = dif->funcDesc.wTransferSize;
    if (xfer == 0) {
        std::printf("Transfer size must be specified\n");
        return 0;
    }
    std::printf("Device returned transfer size %i\n", xfer);
    // The device's own size is capped first and then raised to at least one control packet: 8192
    // becomes 4096, and 32 with a maxPacketSize0 of 64 becomes 64.
    if (xfer > 4096) {
        xfer = 4096;
        std::printf("Limited transfer size to %i\n", xfer);
    }
    if (xfer < dif->maxPacketSize0) {
        xfer = dif->maxPacketSize0;
        std::printf("Adjusted transfer size to %i\n", xfer);
    }

    // 0xFFFF in the file stands for any vendor or product.
    auto fits = [&](long vid, long pid) {
        return (f.idVendor == 0xFFFF || f.idVendor == vid) &&
               (f.idProduct == 0xFFFF || f.idProduct == pid);
    };
    // The file may name either the ids of the list entry or those of the interface just probed.
    if (!fits(entry.vid, entry.pid) && !fits(dif->vendorId, dif->productId)) {
        std::printf("Error: File ID %04x:%04x does not match device (%04x:%04x or %04x:%04x)\n",
                    f.idVendor, f.idProduct, static_cast<unsigned>(entry.vid),
                    static_cast<unsigned>(entry.pid), dif->vendorId, dif->productId);
        return 0;
    }
    int ret;
    // Either side stating 0x011A selects the DfuSe protocol. dnload_callback is handed only to the
    // plain DFU download.
    if (!dfuseDevice && f.bcdDFU != 0x011A)
        ret = dfuload_do_dnload(dif, xfer, &f, [](int p) { dnload_callback(p); });
    else
        ret = dfuse_do_dnload(dif, xfer, &f, nullptr);
    return ret >= 0 ? 1 : 0;
}

long deviceReset(int index) {
    if (index < 0 || index >= static_cast<int>(dfu_dev_vec.size()) || !dfu_dev_vec[index]) return 0;
    setFilters(*dfu_dev_vec[index]);
    UsbSession s;
    if (!s.ok) return 0;
    probe_devices(s.ctx);
    if (!singleInterface("reset")) return 0;
    std::printf("Opening DFU capable USB device...\n");
    int rc = usb().open(usb().ctx, dfu_root->usbDevice, &s.handle);
    if (rc != 0) {
        s.handle = nullptr;
        std::printf("Cannot open device: %s\n", usb().error_name(usb().ctx, rc));
        return 0;
    }
    std::printf("Device ID %04x:%04x\n", dfu_root->vendorId, dfu_root->productId);
    if (dfu_detach(s.handle, dfu_root->interfaceNumber, 1000) < 0) dfu_warn("can't detach");
    std::printf("Resetting USB to switch back to Run-Time mode\n");
    rc = usb().reset_device(usb().ctx, s.handle);
    // libusb gives the not-found result when a device must be enumerated again, which is expected
    // on leaving DFU mode. Other errors only warn: once the device was opened, the result is 1.
    if (rc < 0 && rc != DFU_USB_ERROR_NOT_FOUND)
        dfu_warn("error resetting after download: %s", usb().error_name(usb().ctx, rc));
    return 1;
}

void dfu_dl_callback(long, const char*, long p) {
    int n = need_download_bin, h = has_download_bin;
    if (!g_DfuOnStateChangedCallback || n <= 0) return;
    // Each image gets an equal share: with n = 3, h = 1 and p = 50 this is 33 + 16 = 49. Integer
    // division would end at 66 + 33 = 99, so the end of the last image is set to 100. The check
    // for n <= 0 above prevents a division by zero.
    int value = (100 / n) * h + static_cast<int>(p) / n;
    if (p == 100 && h == n - 1) value = 100;
    g_DfuOnStateChangedCallback(DFU_UPDATE_DOWNLOADING, value);
}

bool partnerOnline(void* ctx, long& openFailed) {
    return is_given_device_online(ctx, static_cast<int>(camera_vid), static_cast<int>(camera_pid),
                                  openFailed, [](int cv, int cp, int v, int p) {
                                      return check_dfu_device(cv, cp, v, p);
                                  });
}

// Returns the error code, or -1 when the camera is back.
int runFlow(DfuCameraControl* control, bool& switched, bool& partnerSeen) {
    // switched and partnerSeen tell runDfuUpdate how far the flow came, even when an exception
    // cuts it short. Code 0 is an error too: the camera did not accept the switch.
    if (!control->moduleReady()) return 1;
    if (control->setDfuMode(dfu_device_id) == 0) return 0;
    switched = true;
    g_DfuOnStateChangedCallback(DFU_UPDATE_ENTERED_DFU_MODE, 0);
    {
        // The inner block ends this session before qvxdfu_device_num opens its own and rebuilds
        // the engine's list.
        UsbSession s;
        if (!s.ok) return 4;
        bool found = false;
        for (int poll = 0; poll < kPartnerPolls && !found; ++poll) {
            if (poll) dfu_sleep_ms(1000);
            long openFailed = 0;
            if (partnerOnline(s.ctx, openFailed)) {
                found = true;
                // Set before the open failure is reported, so that runDfuUpdate still tries to
                // reset the partner after code 9.
                partnerSeen = true;
                if (openFailed) return 9;
            }
        }
        if (!found) return 4;
    }
    g_DfuOnStateChangedCallback(DFU_UPDATE_DEVICE_FOUND, 0);

    long count = 0;
    // A failed listing leaves count at 0; the plan then stays empty and the flow ends with code 5.
    qvxdfu_device_num(count);
    // Maps list index to image file. The plan is complete before the first download, so an
    // ambiguous match stops the update with nothing written.
    std::map<long, std::string> plan;
    for (long i = 0; i < count; ++i) {
        long vid, pid, alt;
        char name[kNameSize];
        if (!qvxdfu_get_device_info(i, vid, pid, alt, name)) return 2;
        if (!check_dfu_device(camera_vid, camera_pid, vid, pid)) continue;
        std::vector<std::string> files;
        // The interface name is searched for within the file names. An interface without a match
        // is skipped, while several matches are an error.
        if (!findFiles(dfu_path, files, name)) return 10;
        if (files.size() > 1) return 3;
        if (files.size() == 1) plan[i] = files[0];
    }
    need_download_bin = static_cast<int>(plan.size());
    has_download_bin = 0;
    ZV_LOG_INFO("runDfuUpdate  need_download_bin %d ================ ", need_download_bin);
    if (plan.empty()) return 5;

    g_DfuOnStateChangedCallback(DFU_UPDATE_DOWNLOADING, 0);
    for (const auto& item : plan) {
        ZV_LOG_INFO("runDfuUpdate  dfu_update_id %ld   bin_path:%s================ ", item.first,
                    item.second.c_str());
        if (!qvxdfu_down_load_image(static_cast<int>(item.first), item.second.c_str(),
                                    dfu_dl_callback))
            return 6;
        ++has_download_bin;
    }
    g_DfuOnStateChangedCallback(DFU_UPDATE_RESETTING, 0);
    ZV_LOG_INFO("runDfuUpdate  rebootdevice  ================ ");
    if (!qvxdfu_device_reset(static_cast<int>(plan.rbegin()->first))) return 7;
    // With this cleared, a later error does not make runDfuUpdate reset the partner a second time.
    switched = false;  // the partner is leaving DFU mode

    dfu_sleep_ms(2000);
    UsbSession s;
    if (!s.ok) return 8;
    for (int poll = 0; poll < kReturnPolls; ++poll) {
        // Asked again on each turn, as the library may be shut down while this thread waits.
        if (!control->moduleReady()) return 1;
        if (check_given_device_online(s.ctx, static_cast<int>(camera_vid),
                                      static_cast<int>(camera_pid)))
            return -1;
        dfu_sleep_ms(1000);
    }
    return 8;
}

// Brings a partner left in DFU mode back to the camera's firmware.
void returnToNormalMode() {
    // Lists afresh, because the flow may have stopped before its own listing. Only the first match
    // from the end is reset.
    long count = 0;
    if (!qvxdfu_device_num(count)) return;
    for (long i = count - 1; i >= 0; --i) {
        const DfuDevice& d = *dfu_dev_vec[static_cast<size_t>(i)];
        if (check_dfu_device(camera_vid, camera_pid, d.vid, d.pid)) {
            std::printf("Returning the camera to normal mode\n");
            qvxdfu_device_reset(static_cast<int>(i));
            return;
        }
    }
}

// Thread body. An exception from the flow becomes code 6, so the receiver still gets a final
// report; -1 means success and codes from 0 up are errors.
void runDfuUpdate(DfuCameraControl* control) {
    ZV_LOG_INFO("runDfuUpdate  ================ %s ", dfu_path.c_str());
    DfuOnStateChangedCallback cb = g_DfuOnStateChangedCallback;
    bool switched = false, partnerSeen = false;
    int code;
    try {
        code = runFlow(control, switched, partnerSeen);
    } catch (const std::exception& e) {
        ZV_LOG_ERROR("runDfuUpdate  %s ", e.what());
        code = 6;
    }
    // Recovery runs only while the partner is presumably still in DFU mode: the switch worked, the
    // partner was seen and no reset has succeeded. Its own failure does not change the reported
    // code.
    if (code >= 0 && switched && partnerSeen) {
        try {
            returnToNormalMode();
        } catch (const std::exception& e) {
            ZV_LOG_ERROR("runDfuUpdate  %s ", e.what());
        }
    }
    ZV_LOG_INFO("runDfuUpdate  ************** ");
    // Cleared before the final report: if the receiver starts a new update from there, the
    // callback stored by that start is not wiped.
    g_DfuOnStateChangedCallback = nullptr;
    // The final report is the thread's last action.
    if (code < 0)
        cb(DFU_UPDATE_FINISHED, 0);
    else
        cb(DFU_UPDATE_ERROR, code);
}

}  // namespace

// Pairs a camera's ids with those its partner shows in DFU mode. Both halves must come from the
// same row: 2E5A:E932 goes with 07B4:0109, not with 1D6B:0101. A camera without a row here is
// never matched, and runFlow ends with code 4.
bool check_dfu_device(long cameraVid, long cameraPid, long dfuVid, long dfuPid) {
    return (cameraVid == 0x2E5A && cameraPid == 0xE932 && dfuVid == 0x07B4 && dfuPid == 0x0109) ||
           (cameraVid == 0x2E5A && cameraPid == 0xEA14 && dfuVid == 0x1D6B && dfuPid == 0x0101);
}

// Appends the paths of regular files whose names contain pattern, without clearing files first and
// in directory order. An empty pattern matches each of them. False means only that the directory
// could not be opened.
bool findFiles(const std::string& dir, std::vector<std::string>& files, const std::string& pattern) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    while (struct dirent* e = readdir(d)) {
        std::string path = dir + "/" + e->d_name;
        struct stat st {};
        // Skips directories, including the dot entries, and entries stat cannot examine. stat
        // follows links, so a link to a regular file counts.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (std::strstr(e->d_name, pattern.c_str())) files.push_back(path);
    }
    closedir(d);
    return true;
}

// Rebuilds dfu_dev_vec from the interfaces in DFU mode, with the id and alternate setting filters
// off. On failure it returns 0, leaves the list empty and does not touch count.
long qvxdfu_device_num(long& count) {
    std::printf("qvxdfu_list_device  \n");
    clearDevices();
    match_vendor = match_product = match_vendor_dfu = match_product_dfu = -1;
    match_iface_alt_index = -1;
    try {
        UsbSession s;
        if (!s.ok) return 0;
        probe_devices(s.ctx);
        for (dfu_if* d = dfu_root; d; d = d->nextIf) {
            print_dfu_if(d);
            if (!(d->ifFlags & DFU_IF_MODE_DFU)) continue;
            DfuDevice* dev = new DfuDevice;
            dev->vid = d->vendorId;
            dev->pid = d->productId;
            dev->alt = d->altSetting;
            dev->name = new char[kNameSize]();
            zvutil::copyString(dev->name, kNameSize, d->interfaceName);
            dfu_dev_vec.push_back(dev);
        }
    } catch (const std::exception&) {
        clearDevices();
        return 0;
    }
    count = static_cast<long>(dfu_dev_vec.size());
    return 1;
}

// The outputs are written only when 1 is returned. name must have room for 260 bytes, since no
// size is passed in.
long qvxdfu_get_device_info(long index, long& vid, long& pid, long& alt, char* name) {
    if (index < 0 || index >= static_cast<long>(dfu_dev_vec.size()) || !name) return 0;
    const DfuDevice& d = *dfu_dev_vec[static_cast<size_t>(index)];
    vid = d.vid;
    pid = d.pid;
    alt = d.alt;
    zvutil::copyString(name, kNameSize, d.name);
    return 1;
}

// Runs the download on the calling thread. Catching exceptions here ensures that the progress
// variables are cleared after a failure too.
long qvxdfu_down_load_image(int index, const char* file, DfuDownloadCallback cb) {
    cb_callback = cb;
    cb_dev_id = index;
    cb_path = file;
    long rc = 0;
    try {
        rc = downloadImage(index, file);
    } catch (const std::exception&) {
        rc = 0;
    }
    cb_callback = nullptr;
    cb_dev_id = -1;
    cb_path = nullptr;
    return rc;
}

// Engine exceptions become 0, so callers need to test only the return value.
long qvxdfu_device_reset(int index) {
    try {
        return deviceReset(index);
    } catch (const std::exception&) {
        return 0;
    }
}

// Returns 1 as soon as the thread is started; the outcome arrives later through cb. When it
// returns 0, cb is not called.
long qvxdfu_start_update(long devId, const char* dir, DfuOnStateChangedCallback cb,
                         DfuCameraControl* control) {
    ZV_LOG_INFO("qvxcamera_start_dfu_update  ================ %s ", dir ? dir : "");
    if (!control || !control->moduleReady()) {
        ZV_LOG_ERROR("qvxcamera_start_dfu_update  moudle did not init!\n");
        return 0;
    }
    if (!dir) {
        ZV_LOG_ERROR("qvxcamera_start_dfu_update  path null !\n");
        return 0;
    }
    if (!cb) {
        ZV_LOG_ERROR("qvxcamera_start_dfu_update  callback null !\n");
        return 0;
    }
    // Tests only that the directory can be opened; findFiles opens it again for each matching
    // interface.
    DIR* d = opendir(dir);
    if (!d) {
        ZV_LOG_ERROR("qvxcamera_start_dfu_update  dir not exist !\n");
        return 0;
    }
    closedir(d);
    long vid = 0, pid = 0;
    if (!control->getCameraVidPid(devId, vid, pid)) {
        ZV_LOG_ERROR("qvxcamera_start_dfu_update  get camera vid pid error !\n");
        return 0;
    }
    // These must be in place before the thread starts, as it reads them from its first line on.
    // dir is copied into dfu_path, so the caller's string may go away after the call.
    camera_vid = vid;
    camera_pid = pid;
    dfu_path = dir;
    dfu_device_id = devId;
    g_DfuOnStateChangedCallback = cb;
    try {
        std::thread(runDfuUpdate, control).detach();
    } catch (const std::exception&) {
        g_DfuOnStateChangedCallback = nullptr;
        return 0;
    }
    ZV_LOG_INFO("qvxcamera_start_dfu_update  ************* ");
    return 1;
}
