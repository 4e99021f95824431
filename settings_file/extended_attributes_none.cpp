// For file systems without extended attributes: there is nothing to carry over.
#include "settings_file/extended_attributes.h"

void CopyExtendedAttributes(const char*, int) {}
