// A reader whose construction makes the compiler lay out BitmapReader's
// table, for check_vtable_layout.sh to print. Compiled, never run.
#include "plugin/BitmapReader.h"

namespace {

// Overrides the reader interface with bodies that do nothing or return a fixed value, since only
// the order of the table counts. UseProbe constructs one, which makes the compiler emit the table.
class ProbeReader final : public BitmapReader {
public:
#if !defined(_MSC_VER)
    // Microsoft's compiler makes this entry itself from a virtual destructor; elsewhere it is an
    // ordinary member.
    void* DeletingDestructor(unsigned) override { return this; }
#endif
    void Release() override {}
    const PluginDescriptor* GetDescriptor() override { return nullptr; }
    int GetOptionCount() override { return 0; }
    const char* GetOptionText(int) override { return ""; }
    int GetCapabilities() override { return 0; }
    int SavesAlpha(BitmapProperties*) override { return 0; }
    void GetDefaultProperties(BitmapProperties**) override {}
    void SetDefaultProperties(BitmapProperties*) override {}
    int LoadFile(const char*, BitmapProperties**) override { return 0; }
    int LoadMemory(const void*, int, BitmapProperties**) override { return 0; }
    int LoadFileAsync(const char*, void*) override { return 0; }
    int SaveToFile(const char*, BitmapProperties*) override { return 0; }
    int SaveToMemory(void**, BitmapProperties*) override { return 0; }
    void FreeMemory(void*) override {}
    int AuxQuery(int, void*) override { return 0; }
};

}  // namespace

// Has external linkage, so the compiler keeps it, and the probe it constructs, although nothing
// here calls it.
int UseProbe() {
    ProbeReader reader;
    BitmapReader& table = reader;
    return table.GetOptionCount();
}
