/*
 * Holds the plug-in's descriptors in one constant table and hands out pointers into it. The
 * table's constructor fills the three formats through Build and clears the last entry by itself;
 * both exported functions then only read, PJGetPluginInfo through DescriptorAt.
 */
#include "plugin/DescriptorTable.h"

#include <cstring>

#include "plugin/ImageReader.h"
#include "plugin/Extension.h"

namespace {

void Build(PluginDescriptor& entry, const uint32_t (&guid)[2], const char* extension, const char* description,
           const char* summary) {
    entry.ReaderGuid[0] = guid[0];
    entry.ReaderGuid[1] = guid[1];
    FillExtension(entry.Extension, extension);
    entry.Description = HostString(description, 0);
    entry.Author = HostString("Trovanel", 0);
    entry.Summary = HostString(summary, 0);
    entry.Version = 1;
    std::memset(entry.Reserved, 0, sizeof(entry.Reserved));
}

// Static storage: constructed (and filled) before any entry point can be
// called, destroyed when the library unloads. A member's strings go in
// reverse order of declaration: Summary, Author, Description.
struct DescriptorTable {
    PluginDescriptor entries[kDescriptorCount];

    DescriptorTable() {
        Build(entries[kBmpIndex], kBmpGuid, "Bmp", "Windows Bitmap", "Windows Bitmap");
        Build(entries[kTgaIndex], kTgaGuid, "Tga", "Truevision Targa", "Targa");
        Build(entries[kPcxIndex], kPcxGuid, "Pcx", "ZSoft PCX", "PCX");
        // Index 3 is kDescriptorCount - 1, so a new format must move this entry along with the
        // count. Its strings stay as their default constructors leave them.
        PluginDescriptor& last = entries[3];
        last.ReaderGuid[0] = last.ReaderGuid[1] = 0;
        std::memset(last.Extension, 0, sizeof(last.Extension));
        last.Version = 0;
        std::memset(last.Reserved, 0, sizeof(last.Reserved));
    }
};

const DescriptorTable table;

}  // namespace

const PluginDescriptor* DescriptorAt(int index) {
    // Index 3 still gives the zero entry; 4 or -1 gives null.
    if (index < 0 || index >= kDescriptorCount) return nullptr;
    return &table.entries[index];
}

extern "C" PJ_API int PJGetPluginInfoCount() { return kDescriptorCount; }

extern "C" PJ_API const PluginDescriptor* PJGetPluginInfo(int index) { return DescriptorAt(index); }
