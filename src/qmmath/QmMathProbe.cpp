// One use of one QmMath function for each PROBE number, so that an object
// built with -DPROBE=n refers to that function alone. Built by each
// compiler, the objects pair the names GCC and Microsoft give the same
// declaration (scripts/qmmath-names.sh). Never linked.
#include "host/HostString.h"
#include "host/QmDoBlit.h"
#include "host/QmFile.h"

// Runs a constructor without the matching destructor.
template <class T>
struct Construct {
    template <class... A>
    explicit Construct(const A&... arguments) : object(arguments...) {}
    ~Construct() {}
    union {
        T object;
    };
};

#define QMMATH_PROBE_COUNT 17

#if PROBE == 1
void Use() { Construct<HostString> s; }
#elif PROBE == 2
void Use(const char* text) { Construct<HostString> s(text, 0); }
#elif PROBE == 3
void Use(const HostString& other) { Construct<HostString> s(other); }
#elif PROBE == 4
void Use(HostString& to, const HostString& from) { to = from; }
#elif PROBE == 5
void Use(HostString* s) { s->HostString::~HostString(); }
#elif PROBE == 6
const char* Use(const HostString& s) { return s.Text(); }
#elif PROBE == 7
uint16_t Use(const HostString& s) { return s.Length(); }
#elif PROBE == 8
bool Use(const HostString& s) { return s.IsEmpty(); }
#elif PROBE == 9
void Use() { Construct<QmFile> f; }
#elif PROBE == 10
void Use(QmFile* f) { f->QmFile::~QmFile(); }
#elif PROBE == 11
int Use(QmFile& f) { return f.Open("", OpenRead); }
#elif PROBE == 12
int Use(const QmFile& f) { return f.IsValid(); }
#elif PROBE == 13
uint32_t Use(QmFile& f) { return f.Size(); }
#elif PROBE == 14
uint32_t Use(QmFile& f, void* buffer) { return f.Read(buffer, 1); }
#elif PROBE == 15
uint32_t Use(QmFile& f, const void* buffer) { return f.Write(buffer, 1); }
#elif PROBE == 16
int Use(QmFile& f) { return f.Close(); }
#elif PROBE == 17
void Use(const QmImageDescEx& from, const QmImageDescEx& to) { QmDoBlit(from, to); }
#endif
