#pragma once
// The conversion job: the calling thread's list of image files and the one
// conversion that may run at a time in the process.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ZvConvert.h"
#include "ZvImageHelper.h"

class hpdfoperation;

class CPDFFileManage {
public:
    // The job list of the calling thread, in the order added.
    static std::vector<std::string>& vecImageFilePath();

    // writeError receives the system's reason (errno) when the document
    // could not be made, written, flushed or renamed into place, else 0.
    long convertPDF(const char* filePath, int nJpegQuality, int* writeError = nullptr);
    void setProgressCB(ConvertProgressCB cb) { m_cb.store(cb); }
    void cancel() { bConverting.store(false); }

private:
    // The pages of one listed picture, added to writer in order.
    zvconvert::ReadResult putPicture(hpdfoperation& writer, const std::string& path, int& page, int& pages);
    // Every page of the open picture decoded for its page; failureCode for
    // a page that does not decode.
    zvconvert::ReadResult putPixelPages(hpdfoperation& writer, zvconvert::ListedPicture& picture, long failureCode,
                                        int& page, int& pages);

    std::atomic<ConvertProgressCB> m_cb{nullptr};
    std::atomic<bool> bConverting{false};
    std::mutex m_jobMutex;  // one conversion at a time
};

extern CPDFFileManage pdfManage;
