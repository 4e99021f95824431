// For file systems without extended attributes: there is nothing to carry over.
#include "plugin/extended_attributes.h"

void CopyExtendedAttributes(const char*, int) {}
