// The C entries of the PDF conversion library.
#include <cerrno>
#include <new>

#include "Helper/zv_log.h"
#include "Helper/zv_readfile.h"
#include "PDFFileManage.h"
#include "ZvConvert.h"

long ClearConvert(long listType) {
    if (listType == 1) CPDFFileManage::vecImageFilePath().clear();
    return 0;
}

long AddFileToPDFList(char* ImagePath) {
    try {
        // Only regular files: opening a FIFO would wait for a writer, a
        // device may act on being opened. The file is read again when the
        // job runs, with the same check.
        if (!zvutil::InputFile().open(ImagePath)) return ERROR_NOFINDPATH;
        CPDFFileManage::vecImageFilePath().emplace_back(ImagePath);
        return 0;
    } catch (...) {
        return ERROR_MALLOC;
    }
}

long ConvertToPDF(char* filePath, int nJpegQuality) {
    int writeError = 0;
    long rc;
    try {
        rc = pdfManage.convertPDF(filePath, nJpegQuality, &writeError);
    } catch (const std::bad_alloc&) {
        ZV_LOG_ERROR("out of memory while writing %s", filePath ? filePath : "");
        rc = ERROR_MALLOC;
        writeError = ENOMEM;
    } catch (...) {
        rc = ERROR_UNKNOW;
    }
    // Set last, once the job's files and buffers are gone.
    errno = writeError;
    return rc;
}

long RegConvertProgressCB(ConvertProgressCB cb) {
    pdfManage.setProgressCB(cb);
    return 0;
}

long CancelConvert() {
    pdfManage.cancel();
    return 0;
}
