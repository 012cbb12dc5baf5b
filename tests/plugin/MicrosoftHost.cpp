// A host as Microsoft's compiler builds it (clang-cl, for i686 or x86-64):
// no C runtime, only our public headers and kernel32. It loads the plug-in
// with LoadLibrary, calls every reader slot through the C++ interface, ends
// one reader with `delete` (slot 0) and the others with Release, and uses
// QmMath.dll directly through Microsoft's names for its functions.
#include "host/QmDoBlit.h"
#include "host/QmFile.h"
#include "plugin/ImageReader.h"

extern "C" {
// On i686 __stdcall makes the callee pop its arguments, so these declarations must match kernel32
// exactly or the stack goes wrong after a call; on x86-64 the keyword has no effect.
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* bytes, unsigned long count,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned code);

// The compiler may call these for copies and zeroed records.
void* memset(void* to, int value, size_t count) {
    unsigned char* p = static_cast<unsigned char*>(to);
    while (count-- > 0) *p++ = static_cast<unsigned char>(value);
    return to;
}
void* memcpy(void* to, const void* from, size_t count) {
    unsigned char* p = static_cast<unsigned char*>(to);
    const unsigned char* q = static_cast<const unsigned char*>(from);
    while (count-- > 0) *p++ = *q++;
    return to;
}
}

namespace {

// Both counters change only in Check. HostMain prints them at the end and derives the exit code
// from failures.
int checks = 0;
int failures = 0;

size_t Length(const char* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

void Print(const char* text) {
    unsigned long written = 0;
    // WriteFile wants a byte count, not a terminated string, so the length is measured first.
    WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, static_cast<unsigned long>(Length(text)), &written,
              nullptr);
}

// Fills the buffer from its end, since division yields the last digit first: 205 stores 5 at index
// 10, 0 at 9 and 2 at 8, then prints from index 8. The do loop runs at least once, so zero prints
// as "0". The value must not be negative; the callers pass counters or a reader index already
// tested to be 0 or more. Ten digits and the terminator fit in 12 bytes.
void PrintNumber(int value) {
    char digits[12];
    int at = 11;
    digits[at] = 0;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    Print(digits + at);
}

// The loop stops at the first difference or at the end of a. The final comparison is then true
// only if both texts ended together, so "Bm" against "Bmp" compares 0 with 'p' and gives false.
bool Same(const char* a, const char* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

bool SameBytes(const void* a, const void* b, size_t count) {
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (p[i] != q[i]) return false;
    }
    return true;
}

// Counts and reports but never stops the run. Callers that go on to use a pointer must therefore
// test it again themselves, as UseEverySlot does after PJGetReader. The default of -1 leaves the
// reader number out of the message.
void Check(bool ok, const char* what, int reader = -1) {
    ++checks;
    if (ok) return;
    ++failures;
    Print("failed: ");
    Print(what);
    if (reader >= 0) {
        Print(" (reader ");
        PrintNumber(reader);
        Print(")");
    }
    Print("\n");
}

// This and the next two arrays are indexed by reader: 0 is BMP, 1 is TGA, 2 is PCX.
const char* const kOptionZero[3] = {
    "Enum:Bit Depth:8 bit=8,8 bit RLE8 compression=9,16 bit=16,24 bit=24,32 bit=32",
    "Enum:Bit Depth:16 bit=16,24 bit=24,32 bit=32,Greyscale=64",
    "Enum:Bit Depth:1bit=1,4bit=4,8bit=8,24 bit=24",
};
const uint32_t kRecordSize[3] = {sizeof(BmpProperties), sizeof(TgaProperties), sizeof(PcxProperties)};
const char* const kFileName[3] = {"msabi host.bmp", "msabi host.tga", "msabi host.pcx"};

// 3 x 2 pixels: blue, green, red, alpha.
uint8_t pixels[2][12] = {
    {1, 2, 3, 255, 40, 50, 60, 128, 200, 100, 0, 0},
    {255, 255, 255, 255, 0, 0, 0, 7, 9, 8, 7, 66},
};

// Exact comparison, alpha included. Rows are found through BytesPerLine and only their 12 pixel
// bytes are compared, so row padding may hold anything. The first row in memory must be the top
// row of the picture.
bool SamePicture(const BitmapProperties* loaded) {
    if (loaded->Format.Width != 3 || loaded->Format.Height != 2 || loaded->Format.BitsPerPixel != 32) return false;
    return SameBytes(loaded->Data, pixels[0], 12) &&
           SameBytes(loaded->Data + loaded->Format.BytesPerLine, pixels[1], 12);
}

// The picture at 24 bits: its blue, green, red bytes.
bool SameColours(const BitmapProperties* loaded) {
    if (loaded->Format.Width != 3 || loaded->Format.Height != 2 || loaded->Format.BitsPerPixel != 24) return false;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // The loaded row advances 3 bytes a pixel and the source 4, which skips alpha: for x =
            // 2, loaded bytes 6 to 8 are compared with source bytes 8 to 10.
            if (!SameBytes(loaded->Data + y * loaded->Format.BytesPerLine + 3 * x, &pixels[y][4 * x], 3)) return false;
        }
    }
    return true;
}

