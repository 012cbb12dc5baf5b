#include "plugin/ImageReader.h"

// Readers arrive with the codecs; until then no index names one.
extern "C" PJ_API BitmapReader* PJGetReader(int) { return nullptr; }
