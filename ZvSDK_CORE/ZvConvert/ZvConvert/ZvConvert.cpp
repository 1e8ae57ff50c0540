// The C entries of the PDF conversion library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "Helper/zv_files.h"
#include "Helper/zv_log.h"
#include "PDFFileManage.h"
#include "ZvConvert.h"

long ClearConvert(long listType) {
    if (listType == 1) CPDFFileManage::vecImageFilePath().clear();
    return 0;
}

long AddFileToPDFList(char* ImagePath) {
    try {
        // Only regular files: opening a FIFO would wait for a writer, a
        // device may act on being opened. The open does not block either,
        // should the name have been replaced since.
        if (!zvutil::isRegularFile(ImagePath)) return ERROR_NOFINDPATH;
        const int fd = open(ImagePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return ERROR_NOFINDPATH;
        struct stat st{};
        const bool isFile = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        close(fd);
        if (!isFile) return ERROR_NOFINDPATH;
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
