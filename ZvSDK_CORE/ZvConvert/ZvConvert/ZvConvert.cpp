// The C entries of the PDF conversion library.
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
    try {
        return pdfManage.convertPDF(filePath, nJpegQuality);
    } catch (const std::bad_alloc&) {
        ZV_LOG_ERROR("out of memory while writing %s", filePath ? filePath : "");
        return ERROR_MALLOC;
    } catch (...) {
        return ERROR_UNKNOW;
    }
}

long RegConvertProgressCB(ConvertProgressCB cb) {
    pdfManage.setProgressCB(cb);
    return 0;
}

long CancelConvert() {
    pdfManage.cancel();
    return 0;
}
