#include "core/preview_loader.h"
