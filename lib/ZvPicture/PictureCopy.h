#pragma once
// The copy of a picture file being made for its decoder: anonymous memory
// laid out as the file, into which the bytes read are put at their
// offsets. A reader over it (HeaderBytes.h) asks for bytes; those not yet
// read are read then, from the one open file, within a budget. What is
// never asked for is never read and stays a hole, which takes no memory.
// The copy ends at the length its format's framing gives and is made read
// only (PictureBytes).
#include <cstddef>
#include <cstdint>
#include <map>

#include "PictureFile.h"

namespace zvutil {
class InputFile;
}

namespace zvpic {

class CopySource {
public:
    // How a read past what is read goes on.
    enum class Mode {
        Pieces,      // the bytes asked for (a page or more), where they lie
        Sequential,  // everything from the start up to them, in growing runs
    };

    // A copy of the file open in `in`, as long as it now is; failed()
    // where none can be made.
    CopySource(const zvutil::InputFile& in, Mode mode);
    ~CopySource();
    CopySource(const CopySource&) = delete;
    CopySource& operator=(const CopySource&) = delete;

    // The length of the data: the file's, or less where a read found it
    // shorter.
    size_t size() const { return m_n; }
    // A read failed, went past the budget, or no copy could be made: the
    // source gives nothing more.
    bool failed() const { return m_failed; }

    void setMode(Mode mode);
    // Reads from now on give at most this many bytes more.
    void setBudget(uint64_t bytes) { m_budget = bytes; }
    // No more reads: only the bytes read so far are given.
    void freeze() { m_frozen = true; }
    bool frozen() const { return m_frozen; }
    // Bytes read into the copy so far, and how many more the budget lets
    // it read.
    uint64_t bytesRead() const { return m_read; }
    uint64_t budgetLeft() const { return m_budget > m_read ? m_budget - m_read : 0; }
    // The end of the last bytes read (0: none).
    size_t readEnd() const { return m_spans.empty() ? 0 : m_spans.rbegin()->second; }

    // The reader's interface (HeaderBytes.h), but for one thing: a pointer
    // it gave is valid until its next call only (the mapping grows with
    // what is read).
    const unsigned char* bytes(size_t at, size_t len);
    const unsigned char* run(size_t at, size_t& len);

    // Whether the len bytes at at have been read.
    bool covered(size_t at, size_t len) const;
    // The len bytes at at, read already, to change in the copy; nullptr
    // where they are not all read.
    unsigned char* writable(size_t at, size_t len);

    // Ends the copy at length (at most size()) and makes it read only; the
    // source gives nothing more. False where that fails.
    bool finish(size_t length, PictureBytes& out);

private:
    // The copy mapped for at least its first len bytes.
    bool map(size_t len);
    // Reads what is not yet read from `from` on: up to need at least, up to
    // want where the budget lets it. A read past the budget or that fails
    // fails the source; the bytes asked for are then not covered.
    void fill(size_t from, size_t need, size_t want);
    // Reads for the len bytes at at: from the start up to them, in a run
    // that grows (sequential), or a piece there.
    void readFor(size_t at, size_t len);
    // The end of the run of read bytes that holds at (at itself when at is
    // not read).
    size_t readTo(size_t at) const;

    const zvutil::InputFile& m_in;
    Mode m_mode;
    unsigned char* m_map = nullptr;
    size_t m_mapped = 0;
    size_t m_n = 0;
    bool m_failed = false;
    bool m_frozen = false;
    uint64_t m_budget = UINT64_MAX;
    uint64_t m_read = 0;
    size_t m_run = 0;                  // the next sequential read's length
    size_t m_start = 0;                // the bytes read from the start on, without a gap
    std::map<size_t, size_t> m_spans;  // read bytes: start -> end, apart and not touching
};

}  // namespace zvpic
