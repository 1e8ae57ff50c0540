#pragma once
// PDF conversion library: a list of image files becomes one multi-page PDF.
// Each calling thread has its own job list; conversions run one at a time.

#define ZV_CONVERT_API extern "C" __attribute__((visibility("default")))

enum {
    ERROR_GOOD = 0,
    ERROR_ARGV = 400,
    ERROR_CREATE_PDF_FAILED = 401,  // cancelled, or the output cannot be created
    ERROR_STATE = 402,              // a PDF writer error on a page
    ERROR_READ = 403,
    ERROR_NOJPEG = 404,
    ERROR_READ_JPGHEAD_FAILED = 405,
    ERROR_DECODE_FAILED = 406,      // an image file that cannot be decoded, or a page of it
    EERROR_NULL_IMAGE = 407,        // empty job list
    ERROR_NOFINDPATH = 408,         // file does not open for reading
    ERROR_OPEN = -1,                // not returned: pictures are read through the decode service
    ERROR_CLOSE = -3,
    ERROR_IOCTL = -5,
    ERROR_MALLOC = -6,
    ERROR_INIT = -7,
    ERROR_TIMEOUT = -8,
    ERROR_SELECT = -9,
    ERROR_PTHREAD = -10,
    ERROR_NOSN = -14,
    ERROR_UNKNOW = -15
};

// Progress: (entries done, entries in the job), on the converting thread.
typedef void (*ConvertProgressCB)(int done, int total);

// Empties the calling thread's job list when listType is 1. Always 0.
ZV_CONVERT_API long ClearConvert(long listType);
// Appends a readable file to the calling thread's job list: 0, else 408.
ZV_CONVERT_API long AddFileToPDFList(char* ImagePath);
// Writes the job list as a PDF to filePath (via a temporary file and rename):
// every page of each picture, in order (all pages of a multi-page TIFF).
// A page that cannot be read fails the job, which then writes nothing.
// nJpegQuality is not used: JPEG files are embedded as they are. On return
// errno is the system's reason when the document could not be made,
// written, flushed or renamed into place (ENOSPC, EFBIG, EIO, EACCES, ...),
// else 0.
ZV_CONVERT_API long ConvertToPDF(char* filePath, int nJpegQuality);
ZV_CONVERT_API long RegConvertProgressCB(ConvertProgressCB cb);
// Stops the running conversion before its next page.
ZV_CONVERT_API long CancelConvert();
