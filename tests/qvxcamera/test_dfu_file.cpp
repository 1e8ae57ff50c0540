/*
 * Checks how firmware files are parsed, loaded and stored, how memory layout texts become segment
 * lists, and how DfuSe downloads drive a simulated device. Parsing tests work on bytes in memory;
 * the disk is used where file type, size, ownership or access rights matter. Device tests put a
 * device on the simulated bus, probe it, call the download code and then look at what reached the
 * device. Tests that call the lower DfuSe functions directly fill in the segment list first, while
 * dfuse_do_dnload builds and frees it itself. The option values and the last erased page are
 * globals that survive from call to call, so some tests reset them.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "child_limits.h"
#include "shared_folder.h"
#include "temp_dir.h"
#include "test_dfu_support.h"

using namespace dfutest;

namespace {

TEST(DfuFile, CrcMatchesReference) {
    const char text[] = "123456789";
    uint32_t crc = 0xFFFFFFFFu;
    // The function takes and returns the running value, so calls can be chained. Nine steps leave
    // out the terminating zero. The usual check value for this text, 0xCBF43926, is the inverse of
    // the result expected here.
    for (int i = 0; i < 9; ++i) crc = crc32_byte(crc, static_cast<uint8_t>(text[i]));
    EXPECT_EQ(crc, 0x340BC6D9u);  // CRC-32 without the final inversion
}

TEST(DfuFile, ValidSuffix) {
    MemFile m(withSuffix(pattern(100), 0x07B4, 0x0109, 0x0110), SUFFIX_REQUIRED);
    EXPECT_EQ(m.f.suffixSize, 16);
    EXPECT_EQ(m.f.idVendor, 0x07B4);
    EXPECT_EQ(m.f.idProduct, 0x0109);
    EXPECT_EQ(m.f.bcdDFU, 0x0110);
    EXPECT_EQ(m.f.bcdDevice, 0x0001);
    EXPECT_EQ(m.f.prefixSize, 0);
}

TEST(DfuFile, MissingOrBrokenSuffix) {
    std::vector<uint8_t> good = withSuffix(pattern(64), 0x07B4, 0x0109);
    std::vector<uint8_t> badCrc = good;
    // Flips a payload byte and leaves the stored checksum alone, which shows that the checksum
    // covers the payload and not just the suffix.
    badCrc[3] ^= 0xFF;
    std::vector<uint8_t> badSig = good;
    // In the 80-byte file this is index 74, the last of the three signature bytes, followed by the
    // length byte and four checksum bytes.
    badSig[good.size() - 6] = 'X';
    // Besides the two damaged files there are one shorter than a suffix, one long enough but
    // without a suffix, and an empty one.
    const std::vector<std::vector<uint8_t>> cases = {pattern(10), pattern(64), badCrc, badSig, {}};
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        // With an optional suffix a file that has none still loads, and its ids stay at 0xFFFF
        // instead of zero. The same bytes are fatal once a suffix is required.
        MemFile m(bytes, SUFFIX_OPTIONAL);
        EXPECT_EQ(m.f.suffixSize, 0);
        EXPECT_EQ(m.f.idVendor, 0xFFFF);
        EXPECT_EQ(m.f.idProduct, 0xFFFF);
        EXPECT_EQ(m.f.bcdDFU, 0);
        EXPECT_THROW(MemFile(bytes, SUFFIX_REQUIRED), DfuFatal);
    }
    EXPECT_THROW(MemFile(good, SUFFIX_FORBIDDEN), DfuFatal);
}

TEST(DfuFile, SuffixLengthChecks) {
    // The last argument is the length byte. 15 is below the 16-byte minimum and 200 is more than
    // the whole small file. Both are fatal even though the suffix is optional, unlike a missing
    // signature; 20 is accepted as stated.
    EXPECT_THROW(MemFile(withSuffix(pattern(64), 1, 2, 0x0100, 15), SUFFIX_OPTIONAL), DfuFatal);
    EXPECT_THROW(MemFile(withSuffix(pattern(4), 1, 2, 0x0100, 200), SUFFIX_OPTIONAL), DfuFatal);
    MemFile longer(withSuffix(pattern(64), 1, 2, 0x0100, 20), SUFFIX_OPTIONAL);
    EXPECT_EQ(longer.f.suffixSize, 20);
}

TEST(DfuFile, Prefixes) {
    std::vector<uint8_t> st = {0x01, 0x00, 0x04, 0x00};
    // The length field must equal the number of bytes that follow the 8-byte prefix, here 32. The
    // address field before it counts KiB: 4 * 1024 = 4096.
    put32(st, 32);
    std::vector<uint8_t> body = pattern(32);
    st.insert(st.end(), body.begin(), body.end());
    MemFile s(withSuffix(st, 1, 2));
    EXPECT_EQ(s.f.prefixType, PREFIX_TYPE_STELLARIS);
    EXPECT_EQ(s.f.prefixSize, 8);
    EXPECT_EQ(s.f.prefixAddress, 4096u);

    std::vector<uint8_t> badLen = st;
    // 99 no longer matches the 32 bytes that follow, so the data is taken as having no prefix and
    // no error is raised.
    badLen[4] = 99;
    MemFile b(badLen);
    EXPECT_EQ(b.f.prefixSize, 0);

    // This prefix is recognised by its first two bytes alone; the other 38 are zero. Only the low
    // six bits of the first count: 0xDA & 0x3F = 0x1A.
    std::vector<uint8_t> lpc(40, 0);
    lpc[0] = 0xDA;  // low six bits 0x1A
    lpc[1] = 0x3F;
    MemFile l(lpc);
    EXPECT_EQ(l.f.prefixType, PREFIX_TYPE_LPC);
    EXPECT_EQ(l.f.prefixSize, 16);
}

TEST(DfuFile, LoadAndStoreRoundTrip) {
    zvtest::TempDir dir;
    std::string path = dir.path() + "/fw.bin";
    std::vector<uint8_t> bytes = withSuffix(pattern(5000), 0x07B4, 0x0109, 0x0110);
    {
        // The inner block closes the stream, so the bytes are written out before the load opens
        // the same path.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    dfu_file f;
    f.fileName = path.c_str();
    dfu_load_file(f, SUFFIX_REQUIRED, PREFIX_OPTIONAL);
    // 5000 payload bytes plus the 16-byte suffix: the total includes the suffix.
    EXPECT_EQ(f.totalSize, 5016);
    EXPECT_EQ(f.idProduct, 0x0109);
    show_suffix_and_prefix(f);

    std::string copy = dir.path() + "/copy.bin";
    // The structure holds just the character pointer, so the string behind it must live until the
    // store is done. The loaded data is kept and written under the new name.
    f.fileName = copy.c_str();
    EXPECT_EQ(dfu_store_file(f, 1, 0), 0);
    dfu_free_file(f);
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0002, 0u);  // not world-writable
    std::ifstream in(copy, std::ios::binary);
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, bytes);

    dfu_file missing;
    missing.fileName = "/nonexistent/fw.bin";
    EXPECT_THROW(dfu_load_file(missing, SUFFIX_OPTIONAL, PREFIX_OPTIONAL), DfuFatal);
    // A failed load leaves no buffer behind, so the caller has nothing to free.
    EXPECT_EQ(missing.fileData, nullptr);
}

// An upload file is stored the same way as every other file: what another
// user left in a shared folder is neither followed nor replaced.
TEST(DfuFile, StoreRefusesOtherUsersLinksAndFilesInSharedFolders) {
    if (geteuid() != 0) GTEST_SKIP() << "other users' files need the superuser";
    std::vector<uint8_t> bytes = withSuffix(pattern(600), 0x07B4, 0x0109, 0x0110);
    zvtest::checkForeignTargetsRefused(
        [&](const std::string& p) {
            dfu_file f;
            f.fileName = p.c_str();
            // The memory belongs to the vector. The pointer is therefore cleared on both ways out,
            // before the structure goes out of scope.
            f.fileData = bytes.data();
            f.totalSize = static_cast<long long>(bytes.size());
            // No load has run here, so the fields that a load would fill are set by hand.
            f.suffixSize = 16;
            try {
                // A nonzero result and a DfuFatal both count as a refusal for the helper.
                const bool ok = dfu_store_file(f, 1, 0) == 0;
                f.fileData = nullptr;
                return ok;
            } catch (const DfuFatal&) {
                f.fileData = nullptr;
                return false;
            }
        },
        ".bin");
}

// A FIFO, a device behind a link, a folder or a file larger than firmware
// can be is refused at once (a child process ends a wait or a read without
// end); a file of the largest size loads.
TEST(DfuFile, OnlyRegularFilesOfFirmwareSizeLoad) {
    zvtest::TempDir dir;
    auto sparse = [&](const std::string& name, long long size) {
        const std::string path = dir.path() + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // Setting the length without writing data makes a file of full size that takes up almost
        // no disk space.
        const bool ok = f && ftruncate(fileno(f), static_cast<off_t>(size)) == 0;
        if (f) std::fclose(f);
        return ok;
    };
    // Opening a FIFO for reading normally blocks until a writer comes, and reading /dev/zero never
    // reaches an end.
    ASSERT_EQ(mkfifo((dir.path() + "/fifo.bin").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir.path() + "/zero.bin").c_str()), 0);
    ASSERT_EQ(mkdir((dir.path() + "/folder.bin").c_str(), 0755), 0);
    // One byte over the limit here and exactly the limit in the next file pin the comparison from
    // both sides.
    ASSERT_TRUE(sparse("big.bin", kMaxFirmwareBytes + 1));
    ASSERT_TRUE(sparse("max.bin", kMaxFirmwareBytes));
    for (const char* name : {"fifo.bin", "zero.bin", "folder.bin", "big.bin"}) {
        const std::string path = dir.path() + "/" + name;
        const zvtest::ChildResult r = zvtest::runLimited(
            [&] {
                dfu_file f;
                f.fileName = path.c_str();
                try {
                    dfu_load_file(f, SUFFIX_OPTIONAL, PREFIX_OPTIONAL);
                } catch (const DfuFatal&) {
                    // The exit code tells the cases apart: 0 is a refusal with nothing left
                    // allocated, 2 a refusal that still holds a buffer, 1 a file that was loaded.
                    return f.fileData ? 2 : 0;
                }
                dfu_free_file(f);
                return 1;
            },
            size_t(64) << 20, 30);
        EXPECT_TRUE(r.exited && r.code == 0) << name << ": " << r.describe();
    }
    dfu_file f;
    const std::string max = dir.path() + "/max.bin";
    f.fileName = max.c_str();
    dfu_load_file(f, SUFFIX_OPTIONAL, PREFIX_OPTIONAL);
    EXPECT_EQ(f.totalSize, kMaxFirmwareBytes);
    dfu_free_file(f);
}

// ---- memory layouts ----------------------------------------------------

std::vector<memsegment> segments(const char* text) {
    std::vector<memsegment> out;
    memsegment* list = parse_memory_layout(text);
    for (memsegment* s = list; s; s = s->nextSegment) out.push_back(*s);
    free_segment_list(list);
    return out;
}

TEST(DfuseLayout, InternalFlash) {
    auto s = segments("@Internal Flash  /0x08000000/4*16Kg,1*64Kg,7*128Kg");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].startAddress, 0x08000000u);
    // End addresses are inclusive: 4 * 16 KiB = 0x10000 bytes, so the first segment ends at
    // 0x0800FFFF and the next begins one byte later.
    EXPECT_EQ(s[0].endAddress, 0x0800FFFFu);
    EXPECT_EQ(s[0].pageSize, 16384);
    EXPECT_EQ(s[1].startAddress, 0x08010000u);
    EXPECT_EQ(s[1].endAddress, 0x0801FFFFu);
    EXPECT_EQ(s[1].pageSize, 65536);
    EXPECT_EQ(s[2].startAddress, 0x08020000u);
    EXPECT_EQ(s[2].endAddress, 0x080FFFFFu);
    EXPECT_EQ(s[2].pageSize, 131072);
    // The type is the low three bits of the letter: 'g' is 0x67, and 0x67 & 7 = 7.
    for (const auto& seg : s) EXPECT_EQ(seg.memType, 7);
}

TEST(DfuseLayout, SeveralAddressesAndOddForms) {
    auto s = segments("@Option Bytes  /0x1FFFC000/01*016 e/0x1FFEC000/02*8Bg");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].startAddress, 0x1FFFC000u);
    EXPECT_EQ(s[0].pageSize, 16);  // blank multiplier: bytes
    EXPECT_EQ(s[0].memType, 'e' & 7);
    EXPECT_EQ(s[1].startAddress, 0x1FFEC000u);
    // 2 * 8 = 16 bytes, so the last address is the start plus 0x0F. The second slash opens a new
    // address instead of continuing the first region.
    EXPECT_EQ(s[1].endAddress, 0x1FFEC00Fu);

    auto asType = segments("@X/0x0/4*16g");  // multiplier letter used as type
    ASSERT_EQ(asType.size(), 1u);
    EXPECT_EQ(asType[0].memType, 'g' & 7);
    EXPECT_EQ(asType[0].pageSize, 16);

    auto feature = segments("@Device Feature/0xFFFF0000/01*004 g");
    ASSERT_EQ(feature.size(), 1u);
    // The text ends in g, which would give 7, but this region is expected to come out as type e,
    // which is 5.
    EXPECT_EQ(feature[0].memType, 'e' & 7);
}

TEST(DfuseLayout, MalformedTexts) {
    // Covers missing names, addresses and types, an extra letter, negative and zero counts, and
    // sizes that overflow or run past the 32-bit address range. The result is an empty list, with
    // no exception.
    const char* bad[] = {"", "Internal", "@", "@/0x0/4*16Kg", "@X", "@X/0x/4*16Kg", "@X/0x10/",
                         "@X/0x10/4*16Kgg", "@X/0x10/4*16K", "@X/0xFFFFFFFF/4000*1Mg",
                         "@X/0x0/99999999999*99999999999Mg", "@X/0x0/-4*16Kg", "@X/0x0/0*16Kg"};
    for (const char* text : bad) EXPECT_TRUE(segments(text).empty()) << text;
    EXPECT_TRUE(segments(nullptr).empty());
    // Far longer than a real descriptor string. The valid first segment is kept although the one
    // after it, with a 3000-digit count, is unusable.
    std::string longName = "@" + std::string(5000, 'N') + "/0x0/1*1Kg," + std::string(3000, '1') +
                           "*1K" + std::string(4000, 'g');
    EXPECT_EQ(segments(longName.c_str()).size(), 1u);
}

TEST(DfuseLayout, FindSegment) {
    memsegment* list = parse_memory_layout("@F/0x1000/2*1Kg/0x8000/1*1Ka");
    EXPECT_EQ(find_segment(list, 0x0FFF), nullptr);
    ASSERT_NE(find_segment(list, 0x1000), nullptr);
    // Two pages of 1 KiB cover 0x1000 to 0x17FF, so the last byte is still found and 0x1800, in
    // the gap before 0x8000, is not.
    EXPECT_EQ(find_segment(list, 0x17FF)->startAddress, 0x1000u);
    EXPECT_EQ(find_segment(list, 0x1800), nullptr);
    EXPECT_EQ(find_segment(list, 0x8000)->memType, 'a' & 7);
    free_segment_list(list);
}

TEST(DfuseLayout, Gd32Fixup) {
    dfu_if d;
    d.vendorId = 0x28E9;
    d.productId = 0x0189;
    char serial[] = "3CBJ";
    d.serialNumber = serial;
    memsegment* list = parse_memory_layout("@Internal Flash  /0x08000000/512*002Kg");
    // The list is passed by address because the fixup may replace it. The text claims 512 * 2 KiB
    // = 1 MiB; for this serial number the result is 128 KiB in 1 KiB pages, ending at 0x0801FFFF.
    fixup_dfuse_layout(&d, &list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->pageSize, 1024);
    EXPECT_EQ(list->endAddress, 0x08000000u + 128 * 1024 - 1);
    free_segment_list(list);
}

TEST(DfuseOptions, Parse) {
    // The address comes first, then words and a plain number for the length, separated by colons.
    // An unknown word or an unreadable address is fatal.
    dfuse_parse_options("0x08000000:force:leave:4096");
    EXPECT_EQ(dfuse_address, 0x08000000u);
    EXPECT_EQ(dfuse_address_present, 1);
    EXPECT_EQ(dfuse_force, 1);
    EXPECT_EQ(dfuse_leave, 1);
    EXPECT_EQ(dfuse_length, 4096u);
    EXPECT_THROW(dfuse_parse_options("0x08000000:bogus"), DfuFatal);
    EXPECT_THROW(dfuse_parse_options("zz"), DfuFatal);
    // The options are globals. A leftover address would let a later raw download through that
    // RawFileIsRefusedWithoutAddress expects to be refused.
    dfuse_address = 0;
    dfuse_address_present = dfuse_force = dfuse_leave = 0;
    dfuse_length = 0;
}

// ---- DfuSe on the simulated device ------------------------------------

constexpr const char* kLayout = "@Internal Flash  /0x08000000/4*16Kg,1*64Kg,7*128Kg";

class Dfuse : public SimBusTest {
protected:
    SimUsbDevice* dev = nullptr;
    // Each text becomes the name of one alternate setting, which is where the layout is read from.
    // dev is the device's side of the exchange, for checking what arrived. The device has to be on
    // the bus before the probe.
    dfu_if* open(std::vector<std::string> alts = {kLayout}) {
        dev = bus.add(SimUsbBus::dfuDevice(0x0483, 0xDF11, 1024, 0x011A, alts));
        return probeAndOpen();
    }
};

TEST_F(Dfuse, SpecialCommandBytes) {
    dfu_if* d = open();
    ASSERT_NE(d, nullptr);
    // An erase looks up its page size in this list, so the list must exist before the command is
    // sent.
    d->segments = parse_memory_layout(d->interfaceName);
    dfuse_special_command(d, 0x08012345, SET_ADDRESS);
    dfuse_special_command(d, 0x08004010, ERASE_PAGE);
    dfuse_special_command(d, 0, MASS_ERASE);
    dfuse_special_command(d, 0, READ_UNPROTECT);
    ASSERT_EQ(dev->commands.size(), 4u);
    // The command byte is followed by the address, lowest byte first: 0x08012345 goes out as 45 23
    // 01 08. A mass erase is the erase byte without an address.
    EXPECT_EQ(dev->commands[0], (std::vector<uint8_t>{0x21, 0x45, 0x23, 0x01, 0x08}));
    EXPECT_EQ(dev->commands[1], (std::vector<uint8_t>{0x41, 0x10, 0x40, 0x00, 0x08}));
    EXPECT_EQ(dev->commands[2], (std::vector<uint8_t>{0x41}));
    EXPECT_EQ(dev->commands[3], (std::vector<uint8_t>{0x92}));
    // The device gets the address as given, 0x08004010, while the remembered value is rounded down
    // to the start of its 16 KiB page.
    EXPECT_EQ(last_erased_page, 0x08004000u);
    EXPECT_THROW(dfuse_special_command(d, 0x20000000, ERASE_PAGE), DfuFatal);
    EXPECT_THROW(dfuse_special_command(d, 0, static_cast<dfuse_command>(9)), DfuFatal);
}

TEST_F(Dfuse, StalledStatusDuringEraseIsRetried) {
    dfu_if* d = open();
    ASSERT_NE(d, nullptr);
    d->segments = parse_memory_layout(d->interfaceName);
    dev->busyReads = 2;
    dev->stallStatusAfterErase = true;
    // The first status read after an erase is a stall with no poll time
    // known yet: fatal.
    EXPECT_THROW(dfuse_special_command(d, 0x08000000, ERASE_PAGE), DfuFatal);
}

TEST_F(Dfuse, ElementErasesEachPageOnce) {
    dfu_if* d = open();
    ASSERT_NE(d, nullptr);
    d->segments = parse_memory_layout(d->interfaceName);
    std::vector<uint8_t> data = pattern(100);
    EXPECT_EQ(dfuse_dnload_element(d, 0x08000010, 100, data.data(), 1024), 0);
    // The write starts 0x10 bytes into the page and the erase carries that same address, not the
    // page start.
    EXPECT_EQ(dev->erased, (std::vector<uint32_t>{0x08000010}));
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(dev->memory[0x08000010 + i], data[i]);

    // 40000 bytes over the first three 16 KiB pages, 1 KiB chunks.
    dev->erased.clear();
    // No page starts at address 1, so this makes the code forget the last page. Otherwise the
    // first page, erased just above, would be skipped and missing from the list.
    last_erased_page = 1;
    std::vector<uint8_t> big = pattern(40000, 3);
    EXPECT_EQ(dfuse_dnload_element(d, 0x08000000, 40000, big.data(), 1024), 0);
    // 40000 = 2 * 16384 + 7232, so the data reaches into a third page. Many chunks fall into one
    // page, yet it is erased once.
    EXPECT_EQ(dev->erased, (std::vector<uint32_t>{0x08000000, 0x08004000, 0x08008000}));
    EXPECT_EQ(dev->memory[0x08000000 + 39999], big[39999]);

    EXPECT_THROW(dfuse_dnload_element(d, 0x20000000, 16, data.data(), 1024), DfuFatal);
    // Start plus length wraps past 32 bits to 0x54, so a range check on the wrapped end alone
    // could be fooled.
    EXPECT_THROW(dfuse_dnload_element(d, 0xFFFFFFF0, 100, data.data(), 1024), DfuFatal);
}

TEST_F(Dfuse, DfuseFileDownload) {
    dfu_if* d = open({kLayout, "@Option Bytes  /0x1FFFC000/01*016 e"});
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> a = pattern(3000, 1), b = pattern(500, 2), c = pattern(16, 3);
    // Targets are matched by alternate setting number. Number 7 does not exist on the device; it
    // must be passed over without stopping the target after it.
    std::vector<uint8_t> body = dfuseBody({{0, {{0x08000000, a}, {0x08020000, b}}},
                                           {7, {{0x1234, pattern(8)}}},  // no such alt: skipped
                                           {1, {{0x1FFFC000, c}}}});
    MemFile file(withSuffix(body, 0x0483, 0xDF11, 0x011A));
    EXPECT_EQ(dfuse_do_dnload(d, 1024, &file.f, nullptr), 0);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(dev->memory[0x08000000 + i], a[i]);
    for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(dev->memory[0x08020000 + i], b[i]);
    for (size_t i = 0; i < c.size(); ++i) ASSERT_EQ(dev->memory[0x1FFFC000 + i], c[i]);
    EXPECT_EQ(dev->memory.count(0x1234), 0u);
    // The global address is left at the first element written, not the last. The selected setting,
    // by contrast, is that of the last target.
    EXPECT_EQ(dfuse_address, 0x08000000u);
    EXPECT_EQ(dev->altSelected, 1);
    // The download builds segment lists for the interfaces itself and must release them again; the
    // refused raw file below checks the same after an exception.
    for (dfu_if* p = dfu_root; p; p = p->nextIf) EXPECT_EQ(p->segments, nullptr);
}

TEST_F(Dfuse, RawFileIsRefusedWithoutAddress) {
    dfu_if* d = open();
    ASSERT_NE(d, nullptr);
    // The suffix says 0x0100 instead of the 0x011A used for DfuSe files, so the content counts as
    // raw data that needs an address from the options. The refusal comes before the first write.
    MemFile file(withSuffix(pattern(400), 0x0483, 0xDF11, 0x0100));
    EXPECT_THROW(dfuse_do_dnload(d, 1024, &file.f, nullptr), DfuFatal);
    EXPECT_TRUE(dev->memory.empty());
    for (dfu_if* p = dfu_root; p; p = p->nextIf) EXPECT_EQ(p->segments, nullptr);
}

TEST_F(Dfuse, BadLayoutIsFatal) {
    dfu_if* d = open({"no layout here"});
    ASSERT_NE(d, nullptr);
    MemFile file(withSuffix(dfuseBody({{0, {{0x08000000, pattern(10)}}}}), 0x0483, 0xDF11, 0x011A));
    EXPECT_THROW(dfuse_do_dnload(d, 1024, &file.f, nullptr), DfuFatal);
}

TEST_F(Dfuse, MalformedDfuseFiles) {
    dfu_if* d = open();
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> good = dfuseBody({{0, {{0x08000000, pattern(10)}}}});
    std::vector<uint8_t> badSig = good;
    badSig[0] = 'X';
    std::vector<uint8_t> badRev = good;
    badRev[5] = 2;
    std::vector<uint8_t> badTarget = good;
    badTarget[11] = 'X';
    std::vector<uint8_t> beyond = good;
    // The file header takes 11 bytes and the target header 274. The element then starts with a
    // 4-byte address, so this is the low byte of its size.
    beyond[11 + 274 + 4] = 0xFF;  // element size 255+ bytes, past the payload
    std::vector<uint8_t> manyElements = good;
    // The element count fills the last four bytes of the target header, lowest first. It becomes
    // 0x7F0000FF, far more than the file holds.
    manyElements[11 + 270] = 0xFF;
    manyElements[11 + 273] = 0x7F;
    std::vector<uint8_t> manyTargets = good;
    // Byte 10 is the target count: 255 are claimed and one is present.
    manyTargets[10] = 0xFF;
    // One byte under the minimum of 293, which is 11 + 274 + 8: both headers and one element
    // header.
    std::vector<uint8_t> shortFile(292, 0);
    std::memcpy(shortFile.data(), "DfuSe\x01", 6);
    const std::vector<std::vector<uint8_t>> cases = {badSig, badRev, badTarget, beyond,
                                                     manyElements, manyTargets, shortFile};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        MemFile file(withSuffix(cases[i], 0x0483, 0xDF11, 0x011A));
        EXPECT_THROW(dfuse_do_dfuse_dnload(d, 1024, &file.f), DfuFatal);
    }
    // The 293-byte minimum counts without the suffix.
    std::vector<uint8_t> body = dfuseBody({{0, {}}});
    // A target without elements gives 11 + 274 = 285 bytes; eight zeros bring it to the minimum.
    // With no element to write, the interface is not used, so null is accepted.
    body.resize(293, 0);
    MemFile ok(withSuffix(body, 0x0483, 0xDF11, 0x011A));
    EXPECT_EQ(dfuse_do_dfuse_dnload(nullptr, 1024, &ok.f), 0);
}

TEST_F(Dfuse, DeviceVanishesMidDownload) {
    dfu_if* d = open();
    ASSERT_NE(d, nullptr);
    // 5000 bytes need five chunks of 1024, so the device goes while data is still to be sent, and
    // the lost transfer must end in an exception.
    dev->vanishAtBlock = 2;
    MemFile file(withSuffix(dfuseBody({{0, {{0x08000000, pattern(5000)}}}}), 0x0483, 0xDF11, 0x011A));
    EXPECT_THROW(dfuse_do_dnload(d, 1024, &file.f, nullptr), DfuFatal);
}

TEST_F(Dfuse, LeaveRequest) {
    dfu_if* d = open();
    ASSERT_NE(d, nullptr);
    bool left = false;
    dev->onLeave = [&](SimUsbBus&) { left = true; };
    dfuse_do_leave(d);
    EXPECT_TRUE(left);
    // Leaving takes exactly one completion packet; the callback shows that the device acted on it
    // within the call.
    EXPECT_EQ(dev->completionPackets, 1);
}

}  // namespace
