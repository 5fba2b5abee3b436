#include "core/exif.h"
