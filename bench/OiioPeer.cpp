// OpenImageIO as a bench peer, in a module of its own that the benches load
// only once they time peers: a library it pulls in starts threads when it
// loads, and from then on every allocation in the process takes glibc's
// locked path, the floor's included (16 KiB: 14 to 27 ns a new[] and
// delete[]).
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <cstdint>
#include <memory>

// Decodes the file to 8-bit channels through an in-memory proxy; its name
// tells OpenImageIO the format. Returns 1 and the output's bytes, else 0.
extern "C" __attribute__((visibility("default"))) int OiioPeerDecode(const uint8_t* data, size_t size, const char* name,
                                                                     size_t* outputBytes) {
    OIIO::Filesystem::IOMemReader reader(const_cast<uint8_t*>(data), size);
    auto in = OIIO::ImageInput::open(name, nullptr, &reader);
    if (!in) return 0;
    const OIIO::ImageSpec& spec = in->spec();
    const size_t bytes = static_cast<size_t>(spec.width) * spec.height * spec.nchannels;
    *outputBytes = bytes;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[bytes]);
    return in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, pixels.get()) ? 1 : 0;
}
