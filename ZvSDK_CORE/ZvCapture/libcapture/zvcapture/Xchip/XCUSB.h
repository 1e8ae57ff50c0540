#pragma once
// Chip control of XChip cameras through the UVC extension unit 8 of the
// camera's video node: image-processor registers, sensor registers over the
// chip's I2C master, the serial flash, and discovery of the camera. One
// process-wide object (USB) talks to one node (fd); every platform call goes
// through the camera library's seam.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Xchip/xchip_usb.h"  // u64, Addr2Val, CallBackType

struct ResultInfo {
    int nReturnData;
    std::string strError;
    ResultInfo() : nReturnData(0) {}
    ResultInfo(int n, std::string text) : nReturnData(n), strError(std::move(text)) {}
};

enum SensorOption : int {
    e8Addr8Data = 0,
    e16Addr8Data = 1,
    e16Addr16Data = 2,
    e32Addr8Data = 3,
    e32Addr16Data = 4,
    e32Addr32Data = 5,
};

enum SensorWriteTime : int {
    eNoWait = 0,
    eWaitEOF = 1,
    eWaitSOF = 2,
    eWaitOther = 3,
};

struct DeviceInfos {
    std::string deviceName;
    std::string VID;
    std::string PID;
};

struct XChipCameraInfo {
    std::string ManufacturerInfo;
    std::string VideoPruductInfo;
    std::string SerialNumber;
    std::string AudioPruductInfo;
    int PID = 0;
    int VID = 0;
    int REV = 0;
};

// One entry of a grouped write list: m_nBurstGroupCount is the length of a
// burst on its first entry, 0 elsewhere.
typedef struct StructDataInfo {
    u64 m_ulAddr = 0;
    u64 m_ulVal = 0;
    u64 m_nBurstGroupCount = 0;
} DataInfo;

struct CallBackInfo {
    int progress = 0;
    int result = 0;
};

class XCUSB {
public:
    XCUSB();
    ~XCUSB();  // waits for a running file job
    XCUSB(const XCUSB&) = delete;
    XCUSB& operator=(const XCUSB&) = delete;

    bool InitUSB(const char* DevicePath);
    bool DestroyUSB();

    // Transport on extension unit 8.
    int GetLength_V4L2(int fd, unsigned char cTYpe);
    int SetCur_V4L2(int fd, unsigned char cType, unsigned char* pProp, unsigned short nSize);
    int GetCur_V4L2(int fd, unsigned char cTYpe, unsigned char* pProp, unsigned short nSize);

    // Image-processor registers (selector 1).
    ResultInfo RegisterWrite32_V4L2(u64 uAddr, u64 uVal);
    ResultInfo RegisterRead32_V4L2(u64 uAddr, u64& uVal);
    ResultInfo RegisterWrite8_V4L2(u64 uAddr, u64 uVal);
    ResultInfo RegisterRead8_V4L2(u64 uAddr, u64& uVal);
    // Sensor registers (selector 2); cID is the I2C slave id.
    ResultInfo SensorWrite_V4L2(u64 cID, u64 uAddr, u64 uVal, SensorOption eOption, SensorWriteTime writeTime);
    ResultInfo SensorRead_V4L2(u64 cID, u64 uAddr, u64& Value, SensorOption eOption, SensorWriteTime writeTime);

    // Flash: 4-byte write (verified), read and sector erase (selector 3),
    // fast write (selector 4, tail on 3), fast and quick read (selector 5).
    ResultInfo FlashWrite_V4L2(u64 uAddr, u64 uVal);
    ResultInfo FlashRead_V4L2(u64 uAddr, u64& uVal);
    ResultInfo FlashErase_V4L2(u64 ulAddr);
    ResultInfo FlashFastWrite_V4L2(const std::vector<Addr2Val>& dataVec, CallBackType CallBack);
    ResultInfo FlashFastRead_V4L2(u64 uStartAddr, u64 uEndAddr, std::vector<Addr2Val>& dataVec,
                                  CallBackType CallBack);
    ResultInfo FlashQuickRead_V4L2(u64 uAddr, std::vector<unsigned char>& dataVec);

    // Batches: register lists on selector 7 (pages set by the 0xFFFD and
    // 0xFFFE markers), sensor lists on selector 6 (slave id 0xFFF8, width
    // mode 0xFFFE); single entries in bulk packets, runs as bursts. Register
    // widths: address 2 to 8 bytes (a bulk entry carries width - 2 of them),
    // value 1 to 8 (reads: address 1 to 8); others fail before any transfer.
    ResultInfo RegisterBatchWrite_V4L2(int fd, const std::vector<Addr2Val>& dataVec, CallBackType CallBack,
                                       int nAddrMode, int nValMode);
    ResultInfo RegisterBatchRead_V4L2(int fd, u64 uStartAddr, u64 uEndAddr, std::vector<Addr2Val>& dataVec,
                                      CallBackType CallBack, int nAddrMode, int nValMode);
    ResultInfo I2CBatchWrite_V4L2(int fd, const std::vector<Addr2Val>& dataVec, SensorWriteTime writeTime,
                                  CallBackType CallBack);
    ResultInfo I2CBatchRead_V4L2(int fd, u64 cID, u64 uStartAddr, u64 uEndAddr, std::vector<Addr2Val>& dataVec,
                                 SensorOption eOption, CallBackType CallBack);
    bool AnalysisRegisterDatas(int nLength, int nValMode, const std::vector<Addr2Val>& in,
                               std::vector<StructDataInfo>& out);
    bool AnalysisI2CDatas(int nLength, const std::vector<Addr2Val>& in, std::vector<StructDataInfo>& out);
    // Widths of a sensor width mode (0, 2: 1/1; 3: 2/1; 4: 2/2); others unchanged.
    void GetMode(int& nAddrMode, int& nValMode, SensorOption eOption);

