#pragma once

#include "host/QmImageDesc.h"
#include "host/QmMathApi.h"

// Converts the pixels of `source` into the layout that `destination`
// describes, writing destination.Image (and destination.ColorMap for an
// 8-bit colour-indexed target). The source is never changed.
QM_API void QmDoBlit(const QmImageDescEx& source, const QmImageDescEx& destination);
