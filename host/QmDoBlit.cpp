/*
 * Defines the blit with an empty body, so neither image changes.
 */
#include "host/QmDoBlit.h"

void QmDoBlit(const QmImageDescEx&, const QmImageDescEx&) {}