    // Files: ".txt" lists of "address, value" lines (hexadecimal), ".bin"
    // raw bytes (offset k is address k). Only a regular file is read, opened
    // without waiting ("Open File Failed" for anything else). A list has at
    // most maxPairs pairs: a longer one, or a file longer than such a list
    // can be (maxPairs bytes for ".bin", kTextBytesPerPair times as many for
    // ".txt"), is "Read File Failed".
    static constexpr size_t kMaxListPairs = size_t(1) << 20;  // register and sensor lists
    static constexpr size_t kFlashBytes = size_t(4) << 20;    // the serial flash
    static constexpr size_t kTextBytesPerPair = 32;            // a dump writes 13 to 17
    ResultInfo File2Vec(const char* fileName, std::vector<Addr2Val>& dataVec, size_t maxPairs = kMaxListPairs);
    bool JudgeData(const char* str, u64& ulAddr, u64& ulVal);
    // Background jobs: false (nothing started) when the input cannot be read
    // or the output cannot be created, or another of these four runs, or a
    // flash dump has not written its file yet; their progress and failures
    // go to the progress record.
    ResultInfo RegisterFastWrite_V4L2_File(const char* fileName);
    ResultInfo SensorFastWrite_V4L2_File(const char* fileName, SensorWriteTime writeTime);
    ResultInfo RegisterFastRead_V4L2_File(const char* fileName, u64 ulStartAddr, u64 ulEndAddr);
    ResultInfo SensorFastRead_V4L2_File(const char* fileName, u64 cID, u64 uStartAddr, u64 uEndAddr,
                                        SensorOption eOption);
    // Flash load on the caller's thread: a ".txt" list programs each byte at
    // its line's address, a ".bin" file is a flash image from address 0.
    ResultInfo FlashFastWrite_V4L2_File(const char* fileName, CallBackType callback);
    // Flash read on the caller's thread, the file written in the background
    // after the files of earlier flash dumps; the progress record shows its
    // 100 once the file is complete, or a failure.
    ResultInfo FlashFastRead_V4L2_File(const char* FilePath, u64 ulStartAddr, u64 ulEndAddr);
    void FileOperateCallBack(int prog, int Status);
    // A 100 turns into (0, 0) one second after it was reported. The record
    // belongs to the job started last: (0, 0) until that job reports.
    CallBackInfo GetProgressInfo();
    // Waits until the running file job (if any) and the queued flash dump
    // files have ended.
    void WaitForJob();
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void setClock(Clock clock);  // null: the steady clock

    // The flash settings block: the firmware name from the named records,
    // and the rewrite of product id, vendor id and serial number (only the
    // sectors that change are written, each verified).
    ResultInfo GetBinNameInfo(std::string& binNameInfo);
    ResultInfo USBSetDevInfo(char* p_Sn, int len, int Pid, int Vid);
    // Reflected CRC-16 of polynomial 0x1021 from Input, no final XOR.
    static uint16_t xchip_crc_check16(uint16_t Input, const uint8_t* data, uint32_t length);

    // Discovery (no open node needed) and identity (from the chip).
    DeviceInfos GetDviceInfo(const char* DevicePath);
    std::string resolveSymlink(const char* path);
    int chekvideo(const char* c_path);
    std::string readFile(const char* s_path);
    ResultInfo GetXChipCameraInfo(XChipCameraInfo& info);

    int CallBack_Process;
    int Callback_Status;
    std::mutex mtx;

private:
    // Held for each whole operation, so commands of two threads never interleave.
    std::recursive_mutex op_;

    ResultInfo checkedLength(unsigned char selector, int minimum, int maximum, const char* error, int& len);
    ResultInfo programRange(u64 start, const std::vector<uint8_t>& bytes, const CallBackType& progress);
    ResultInfo readRange(u64 start, u64 end, std::vector<uint8_t>& bytes, const CallBackType& progress);
    bool startJob(std::function<void(uint64_t)> job);
    ResultInfo readLE16(u64 addr, int& value);
    // Each started job has a number; only the job started last reports into
    // the progress record.
    uint64_t beginJob();
    void reportJob(uint64_t job, int prog, int Status);
    void setRecord(int prog, int Status);  // under mtx
    CallBackType jobSink(uint64_t job);

    std::mutex jobMtx_;
    std::thread job_;
    std::atomic<bool> jobRunning_{false};
    std::atomic<uint64_t> lastJob_{0};
    uint64_t recordJob_ = 0;  // the job the record's values are from (under mtx)
    // Flash dumps from their start until their file is written (or they fail).
    std::atomic<int> dumpsPending_{0};
    // Flash dump files: they use no node, so they wait only for each other.
    bool queueWrite(std::function<void()> write);
    void waitForWrites();
    std::mutex writeMtx_;
    std::condition_variable writeCv_;
    std::deque<std::function<void()>> writes_;
    std::thread writer_;
    bool writing_ = false;
    std::chrono::steady_clock::time_point hundredAt_;
    Clock clock_;
};

extern XCUSB USB;
// The open video node, -1 when none is open.
extern int fd;
