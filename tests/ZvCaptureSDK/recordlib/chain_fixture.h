#pragma once
// Fixtures of the image helper's chain tests: a helper bound to the recording
// image library (call order and arguments) or to the staged image library
// (pixels and files).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "KImageHelper.h"
#include "record_control.h"
#include "temp_dir.h"

namespace zvchain {

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Entry names of the log lines, without the ones that only wrap or read.
inline std::vector<std::string> stepNames(const std::string& log) {
    std::vector<std::string> out;
    for (const std::string& l : splitLines(log)) {
        std::string name = l.substr(0, l.find('('));
        if (name != "yktCreateImageFromArray") out.push_back(name);
    }
    return out;
}

inline bool hasLine(const std::string& log, const std::string& line) {
    for (const std::string& l : splitLines(log))
        if (l == line) return true;
    return false;
}

inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Every line appears in the log.
inline void expectLines(const std::string& log, std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) EXPECT_TRUE(hasLine(log, line)) << line << "\n" << log;
}

inline int countOf(const std::string& log, const std::string& name) {
    int n = 0;
    for (const std::string& l : splitLines(log))
        if (l.compare(0, name.size() + 1, name + "(") == 0) ++n;
    return n;
}

// A B, G, R picture filled with one colour.
inline std::vector<unsigned char> frame(int w, int h, unsigned char b = 200, unsigned char g = 200,
                                        unsigned char r = 200) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < px.size(); i += 3) {
        px[i] = b;
        px[i + 1] = g;
        px[i + 2] = r;
    }
    return px;
}

// Parameters that switch on the steps both chains share: turn, border
// fill, denoise, deskew, finger removal and a watermark of text in font
// (buffers the caller keeps alive).
inline void allSharedSteps(ImageParam* p, int rotate, int fill, char* text, char* font) {
    p->nRotate = rotate;
    p->nFillType = fill;
    p->bImageDenoise = true;
    p->nOffsetCorrection = 1;
    p->nForeignRemovalType = REMOVE_FINGER;
    p->waterParam.bIsWater = true;
    p->waterParam.szWaterContent = text;
    p->waterParam.szWaterFont = font;
}

// A path buffer of the given size holding text.
inline std::vector<char> pathBuffer(const std::string& text, size_t size) {
    std::vector<char> buf(size, '\0');
    std::strncpy(buf.data(), text.c_str(), size - 1);
    return buf;
}

// What f writes to standard output: the log lines of the chain it runs.
inline std::string stdoutOf(const std::function<void()>& f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

// Debug log lines on or off while it lives; the previous setting comes back.
class DebugLogSetting {
public:
    explicit DebugLogSetting(bool on) {
        const char* old = std::getenv("ZV_LOG_DEBUG");
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (on)
            setenv("ZV_LOG_DEBUG", "1", 1);
        else
            unsetenv("ZV_LOG_DEBUG");
    }
    ~DebugLogSetting() {
        if (had_)
            setenv("ZV_LOG_DEBUG", old_.c_str(), 1);
        else
            unsetenv("ZV_LOG_DEBUG");
    }
    DebugLogSetting(const DebugLogSetting&) = delete;
    DebugLogSetting& operator=(const DebugLogSetting&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

class RecordFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(helper.m_imageHelper.loadZvImage(ZV_RECORD_IMAGE_LIB), 0);
        ASSERT_TRUE(rec.bind(helper.m_imageHelper.handle));
        rec.reset();
    }
    void TearDown() override {
        if (helper.m_ImageLastCompare) helper.m_imageHelper.fyktReleaseImage(&helper.m_ImageLastCompare);
        EXPECT_EQ(rec.live(), 0) << "images left unreleased";
        helper.m_imageHelper.unLoadZvImage();
    }
    std::string log() const { return rec.calls(); }

    CKImageHelper helper;
    zvrec::Control rec;
    zvtest::TempDir dir;
};

class RealFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string lib = zvtest::stageDir() + "/ZvImage/libZvImage.so";
        ASSERT_EQ(helper.m_imageHelper.loadZvImage(lib.c_str()), 0);
    }
    void TearDown() override { helper.m_imageHelper.unLoadZvImage(); }

    CKImageHelper helper;
    zvtest::TempDir dir;
};

}  // namespace zvchain
