#pragma once
// USB capture key: finds the key by vendor and product id, polls it on a
// thread of its own, lights its LED and reports presses and releases.
#include <cwchar>

typedef unsigned short WORD;

extern "C" {

// 1 = key pressed, 0 = key released. Called on the key's poll thread; it must
// return quickly and must not close or re-register the key.
typedef void (*CallBackUsbKeyEvent)(long lData);

// Scans the USB bus for a known key. 0 after a scan (hasDevice tells whether a
// key was found, wVid/wPid its ids); -1 when the bus cannot be queried.
// bAddPIPE is never written.
int HasSupportUsbKey(bool& hasDevice, WORD& wVid, WORD& wPid, bool& bAddPIPE);

// Non-null: registers the callback and opens a key that is present (a key that
// is already open keeps polling and reports to the new callback). Null: closes
// the key. Always 0.
int RegCallBackUsbKeyEvent(CallBackUsbKeyEvent funCB);

int hidGetVersion(int& nVersion);                        // 1231
int hidDeviceDetect(bool& hasDevice);                    // no operation, 0
int hidWriteData(unsigned char* pData, int& dataLength); // no operation, 0
int hidReadData(unsigned char* pData, int& dataLength);  // no operation, 0

// Key layer.
// Opens the key and starts polling: 0, or -1 when it cannot be opened (or a
// key is already open).
int hidApi_Init(CallBackUsbKeyEvent DataArriveCallBack, unsigned short vendor_id,
                unsigned short product_id, wchar_t* serial_number);
// Sends one output report (byte 0 is the report number): 0 sent, -1 failed.
int hidApi_Write(unsigned char* data, unsigned char length);
// Hands lData to the registered callback when one is set.
void hidApi_DataReceive(long lData);
// Stops polling and closes the key: 0 (-1 when called from the poll thread).
int hidApi_Close();

}  // extern "C"