// The host takes the loaded image over, so that the next load leaks nothing.
void TakeImage(BitmapReader* reader, BitmapProperties* loaded) {
    // The block goes back through the reader because it came from the library's allocator; this
    // program has none of its own. Clearing Data afterwards keeps the record from pointing at
    // freed memory.
    reader->FreeMemory(loaded->Data);
    loaded->Data = nullptr;
}

// Runs one reader through its whole life: constant answers, its default record, calls that must
// fail, saves and loads, and finally its destruction. The order matters, because own points at the
// reader's live record throughout and before keeps its initial bytes for the last check.
void UseEverySlot(PJGetReaderFn getReader, PJGetPluginInfoFn info, int index) {
    BitmapReader* reader = getReader(index);
    Check(reader != nullptr, "PJGetReader", index);
    if (reader == nullptr) return;

    Check(reader->GetDescriptor() == info(index), "GetDescriptor", index);
    Check(reader->GetOptionCount() == (index == 0 ? 1 : 2), "GetOptionCount", index);
    Check(Same(reader->GetOptionText(0), kOptionZero[index]), "GetOptionText(0)", index);
    Check(Same(reader->GetOptionText(5), ""), "GetOptionText(5)", index);
    Check(reader->GetCapabilities() == (index == 2 ? 5 : 15), "GetCapabilities", index);

    BitmapProperties plain = {};
    plain.Size = sizeof(plain);
    // A plain record carries no depth field, so the answer comes from the reader's default; of the
    // three only TGA says yes.
    Check(reader->SavesAlpha(&plain) == (index == 1 ? 1 : 0), "SavesAlpha", index);

    BitmapProperties* own = nullptr;
    reader->GetDefaultProperties(&own);
    Check(own != nullptr && own->Size == kRecordSize[index], "GetDefaultProperties", index);
    if (own == nullptr) return;
    // TgaProperties serves here as raw storage for whichever record the reader has. Only the first
    // own->Size bytes are filled, and only those are compared.
    TgaProperties before;
    memcpy(&before, own, own->Size);
    // Source and destination are the same record here, so the copy has to leave every byte as it
    // was.
    reader->SetDefaultProperties(own);
    Check(SameBytes(&before, own, own->Size), "SetDefaultProperties of its own record", index);

    BitmapProperties* out = nullptr;
    Check(reader->LoadFile(nullptr, &out) == 1, "LoadFile(null)", index);
    // Unlike a null argument, which gives 1, an empty source gives 2 and still points out at the
    // reader's own record.
    Check(reader->LoadMemory("x", 0, &out) == 2 && out == own, "LoadMemory of 0 bytes", index);
    Check(reader->LoadFileAsync("ignored", nullptr) == 0, "LoadFileAsync", index);
    Check(reader->AuxQuery(1, nullptr) == 7, "AuxQuery", index);

    TgaProperties full = {};  // room for every format's options
    // Size, not the C++ type, tells the reader which record it was given, so it must be the
    // reader's own size even though the storage is a TgaProperties.
    full.Base.Size = kRecordSize[index];
    full.BitDepth = 32;
    full.Base.Format.Size = sizeof(QmImageDescEx);
    full.Base.Format.Width = 3;
    full.Base.Format.Height = 2;
    full.Base.Format.BytesPerLine = 12;
    full.Base.Format.BitsPerPixel = 32;
    // The masks apply to a pixel read as a little-endian word. The bytes 40, 50, 60, 128 form
    // 0x803C3228, where the red mask picks 0x3C, which is 60.
    full.Base.Format.RedMask = 0x00FF0000u;
    full.Base.Format.GreenMask = 0x0000FF00u;
    full.Base.Format.BlueMask = 0x000000FFu;
    full.Base.Format.AlphaMask = 0xFF000000u;
    // Data points at a static array. That is fine for saves, which only read it, but this record
    // must not go to SetDefaultProperties, where the reader would take the buffer as its own to
    // free.
    full.Base.Data = pixels[0];

    // Starts non-null on purpose: only then does a null block after the refused PCX save show that
    // the reader cleared it.
    void* block = &block;
    const int length = reader->SaveToMemory(&block, &full.Base);
    if (index == 2) {
        Check(length == 0 && block == nullptr, "SaveToMemory refused", index);
        Check(reader->SaveToFile(kFileName[index], &full.Base) == 0, "SaveToFile refused", index);
        // Status 2 also confirms that the refused save left no file of this name behind.
        Check(reader->LoadFile(kFileName[index], &out) == 2, "LoadFile of a missing file", index);
    } else {
        // A save returns either a byte count or a small status, so only a result above 5 counts as
        // a length.
        Check(length > 5 && block != nullptr, "SaveToMemory", index);
        Check(reader->LoadMemory(block, length, &out) == 0 && SamePicture(out), "LoadMemory of the saved block", index);
        reader->FreeMemory(block);
        // A later load would not free this image: the host takes it over.
        block = out->Data;
        out->Data = nullptr;
        reader->FreeMemory(block);
        Check(reader->SaveToFile(kFileName[index], &full.Base) > 5, "SaveToFile", index);
        Check(reader->LoadFile(kFileName[index], &out) == 0 && SamePicture(out), "LoadFile of the saved file", index);
        TakeImage(reader, out);
    }
    if (index == 0) {
        // A plain record saves at the default 24 bits, converted by QmDoBlit.
        BitmapProperties picture = full.Base;
        // The copy holds no option fields, so Size has to shrink with it; otherwise the reader
        // would look for a depth beyond the end of this object.
        picture.Size = sizeof(BitmapProperties);
        Check(reader->SaveToFile(kFileName[index], &picture) > 5 && reader->LoadFile(kFileName[index], &out) == 0 &&
                  SameColours(out),
              "SaveToFile of a plain record at 24 bits", index);
        TakeImage(reader, out);
    }
    if (index == 1) {
        // A file save writes the image's own depth, a memory save the option's.
        full.BitDepth = 16;
        // The image has 32 bits and the option says 16. SamePicture demands 32 bits with exact
        // alpha, so it passes only if the file save ignored the option.
        Check(reader->SaveToFile(kFileName[index], &full.Base) > 5 && reader->LoadFile(kFileName[index], &out) == 0 &&
                  SamePicture(out),
              "SaveToFile at the image's depth", index);
        TakeImage(reader, out);
        block = nullptr;
        const int length16 = reader->SaveToMemory(&block, &full.Base);
        Check(length16 > 5 && reader->LoadMemory(block, length16, &out) == 0 && out->Format.BitsPerPixel == 16,
              "SaveToMemory at the option's depth", index);
        reader->FreeMemory(block);
        TakeImage(reader, out);
    }

    // A plain record replaces the first 72 bytes only: Size, not the options.
    reader->SetDefaultProperties(&plain);
    Check(own->Size == sizeof(BitmapProperties) &&
              (index == 0 ? reinterpret_cast<BmpProperties*>(own)->BitDepth == before.BitDepth
                          : reinterpret_cast<TgaProperties*>(own)->BitDepth == before.BitDepth),
          "SetDefaultProperties of a plain record", index);

    if (index == 0) {
        // The virtual destructor runs and frees the object inside the library, which is where it
        // was allocated. After this or Release, both reader and own are dangling.
        delete reader;
    } else {
        reader->Release();
    }
}

