#pragma once

#include <stdint.h>

#include "host/QmMathApi.h"

enum OpenMode : int {
    OpenRead = 1,
    OpenWrite = 2,  // create or truncate
};

// A file opened by name. One object serves one file; the destructor closes
// whatever is still open.
class QM_API QmFile {
public:
    QmFile();
    virtual ~QmFile();
    QmFile(const QmFile&) = delete;
    QmFile& operator=(const QmFile&) = delete;

    // Returns nonzero when the file opened. Closes any file already open.
    int Open(const char* name, OpenMode mode);
    int IsValid() const;
    // Size in bytes; 0 when nothing is open or the file is larger than 32 bits describe.
    uint32_t Size();
    // Each returns the byte count moved, or 0 on failure or a short transfer.
    uint32_t Read(void* buffer, uint32_t count);
    uint32_t Write(const void* buffer, uint32_t count);
    int Close();

private:
    void* file_;  // a std::FILE*, opaque so that hosts need no C library header
};
