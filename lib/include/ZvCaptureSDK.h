#pragma once
// Public interface of the capture SDK: result codes and records.

// Result codes of the SDK's functions; 0 is success.
enum ZVSDK_ERR {
    ERR_NONE = 0,
    ERR_UNKNOW = 1,
    ERR_INIT = 3,
    ERR_OUTOFBOUNDS = 4,
    ERR_NULLPOINT = 5,
    ERR_PARAM = 6,
    ERR_INVALIDPATH = 7,
    ERR_NONSUPPORT = 8,
    ERR_INUSE = 9,
    ERR_UNOPENED = 11,
    ERR_NOINIT = 12,
    ERR_EXISTED = 13,
    ERR_DEV_NOT_CONNECT = 19,
};