void UseQmMath() {
    HostString empty;
    Check(empty.IsEmpty() && empty.Length() == 0, "HostString()");
    HostString hello("hello", 0);
    HostString copy(hello);
    // Despite its name, empty holds "hello" from here on; this assigns over an existing string,
    // where the line above constructs a new one.
    empty = copy;
    Check(Same(empty.Text(), "hello") && empty.Length() == 5, "HostString copy and assignment");

    {
        QmFile file;
        Check(file.Open("msabi host.txt", OpenWrite) && file.Write("abc", 3) == 3 && file.Close(), "QmFile write");
        // Three bytes leave no room for a terminator, hence SameBytes and not Same in the check.
        // The same QmFile is opened a second time, so Close must leave it reusable.
        char back[3] = {};
        Check(file.Open("msabi host.txt", OpenRead) && file.IsValid() && file.Size() == 3 && file.Read(back, 3) == 3 &&
                  SameBytes(back, "abc", 3),
              "QmFile read");
    }

    // Two blue, green, red, alpha pixels to 24 bits, rows padded to 8 bytes.
    uint8_t from[8] = {10, 20, 30, 255, 40, 50, 60, 128};
    // The filler shows whether the blit writes row padding: two pixels take 6 bytes, and bytes 6
    // and 7 must change from 0xEE to 0.
    uint8_t to[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    QmImageDescEx source = {};
    source.Size = sizeof(QmImageDescEx);
    source.Width = 2;
    source.Height = 1;
    source.BytesPerLine = 8;
    source.BitsPerPixel = 32;
    source.RedMask = 0x00FF0000u;
    source.GreenMask = 0x0000FF00u;
    source.BlueMask = 0x000000FFu;
    source.AlphaMask = 0xFF000000u;
    source.Image = from;
    // Copying keeps the 8-byte row, which also suits the target: 2 pixels of 3 bytes make 6,
    // rounded up to a multiple of 4.
    QmImageDescEx target = source;
    target.BitsPerPixel = 24;
    target.AlphaMask = 0;
    target.Image = to;
    QmDoBlit(source, target);
    const uint8_t expected[8] = {10, 20, 30, 40, 50, 60, 0, 0};
    Check(SameBytes(to, expected, 8), "QmDoBlit to 24 bits");
}

}  // namespace

// Ends in ExitProcess and does not return, because without a C runtime there is no start-up code
// to return to.
extern "C" void HostMain() {
    void* library = LoadLibraryA("ImageReader.dll");
    Check(library != nullptr, "LoadLibrary ImageReader.dll");
    if (library != nullptr) {
        auto count = reinterpret_cast<PJGetPluginInfoCountFn>(GetProcAddress(library, "PJGetPluginInfoCount"));
        auto info = reinterpret_cast<PJGetPluginInfoFn>(GetProcAddress(library, "PJGetPluginInfo"));
        auto getReader = reinterpret_cast<PJGetReaderFn>(GetProcAddress(library, "PJGetReader"));
        Check(count != nullptr && info != nullptr && getReader != nullptr, "entry points");
        // Repeats the test just reported, since Check carries on after a failure and the calls
        // below need all three pointers.
        if (count != nullptr && info != nullptr && getReader != nullptr) {
            Check(count() == 4, "PJGetPluginInfoCount");
            Check(Same(info(1)->Description.Text(), "Truevision Targa"), "descriptor text");
            for (int index = 0; index < 3; ++index) UseEverySlot(getReader, info, index);
        }
        // Must come after the last reader is gone: its virtual functions live in the library and
        // disappear with it.
        Check(FreeLibrary(library) != 0, "FreeLibrary");
    }
    UseQmMath();

    Print("Microsoft-ABI host: ");
    PrintNumber(checks);
    Print(" checks, ");
    PrintNumber(failures);
    Print(" failed\n");
    // The exit code carries the verdict to whatever started the program: 0 only if no check
    // failed.
    ExitProcess(failures == 0 ? 0 : 1);
}
